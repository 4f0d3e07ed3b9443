// Files opened by UTF-8 path. On this platform a path is already bytes, so
// no conversion takes place; files are shared with other readers and writers.
#pragma once

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace Utils {

FILE* fopen(const std::string& path, const char* mode);
// Open with mode plus in (or out). On failure the stream is in the failed
// state; the standard failure exception is thrown only when the stream's
// exception mask asks for it.
void openInFile(std::ifstream& stream, const std::string& path,
                std::ios::openmode mode = std::ios::binary);
void openOutFile(std::ofstream& stream, const std::string& path,
                 std::ios::openmode mode = std::ios::binary);
bool unlink(const std::string& path);
// Writes all size bytes to the descriptor, going on after interruptions;
// false on a write error.
bool writeAll(int fd, const void* data, size_t size);
// A UTF-16 copy of a UTF-8 text (zero-terminated); an empty text when the
// input is not well-formed UTF-8.
std::unique_ptr<char16_t[]> toWideAlloc(const char* text);

}  // namespace Utils
