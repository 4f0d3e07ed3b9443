#include "ui/engine/Archive.h"

#include <algorithm>
#include <cstring>

#include <lzf.h>

#include "common/Logger.h"
#include "ui/engine/Utf.h"

namespace uie {
namespace {

uint32_t readU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// The most an LZF stream can expand: a 3-byte back reference copies at most
// 264 bytes.
constexpr uint64_t kMaxLzfRatio = 88;

}  // namespace

std::unique_ptr<Archive> Archive::open(std::span<const uint8_t> block, std::string* error) {
  std::unique_ptr<Archive> a(new Archive(block));
  const uint8_t* p = block.data();
  const uint64_t size = block.size();
  if (size < 8 || std::memcmp(p, kArchiveMagic, 4) != 0) {
    fail(error, "bad magic");
    return nullptr;
  }
  const uint64_t n = readU32(p + 4);
  if (n > 32767 || 8 + 8 * n + 4 > size) {
    fail(error, "node count " + std::to_string(n) + " does not fit");
    return nullptr;
  }
  const uint64_t m = readU32(p + 8 + 8 * n);
  const uint64_t tableEnd = 12 + 8 * n + 12 * m;
  if (m > 32767 || tableEnd > size) {
    fail(error, "item count " + std::to_string(m) + " does not fit");
    return nullptr;
  }
  a->nodes_.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t* q = p + 8 + 8 * i;
    Node node{static_cast<char16_t>(readU16(q)), static_cast<int16_t>(readU16(q + 2)),
              static_cast<int16_t>(readU16(q + 4)), static_cast<int16_t>(readU16(q + 6))};
    auto linkOk = [&](int16_t link) { return link == -1 || (link >= 0 && uint64_t(link) < n); };
    const bool eqOk = node.ch == 0 ? node.eq >= 1 && uint64_t(node.eq) <= m : linkOk(node.eq);
    if (!linkOk(node.lo) || !linkOk(node.hi) || !eqOk) {
      fail(error, "index node " + std::to_string(i) + " points outside the archive");
      return nullptr;
    }
    a->nodes_.push_back(node);
  }
  a->items_.reserve(m);
  uint64_t lastEnd = tableEnd;
  for (uint64_t k = 0; k < m; ++k) {
    const uint8_t* q = p + 12 + 8 * n + 12 * k;
    Item it{readU32(q), readU32(q + 4), readU32(q + 8)};
    const uint64_t end = uint64_t(it.offset) + it.storedSize;
    if (it.offset < tableEnd || end > size) {
      fail(error, "item " + std::to_string(k + 1) + " lies outside the archive");
      return nullptr;
    }
    if (it.unpackedSize != 0 &&
        (it.storedSize == 0 || it.unpackedSize > uint64_t(it.storedSize) * kMaxLzfRatio)) {
      fail(error, "item " + std::to_string(k + 1) + " has an impossible unpacked size");
      return nullptr;
    }
    lastEnd = std::max(lastEnd, end);
    a->items_.push_back(it);
  }
  // The last item ends exactly at the end of the block: a block cut short or
  // run on is not the archive that was built.
  if (lastEnd != size) {
    fail(error, "archive length " + std::to_string(size) + " does not match its items' end " +
                    std::to_string(lastEnd));
    return nullptr;
  }
  return a;
}

int Archive::find(std::u16string_view name) const {
  if (name.empty() || nodes_.empty()) return 0;
  const std::u16string key = asciiLower(name);
  size_t pos = 0;
  int node = 0;
  // Every step visits a new node of a sound tree; a damaged tree with a cycle
  // would otherwise loop for ever.
  for (size_t steps = 0; node >= 0 && steps <= nodes_.size(); ++steps) {
    const Node& nd = nodes_[node];
    const char16_t c = pos < key.size() ? key[pos] : 0;
    if (c < nd.ch) {
      node = nd.lo;
    } else if (c > nd.ch) {
      node = nd.hi;
    } else if (c == 0) {
      return nd.eq;
    } else {
      ++pos;
      node = nd.eq;
    }
  }
  return 0;
}

std::span<const uint8_t> Archive::readItem(int number) {
  if (number < 1 || size_t(number) > items_.size()) return {};
  const Item& it = items_[number - 1];
  const std::span<const uint8_t> stored = block_.subspan(it.offset, it.storedSize);
  if (it.unpackedSize == 0) return stored;
  std::lock_guard<std::mutex> lock(cacheMutex_);
  auto cached = unpacked_.find(number);
  if (cached != unpacked_.end()) return cached->second;
  std::vector<uint8_t> out(it.unpackedSize);
  const unsigned got = lzf_decompress(stored.data(), it.storedSize, out.data(), it.unpackedSize);
  if (got != it.unpackedSize) {
    LOG_WRN("[om] archive item %d is damaged: %u of %u bytes unpacked", number, got,
            it.unpackedSize);
    return {};
  }
  return unpacked_.emplace(number, std::move(out)).first->second;
}

std::span<const uint8_t> Archive::read(std::string_view path) {
  return readItem(find(utf8ToUtf16(path)));
}

namespace {

std::unique_ptr<Archive>& appSlot() {
  static std::unique_ptr<Archive> slot;
  return slot;
}

}  // namespace

bool openAppArchive(std::span<const uint8_t> block) {
  closeAppArchive();
  std::string error;
  appSlot() = Archive::open(block, &error);
  if (!appSlot()) LOG_FLT("[om] UI archive refused: %s", error.c_str());
  return appSlot() != nullptr;
}

void closeAppArchive() { appSlot().reset(); }

Archive* appArchive() { return appSlot().get(); }

}  // namespace uie
