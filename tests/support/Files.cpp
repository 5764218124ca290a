/*
 * Reads and writes whole files in binary mode.
 */
#include "Files.h"

#include <fstream>
#include <sstream>

std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

bool WriteWholeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    // Flushing first makes a failed write of buffered bytes show in the result.
    return static_cast<bool>(file.flush());
}
