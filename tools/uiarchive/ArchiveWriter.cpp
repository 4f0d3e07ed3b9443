/*
 * Gathers the files of a directory tree and packs named byte blocks into one archive image held in
 * memory. Names are lower-cased and sorted, then threaded into a ternary search tree that maps
 * each to a 1-based item number. The image holds the tree's nodes, then a table of 12-byte
 * records, then the item data; the table is reserved first and filled in as each item's place
 * becomes known. Failures come back as an empty optional, with a message if the caller passed a
 * string for it.
 */
#include "ArchiveWriter.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <lzf.h>

#include "ui/engine/Archive.h"
#include "ui/engine/Utf.h"

namespace uie::pack {
namespace {

constexpr size_t kMaxIndex = 32767;  // node and item numbers are 16-bit signed

// lo and hi lead to alternatives for the same character position, eq to the next position. In a
// node whose ch is 0, eq holds an item number instead of a node index; -1 means unset.
struct Node {
  char16_t ch;
  int32_t lo = -1, eq = -1, hi = -1;
};

class TreeBuilder {
 public:
  // With "ab" stored as nodes a, b, 0, adding "ac" follows a, branches from b through hi to a new
  // c, and ends in a new 0 node that takes the item number.
  bool insert(const std::u16string& name, int item) {
    size_t pos = 0;
    if (nodes_.empty()) nodes_.push_back({charAt(name, 0)});
    size_t cur = 0;
    for (;;) {
      const char16_t c = charAt(name, pos);
      if (c < nodes_[cur].ch) {
        cur = follow(&Node::lo, cur, c);
      } else if (c > nodes_[cur].ch) {
        cur = follow(&Node::hi, cur, c);
      } else if (c == 0) {
        if (nodes_[cur].eq != -1) return false;  // duplicate
        nodes_[cur].eq = item;
        return true;
      } else {
        ++pos;
        cur = follow(&Node::eq, cur, charAt(name, pos));
      }
    }
  }

  const std::vector<Node>& nodes() const { return nodes_; }

 private:
  // Reading past the end yields 0, the terminator that keeps "ab" distinct from "abc". A name
  // containing 0 itself would end early.
  static char16_t charAt(const std::u16string& s, size_t i) { return i < s.size() ? s[i] : 0; }

  // Works with indices because push_back may move the nodes, which would invalidate a reference
  // held across it.
  size_t follow(int32_t Node::*link, size_t cur, char16_t c) {
    if (nodes_[cur].*link == -1) {
      nodes_[cur].*link = static_cast<int32_t>(nodes_.size());
      nodes_.push_back({c});
    }
    return static_cast<size_t>(nodes_[cur].*link);
  }

  std::vector<Node> nodes_;
};

// Median first, so the tree stays shallow for sorted input.
void insertBalanced(TreeBuilder& tree, const std::vector<std::u16string>& names, size_t lo,
                    size_t hi, bool& ok) {
  if (lo >= hi || !ok) return;
  const size_t mid = lo + (hi - lo) / 2;
  // The item number is the sorted position plus one, whatever the insertion order: three names go
  // in as 2, 1, 3.
  if (!tree.insert(names[mid], static_cast<int>(mid + 1))) ok = false;
  insertBalanced(tree, names, lo, mid, ok);
  insertBalanced(tree, names, mid + 1, hi, ok);
}

// Low byte first on any host: 0x01020304 becomes 04 03 02 01.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

std::optional<std::vector<uint8_t>> buildArchive(std::vector<Entry> entries, std::string* error) {
  auto fail = [&](std::string text) -> std::optional<std::vector<uint8_t>> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  if (entries.size() > kMaxIndex) return fail("too many items");
  std::vector<std::pair<std::u16string, size_t>> order;
  for (size_t i = 0; i < entries.size(); ++i) {
    // Lower-casing before the sort makes names that differ only in ASCII case meet as duplicates
    // below.
    std::u16string name = asciiLower(utf8ToUtf16(entries[i].name));
    if (name.empty() || name.find(u'\0') != std::u16string::npos)
      return fail("invalid item name \"" + entries[i].name + "\"");
    order.emplace_back(std::move(name), i);
  }
  std::sort(order.begin(), order.end());
  std::vector<std::u16string> names;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && order[i].first == order[i - 1].first)
      return fail("two items named \"" + utf16ToUtf8(order[i].first) + "\"");
    names.push_back(order[i].first);
  }
  TreeBuilder tree;
  bool ok = true;
  insertBalanced(tree, names, 0, names.size(), ok);
  if (!ok) return fail("duplicate item name");
  if (tree.nodes().size() > kMaxIndex) return fail("the name index needs too many nodes");

  const size_t n = tree.nodes().size();
  const size_t m = names.size();
  std::vector<uint8_t> out(kArchiveMagic, kArchiveMagic + 4);
  putU32(out, static_cast<uint32_t>(n));
  for (const Node& node : tree.nodes()) {
    putU16(out, node.ch);
    // An unset link of -1 is written as 0xFFFF; the node limit checked above keeps real indices
    // from colliding with it.
    putU16(out, static_cast<uint16_t>(node.lo));
    putU16(out, static_cast<uint16_t>(node.eq));
    putU16(out, static_cast<uint16_t>(node.hi));
  }
  putU32(out, static_cast<uint32_t>(m));
  // For a single item "a" there are two nodes, so the table starts at 4 + 4 + 16 + 4 = 28 and the
  // data at 40.
  const size_t tableAt = out.size();
  out.resize(tableAt + 12 * m);
  for (size_t k = 0; k < m; ++k) {
    const std::vector<uint8_t>& data = entries[order[k].second].data;
    const uint64_t offset = out.size();
    // Stays 0 for an item stored as it is; otherwise it gives the size before compression.
    uint32_t unpacked = 0;
    std::vector<uint8_t> packed(data.size() > 1 ? data.size() - 1 : 0);
    unsigned packedSize = 0;
    if (!packed.empty())
      packedSize = lzf_compress(data.data(), static_cast<unsigned>(data.size()), packed.data(),
                                static_cast<unsigned>(packed.size()));
    if (packedSize > 0) {
      // Compressed only when smaller: lzf_compress gives up (0) otherwise.
      out.insert(out.end(), packed.begin(), packed.begin() + packedSize);
      unpacked = static_cast<uint32_t>(data.size());
    } else {
      out.insert(out.end(), data.begin(), data.end());
    }
    // Checked before the casts below, so neither offset nor length can be cut to 32 bits
    // unnoticed.
    if (out.size() > UINT32_MAX) return fail("the archive exceeds 4 GiB");
    std::vector<uint8_t> rec;
    putU32(rec, static_cast<uint32_t>(offset));
    putU32(rec, static_cast<uint32_t>(out.size() - offset));
    putU32(rec, unpacked);
    std::copy(rec.begin(), rec.end(), out.begin() + tableAt + 12 * k);
  }
  return out;
}

std::optional<std::vector<Entry>> collectDirectory(const std::filesystem::path& root,
                                                   std::string* error) {
  namespace fs = std::filesystem;
  std::vector<Entry> entries;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    // The generic form separates with "/" on every platform.
    const std::string rel = fs::relative(it->path(), root, ec).generic_string();
    if (ec) break;
    std::ifstream in(it->path(), std::ios::binary);
    if (!in) {
      if (error) *error = "cannot read " + it->path().string();
      return std::nullopt;
    }
    Entry e{rel, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
    entries.push_back(std::move(e));
  }
  // An error while walking discards the entries gathered so far, so no partial list is returned.
  if (ec) {
    if (error) *error = root.string() + ": " + ec.message();
    return std::nullopt;
  }
  return entries;
}

}  // namespace uie::pack
