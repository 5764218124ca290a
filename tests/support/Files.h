#pragma once

// Files as tests read them: whole, byte for byte.

#include <filesystem>
#include <string>

// The file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);
// Writes the bytes as the file's whole content; false when it cannot.
bool WriteWholeFile(const std::filesystem::path& path, const std::string& bytes);
