/*
 * Generates test scripts on disk together with the bytes a sender should put on the wire for them.
 * Both generators write the script and wire files in one pass, updating the byte counts, line
 * count and running hash as they go, so nothing is read back. Lines starting with ';' go to the
 * script alone.
 */
#include "ScriptFile.h"

#include "Loopback.h"

#include <fstream>

namespace bench {

namespace {

// Takes the hash so far, so hashing pieces in turn equals hashing them joined; unsigned char keeps
// bytes above 127 from being sign-extended.
std::uint64_t Hash(std::uint64_t hash, const std::string& bytes)
{
    for (unsigned char byte : bytes)
        hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

} // namespace

ScriptFiles MakeScript(const std::string& directory, std::int64_t bytes)
{
    ScriptFiles files;
    files.script = directory + "/script.txt";
    files.wire = directory + "/script.wire";
    std::ofstream script(files.script, std::ios::binary);
    std::ofstream wire(files.wire, std::ios::binary);
    if (!script || !wire)
        Die("cannot write the script into " + directory);

    // Commands of various lengths, as a protocol session has them: every
    // tenth line a comment, every fiftieth empty.
    files.wireHash = 14695981039346656037ull;
    // The fixed seed makes the same size give the same script on each run.
    std::uint64_t state = 12345;
    for (long number = 0; files.scriptBytes < bytes; ++number) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        std::string line;
        if (number % 10 == 9) {
            line = "; step " + std::to_string(number);
        } else if (number % 50 != 49) {
            line = "CMD" + std::to_string(number) + ' ';
            // 10 to 99 characters before the CR LF; a prefix already that long gets no filler.
            std::size_t length = 10 + (state >> 33) % 90;
            for (std::size_t i = 0; line.size() < length; ++i)
                line += static_cast<char>('a' + (number + i) % 26);
        }
        line += "\r\n";
        script << line;
        files.scriptBytes += static_cast<std::int64_t>(line.size());
        if (line[0] != ';') {
            wire << line;
            files.wireBytes += static_cast<std::int64_t>(line.size());
            files.wireHash = Hash(files.wireHash, line);
            ++files.lines;
        }
    }
    // Writes are buffered, so a full disk may show only here; earlier failures stay set in the
    // stream.
    if (!script.flush() || !wire.flush())
        Die("cannot write the script into " + directory);
    return files;
}

ScriptFiles MakeOneByteLines(const std::string& directory, std::int64_t bytes, bool bDirective)
{
    ScriptFiles files;
    const std::string name = directory + (bDirective ? "/one-byte-directive" : "/one-byte");
    files.script = name + ".txt";
    files.wire = name + ".wire";
    std::ofstream script(files.script, std::ios::binary);
    std::ofstream wire(files.wire, std::ios::binary);
    if (!script || !wire)
        Die("cannot write the script into " + directory);
    if (bDirective) {
        script << ";!timeout 10\r\n";
        files.scriptBytes += 14;
    }
    const std::string line = "x\r\n";
    files.wireHash = 14695981039346656037ull;
    std::string block;
    for (int i = 0; i < 4096; ++i)
        block += line;
    // Whole blocks of 12,288 bytes can overshoot the size: 20,000 without the directive gives two
    // blocks, 24,576 bytes and 8,192 lines.
    for (; files.scriptBytes < bytes; files.scriptBytes += static_cast<std::int64_t>(block.size())) {
        script << block;
        wire << block;
        files.wireBytes += static_cast<std::int64_t>(block.size());
        files.wireHash = Hash(files.wireHash, block);
        files.lines += 4096;
    }
    if (!script.flush() || !wire.flush())
        Die("cannot write the script into " + directory);
    return files;
}

} // namespace bench
