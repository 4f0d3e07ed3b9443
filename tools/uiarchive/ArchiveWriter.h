// Packs files into a UI archive (the format that uie::Archive reads). Items
// are named by their "/"-separated relative paths in lower case and numbered
// in sorted name order; each is LZF-compressed when that makes it smaller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace uie::pack {

struct Entry {
  std::string name;  // UTF-8 relative path
  std::vector<uint8_t> data;
};

// The archive, or nothing with *error set (duplicate or empty names, more
// than the format's 32767 index nodes or items, more than 4 GiB of data).
std::optional<std::vector<uint8_t>> buildArchive(std::vector<Entry> entries, std::string* error);

// Every regular file under root, named by its path relative to root.
std::optional<std::vector<Entry>> collectDirectory(const std::filesystem::path& root,
                                                   std::string* error);

}  // namespace uie::pack
