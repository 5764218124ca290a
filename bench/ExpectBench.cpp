// The expect's search alone: 100 MB of 64-byte lines handed to it in reads
// of 1,024 bytes, as the log pane reads them, while an expect waits for a
// line at the very end; beside the same bytes kept while no expect waits.
// Prints milliseconds for the whole flood and per megabyte. Run:
// build/bench/bench/expect_bench [MB]

#include "exchange/ExpectSearch.h"
#include "testing/FloodBytes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double Feed(ExpectSearch& search, const std::string& block, long long total, bool& matched)
{
    const auto start = std::chrono::steady_clock::now();
    matched = false;
    for (long long at = 0; at < total; at += 1024) {
        const std::size_t offset = static_cast<std::size_t>(at % static_cast<long long>(block.size()));
        matched = search.Received(block.data() + offset, 1024) || matched;
    }
    const char tail[] = "END OF FLOOD\n";
    matched = search.Received(tail, sizeof tail - 1) || matched;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const long long megabytes = argc > 1 ? std::atoll(argv[1]) : 100;
    const long long total = megabytes * 1000 * 1000 / 1024 * 1024;
    // The flood peer's lines.
    const std::string block = FloodBlock(true);
    std::vector<double> waiting, keeping;
    for (int run = 0; run < 5; ++run) {
        ExpectSearch search;
        bool matched = false;
        search.Begin("END OF FLOOD");
        waiting.push_back(Feed(search, block, total, matched));
        if (!matched) {
            std::fprintf(stderr, "expect_bench: the expect did not meet the last line\n");
            return 1;
        }
        ExpectSearch idle;
        keeping.push_back(Feed(idle, block, total, matched));
    }
    std::sort(waiting.begin(), waiting.end());
    std::sort(keeping.begin(), keeping.end());
    const double mb = static_cast<double>(total) / 1e6;
    std::printf("%.0f MB in 1,024-byte reads, median of 5:\n", mb);
    std::printf("  an expect waiting:  %8.2f ms (%.3f ms per MB)\n", waiting[2], waiting[2] / mb);
    std::printf("  kept, none waiting: %8.2f ms (%.3f ms per MB)\n", keeping[2], keeping[2] / mb);
    return 0;
}
