// The TarnLink driver: builds the real application in this process (the
// application object, its document template, the main frame with both panes)
// and works it as a person would, through its commands and its dialogs
// answered by the modal driver, against a peer on 127.0.0.1. It prints its
// figures as key=value lines for the harness.
//
//   tl_tarnlink_drive startup
//       window shown: shown=<ns> idle_kb=<resident memory then>
//   tl_tarnlink_drive receive PORT PAYLOAD [SAVE]
//       Make Connection to the flood peer, then the event loop until the
//       peer's close is logged. PAYLOAD is how many data bytes other than LF
//       the peer sends; the log must hold exactly those. With SAVE the log
//       is then saved there (saved=<ns>) and the file compared with the log
//       byte for byte. longest_hold=<ns> is the longest the event loop went
//       without a turn meanwhile.
//   tl_tarnlink_drive open FILE [SAVE]
//       opens FILE as the log, as Open or the command line does, then
//       Ctrl+End in the log pane, until the window shows the log's end
//       (opened=<ns, the file loaded> shown=<ns>); with SAVE, saves the log
//       there (saved=<ns>).
//   tl_tarnlink_drive keys PORT BYTES
//       the same flood, with key presses posted to the input pane from
//       another thread every 5 ms; once BYTES are in the log, Close
//       Connection is posted the same way (close_posted=<ns>).
//   tl_tarnlink_drive expect PORT PAYLOAD [TEXT]
//       the receive run, with a script opened as soon as the connection is
//       made: the line GO, which starts the peer's flood, and with TEXT one
//       ;!expect TEXT, which must end met before the peer's close is logged.
//   tl_tarnlink_drive send PORT SCRIPT
//       Make Connection to the sink peer, then Open Script with SCRIPT;
//       command=<ns, the file dialog answered> returned=<ns>.
//   tl_tarnlink_drive stalled PORT SCRIPT
//       Make Connection to a peer that never reads, Open Script with SCRIPT
//       (command=<ns> returned=<ns>), then a second of key presses posted
//       to the input pane as in keys, then Close Connection
//       (close_posted=<ns>).
//   tl_tarnlink_drive paste PORT BYTES
//       Make Connection to the sink peer, then a paste of BYTES bytes of one
//       line into the input pane (paste_ms, to the pane showing it), a key
//       typed at its end (key_ms, to the pane showing it), and Enter
//       (sent_ms, from Enter to the peer's having every byte and closing).
//   tl_tarnlink_drive receive-tls PORT PAYLOAD
//       the same over Make TLS Connection, to the TLS flood peer, whose
//       certificate verifies (SSL_CERT_FILE names its authority).
//   tl_tarnlink_drive tls-handshake PORT [CERTIFICATE KEY]
//       Make TLS Connection, then Close Connection: tls_started=<ns, the
//       command done, "TLS started" in the log>; with the client
//       certificate and key that the target's TLS options name.
//   tl_tarnlink_drive growth LINES
//       appends LINES lines to the log as a flood of received lines is
//       appended and prints the cost per line at each power of ten.
//   tl_tarnlink_drive reading LINES
//       the same log with every display choice on (kinds, arrival times,
//       control marks), then: memory beyond idle and the arrival times' bytes
//       per piece; the find bar's search for the last line, for a text that
//       is not there, with and without case (found=<ns> notfound=<ns>
//       longest_stall=<ns between two turns of the event loop>); scrolling
//       to random places and repainting (mean and worst).
//
// TARNLINK_DRIVE_DISPLAY=plain shows the log without kinds, margin or
// arrival times; =margin with kinds and arrival times in the margin; =all
// with control marks as well; unset, as the program starts by default.
//
// Times are CLOCK_MONOTONIC in nanoseconds.

#include "Loopback.h"

#include "engine/ConnectTarget.h"
#include "engine/SocketWnd.h"
#include "engine/TlsStart.h"
#include "framework/private/log/LogFindBar.h"
#include "framework/private/log/LogView.h"
#include "framework/private/log/LogViewAccessibleIndex.h"
#include "framework/private/qt/Peer.h"
#include "resources/Resource.h"
#include "shell/MainFrame.h"
#include "shell/SendView.h"
#include "shell/TarnlinkApp.h"
#include "shell/TarnlinkDoc.h"
#include "shell/TarnlinkView.h"
#include "testing/LoopbackTesting.h"
#include "testing/ModalDriver.h"
#include "testing/Testing.h"
#include "text/EditBuffer.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kTransferTimeoutMs = 170000;
constexpr auto kKeyInterval = std::chrono::milliseconds(5);

CMainFrame* Frame()
{
    return static_cast<CMainFrame*>(AfxGetMainWnd());
}

CTarnlinkView* LogPane()
{
    return Frame()->GetLogPane();
}

CWnd* InputPane()
{
    return Frame()->m_wndSplitter.GetPane(1, 0);
}

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "tl_tarnlink_drive: %s\n", why.c_str());
    std::fflush(stdout);
    std::_Exit(3);
}

// Notes the first paint of a top-level window.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            painted = painted || static_cast<QWidget*>(watched)->window()->isVisible();
        return false;
    }
};

// Builds the application as main() and the framework would, and waits for
// the main window's first paint.
void StartApplication()
{
    PaintWatch watch;
    qApp->installEventFilter(&watch);
    if (!AfxGetApp()->InitInstance())
        Fail("InitInstance failed");
    if (!Frame() || !AfxPumpUntil([&] { return watch.painted; }, 10000))
        Fail("the main window was not shown");
    qApp->removeEventFilter(&watch);
    if (const char* display = std::getenv("TARNLINK_DRIVE_DISPLAY")) {
        const bool all = std::strcmp(display, "all") == 0;
        const bool margin = all || std::strcmp(display, "margin") == 0;
        if (!margin)
            Frame()->GetLogPane()->SetLineKinds(nullptr, 0, nullptr);
        Frame()->GetLogPane()->SetShowArrivalTimes(margin);
        Frame()->GetLogPane()->SetShowControlChars(all);
    }
}

// Runs a command as the menu does: a press on the menu bar first makes the
// log pane the active view, then the command takes the frame's route.
void RunCommand(UINT nID)
{
    Frame()->SetActiveView(LogPane(), TRUE);
    Frame()->SendMessage(WM_COMMAND, nID, 0);
}

// Make Connection (or Make TLS Connection), with the connect dialog
// answered.
void Connect(unsigned short port, UINT nCommand = ID_CONNECTION_MAKE)
{
    AfxOnNextModal([port](CModalDriver& modal) {
        modal.SetDlgItemText(IDC_HOST, "127.0.0.1");
        modal.SetDlgItemText(IDC_PORT, std::to_string(port).c_str());
        if (!modal.PressButton(IDOK))
            Fail("the connect dialog has no OK button");
    });
    RunCommand(nCommand);
    if (AfxModalCallbacksLeft() != 0)
        Fail("Make Connection opened no dialog");
    if (!Frame()->m_pSocket) {
        Fail(std::string("the connection failed: ") + AfxLastUnhandledModal().GetString());
    }
}

// The longest the event loop went without a turn in RunUntil, in ns: the
// gaps between the ticks of its timer.
std::int64_t g_longestHold = 0;

// Runs the application's own event loop, as its message loop does, until
// done() holds or the time is up. The condition is looked at every
// millisecond, which costs the loop next to nothing.
bool RunUntil(const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    std::int64_t lastTick = bench::MonotonicNs();
    QObject::connect(&check, &QTimer::timeout, [&] {
        const std::int64_t now = bench::MonotonicNs();
        g_longestHold = std::max(g_longestHold, now - lastTick);
        lastTick = now;
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(1);
    if (!done())
        loop.exec();
    return done();
}

bool WaitForClose(int timeoutMs)
{
    return RunUntil([] { return Frame()->m_pSocket == nullptr; }, timeoutMs);
}

// The log's byte model, read in place: a copy of a log of a hundred
// megabytes would count in the memory measured.
const afx::EditBuffer& LogBuffer()
{
    QWidget* widget = LogPane()->GetNativePeer()->widget();
    auto* view = qobject_cast<afx::LogView*>(widget);
    if (!view)
        view = widget->findChild<afx::LogView*>();
    if (!view)
        Fail("the log pane shows no log view");
    return view->Buffer();
}

std::string LogBytes(std::size_t pos, std::size_t count)
{
    std::string bytes(count, '\0');
    LogBuffer().CopyOut(pos, count, bytes.data());
    return bytes;
}

void PrintMemory(long idleKb)
{
    std::printf("idle_kb=%ld peak_kb=%ld resident_kb=%ld log_bytes=%zu\n", idleKb, bench::PeakResidentKb(),
        bench::ResidentKb(), LogBuffer().GetLength());
}

// Saves the log as Ctrl+S does to a new path; the time it took.
std::int64_t SaveLog(const std::string& path)
{
    std::int64_t start = bench::MonotonicNs();
    if (!LogPane()->GetDocument()->DoSave(path.c_str()))
        Fail("the log could not be saved to " + path + ": " + AfxLastUnhandledModal().GetString());
    return bench::MonotonicNs() - start;
}

// The file must hold the log's bytes, all of them and nothing else.
void CompareWithLog(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        Fail("cannot read " + path);
    const afx::EditBuffer& log = LogBuffer();
    std::string fromFile(1 << 20, '\0');
    std::string fromLog(1 << 20, '\0');
    std::size_t at = 0;
    for (std::size_t got; (got = std::fread(fromFile.data(), 1, fromFile.size(), file)) > 0; at += got) {
        if (at + got > log.GetLength())
            Fail(path + " is longer than the log");
        log.CopyOut(at, got, fromLog.data());
        if (std::memcmp(fromFile.data(), fromLog.data(), got) != 0)
            Fail(path + " differs from the log near byte " + std::to_string(at));
    }
    std::fclose(file);
    if (at != log.GetLength())
        Fail(path + " holds " + std::to_string(at) + " bytes, the log " + std::to_string(log.GetLength()));
}

// The log must hold the peer's data bytes, in order, and nothing else but the
// line breaks it adds and the status lines.
void CheckPayload(long long payload, int statusLines = 1)
{
    const afx::EditBuffer& log = LogBuffer();
    const std::string made = "TarnLink Status>Connection made OK (code ";
    const std::string closed = "TarnLink Status>Connection closed by server\r\n";
    const std::size_t length = log.GetLength();
    if (length < made.size() + closed.size() || LogBytes(0, made.size()) != made
        || LogBytes(length - closed.size(), closed.size()) != closed)
        Fail("the log does not begin with the connection and end with its close");
    std::size_t bodyStart = 0;
    for (int line = 0; line < statusLines; ++line)
        bodyStart = LogBytes(0, bodyStart + 512).find("\r\n", bodyStart) + 2;
    long long data = 0;
    std::string chunk(1 << 20, '\0');
    for (std::size_t at = bodyStart; at < length - closed.size(); at += chunk.size()) {
        std::size_t count = std::min(chunk.size(), length - closed.size() - at);
        log.CopyOut(at, count, chunk.data());
        data += std::count_if(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count),
            [](char c) { return c != '\r' && c != '\n'; });
    }
    if (data != payload)
        Fail("the log holds " + std::to_string(data) + " data bytes, not " + std::to_string(payload));
}

int Startup()
{
    StartApplication();
    std::int64_t shown = bench::MonotonicNs();
    AfxPumpPending();
    std::printf("shown=%" PRId64 " idle_kb=%ld\n", shown, bench::ResidentKb());
    return 0;
}

// Starts, connects with `connect` and takes in all the peer sends until it
// closes; prints the times and the memory of the run.
void ReceiveUntilClose(const std::function<void()>& connect)
{
    StartApplication();
    long idleKb = bench::ResidentKb();
    std::int64_t start = bench::MonotonicNs();
    connect();
    std::int64_t connected = bench::MonotonicNs();
    g_longestHold = 0;
    if (!WaitForClose(kTransferTimeoutMs))
        Fail("the peer's close never reached the log");
    std::int64_t done = bench::MonotonicNs();
    std::printf("start=%" PRId64 " connected=%" PRId64 " done=%" PRId64 " longest_hold=%" PRId64 "\n", start, connected,
        done, g_longestHold);
    PrintMemory(idleKb);
}

int Receive(unsigned short port, long long payload, const std::string& save)
{
    ReceiveUntilClose([port] { Connect(port); });
    CheckPayload(payload);
    if (!save.empty()) {
        std::printf("saved=%" PRId64 "\n", SaveLog(save));
        CompareWithLog(save);
    }
    return 0;
}

int Expect(unsigned short port, long long payload, const std::string& text)
{
    StartApplication();
    long idleKb = bench::ResidentKb();
    const std::string script = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/tl_expect_"
        + std::to_string(getpid()) + ".txt";
    {
        std::FILE* file = std::fopen(script.c_str(), "wb");
        if (!file)
            Fail("cannot write the script " + script);
        // The peer's flood waits for GO: the script's file dialog is done
        // before it starts.
        const std::string lines = "GO\r\n" + (text.empty() ? "" : ";!timeout 600\r\n;!expect " + text + "\r\n");
        std::fwrite(lines.data(), 1, lines.size(), file);
        std::fclose(file);
    }
    std::int64_t start = bench::MonotonicNs();
    Connect(port);
    std::int64_t connected = bench::MonotonicNs();
    AfxOnNextModal([&script](CModalDriver& modal) {
        if (!modal.ChooseFile(script.c_str()))
            Fail("the file dialog did not take the script");
    });
    RunCommand(ID_SCRIPT_OPEN);
    if (!WaitForClose(kTransferTimeoutMs))
        Fail("the peer's close never reached the log");
    std::int64_t done = bench::MonotonicNs();
    std::remove(script.c_str());
    const std::size_t length = LogBuffer().GetLength();
    const std::string closed = "TarnLink Status>Connection closed by server\r\n";
    const std::string tail = text + "\r\n" + closed;
    // A script the close stopped would have said so after the close.
    if (!text.empty() && (length < tail.size() || LogBytes(length - tail.size(), tail.size()) != tail))
        Fail("the expect was not met by the flood's last line");
    std::printf("start=%" PRId64 " connected=%" PRId64 " done=%" PRId64 "\n", start, connected, done);
    PrintMemory(idleKb);
    CheckPayload(payload, 2);
    return 0;
}

int Open(const std::string& path, const std::string& save)
{
    StartApplication();
    AfxPumpPending();
    long idleKb = bench::ResidentKb();
    std::int64_t start = bench::MonotonicNs();
    if (!AfxGetApp()->OpenDocumentFile(path.c_str()))
        Fail("the log was not opened: " + std::string(AfxLastUnhandledModal().GetString()));
    std::int64_t opened = bench::MonotonicNs();
    // The end in sight: Ctrl+End, and the paint that follows it.
    auto* view = qobject_cast<afx::LogView*>(LogPane()->GetNativePeer()->widget());
    if (!view)
        Fail("the log pane shows no log view");
    Frame()->SetActiveView(LogPane(), TRUE);
    AfxTestKey(VK_END, AFX_TEST_CONTROL, 1, nullptr, LogPane());
    view->CatchUp();
    view->viewport()->repaint();
    std::int64_t shown = bench::MonotonicNs();
    const afx::EditBuffer& log = LogBuffer();
    if (view->GetTopOffset() + 16 * 1024 < log.GetLength())
        Fail("the log's end is not in sight");
    std::printf("start=%" PRId64 " opened=%" PRId64 " shown=%" PRId64 "\n", start, opened, shown);
    PrintMemory(idleKb);
    if (!save.empty())
        std::printf("saved=%" PRId64 "\n", SaveLog(save));
    return 0;
}

// Make TLS Connection; the certificate must verify, so that no box waits.
void ConnectTls(unsigned short port)
{
    Connect(port, ID_CONNECTION_MAKE_TLS);
    std::string start = LogBytes(0, std::min<std::size_t>(LogBuffer().GetLength(), 512));
    if (start.find("TarnLink Status>TLS started: ") == std::string::npos
        || start.find(", verified\r\n") == std::string::npos)
        Fail("TLS did not start verified: " + start);
}

int ReceiveTls(unsigned short port, long long payload)
{
    ReceiveUntilClose([port] { ConnectTls(port); });
    CheckPayload(payload, 2);
    return 0;
}

// With a client certificate: the target's TLS options name it, so that it
// is loaded before the connect, as s_client loads its own.
int TlsHandshake(unsigned short port, const std::string& certificate, const std::string& key)
{
    StartApplication();
    if (!certificate.empty()
        && !WriteTlsTargetOptions(("127.0.0.1:" + std::to_string(port)).c_str(),
            { .strCertificate = certificate.c_str(), .strKey = key.c_str() }))
        Fail("the TLS options could not be written");
    ConnectTls(port);
    std::int64_t started = bench::MonotonicNs();
    std::printf("tls_started=%" PRId64 "\n", started);
    std::fflush(stdout);
    RunCommand(ID_CONNECTION_CLOSE);
    return 0;
}

// The connect as the socket object made it before it stopped blocking the
// window: the target read the same way, the name looked up with
// gethostbyname, and a blocking connect to the first address.
winsock::SOCKET BlockingConnect(const char* host, const char* port)
{
    using namespace winsock;
    ConnectTarget target;
    if (!ParseConnectTarget(host, port, target))
        return INVALID_SOCKET;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    if (target.dotted) {
        address.sin_addr.s_addr = static_cast<std::uint32_t>(target.address);
    } else {
        hostent* entry = gethostbyname(target.host);
        if (!entry)
            return INVALID_SOCKET;
        std::memcpy(&address.sin_addr, entry->h_addr_list[0], sizeof address.sin_addr);
    }
    address.sin_port = htons(static_cast<u_short>(target.port));
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s != INVALID_SOCKET && connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Connects to a loopback listener again and again, the blocking way and
// through the socket object's Connect in turn, and prints each one's
// median, fastest and slowest time in microseconds. The handles are closed
// after the clock stops.
int Connects(int count)
{
    StartApplication();
    bench::AcceptingListener v4(false);
    std::unique_ptr<bench::AcceptingListener> v6;
    if (AfxTestIpv6LoopbackAvailable())
        v6 = std::make_unique<bench::AcceptingListener>(true);
    auto timeUs = [](const std::function<winsock::SOCKET()>& connect, winsock::SOCKET& connected) {
        std::int64_t start = bench::MonotonicNs();
        connected = connect();
        return static_cast<double>(bench::MonotonicNs() - start) / 1e3;
    };
    struct Row {
        const char* name;
        std::vector<double> us;
    };
    std::vector<Row> rows;
    for (const char* name : { "blocking_dotted", "connect_dotted", "blocking_name", "connect_name", "connect_ipv6" })
        rows.push_back({ name, {} });
    const std::string port4 = std::to_string(v4.Port());
    const std::string port6 = v6 ? std::to_string(v6->Port()) : std::string();
    CMainFrame* frame = Frame();
    // One of each first: what the first connection sets up for good is not
    // what is compared.
    for (int round = -1; round < count; ++round) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i == 4 && !v6)
                continue;
            const char* host = i < 2 ? "127.0.0.1" : i < 4 ? "localhost" : "::1";
            const std::string& port = i == 4 ? port6 : port4;
            winsock::SOCKET connected = winsock::INVALID_SOCKET;
            double us;
            if (i % 2 == 0 && i < 4) {
                // The library started as the socket object starts it.
                frame->CreateSocket();
                us = timeUs([&] { return BlockingConnect(host, port.c_str()); }, connected);
                if (connected != winsock::INVALID_SOCKET)
                    winsock::closesocket(connected);
            } else {
                frame->CreateSocket();
                us = timeUs([&] { return frame->m_pSocket->Connect(host, port.c_str()); }, connected);
            }
            frame->DestroySocket();
            if (connected == winsock::INVALID_SOCKET)
                Fail(std::string("no connection to ") + host);
            if (round >= 0)
                rows[i].us.push_back(us);
        }
    }
    for (Row& row : rows) {
        if (row.us.empty())
            continue;
        std::sort(row.us.begin(), row.us.end());
        std::printf("%s_median=%.1f %s_fastest=%.1f %s_slowest=%.1f\n", row.name, row.us[row.us.size() / 2], row.name,
            row.us.front(), row.name, row.us.back());
    }
    return 0;
}

// Posts key presses to the input pane at a steady pace from its own thread,
// as a keyboard would deliver them whatever the window is doing, and then,
// when told, Close Connection.
class KeyPoster {
public:
    explicit KeyPoster(QWidget* target, QObject* closer)
        : m_target(target)
        , m_closer(closer)
        , m_thread([this] { Run(); })
    {
    }
    ~KeyPoster() { Stop(); }

    void RequestClose()
    {
        std::lock_guard lock(m_mutex);
        m_closeRequested = true;
        m_wake.notify_all();
    }
    void Stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_wake.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }
    std::vector<std::int64_t> PostedAt() const
    {
        std::lock_guard lock(m_mutex);
        return m_postedAt;
    }
    std::int64_t ClosePostedAt() const { return m_closePostedAt; }

private:
    void Run()
    {
        auto next = std::chrono::steady_clock::now();
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            if (m_closeRequested && m_closePostedAt == 0) {
                m_closePostedAt = bench::MonotonicNs();
                QCoreApplication::postEvent(m_closer, new QEvent(QEvent::User));
            } else if (m_closePostedAt == 0) {
                m_postedAt.push_back(bench::MonotonicNs());
                QCoreApplication::postEvent(m_target, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
            }
            next += kKeyInterval;
            m_wake.wait_until(lock, next, [this] { return m_stop || (m_closeRequested && m_closePostedAt == 0); });
        }
    }

    QWidget* m_target;
    QObject* m_closer;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::int64_t> m_postedAt;
    std::atomic<std::int64_t> m_closePostedAt { 0 };
    bool m_closeRequested = false;
    bool m_stop = false;
    std::thread m_thread;
};

// Runs Close Connection when its event arrives, on the window thread.
class Closer : public QObject {
protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        if (Frame()->m_pSocket)
            RunCommand(ID_CONNECTION_CLOSE);
        return true;
    }
};

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Open Script with the file dialog answered: when the dialog was answered,
// and when the command returned.
std::pair<std::int64_t, std::int64_t> OpenScript(const std::string& script)
{
    std::int64_t command = 0;
    AfxOnNextModal([&](CModalDriver& modal) {
        command = bench::MonotonicNs();
        if (!modal.ChooseFile(script.c_str()))
            Fail("the file dialog did not take the script");
    });
    RunCommand(ID_SCRIPT_OPEN);
    std::int64_t returned = bench::MonotonicNs();
    if (command == 0)
        Fail("Open Script opened no file dialog");
    return { command, returned };
}

// The input pane's text widget, and when each key press reached it: the
// k-th x in the pane is the k-th key press handled.
class KeyWatch {
public:
    KeyWatch()
    {
        m_edit = qobject_cast<QPlainTextEdit*>(InputPane()->GetNativePeer()->widget());
        if (!m_edit)
            m_edit = InputPane()->GetNativePeer()->widget()->findChild<QPlainTextEdit*>();
        if (!m_edit)
            Fail("the input pane shows no text widget");
        QObject::connect(m_edit, &QPlainTextEdit::textChanged, [this] {
            std::int64_t now = bench::MonotonicNs();
            std::size_t typed = static_cast<std::size_t>(InputPane()->GetWindowTextLength());
            while (m_handledAt.size() < typed)
                m_handledAt.push_back(now);
        });
    }

    QPlainTextEdit* Edit() const { return m_edit; }

    // keys=<posted> keys_handled= key_median_ms= key_p99_ms= key_max_ms=
    // close_posted=<ns>
    void Print(const KeyPoster& poster) const
    {
        std::vector<std::int64_t> posted = poster.PostedAt();
        std::vector<double> delays;
        for (std::size_t i = 0; i < posted.size() && i < m_handledAt.size(); ++i)
            delays.push_back(static_cast<double>(m_handledAt[i] - posted[i]) / 1e6);
        std::printf("keys=%zu keys_handled=%zu key_median_ms=%.3f key_p99_ms=%.3f key_max_ms=%.3f "
                    "close_posted=%" PRId64 "\n",
            posted.size(), m_handledAt.size(), Percentile(delays, 0.5), Percentile(delays, 0.99),
            Percentile(delays, 1.0), poster.ClosePostedAt());
    }

private:
    QPlainTextEdit* m_edit = nullptr;
    std::vector<std::int64_t> m_handledAt;
};

int Keys(unsigned short port, long long closeAt)
{
    StartApplication();
    long idleKb = bench::ResidentKb();
    KeyWatch keys;

    // The keys go where a person types: the input pane has the focus.
    InputPane()->SetFocus();
    Connect(port);
    // The first key event makes Qt's keyboard device object; it must belong
    // to this thread, not to the one that posts.
    QKeyEvent first(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    Closer closer;
    KeyPoster poster(keys.Edit(), &closer);
    if (!RunUntil(
            [&] { return LogPane()->GetWindowTextLength() >= closeAt || !Frame()->m_pSocket; }, kTransferTimeoutMs))
        Fail("the flood never filled the log");
    poster.RequestClose();
    if (!WaitForClose(10000))
        Fail("Close Connection did not run");
    poster.Stop();
    AfxPumpPending();
    keys.Print(poster);
    PrintMemory(idleKb);
    return 0;
}

// Open Script to a peer that never reads; once it is back, key presses
// posted as in Keys, then Close Connection.
int Stalled(unsigned short port, const std::string& script)
{
    StartApplication();
    long idleKb = bench::ResidentKb();
    KeyWatch keys;
    InputPane()->SetFocus();
    Connect(port);
    QKeyEvent first(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    const auto [command, returned] = OpenScript(script);
    if (!LogPane()->GetExchange()->IsScriptSending())
        Fail("the script never had to wait for the peer");
    // A second of the stalled script, the window taking keys.
    Closer closer;
    KeyPoster poster(keys.Edit(), &closer);
    RunUntil([] { return false; }, 1000);
    if (!LogPane()->GetExchange()->IsScriptRunning())
        Fail("the script ended before it was stopped");
    poster.RequestClose();
    if (!WaitForClose(10000))
        Fail("Close Connection did not run");
    poster.Stop();
    AfxPumpPending();
    keys.Print(poster);
    std::printf("command=%" PRId64 " returned=%" PRId64 "\n", command, returned);
    PrintMemory(idleKb);
    return 0;
}

int Send(unsigned short port, const std::string& script)
{
    StartApplication();
    long idleKb = bench::ResidentKb();
    Connect(port);
    const auto [command, returned] = OpenScript(script);
    if (AfxUnhandledModalCount() != 0)
        Fail(std::string("the script was not sent: ") + AfxLastUnhandledModal().GetString());
    // The peer closes once it has every byte.
    if (!WaitForClose(kTransferTimeoutMs))
        Fail("the peer never closed");
    std::printf("command=%" PRId64 " returned=%" PRId64 "\n", command, returned);
    PrintMemory(idleKb);
    return 0;
}

double MsSince(std::int64_t startNs)
{
    return static_cast<double>(bench::MonotonicNs() - startNs) / 1e6;
}

int Paste(unsigned short port, long long bytes)
{
    StartApplication();
    long idleKb = bench::ResidentKb();
    Connect(port);
    std::string line;
    while (static_cast<long long>(line.size()) < bytes)
        line += "pasted text, all of it on one line; ";
    line.resize(static_cast<std::size_t>(bytes));
    QApplication::clipboard()->setText(QString::fromStdString(line));
    InputPane()->SetFocus();
    AfxPumpPending();

    std::int64_t start = bench::MonotonicNs();
    AfxTestKey('V', AFX_TEST_CONTROL, 1, nullptr, InputPane());
    AfxPumpPending();
    double pasteMs = MsSince(start);
    if (InputPane()->GetWindowTextLength() != bytes)
        Fail("the input pane does not hold the whole paste");
    start = bench::MonotonicNs();
    AfxTestType("x", InputPane());
    AfxPumpPending();
    double keyMs = MsSince(start);
    start = bench::MonotonicNs();
    AfxTestKey(VK_RETURN, 0, 1, nullptr, InputPane());
    // The peer closes once it has every byte.
    if (!WaitForClose(kTransferTimeoutMs))
        Fail("the peer never closed");
    double sentMs = MsSince(start);
    if (AfxUnhandledModalCount() != 0)
        Fail(std::string("the line was not sent: ") + AfxLastUnhandledModal().GetString());
    std::printf("paste_ms=%.1f key_ms=%.1f sent_ms=%.1f\n", pasteMs, keyMs, sentMs);
    PrintMemory(idleKb);
    return 0;
}

// The log view itself, for what only it can say.
afx::LogView& LogDisplay()
{
    QWidget* widget = LogPane()->GetNativePeer()->widget();
    auto* view = qobject_cast<afx::LogView*>(widget);
    if (!view)
        Fail("the log pane shows no log view");
    return *view;
}

// Runs the find bar's search for text from the start of the log to its end;
// the time it took, and the longest the event loop waited meanwhile.
std::int64_t TimeFind(const std::string& text, bool matchCase, std::int64_t& longestStall)
{
    afx::LogView& view = LogDisplay();
    LogPane()->SetSel(0, 0);
    view.ShowFindBar();
    {
        const QSignalBlocker quiet(view.FindBar()->MatchCaseBox());
        view.FindBar()->MatchCaseBox()->setChecked(matchCase);
    }
    view.FindBar()->Field()->setText(QString::fromStdString(text));
    std::int64_t last = bench::MonotonicNs();
    longestStall = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        std::int64_t now = bench::MonotonicNs();
        longestStall = std::max(longestStall, now - last);
        last = now;
    });
    tick.start(0);
    std::int64_t start = bench::MonotonicNs();
    view.FindNext(1);
    longestStall = std::max(longestStall, bench::MonotonicNs() - start);
    last = bench::MonotonicNs();
    if (!RunUntil([&] { return !view.IsSearching(); }, 60000))
        Fail("the search never ended");
    return bench::MonotonicNs() - start;
}

int Reading(long lines)
{
    StartApplication();
    AfxPumpPending();
    long idleKb = bench::ResidentKb();
    CTarnlinkView* log = LogPane();
    log->SetShowArrivalTimes(TRUE);
    log->SetShowControlChars(TRUE);
    constexpr long kLinesPerRead = 16;
    std::string read;
    char piece[64];
    for (long line = 0; line < lines; line += kLinesPerRead) {
        read.clear();
        for (long n = line; n < std::min(lines, line + kLinesPerRead); ++n) {
            std::snprintf(piece, sizeof piece, "%062ld.", n);
            read.append(piece, 63);
            read += "\r\n";
        }
        log->AppendText(read.data(), read.size());
        if (line % 4096 == 0)
            AfxPumpPending();
    }
    AfxPumpPending();
    afx::LogView& view = LogDisplay();
    std::printf("reading lines=%ld log_bytes=%zu beyond_idle_bytes=%ld times_bytes=%zu pieces=%zu\n", lines,
        LogBuffer().GetLength(), (bench::ResidentKb() - idleKb) * 1024, view.Times().GetBytesUsed(),
        view.Times().GetCount());

    std::snprintf(piece, sizeof piece, "%062ld.", lines - 1);
    for (bool matchCase : { true, false }) {
        std::int64_t stallFound = 0, stallMissing = 0;
        std::int64_t found = TimeFind(piece, matchCase, stallFound);
        int start = 0, end = 0;
        log->GetSel(start, end);
        if (LogBytes(static_cast<std::size_t>(start), 63) != std::string(piece, 63))
            Fail("the search did not select the last line");
        std::int64_t missing = TimeFind("no such line\\r\\n", matchCase, stallMissing);
        if (view.FindBar()->Status() != "not found")
            Fail("a missing text was not reported as not found");
        std::printf("find match_case=%d found=%" PRId64 " notfound=%" PRId64 " longest_stall=%" PRId64 "\n",
            matchCase ? 1 : 0, found, missing, std::max(stallFound, stallMissing));
    }

    // Scrolling with every choice on, the matches of a search highlighted.
    view.FindBar()->Field()->setText(QStringLiteral("00000"));
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    std::mt19937_64 random(1);
    std::int64_t worst = 0, total = 0;
    const int trials = 200;
    for (int i = 0; i < trials; ++i) {
        auto offset = static_cast<WPARAM>(random() % LogBuffer().GetLength());
        std::int64_t start = bench::MonotonicNs();
        log->SendMessage(EM_SETSEL, offset, static_cast<LPARAM>(offset));
        log->SendMessage(EM_SCROLLCARET, 0, 0);
        view.CatchUp();
        view.render(&image);
        std::int64_t took = bench::MonotonicNs() - start;
        worst = std::max(worst, took);
        total += took;
    }
    std::printf("scroll mean=%" PRId64 " worst=%" PRId64 "\n", total / trials, worst);

    // A screen reader's questions, as the accessibility bus hands them to the
    // log: the line, the word and the character at, before and after a place,
    // in the middle and at random places; and the counting of where the
    // log's characters lie, from nothing, as when a screen reader starts
    // after the log has grown (the log counts them between events).
    afx::LogCharacterIndex fresh(LogBuffer());
    std::int64_t start = bench::MonotonicNs();
    fresh.Count();
    const std::int64_t index = bench::MonotonicNs() - start;
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&view)->textInterface();
    const int characters = text->characterCount();
    using Reading = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*, int*) const;
    const Reading readings[] = { &QAccessibleTextInterface::textAtOffset, &QAccessibleTextInterface::textBeforeOffset,
        &QAccessibleTextInterface::textAfterOffset };
    std::int64_t middleWorst = 0;
    worst = total = 0;
    int questions = 0;
    for (int i = 0; i <= trials; ++i) {
        const int offset = i == 0 ? characters / 2 : static_cast<int>(random() % static_cast<unsigned>(characters));
        for (auto boundary : { QAccessible::LineBoundary, QAccessible::WordBoundary, QAccessible::CharBoundary }) {
            for (Reading read : readings) {
                int from = 0, to = 0;
                std::int64_t asked = bench::MonotonicNs();
                if ((text->*read)(offset, boundary, &from, &to).isEmpty() && boundary == QAccessible::LineBoundary)
                    Fail("a screen reader read an empty line");
                std::int64_t took = bench::MonotonicNs() - asked;
                (i == 0 ? middleWorst : worst) = std::max(i == 0 ? middleWorst : worst, took);
                total += took;
                ++questions;
            }
        }
    }
    std::printf("screenreader characters=%d index=%" PRId64 " middle_worst=%" PRId64 " mean=%" PRId64 " worst=%" PRId64
                "\n",
        characters, index, middleWorst, total / questions, worst);
    return 0;
}

int Growth(long lines)
{
    StartApplication();
    AfxPumpPending();
    long idleKb = bench::ResidentKb();
    CTarnlinkView* log = LogPane();
    // A 1,024-byte read brings sixteen such lines, which the log pane adds in
    // one append; the event loop runs between reads.
    constexpr long kLinesPerRead = 16;
    std::string read;
    using Clock = std::chrono::steady_clock;
    long checkpoint = 10000;
    long windowStart = 0;
    Clock::time_point windowBegan = Clock::now();
    for (long line = 0; line < lines && checkpoint <= lines; line += kLinesPerRead) {
        if (line == checkpoint - std::max(10000L, checkpoint / 10)) {
            windowStart = line;
            windowBegan = Clock::now();
        }
        read.clear();
        for (long n = line; n < line + kLinesPerRead; ++n) {
            char piece[64];
            std::snprintf(piece, sizeof piece, "%062ld.", n);
            read.append(piece, 63);
            read += "\r\n";
        }
        log->AppendText(read.data(), static_cast<int>(read.size()));
        AfxPumpPending();
        if (line + kLinesPerRead == checkpoint) {
            double seconds = std::chrono::duration<double>(Clock::now() - windowBegan).count();
            double perLine = seconds * 1e6 / static_cast<double>(checkpoint - windowStart);
            long beyondKb = bench::ResidentKb() - idleKb;
            std::printf("growth lines=%ld log_bytes=%zu us_per_line=%.4f beyond_idle_bytes=%ld\n", checkpoint,
                LogBuffer().GetLength(), perLine, beyondKb * 1024);
            std::fflush(stdout);
            checkpoint *= 10;
        }
    }
    PrintMemory(idleKb);
    return 0;
}

[[noreturn]] void Usage()
{
    std::fprintf(stderr,
        "usage: tl_tarnlink_drive startup | receive PORT PAYLOAD [SAVE] | receive-tls PORT PAYLOAD | "
        "tls-handshake PORT [CERTIFICATE KEY] | open FILE [SAVE] | keys PORT BYTES | expect PORT PAYLOAD [TEXT] | "
        "send PORT SCRIPT | stalled PORT SCRIPT | paste PORT BYTES | growth LINES | reading LINES | connects COUNT\n");
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        Usage();
    // The application sees no arguments: it starts with an empty document,
    // as when a person starts it.
    int appArgc = 1;
    char* appArgv[] = { argv[0], nullptr };
    CTarnlinkApp app;
    AfxWinInit(appArgc, appArgv);
    // A message box nobody expects (a failed connection, a failed send) is
    // ended and reported instead of waiting for a person.
    AfxEndUnexpectedModals(TRUE);

    int code = 1;
    const std::string& mode = args[0];
    if (mode == "startup" && args.size() == 1)
        code = Startup();
    else if (mode == "receive" && (args.size() == 3 || args.size() == 4))
        code = Receive(static_cast<unsigned short>(std::stoi(args[1])), std::stoll(args[2]),
            args.size() == 4 ? args[3] : std::string());
    else if (mode == "open" && (args.size() == 2 || args.size() == 3))
        code = Open(args[1], args.size() == 3 ? args[2] : std::string());
    else if (mode == "receive-tls" && args.size() == 3)
        code = ReceiveTls(static_cast<unsigned short>(std::stoi(args[1])), std::stoll(args[2]));
    else if (mode == "tls-handshake" && (args.size() == 2 || args.size() == 4))
        code = TlsHandshake(static_cast<unsigned short>(std::stoi(args[1])), args.size() == 4 ? args[2] : "",
            args.size() == 4 ? args[3] : "");
    else if (mode == "connects" && args.size() == 2)
        code = Connects(std::stoi(args[1]));
    else if (mode == "keys" && args.size() == 3)
        code = Keys(static_cast<unsigned short>(std::stoi(args[1])), std::stoll(args[2]));
    else if (mode == "expect" && (args.size() == 3 || args.size() == 4))
        code = Expect(static_cast<unsigned short>(std::stoi(args[1])), std::stoll(args[2]),
            args.size() == 4 ? args[3] : std::string());
    else if (mode == "send" && args.size() == 3)
        code = Send(static_cast<unsigned short>(std::stoi(args[1])), args[2]);
    else if (mode == "stalled" && args.size() == 3)
        code = Stalled(static_cast<unsigned short>(std::stoi(args[1])), args[2]);
    else if (mode == "paste" && args.size() == 3)
        code = Paste(static_cast<unsigned short>(std::stoi(args[1])), std::stoll(args[2]));
    else if (mode == "growth" && args.size() == 2)
        code = Growth(std::stol(args[1]));
    else if (mode == "reading" && args.size() == 2)
        code = Reading(std::stol(args[1]));
    else
        Usage();
    std::fflush(stdout);
    // The figures are out; the window's teardown is not what is measured.
    std::_Exit(code);
}
