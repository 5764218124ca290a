#pragma once

// Files as tests read them: whole, byte for byte.

#include <filesystem>
#include <string>

// The file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);
