// Saving a session as a script, the recorder alone: a log that holds a typed
// line, a flood of 64-byte lines the server sent in reads of 1,024 bytes (as
// the log pane shows them) and a typed line after it, recorded whole. Prints
// the milliseconds for the recording, median of 5, and per megabyte of the
// flood. Run: build/bench/bench/record_bench [MB]

#include "exchange/ReceivedPieces.h"
#include "exchange/SessionRecorder.h"
#include "testing/FloodBytes.h"
#include "tests/support/MemoryRecordedLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Kind = RecordedLog::Kind;

void Typed(MemoryRecordedLog& log, SessionNotes& notes, const std::string& text)
{
    SessionNotes::Typed typed;
    typed.nOffset = log.Length();
    typed.strText = text;
    log.Append("TarnLink Echo>" + text + "\r\n", Kind::echo, 0);
    typed.nLength = log.Length() - typed.nOffset;
    notes.Add(typed);
}

} // namespace

int main(int argc, char** argv)
{
    const long long megabytes = argc > 1 ? std::atoll(argv[1]) : 100;
    const long long total = megabytes * 1000 * 1000 / 1024 * 1024;
    const std::string block = FloodBlock(true);
    MemoryRecordedLog log;
    SessionNotes notes;
    SessionNotes::Connection connection;
    connection.strHost = "127.0.0.1";
    connection.strPort = "2525";
    log.Append("TarnLink Status>Connection made OK (code 5)\r\n", Kind::status, 0);
    notes.Add(connection);
    Typed(log, notes, "SEND FLOOD");
    ReceivedPieces pieces;
    for (long long at = 0; at < total; at += 1024) {
        pieces.Clear();
        pieces.AddRead(block.data() + static_cast<std::size_t>(at % static_cast<long long>(block.size())), 1024);
        log.Append(std::string_view(pieces.Data(), pieces.Size()), Kind::received, 0);
    }
    Typed(log, notes, "QUIT");

    std::vector<double> times;
    std::size_t length = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const std::optional<RecordedSession> session = RecordSession(log, notes, { "session.txt", nullptr });
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!session) {
            std::fprintf(stderr, "record_bench: nothing was recorded\n");
            return 1;
        }
        length = session->strScript.size();
    }
    std::sort(times.begin(), times.end());
    const double mb = static_cast<double>(total) / 1e6;
    std::printf("a session with %.0f MB received between two typed lines (a log of %.0f MB), median of 5:\n", mb,
        static_cast<double>(log.Length()) / 1e6);
    std::printf(
        "  recorded in %8.2f ms (%.3f ms per MB received), a script of %zu bytes\n", times[2], times[2] / mb, length);
    return 0;
}
