/*
 * Reads in binary mode, so that line ends reach the test unchanged.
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
