// The UI archive: the program's pages, style sheets, scripts and images in one
// read-only block. Layout (little-endian): magic "SAr\0"; node count N; N
// index nodes {u16 character, i16 lo, i16 eq, i16 hi} forming a ternary
// search tree over the UTF-16 item names (a node with character 0 ends a
// name, its eq holds the 1-based item number); item count M; M records
// {u32 offset from the block's start, u32 stored size, u32 unpacked size};
// then the items' data. An unpacked size of 0 means stored as is, otherwise
// the bytes are LZF-compressed.
//
// Opening checks every node, offset and size against the block, so a
// damaged block is refused as a whole. Names are looked up ignoring ASCII
// letter case (they are stored in lower case).
//
// Threading: open once, then read from any thread; decompressed items are
// cached under a lock and stay valid while the archive lives.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace uie {

inline constexpr uint8_t kArchiveMagic[4] = {'S', 'A', 'r', 0};

class Archive {
 public:
  struct Node {
    char16_t ch;
    int16_t lo, eq, hi;
  };
  struct Item {
    uint32_t offset;
    uint32_t storedSize;
    uint32_t unpackedSize;
  };

  // The block must outlive the archive. Null, with *error describing the
  // first fault found, for a damaged block.
  static std::unique_ptr<Archive> open(std::span<const uint8_t> block, std::string* error = nullptr);

  // The item's bytes, valid while the archive lives; empty for a missing
  // item (or one that fails to decompress, which is logged).
  std::span<const uint8_t> read(std::string_view path);
  // The 1-based item number of a name, 0 when absent.
  int find(std::u16string_view name) const;

  size_t itemCount() const { return items_.size(); }
  const std::vector<Node>& nodes() const { return nodes_; }
  const std::vector<Item>& items() const { return items_; }
  // The item's bytes by number; empty for a bad number.
  std::span<const uint8_t> readItem(int number);

 private:
  explicit Archive(std::span<const uint8_t> block) : block_(block) {}

  std::span<const uint8_t> block_;
  std::vector<Node> nodes_;
  std::vector<Item> items_;
  std::mutex cacheMutex_;
  std::map<int, std::vector<uint8_t>> unpacked_;
};

// The process-wide archive that windows load "this://app/" URLs from.
// Opening closes the previous one first; a damaged block leaves none open.
bool openAppArchive(std::span<const uint8_t> block);
void closeAppArchive();
Archive* appArchive();

}  // namespace uie
