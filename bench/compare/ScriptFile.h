#pragma once

// The script for the sending comparison, and the bytes a script sender puts
// on the wire for it.

#include <cstdint>
#include <string>

namespace bench {

struct ScriptFiles {
    std::string script; // CR LF lines, with some ';' comment lines and empty lines
    std::string wire; // every line that is not a comment, each followed by CR LF
    std::int64_t scriptBytes = 0;
    std::int64_t wireBytes = 0;
    long lines = 0; // lines sent
    std::uint64_t wireHash = 0; // FNV-1a of the wire bytes
};

// Writes a script of about `bytes` bytes and its wire bytes into directory.
ScriptFiles MakeScript(const std::string& directory, std::int64_t bytes);
// A script of about `bytes` bytes of one-byte CR LF lines, after one
// directive that waits for nothing (;!timeout 10) when bDirective is set.
ScriptFiles MakeOneByteLines(const std::string& directory, std::int64_t bytes, bool bDirective);

} // namespace bench
