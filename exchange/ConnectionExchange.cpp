#include "exchange/ConnectionExchange.h"

#include "engine/SocketWnd.h"
#include "engine/TlsStart.h"
#include "exchange/LineBatch.h"
#include "exchange/ScriptDirective.h"
#include "exchange/ScriptReader.h"
#include "exchange/SendLine.h"
#include "framework/EditView.h"
#include "framework/MessageBox.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kScriptPrefix[] = "TarnLink Script>";
constexpr UINT WM_SCRIPT_ADVANCE = WM_USER + 20;
constexpr UINT_PTR kStepTimer = 1;
// While a line waits for room to go out: the look at whether the server
// still takes data.
constexpr UINT_PTR kStallTimer = 2;
// The limit of an expect until a script sets one.
constexpr std::uint64_t kDefaultExpectMs = 10 * 1000;
// How long a script sends from the event loop before it lets the loop handle
// what waits there (a command, a repaint, what the server sent).
constexpr auto kSlice = std::chrono::milliseconds(10);
// How much of a script is read from its file at a time.
constexpr std::size_t kChunk = 64 * 1024;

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

// A script's bytes: read whole from the start to check it, then in order as
// it runs. Closes the file.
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
        char chunk[kChunk];
        size_t count;
        while ((count = std::fread(chunk, 1, sizeof chunk, m_script)) > 0 && feed(chunk, count)) { }
    }
    void Rewind() { std::rewind(m_script); }
    // The next bytes, up to size of them; 0 at the end or after a read error.
    std::size_t ReadNext(char* buffer, std::size_t size) { return std::fread(buffer, 1, size, m_script); }

private:
    FILE* m_script;
};

// What is known of a script before it runs.
struct ScriptCheck {
    ScriptLineEnds lineEnds = ScriptLineEnds::cr;
    bool bDirectives = false;
    // A directive is wrong; a box said which.
    bool bWrong = false;
    // The lines it has, when it was read whole to check it; else -1.
    long lineCount = -1;
    std::vector<CConnectionExchange::ScriptAsk> asks;
};

// A quick look through the whole file: its line ends, and whether it may
// hold directives. A long one is looked through in parts at once: a script
// without directives is read twice, and this keeps the first read from
// adding much to its sending.
ScriptLook LookThrough(LPCTSTR lpszPath)
{
    constexpr std::uintmax_t kPartsFrom = 4 << 20;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(lpszPath, error);
    if (error)
        return { true, true };
    const unsigned parts = size >= kPartsFrom ? std::max(1U, std::min(4U, std::thread::hardware_concurrency())) : 1;
    return LookThroughScript(lpszPath, 0, size, parts);
}

// Nothing is sent before every directive is known to be right. A quick
// look first, which a script without directives passes. A directive longer
// than maxLine is not read: the script stops when it comes to it, as at a
// line too long to send.
ScriptCheck CheckDirectives(ScriptBytes& script, LPCTSTR lpszPath, std::size_t maxLine)
{
    const ScriptLook look = LookThrough(lpszPath);
    ScriptCheck check;
    check.lineEnds = look.bHoldsCr ? ScriptLineEnds::cr : ScriptLineEnds::lf;
    if (!look.bMayHoldDirectives)
        return check;

    ScriptReader reader(check.lineEnds, maxLine);
    auto noLine = [](std::string_view, long) { return true; };
    auto onComment = [&check, &reader](std::string_view line, long lineNumber) {
        if (reader.LineCut()) {
            check.bDirectives = check.bDirectives || line[1] == '!';
            return true;
        }
        ScriptDirective directive = ParseScriptDirective(line, true);
        if (directive.kind == ScriptDirective::notDirective)
            return true;
        check.bDirectives = true;
        if (directive.kind == ScriptDirective::ask)
            check.asks.push_back({ lineNumber, std::move(directive.text) });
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
    };
    script.Read([&](const char* bytes, std::size_t count) {
        return reader.Feed(bytes, count, noLine, onComment) == count && !check.bWrong;
    });
    check.lineCount = reader.LineCount();
    return check;
}

// The lines of the script at the path: its line ends counted.
long CountLines(LPCTSTR lpszPath, ScriptLineEnds lineEnds)
{
    FILE* file = std::fopen(lpszPath, "rb");
    if (!file)
        return 0;
    ScriptBytes script(file);
    const char lineEnd = lineEnds == ScriptLineEnds::cr ? '\r' : '\n';
    long count = 0;
    script.Read([&count, lineEnd](const char* bytes, std::size_t length) {
        for (const char* at = bytes; (at = static_cast<const char*>(std::memchr(at, lineEnd, length - (at - bytes))));
             ++at)
            ++count;
        return true;
    });
    return count;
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

// The bytes an expect or a fail looks for, as a status line or a box names
// them.
CString Shown(const std::string& bytes)
{
    return CString(WriteTextEscapes(bytes).c_str());
}

} // namespace

// The directive a script stands at: carried out once the lines before it
// have gone out.
struct CConnectionExchange::Step {
    enum Kind {
        none,
        expect,
        fail,
        wait,
        timeout,
        starttls,
        ask,
        changed, // a line no longer what it was when the script was checked
    };
    Kind kind = none;
    long line = 0;
    std::string text;
    std::uint64_t milliseconds = 0;
};

// A running script: the file read as it goes, its next lines queued to send
// and the directive it stands at, never more of it.
struct CConnectionExchange::Run {
    Run(CExchangeOwner* pOwner, std::unique_ptr<ScriptBytes> pBytes, LPCTSTR lpszPath, const ScriptCheck& check,
        std::size_t nMaxLine, LineEnd nLineEnd, const char* pszPeer)
        : pScript(std::move(pBytes))
        , chunk(std::make_unique_for_overwrite<char[]>(kChunk))
        , reader(check.lineEnds, nMaxLine)
        , batch(
              LineEndBytes(nLineEnd), pszPeer,
              // The entries of one write go into the log in one append: the
              // same bytes as an append for each prefix and line and each CR LF.
              [this, pOwner](const std::vector<std::string_view>& lines) {
                  entries.clear();
                  for (std::string_view line : lines) {
                      entries += kScriptPrefix;
                      entries.append(line);
                      entries += "\r\n";
                  }
                  pOwner->LogBytes(entries.data(), entries.size(), CExchangeOwner::logScript);
              },
              nMaxLine)
        , strPath(lpszPath)
        , lineEnds(check.lineEnds)
        , bDirectives(check.bDirectives)
        , lineCount(check.lineCount)
    {
        pScript->Rewind();
    }

    std::unique_ptr<ScriptBytes> pScript;
    // The bytes read from the file and not yet read as lines: [at, end).
    std::unique_ptr<char[]> chunk;
    std::size_t at = 0;
    std::size_t end = 0;
    bool eof = false;
    ScriptReader reader;
    LineBatch batch;
    std::string entries;
    CString strPath;
    ScriptLineEnds lineEnds;
    // Whether it runs step by step from its start.
    bool bDirectives;
    // The lines the script has; counted when first asked for, unless known.
    mutable long lineCount = -1;
    Step step;
    // A line or a directive came: a script of neither has nothing to send.
    bool bAnything = false;
    std::uint64_t expectMs = kDefaultExpectMs;
    // While an expect or a wait is under way: when it ends.
    bool waiting = false;
    Clock::time_point deadline;
    // A line waits for room to go out: the script goes on once the socket
    // has room (FD_WRITE), unless the server takes nothing for too long.
    bool blocked = false;
    std::optional<StallWatch> stall;
    std::uint64_t sentAtRenew = 0;
    // The progress says the server takes no data.
    bool bShownBlocked = false;
    // The line that was not sent whole, once sending failed.
    long failedLine = 0;
    // The ;!ask lines met so far.
    long asks = 0;
};

BEGIN_MESSAGE_MAP(CConnectionExchange, CWnd)
ON_WM_TIMER()
ON_MESSAGE(WM_SCRIPT_ADVANCE, OnAdvance)
END_MESSAGE_MAP()

CConnectionExchange::CConnectionExchange(CExchangeOwner* pOwner)
    : m_pOwner(pOwner)
    , m_eventBoxes([pOwner](const CString& line) {
        pOwner->LogBytes(line.GetString(), static_cast<std::size_t>(line.GetLength()), CExchangeOwner::logStatus);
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
    m_fail.Clear();
    m_serverLine.Reset();
    m_receivedTail.clear();
}

LRESULT CConnectionExchange::OnSocketEvent(WPARAM, LPARAM lParam)
{
    switch (winsock::WSAGETSELECTEVENT(lParam)) {
    case winsock::FD_READ:
        ReceiveReadAhead();
        break;
    case winsock::FD_WRITE:
        // The socket has room again for a line that waited.
        if (m_pRun && m_pRun->blocked) {
            KillTimer(kStallTimer);
            m_pRun->blocked = false;
            if (m_pRun->bShownBlocked) {
                m_pRun->bShownBlocked = false;
                m_pOwner->ShowScriptProgress(nullptr);
            }
            Advance(TRUE);
        }
        break;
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
            m_pOwner->LogBytes(why.GetString(), static_cast<std::size_t>(why.GetLength()), CExchangeOwner::logStatus);
        m_pOwner->LogBytes(closed.GetString(), static_cast<std::size_t>(closed.GetLength()), CExchangeOwner::logStatus);
        CString stopped;
        stopped.Format("the %s closed the connection", m_pszPeer);
        if (m_pRun && m_pRun->blocked) {
            // The line that waited for room will not go out: as a failed send.
            const int error = winsock::WSAGETSELECTERROR(lParam);
            SendFailed(m_pRun->batch.PendingLine(), error != 0 ? DescribeSendError(error, m_pszPeer) : stopped);
        } else if (m_pRun) {
            StopScript(stopped, CExchangeOwner::scriptConnectionClosed);
        }
        m_fail.Clear();
        m_pOwner->OnServerClosed();
        break;
    }
    default:
        break;
    }
    return 0;
}

void CConnectionExchange::ReceiveReadAhead()
{
    // A read with no socket object to read from is dropped.
    CSocketWnd* pSocket = m_pOwner->GetSocket();
    if (!pSocket)
        return;
    // The buffers of this notification; one that a box opened meanwhile lets
    // in has buffers of its own.
    std::unique_ptr<ReceiveBuffers> buffers
        = m_pSpareBuffers ? std::move(m_pSpareBuffers) : std::make_unique<ReceiveBuffers>();
    ReceivedPieces* pOuter = std::exchange(m_pReceiving, &buffers->pieces);
    buffers->pieces.Clear();
    // Reads of at most 1,024 bytes, each shown on its own, for as long as
    // the sockets library holds bytes it read ahead; their pieces go into
    // the log together. Only a read that moves the script on (it meets the
    // expect or a fail text) stops it early, its pieces and those before
    // them logged first: the script goes on from that read, as it would
    // have if each read had come with a notification of its own.
    const bool bListening = m_expect.Waiting() || !m_fail.Empty();
    std::size_t nTaken = 0;
    BOOL bMoved = FALSE;
    do {
        char* read = buffers->Room(nTaken + ReceivedPieces::kMaxRead) + nTaken;
        const int received = pSocket->Receive(read, static_cast<int>(ReceivedPieces::kMaxRead), 0);
        if (received <= 0)
            break;
        const auto count = static_cast<std::size_t>(received);
        nTaken += count;
        if (m_bJoinReads)
            buffers->pieces.AddJoined(read, count, m_bLineOpen);
        else
            buffers->pieces.AddRead(read, count);
        bMoved = bListening && ScriptReceived(read, count);
    } while (!bMoved && nTaken < kMaxReadAhead && ReadAheadLeft(pSocket));
    m_serverLine.Received(buffers->raw.get(), nTaken);
    KeepTail(buffers->raw.get(), nTaken);
    // Bytes no expect looks at yet are kept for the next one, all at once.
    if (!bListening && nTaken > 0)
        m_expect.Received(buffers->raw.get(), nTaken);
    LogReceivedSoFar();
    m_pReceiving = pOuter;
    if (!m_pSpareBuffers)
        m_pSpareBuffers = std::move(buffers);
}

void CConnectionExchange::LogReceivedSoFar()
{
    if (!m_pReceiving || m_pReceiving->IsEmpty())
        return;
    m_pOwner->LogReceived(m_pReceiving->Data(), m_pReceiving->Size(), m_pReceiving->LineFeeds());
    m_pReceiving->Clear();
    if (m_bLineOpen)
        m_nOpenLineEnd = m_pOwner->LogLength();
}

void CConnectionExchange::SetJoinReads(BOOL bJoin)
{
    if (!bJoin)
        CloseReceivedLine();
    m_bJoinReads = bJoin;
}

void CConnectionExchange::CloseReceivedLine()
{
    // What was read before is in the transcript first.
    LogReceivedSoFar();
    if (!m_bLineOpen)
        return;
    m_bLineOpen = false;
    if (m_pOwner->LogLength() != m_nOpenLineEnd)
        return;
    static const std::vector<std::uint32_t> kLineFeed { 1 };
    m_pOwner->LogReceived("\r\n", 2, kLineFeed);
}

void CConnectionExchange::KeepTail(const char* lpBytes, std::size_t nLength)
{
    const std::size_t take = std::min(nLength, kReceivedTailBytes);
    // Dropped in large steps, so that each byte is moved about once.
    if (m_receivedTail.size() + take > 2 * kReceivedTailBytes)
        m_receivedTail.erase(0, m_receivedTail.size() + take - kReceivedTailBytes);
    m_receivedTail.append(lpBytes + nLength - take, take);
}

BOOL CConnectionExchange::ReadAheadLeft(CSocketWnd* pSocket)
{
    winsock::u_long left = 0;
    return pSocket->IOCtl(winsock::FIONREAD, &left) == 0 && left > 0;
}

char* CConnectionExchange::ReceiveBuffers::Room(std::size_t nCapacity)
{
    if (nCapacity > capacity) {
        const std::size_t grown = std::max(nCapacity, 2 * capacity);
        auto bytes = std::make_unique_for_overwrite<char[]>(grown);
        if (raw)
            std::memcpy(bytes.get(), raw.get(), capacity);
        raw = std::move(bytes);
        capacity = grown;
    }
    return raw.get();
}

BOOL CConnectionExchange::ScriptReceived(const char* lpBytes, std::size_t nLength)
{
    // The fail texts look at the whole read; the expect at the bytes before
    // the first failure's last one, so that a failure that ends first, or
    // with the same byte, wins.
    std::string failed;
    const std::size_t failEnd = m_fail.Empty() ? std::string::npos : m_fail.Received(lpBytes, nLength, &failed);
    const std::size_t upTo = failEnd == std::string::npos ? nLength : failEnd - 1;
    // What was received, this read included, is in the log before the
    // script goes on.
    BOOL bMoved = FALSE;
    if (m_expect.Received(lpBytes, upTo) && m_pRun && m_pRun->waiting) {
        LogReceivedSoFar();
        StepDone();
        bMoved = TRUE;
    }
    // An expect met before it let the script go on; the failure still stops
    // it, unless the script forgot the text meanwhile.
    if (failEnd != std::string::npos && m_fail.Holds(failed)) {
        LogReceivedSoFar();
        ServerSentFailure(failed);
        bMoved = TRUE;
    }
    if (upTo < nLength && m_expect.Received(lpBytes + upTo, nLength - upTo) && m_pRun && m_pRun->waiting) {
        LogReceivedSoFar();
        StepDone();
        bMoved = TRUE;
    }
    return bMoved;
}

std::size_t CConnectionExchange::MaxLine()
{
    // A line whose entry the log cannot hold is not sent at all: past the
    // log's limit, or past what memory can still give, where the script's
    // reader, its batch, the log's entry and the log each take its bytes
    // (a file with no line end may be one line of gigabytes).
    const std::size_t logLimit = m_pOwner->LogLimit();
    const std::size_t entryFrame = std::strlen(kScriptPrefix) + 2;
    return std::min(logLimit > entryFrame ? logLimit - entryFrame : 0, AfxGetTextMemoryLeft() / 4);
}

BOOL CConnectionExchange::CheckScript(LPCTSTR lpszPath, std::vector<ScriptAsk>* pAsks)
{
    FILE* file = OpenScript(lpszPath);
    if (!file)
        return FALSE;
    ScriptBytes script(file);
    // No log yet to bound a line: it is checked as for a log without a limit.
    ScriptCheck check = CheckDirectives(script, lpszPath, std::numeric_limits<std::size_t>::max());
    if (pAsks)
        *pAsks = std::move(check.asks);
    return !check.bWrong;
}

BOOL CConnectionExchange::RunScript(LPCTSTR lpszPath)
{
    FILE* file = OpenScript(lpszPath);
    if (!file)
        return FALSE;
    auto pScript = std::make_unique<ScriptBytes>(file);
    // No line longer than the log can hold is kept whole.
    const std::size_t maxLine = MaxLine();
    const ScriptCheck check = CheckDirectives(*pScript, lpszPath, maxLine);
    if (check.bWrong)
        return FALSE;
    // A new script watches for its own fail texts only.
    m_fail.Clear();
    m_strNote.Empty();
    m_pRun = std::make_unique<Run>(m_pOwner, std::move(pScript), lpszPath, check, maxLine, m_nLineEnd, m_pszPeer);
    if (check.bDirectives) {
        // The script goes on from the event loop, as every later step does.
        PostMessage(WM_SCRIPT_ADVANCE);
        return TRUE;
    }
    // Sent here and now, while the system takes its bytes at once.
    Advance(FALSE);
    return TRUE;
}

BOOL CConnectionExchange::IsScriptSending() const
{
    return m_pRun && m_pRun->blocked;
}

long CConnectionExchange::ScriptLine() const
{
    if (!m_pRun)
        return 0;
    const Run& run = *m_pRun;
    if (run.failedLine != 0)
        return run.failedLine;
    if (long pending = run.batch.PendingLine())
        return pending;
    if (run.step.kind != Step::none)
        return run.step.line;
    // At the end the last line, else the next to read (which may be past
    // the last, where the file ends with a read).
    if (run.eof)
        return run.reader.LineCount();
    return std::min(run.reader.LineCount() + 1, ScriptLineCount());
}

long CConnectionExchange::ScriptLineCount() const
{
    if (!m_pRun)
        return 0;
    if (m_pRun->lineCount < 0)
        m_pRun->lineCount = CountLines(m_pRun->strPath, m_pRun->lineEnds);
    return m_pRun->lineCount;
}

void CConnectionExchange::StopScript(LPCTSTR lpszWhy, CExchangeOwner::ScriptEnd nEnd)
{
    if (!m_pRun)
        return;
    CSocketWnd* pSocket = m_pOwner->GetSocket();
    if (!m_pRun->blocked || !pSocket) {
        End(nEnd, lpszWhy, FALSE);
        return;
    }
    // A line caught half sent leaves the server in no state to go on: the
    // connection is reset, what the server has not taken dropped, and it
    // ends at once however full its queue.
    winsock::linger abort { 1, 0 };
    pSocket->SetSockOpt(winsock::SOL_SOCKET, winsock::SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    if (nEnd == CExchangeOwner::scriptConnectionClosed) {
        End(nEnd, lpszWhy, FALSE);
        return;
    }
    End(nEnd, CString(lpszWhy) + " before the line had gone out whole; the connection was reset", FALSE);
    if (m_pOwner->GetSocket() == pSocket)
        m_pOwner->CloseConnection();
}

LRESULT CConnectionExchange::OnAdvance(WPARAM, LPARAM)
{
    if (m_nTlsHolds > 0) {
        m_bStepDeferred = true;
        return 0;
    }
    if (m_pRun && !m_pRun->waiting)
        Advance(TRUE);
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
    m_fail.Forget();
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

void CConnectionExchange::Advance(BOOL bSliced)
{
    const Clock::time_point sliceEnd = Clock::now() + kSlice;
    while (m_pRun && !m_pRun->waiting && !m_pRun->blocked) {
        if (!m_pOwner->GetSocket()) {
            End(CExchangeOwner::scriptConnectionClosed, "there is no connection", FALSE);
            return;
        }
        if (m_pRun->step.kind != Step::none) {
            if (!FlushLines() || !RunDirective())
                return;
            continue;
        }
        // A line that waited for room goes out before any more is read.
        if (m_pRun->batch.Blocked() && !FlushLines())
            return;
        if (bSliced && Clock::now() >= sliceEnd) {
            // The lines read so far go out first, so that nothing waits
            // half sent while the loop has its turn.
            if (FlushLines())
                PostMessage(WM_SCRIPT_ADVANCE);
            return;
        }
        if (!ReadLines())
            return;
    }
}

BOOL CConnectionExchange::ReadLines()
{
    Run& run = *m_pRun;
    if (run.at == run.end) {
        // A read error ends the file as its end would.
        const std::size_t count = run.eof ? 0 : run.pScript->ReadNext(run.chunk.get(), kChunk);
        if (count == 0) {
            run.eof = true;
            ReachedEnd();
            return FALSE;
        }
        run.at = 0;
        run.end = count;
    }
    CSocketWnd* pSocket = m_pOwner->GetSocket();
    // Each line is logged once it has gone out whole; a line that cannot go
    // out now, or at all, pauses the reading there.
    BOOL bQueued = TRUE;
    auto onLine = [&run, pSocket, &bQueued](std::string_view line, long lineNumber) {
        run.bAnything = true;
        bQueued = run.reader.LineCut() ? run.batch.Refuse(pSocket, run.reader.LineLength(), lineNumber)
                                       : run.batch.Add(pSocket, line, lineNumber);
        return bQueued != FALSE;
    };
    // A directive pauses the reading: it is carried out once the lines
    // before it have gone out.
    auto onComment = [&run, pSocket, &bQueued](std::string_view line, long lineNumber) {
        if (run.reader.LineCut()) {
            if (line[1] != '!')
                return true;
            run.bAnything = true;
            bQueued = run.batch.Refuse(pSocket, run.reader.LineLength(), lineNumber);
            return false;
        }
        ScriptDirective directive = ParseScriptDirective(line, true);
        Step& step = run.step;
        switch (directive.kind) {
        case ScriptDirective::notDirective:
            return true;
        case ScriptDirective::send: {
            // A line like another, logged as the script writes it.
            run.bAnything = true;
            const std::string_view written = line.size() > 7 ? line.substr(7) : std::string_view();
            bQueued = run.batch.Add(pSocket, directive.text, lineNumber, written);
            return bQueued != FALSE;
        }
        case ScriptDirective::ask:
            step.kind = Step::ask;
            break;
        case ScriptDirective::expect:
            step.kind = Step::expect;
            break;
        case ScriptDirective::fail:
            step.kind = Step::fail;
            break;
        case ScriptDirective::wait:
            step.kind = Step::wait;
            break;
        case ScriptDirective::timeout:
            step.kind = Step::timeout;
            break;
        case ScriptDirective::starttls:
            step.kind = Step::starttls;
            break;
        case ScriptDirective::unknown:
        case ScriptDirective::malformed:
            step.kind = Step::changed;
            break;
        }
        step.line = lineNumber;
        step.text = std::move(directive.text);
        step.milliseconds = directive.milliseconds;
        run.bAnything = true;
        return false;
    };
    run.at += run.reader.Feed(run.chunk.get() + run.at, run.end - run.at, onLine, onComment);
    if (bQueued)
        return TRUE;
    LinesHeldBack();
    return FALSE;
}

BOOL CConnectionExchange::FlushLines()
{
    if (m_pRun->batch.Flush(m_pOwner->GetSocket()))
        return TRUE;
    LinesHeldBack();
    return FALSE;
}

void CConnectionExchange::LinesHeldBack()
{
    const LineBatch& batch = m_pRun->batch;
    if (batch.Failed())
        SendFailed(batch.FailedLine(), batch.Reason());
    else
        BeginBlocked();
}

BOOL CConnectionExchange::RunDirective()
{
    Run& run = *m_pRun;
    Step& step = run.step;
    switch (step.kind) {
    case Step::none:
        return TRUE;
    case Step::timeout:
        run.expectMs = step.milliseconds;
        break;
    case Step::fail:
        if (step.text.empty())
            m_fail.Clear();
        else
            m_fail.Add(step.text);
        break;
    case Step::wait:
        BeginWaiting(step.milliseconds);
        return FALSE;
    case Step::expect:
        if (!m_expect.Begin(step.text)) {
            BeginWaiting(run.expectMs);
            return FALSE;
        }
        break;
    case Step::starttls:
        return StartTls();
    case Step::ask:
        return AskLine();
    case Step::changed:
        End(CExchangeOwner::scriptStopped, "the line is no directive TarnLink knows: the script changed as it ran",
            TRUE);
        return FALSE;
    }
    step = Step();
    return TRUE;
}

BOOL CConnectionExchange::StartTls()
{
    const CExchangeOwner::TlsStart result = m_pOwner->StartTlsForScript();
    // A certificate box runs the event loop: the script may have been
    // stopped meanwhile.
    if (!m_pRun)
        return FALSE;
    switch (result) {
    case CExchangeOwner::tlsStarted:
        m_pRun->step = Step();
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

BOOL CConnectionExchange::AskLine()
{
    Run& run = *m_pRun;
    const long line = run.step.line;
    const std::string prompt = run.step.text;
    std::string answer;
    CString progress;
    progress.Format("Script line %ld of %ld: asking for the line to send", line, ScriptLineCount());
    m_pOwner->ShowScriptProgress(progress);
    m_bProgressShown = TRUE;
    const BOOL bGiven = m_pOwner->AskLine(++run.asks, line, prompt, answer);
    // A box runs the event loop: the script may have ended meanwhile.
    if (!m_pRun)
        return FALSE;
    m_pOwner->ShowScriptProgress(nullptr);
    m_bProgressShown = FALSE;
    if (!bGiven) {
        End(CExchangeOwner::scriptStopped, "no line was given for its ;!ask", FALSE);
        return FALSE;
    }
    m_pRun->step = Step();
    CSocketWnd* pSocket = m_pOwner->GetSocket();
    if (!pSocket) {
        End(CExchangeOwner::scriptConnectionClosed, "there is no connection", FALSE);
        return FALSE;
    }
    // The log shows the prompt, never the line.
    if (m_pRun->batch.Add(pSocket, answer, line, prompt))
        return TRUE;
    LinesHeldBack();
    return FALSE;
}

void CConnectionExchange::ReachedEnd()
{
    if (!FlushLines())
        return;
    const Run& run = *m_pRun;
    // What is not sent is never left unsaid.
    if (run.reader.UnendedBytes() > 0)
        m_strNote.Format("the last %zu bytes have no line end and were not sent", run.reader.UnendedBytes());
    else if (!run.bAnything)
        m_strNote.Format("%s has nothing to send", run.strPath.GetString());
    if (m_strNote.IsEmpty()) {
        End(CExchangeOwner::scriptCompleted, CString(), FALSE);
        return;
    }
    End(CExchangeOwner::scriptIncomplete, CString(), FALSE, "TarnLink Status>Script: " + m_strNote + "\r\n");
}

void CConnectionExchange::BeginWaiting(std::uint64_t milliseconds)
{
    m_pRun->waiting = true;
    m_pRun->deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    ShowProgress();
}

void CConnectionExchange::BeginBlocked()
{
    Run& run = *m_pRun;
    run.blocked = true;
    // Bytes that went out since the last look give the server a full period
    // again.
    if (!run.stall || run.batch.SentBytes() != run.sentAtRenew) {
        run.stall.emplace(m_pOwner->GetSocket(), m_pszPeer);
        run.sentAtRenew = run.batch.SentBytes();
    }
    const auto interval = std::chrono::ceil<std::chrono::milliseconds>(run.stall->LookInterval());
    SetTimer(kStallTimer, static_cast<UINT>(std::max<long long>(interval.count(), 1)));
}

void CConnectionExchange::StepDone()
{
    KillTimer(kStepTimer);
    m_pRun->waiting = false;
    m_pRun->step = Step();
    if (m_nTlsHolds > 0) {
        m_bStepDeferred = true;
        return;
    }
    Advance(TRUE);
}

void CConnectionExchange::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == kStallTimer) {
        if (!m_pRun || !m_pRun->blocked || !m_pOwner->GetSocket()) {
            KillTimer(kStallTimer);
            return;
        }
        CString reason;
        if (!m_pRun->stall->PeerTakes(reason)) {
            SendFailed(m_pRun->batch.PendingLine(), reason);
            return;
        }
        // A wait that the eye can see is shown for what it is.
        const auto left = std::chrono::ceil<std::chrono::seconds>(m_pRun->stall->Deadline() - Clock::now()).count();
        CString text;
        text.Format("Script line %ld of %ld: the %s takes no data (%lld s left)", ScriptLine(), ScriptLineCount(),
            m_pszPeer, static_cast<long long>(std::max<long long>(left, 0)));
        m_pOwner->ShowScriptProgress(text);
        m_bProgressShown = TRUE;
        m_pRun->bShownBlocked = true;
        // The socket may have room before the system says so.
        KillTimer(kStallTimer);
        m_pRun->blocked = false;
        Advance(TRUE);
        if (m_pRun && !m_pRun->blocked && m_pRun->bShownBlocked) {
            m_pRun->bShownBlocked = false;
            m_pOwner->ShowScriptProgress(nullptr);
        }
        return;
    }
    if (nIDEvent != kStepTimer || !m_pRun || !m_pRun->waiting || m_nTlsHolds > 0)
        return;
    if (Clock::now() < m_pRun->deadline) {
        ShowProgress();
        return;
    }
    const Step& step = m_pRun->step;
    if (step.kind == Step::wait) {
        StepDone();
        return;
    }
    m_expect.Cancel();
    CString why;
    why.Format("\"%s\" did not arrive within %s", Shown(step.text).GetString(), Seconds(m_pRun->expectMs).GetString());
    End(CExchangeOwner::scriptTimedOut, why, TRUE);
}

void CConnectionExchange::ShowProgress()
{
    using std::chrono::milliseconds;
    const Step& step = m_pRun->step;
    const auto left = std::chrono::duration_cast<milliseconds>(m_pRun->deadline - Clock::now()).count();
    const long long leftMs = left > 0 ? left : 0;
    // The count of seconds left changes on the whole second; the timer
    // comes then, or at the end.
    const long long seconds = (leftMs + 999) / 1000;
    const long long untilChange = seconds > 0 ? leftMs - (seconds - 1) * 1000 : 0;
    SetTimer(kStepTimer, static_cast<UINT>(std::max<long long>(untilChange, 1)));
    CString what;
    if (step.kind == Step::expect)
        what.Format("waiting for \"%s\"", Shown(step.text).GetString());
    else
        what.Format("pausing for %llu ms", static_cast<unsigned long long>(step.milliseconds));
    CString text;
    text.Format("Script line %ld of %ld: %s (%lld s left)", step.line, ScriptLineCount(), what.GetString(), seconds);
    m_pOwner->ShowScriptProgress(text);
    m_bProgressShown = TRUE;
}

void CConnectionExchange::ServerSentFailure(const std::string& text)
{
    const CString shown = Shown(text);
    CString why;
    why.Format("the %s sent \"%s\"", m_pszPeer, shown.GetString());
    CString entry;
    entry.Format("TarnLink Status>Script stopped: the %s sent \"%s\"\r\n", m_pszPeer, shown.GetString());
    End(CExchangeOwner::scriptFailText, why, TRUE, entry);
}

void CConnectionExchange::SendFailed(long nLine, const CString& strReason)
{
    m_pRun->failedLine = nLine;
    CString why;
    why.Format("the line was not sent whole (%s)", strReason.GetString());
    CString message;
    message.Format("The script stopped at its line %ld, which was not sent whole: %s.", nLine, strReason.GetString());
    // A script without directives tells it in its box alone.
    End(CExchangeOwner::scriptSendFailed, why, FALSE, CString(), m_pRun->bDirectives);
    AfxMessageBox(message, MB_ICONHAND, 0);
}

void CConnectionExchange::End(
    CExchangeOwner::ScriptEnd nEnd, const CString& strWhy, BOOL bBox, const CString& strEntry, BOOL bLog)
{
    KillTimer(kStepTimer);
    KillTimer(kStallTimer);
    m_expect.Cancel();
    const BOOL bRanToEnd = nEnd == CExchangeOwner::scriptCompleted || nEnd == CExchangeOwner::scriptIncomplete;
    // A fail text may end a script that completed, while its texts are kept.
    if (m_pRun)
        m_endLine = ScriptLine();
    if (!bRanToEnd || !m_bKeepFailTexts)
        m_fail.Clear();
    CString message;
    if (!bRanToEnd)
        message.Format("The script stopped at line %ld: %s.", m_endLine, strWhy.GetString());
    CString entry = strEntry;
    if (entry.IsEmpty() && !message.IsEmpty() && bLog)
        entry = "TarnLink Status>" + message + "\r\n";
    // The script is over before anyone hears of it: a box's own loop may
    // handle more of the connection.
    m_pRun.reset();
    // Only a progress shown is taken back: a script sent at once shows none.
    if (m_bProgressShown)
        m_pOwner->ShowScriptProgress(nullptr);
    m_bProgressShown = FALSE;
    if (!entry.IsEmpty())
        m_pOwner->LogBytes(entry.GetString(), static_cast<std::size_t>(entry.GetLength()), CExchangeOwner::logStatus);
    m_pOwner->OnScriptEnded(nEnd);
    if (bBox)
        AfxMessageBox(message, MB_ICONHAND, 0);
}
