#include "exchange/ConnectionExchange.h"

#include "engine/SocketWnd.h"
#include "engine/TlsStart.h"
#include "exchange/LineBatch.h"
#include "exchange/ScriptDirective.h"
#include "exchange/ScriptReader.h"
#include "exchange/SplitAtLineFeeds.h"
#include "framework/EditView.h"
#include "framework/MessageBox.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kScriptPrefix[] = "TarnLink Script>";
constexpr UINT WM_SCRIPT_ADVANCE = WM_USER + 20;
constexpr UINT_PTR kStepTimer = 1;
// The limit of an expect until a script sets one.
constexpr std::uint64_t kDefaultExpectMs = 10 * 1000;

// Opens a script for reading, or says why it cannot: only a plain file is a
// script, never a folder, a device or a pipe.
FILE* OpenScript(LPCTSTR lpszPath)
{
    std::error_code error;
    auto status = std::filesystem::status(lpszPath, error);
    FILE* script = nullptr;
    CString reason;
    if (error)
        reason = error.message().c_str();
    else if (std::filesystem::is_directory(status))
        reason = "it is a folder";
    else if (!std::filesystem::is_regular_file(status))
        reason = "it is not a plain file";
    else if (!(script = std::fopen(lpszPath, "rb")))
        reason = std::strerror(errno);
    if (!script) {
        CString message;
        message.Format("Cannot open the script %s: %s.", lpszPath, reason.GetString());
        AfxMessageBox(message, MB_ICONHAND, 0);
    }
    return script;
}

// A script's bytes, read from the start each time it is looked through.
// NOTE: holding a script in memory to read the disk once was measured here
// to cost more (the first touch of the memory) than reading it twice.
// Closes the file.
class ScriptBytes {
public:
    explicit ScriptBytes(FILE* script)
        : m_script(script)
    {
    }
    ~ScriptBytes() { std::fclose(m_script); }
    ScriptBytes(const ScriptBytes&) = delete;
    ScriptBytes& operator=(const ScriptBytes&) = delete;

    // Hands the bytes to feed in order from the start, until it says stop.
    // A read error ends them as the file's end would.
    void Read(const std::function<bool(const char*, std::size_t)>& feed)
    {
        std::rewind(m_script);
        char chunk[64 * 1024];
        size_t count;
        while ((count = std::fread(chunk, 1, sizeof chunk, m_script)) > 0 && feed(chunk, count)) { }
    }

private:
    FILE* m_script;
};

// Reads the whole script through the reader.
void ReadScript(ScriptBytes& script, ScriptReader& reader, const ScriptReader::LineHandler& onLine,
    const ScriptReader::LineHandler& onComment)
{
    script.Read([&](const char* bytes, std::size_t count) { return reader.Feed(bytes, count, onLine, onComment); });
}

// Whether the script holds directives, or says which line is wrong.
struct DirectiveCheck {
    bool bDirectives = false;
    bool bWrong = false;
};

// Whether the script may hold directives, from a quick look. A long one is
// looked through in parts at once: a script without directives is read
// twice, and this keeps the first read from adding much to its sending.
bool QuickLookFindsDirectives(ScriptBytes& script, LPCTSTR lpszPath)
{
    constexpr std::uintmax_t kPartsFrom = 4 << 20;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(lpszPath, error);
    const unsigned parts = std::min(4U, std::thread::hardware_concurrency());
    if (!error && size >= kPartsFrom && parts > 1)
        return MayHoldDirectives(lpszPath, 0, size, parts);
    DirectiveScan scan;
    script.Read([&scan](const char* bytes, std::size_t count) {
        scan.Feed(bytes, count);
        return !scan.Found();
    });
    return scan.Found();
}

// Nothing is sent before every directive is known to be right. A quick
// look first, which a script without directives passes. A directive longer
// than maxLine is not read: the script stops when it comes to it, as at a
// line too long to send.
DirectiveCheck CheckDirectives(ScriptBytes& script, LPCTSTR lpszPath, std::size_t maxLine)
{
    if (!QuickLookFindsDirectives(script, lpszPath))
        return DirectiveCheck();

    DirectiveCheck check;
    ScriptReader reader(maxLine);
    ReadScript(
        script, reader, [](std::string_view, long) { return true; },
        [&check, &reader](std::string_view line, long lineNumber) {
            if (reader.LineCut()) {
                check.bDirectives = check.bDirectives || line[1] == '!';
                return true;
            }
            ScriptDirective directive = ParseScriptDirective(line, true);
            if (directive.kind == ScriptDirective::notDirective)
                return true;
            check.bDirectives = true;
            if (directive.kind != ScriptDirective::unknown && directive.kind != ScriptDirective::malformed)
                return true;
            CString message;
            CString text(std::string(line).c_str());
            if (directive.kind == ScriptDirective::unknown)
                message.Format("The script was not sent: line %ld, \"%s\", is no directive TarnLink knows.", lineNumber,
                    text.GetString());
            else
                message.Format("The script was not sent: line %ld, \"%s\", is wrong: %s.", lineNumber, text.GetString(),
                    directive.text.c_str());
            AfxMessageBox(message, MB_ICONHAND, 0);
            check.bWrong = true;
            return false;
        });
    return check;
}

// "10 seconds", "1 second", "0.5 seconds".
CString Seconds(std::uint64_t milliseconds)
{
    CString text;
    if (milliseconds % 1000 == 0) {
        text.Format(
            "%llu second%s", static_cast<unsigned long long>(milliseconds / 1000), milliseconds == 1000 ? "" : "s");
        return text;
    }
    text.Format("%llu.%03llu", static_cast<unsigned long long>(milliseconds / 1000),
        static_cast<unsigned long long>(milliseconds % 1000));
    std::string digits = text.str();
    while (digits.back() == '0')
        digits.pop_back();
    return CString((digits + " seconds").c_str());
}

} // namespace

struct CConnectionExchange::Step {
    // tooLong: a line, sent or directive, longer than the log can hold,
    // known by its length alone; it goes as a line too long to send does.
    enum Kind { send, expect, wait, timeout, starttls, tooLong };
    Kind kind;
    long line;
    std::string text;
    std::uint64_t milliseconds;
    std::size_t length = 0;

    bool IsLine() const { return kind == send || kind == tooLong; }
};

struct CConnectionExchange::Run {
    std::vector<Step> steps;
    long lineCount = 0;
    std::size_t next = 0;
    std::uint64_t expectMs = kDefaultExpectMs;
    // The longest line the log could hold when the script started.
    std::size_t maxLine = 0;
    // While an expect or a wait is under way: when it ends.
    bool waiting = false;
    Clock::time_point deadline;
};

BEGIN_MESSAGE_MAP(CConnectionExchange, CWnd)
ON_WM_TIMER()
ON_MESSAGE(WM_SCRIPT_ADVANCE, OnAdvance)
END_MESSAGE_MAP()

CConnectionExchange::CConnectionExchange(CExchangeOwner* pOwner)
    : m_pOwner(pOwner)
    , m_eventBoxes([pOwner](const CString& line) {
        pOwner->LogBytes(line.GetString(), static_cast<std::size_t>(line.GetLength()));
    })
{
}

CConnectionExchange::~CConnectionExchange() = default;

BOOL CConnectionExchange::Create(CWnd* pParent)
{
    return CWnd::Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 0, 0), pParent, 0, nullptr);
}

void CConnectionExchange::OnConnected(BOOL bAccepted)
{
    m_pszPeer = bAccepted ? "client" : "server";
    m_expect.Reset();
}

LRESULT CConnectionExchange::OnSocketEvent(WPARAM, LPARAM lParam)
{
    switch (winsock::WSAGETSELECTEVENT(lParam)) {
    case winsock::FD_READ: {
        // A read with no socket object to read from is dropped.
        CSocketWnd* pSocket = m_pOwner->GetSocket();
        if (!pSocket)
            break;
        char buffer[1024 + 1] = {};
        int received = pSocket->Receive(buffer, 1024, 0);
        if (received <= 0)
            break;
        // Every byte received is shown, a NUL byte too. The pieces of one
        // read go into the log in one append, each with its CR LF; they take
        // at most half as much again as the read (pieces of one byte between
        // LFs), and two bytes more.
        char shown[1024 * 3 / 2 + 2];
        std::size_t length = 0;
        SplitAtLineFeeds(buffer, received, [&shown, &length](const char* piece, int pieceLength) {
            std::memcpy(shown + length, piece, static_cast<std::size_t>(pieceLength));
            length += static_cast<std::size_t>(pieceLength);
            shown[length++] = '\r';
            shown[length++] = '\n';
        });
        if (length > 0)
            m_pOwner->LogBytes(shown, length);
        // What was received is in the log before the script goes on.
        if (m_expect.Received(buffer, static_cast<std::size_t>(received)) && m_pRun && m_pRun->waiting)
            StepDone();
        break;
    }
    case winsock::FD_OOB:
        m_eventBoxes.Announce("OOB");
        break;
    case winsock::FD_ACCEPT:
        m_eventBoxes.Announce("ACCEPT");
        break;
    case winsock::FD_CLOSE: {
        CString closed;
        closed.Format("TarnLink Status>Connection closed by %s\r\n", m_pszPeer);
        // What ended it, when it did not end cleanly: a TLS failure is no
        // ordinary close.
        const CString why = ConnectionEndLine(m_pOwner->GetSocket(), winsock::WSAGETSELECTERROR(lParam), m_pszPeer);
        if (!why.IsEmpty())
            m_pOwner->LogBytes(why.GetString(), static_cast<std::size_t>(why.GetLength()));
        m_pOwner->LogBytes(closed.GetString(), static_cast<std::size_t>(closed.GetLength()));
        if (m_pRun) {
            CString stopped;
            stopped.Format("the %s closed the connection", m_pszPeer);
            StopScript(stopped, CExchangeOwner::scriptConnectionClosed);
        }
        m_pOwner->OnServerClosed();
        break;
    }
    default:
        break;
    }
    return 0;
}

std::size_t CConnectionExchange::MaxLine()
{
    // A line whose entry the log cannot hold is not sent at all: past the
    // log's limit, or past what memory can still give, where the script's
    // reader, its batch, the log's entry and the log each take its bytes
    // (a file with no CR may be one line of gigabytes).
    const std::size_t logLimit = m_pOwner->LogLimit();
    const std::size_t entryFrame = std::strlen(kScriptPrefix) + 2;
    return std::min(logLimit > entryFrame ? logLimit - entryFrame : 0, AfxGetTextMemoryLeft() / 4);
}

LineBatch CConnectionExchange::MakeBatch(std::string& entries, std::size_t maxLine)
{
    return LineBatch(
        m_pOwner->GetSocket(),
        [this, &entries](const std::vector<std::string_view>& lines) {
            entries.clear();
            for (std::string_view line : lines) {
                entries += kScriptPrefix;
                entries.append(line);
                entries += "\r\n";
            }
            m_pOwner->LogBytes(entries.data(), entries.size());
        },
        maxLine);
}

BOOL CConnectionExchange::CheckScript(LPCTSTR lpszPath)
{
    FILE* file = OpenScript(lpszPath);
    if (!file)
        return FALSE;
    ScriptBytes script(file);
    // No log yet to bound a line: it is checked as for a log without a limit.
    return !CheckDirectives(script, lpszPath, std::numeric_limits<std::size_t>::max()).bWrong;
}

CConnectionExchange::ScriptStart CConnectionExchange::RunScript(LPCTSTR lpszPath)
{
    FILE* file = OpenScript(lpszPath);
    if (!file)
        return scriptNotRun;
    ScriptBytes script(file);
    // No line longer than the log can hold is kept whole.
    const std::size_t maxLine = MaxLine();
    const DirectiveCheck check = CheckDirectives(script, lpszPath, maxLine);
    if (check.bWrong)
        return scriptNotRun;

    if (check.bDirectives) {
        auto run = std::make_unique<Run>();
        run->maxLine = maxLine;
        ScriptReader reader(maxLine);
        ReadScript(
            script, reader,
            [&run, &reader](std::string_view line, long lineNumber) {
                if (reader.LineCut())
                    run->steps.push_back({ Step::tooLong, lineNumber, std::string(), 0, reader.LineLength() });
                else
                    run->steps.push_back({ Step::send, lineNumber, std::string(line), 0 });
                return true;
            },
            [&run, &reader](std::string_view line, long lineNumber) {
                if (reader.LineCut()) {
                    if (line[1] == '!')
                        run->steps.push_back({ Step::tooLong, lineNumber, std::string(), 0, reader.LineLength() });
                    return true;
                }
                ScriptDirective directive = ParseScriptDirective(line, true);
                switch (directive.kind) {
                case ScriptDirective::expect:
                    run->steps.push_back({ Step::expect, lineNumber, std::move(directive.text), 0 });
                    break;
                case ScriptDirective::wait:
                    run->steps.push_back({ Step::wait, lineNumber, std::string(), directive.milliseconds });
                    break;
                case ScriptDirective::timeout:
                    run->steps.push_back({ Step::timeout, lineNumber, std::string(), directive.milliseconds });
                    break;
                case ScriptDirective::starttls:
                    run->steps.push_back({ Step::starttls, lineNumber, std::string(), 0 });
                    break;
                default:
                    break;
                }
                return true;
            });
        run->lineCount = reader.LineCount();
        m_pRun = std::move(run);
        // The script goes on from the event loop, as every later step does.
        PostMessage(WM_SCRIPT_ADVANCE);
        return scriptRunning;
    }

    // Each line is logged once it has gone out whole; a line that could not
    // be sent stops the script there.
    // The entries of one write go into the log in one append: the same bytes
    // as an append for each prefix and line and each CR LF.
    std::string entries;
    LineBatch batch = MakeBatch(entries, maxLine);
    ScriptReader reader(maxLine);
    auto sendLine = [&batch, &reader](std::string_view line, long lineNumber) {
        if (reader.LineCut())
            return batch.Refuse(reader.LineLength(), lineNumber) != FALSE;
        return batch.Add(line, lineNumber) != FALSE;
    };
    ReadScript(script, reader, sendLine, {});
    if (!reader.Stopped() && batch.Flush())
        return scriptSent;
    CString message;
    message.Format("The script stopped at its line %ld, which was not sent whole: %s.", batch.FailedLine(),
        batch.Reason().GetString());
    AfxMessageBox(message, MB_ICONHAND, 0);
    return scriptNotSentWhole;
}

long CConnectionExchange::ScriptLine() const
{
    if (!m_pRun)
        return 0;
    return m_pRun->next < m_pRun->steps.size() ? m_pRun->steps[m_pRun->next].line : m_pRun->lineCount;
}

long CConnectionExchange::ScriptLineCount() const
{
    return m_pRun ? m_pRun->lineCount : 0;
}

void CConnectionExchange::StopScript(LPCTSTR lpszWhy, CExchangeOwner::ScriptEnd nEnd)
{
    if (m_pRun)
        End(nEnd, lpszWhy, FALSE);
}

LRESULT CConnectionExchange::OnAdvance(WPARAM, LPARAM)
{
    if (m_nTlsHolds > 0) {
        m_bStepDeferred = true;
        return 0;
    }
    if (m_pRun && !m_pRun->waiting)
        Advance();
    return 0;
}

CConnectionExchange::TlsHold::TlsHold(CConnectionExchange& exchange)
    : m_exchange(exchange)
{
    m_exchange.BeginTlsHold();
}

CConnectionExchange::TlsHold::~TlsHold()
{
    m_exchange.EndTlsHold();
}

void CConnectionExchange::BeginTlsHold()
{
    if (m_nTlsHolds++ == 0) {
        m_heldSince = Clock::now();
        KillTimer(kStepTimer);
    }
    m_expect.Forget();
}

void CConnectionExchange::EndTlsHold()
{
    if (--m_nTlsHolds > 0)
        return;
    const bool bStepDeferred = std::exchange(m_bStepDeferred, false);
    if (!m_pRun)
        return;
    if (m_pRun->waiting) {
        // The time held is given back to the expect or the wait.
        m_pRun->deadline += Clock::now() - m_heldSince;
        ShowProgress();
    } else if (bStepDeferred) {
        PostMessage(WM_SCRIPT_ADVANCE);
    }
}

void CConnectionExchange::Advance()
{
    while (m_pRun && m_pRun->next < m_pRun->steps.size()) {
        const Step& step = m_pRun->steps[m_pRun->next];
        switch (step.kind) {
        case Step::send:
        case Step::tooLong:
            if (!SendLines())
                return;
            continue;
        case Step::timeout:
            m_pRun->expectMs = step.milliseconds;
            ++m_pRun->next;
            continue;
        case Step::wait:
            BeginWaiting(step.milliseconds);
            return;
        case Step::starttls:
            if (!StartTls())
                return;
            continue;
        case Step::expect:
            if (m_expect.Begin(step.text)) {
                ++m_pRun->next;
                continue;
            }
            BeginWaiting(m_pRun->expectMs);
            return;
        }
    }
    if (m_pRun)
        End(CExchangeOwner::scriptCompleted, CString(), FALSE);
}

BOOL CConnectionExchange::SendLines()
{
    if (!m_pOwner->GetSocket()) {
        End(CExchangeOwner::scriptConnectionClosed, "there is no connection", FALSE);
        return FALSE;
    }
    // The lines up to the next directive go out together, each logged once
    // it has gone out whole, as a script without directives sends them.
    std::string entries;
    LineBatch batch = MakeBatch(entries, m_pRun->maxLine);
    BOOL whole = TRUE;
    for (; m_pRun->next < m_pRun->steps.size() && m_pRun->steps[m_pRun->next].IsLine(); ++m_pRun->next) {
        const Step& step = m_pRun->steps[m_pRun->next];
        if (!(step.kind == Step::send ? batch.Add(step.text, step.line) : batch.Refuse(step.length, step.line))) {
            whole = FALSE;
            break;
        }
    }
    if (whole && batch.Flush())
        return TRUE;
    // The script stands at the line that did not go out whole.
    while (m_pRun->next > 0 && m_pRun->steps[m_pRun->next - 1].line >= batch.FailedLine())
        --m_pRun->next;
    while (m_pRun->next < m_pRun->steps.size() && m_pRun->steps[m_pRun->next].line < batch.FailedLine())
        ++m_pRun->next;
    CString why;
    why.Format("the line was not sent whole (%s)", batch.Reason().GetString());
    CString message;
    message.Format("The script stopped at its line %ld, which was not sent whole: %s.", batch.FailedLine(),
        batch.Reason().GetString());
    End(CExchangeOwner::scriptSendFailed, why, FALSE);
    AfxMessageBox(message, MB_ICONHAND, 0);
    return FALSE;
}

BOOL CConnectionExchange::StartTls()
{
    if (!m_pOwner->GetSocket()) {
        End(CExchangeOwner::scriptConnectionClosed, "there is no connection", FALSE);
        return FALSE;
    }
    const CExchangeOwner::TlsStart result = m_pOwner->StartTlsForScript();
    // A certificate box runs the event loop: the script may have been
    // stopped meanwhile.
    if (!m_pRun)
        return FALSE;
    switch (result) {
    case CExchangeOwner::tlsStarted:
        ++m_pRun->next;
        return TRUE;
    case CExchangeOwner::tlsRefused:
        End(CExchangeOwner::scriptTlsRefused, "the server's certificate was not accepted", FALSE);
        return FALSE;
    case CExchangeOwner::tlsFailed:
        End(CExchangeOwner::scriptTlsFailed, "TLS could not start", FALSE);
        return FALSE;
    }
    return FALSE;
}

void CConnectionExchange::BeginWaiting(std::uint64_t milliseconds)
{
    m_pRun->waiting = true;
    m_pRun->deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    ShowProgress();
}

void CConnectionExchange::StepDone()
{
    KillTimer(kStepTimer);
    m_pRun->waiting = false;
    ++m_pRun->next;
    if (m_nTlsHolds > 0) {
        m_bStepDeferred = true;
        return;
    }
    Advance();
}

void CConnectionExchange::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kStepTimer || !m_pRun || !m_pRun->waiting || m_nTlsHolds > 0)
        return;
    if (Clock::now() < m_pRun->deadline) {
        ShowProgress();
        return;
    }
    const Step& step = m_pRun->steps[m_pRun->next];
    if (step.kind == Step::wait) {
        StepDone();
        return;
    }
    m_expect.Cancel();
    CString why;
    why.Format("\"%s\" did not arrive within %s", CString(step.text.c_str()).GetString(),
        Seconds(m_pRun->expectMs).GetString());
    End(CExchangeOwner::scriptTimedOut, why, TRUE);
}

void CConnectionExchange::ShowProgress()
{
    using std::chrono::milliseconds;
    const Step& step = m_pRun->steps[m_pRun->next];
    const auto left = std::chrono::duration_cast<milliseconds>(m_pRun->deadline - Clock::now()).count();
    const long long leftMs = left > 0 ? left : 0;
    // The count of seconds left changes on the whole second; the timer
    // comes then, or at the end.
    const long long seconds = (leftMs + 999) / 1000;
    const long long untilChange = seconds > 0 ? leftMs - (seconds - 1) * 1000 : 0;
    SetTimer(kStepTimer, static_cast<UINT>(std::max<long long>(untilChange, 1)));
    CString what;
    if (step.kind == Step::expect)
        what.Format("waiting for \"%s\"", CString(step.text.c_str()).GetString());
    else
        what.Format("pausing for %llu ms", static_cast<unsigned long long>(step.milliseconds));
    CString text;
    text.Format("Script line %ld of %ld: %s (%lld s left)", step.line, m_pRun->lineCount, what.GetString(), seconds);
    m_pOwner->ShowScriptProgress(text);
}

void CConnectionExchange::End(CExchangeOwner::ScriptEnd nEnd, const CString& strWhy, BOOL bBox)
{
    KillTimer(kStepTimer);
    m_expect.Cancel();
    CString message;
    if (nEnd != CExchangeOwner::scriptCompleted)
        message.Format("The script stopped at line %ld: %s.", ScriptLine(), strWhy.GetString());
    // The script is over before anyone hears of it: a box's own loop may
    // handle more of the connection.
    m_pRun.reset();
    m_pOwner->ShowScriptProgress(nullptr);
    if (!message.IsEmpty()) {
        CString entry = "TarnLink Status>" + message + "\r\n";
        m_pOwner->LogBytes(entry.GetString(), static_cast<std::size_t>(entry.GetLength()));
    }
    m_pOwner->OnScriptEnded(nEnd);
    if (bBox)
        AfxMessageBox(message, MB_ICONHAND, 0);
}
