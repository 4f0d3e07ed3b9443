// The UI archive reader: the block the program's pages come from. A damaged
// block must be refused as a whole or every item must read within bounds;
// names are looked up the way page loads do.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/Fail.h"
#include "support/QuietLog.h"
#include "ui/engine/Archive.h"

namespace fuzz_ui_archive {

using Fuzz::fail;

// Names made of every path the index spells, depth first, so that lookups
// reach real items and not just misses. `steps` bounds the whole walk: a
// damaged index may hold cycles.
void collectNames(const uie::Archive& a, int node, std::u16string& prefix, int& steps,
                  std::vector<std::u16string>& out) {
  const auto& nodes = a.nodes();
  while (node >= 0 && static_cast<size_t>(node) < nodes.size() && steps-- > 0 && out.size() < 64) {
    const uie::Archive::Node& nd = nodes[node];
    collectNames(a, nd.lo, prefix, steps, out);
    if (nd.ch == 0) {
      out.push_back(prefix);
    } else {
      prefix.push_back(nd.ch);
      collectNames(a, nd.eq, prefix, steps, out);
      prefix.pop_back();
    }
    node = nd.hi;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::span<const uint8_t> block(data, size);
  std::string error;
  std::unique_ptr<uie::Archive> archive = uie::Archive::open(block, &error);
  if (!archive) {
    if (error.empty())
      fail("a refused block without a reason");
    return 0;
  }
  for (size_t k = 1; k <= archive->itemCount(); ++k) {
    const uie::Archive::Item& item = archive->items()[k - 1];
    const std::span<const uint8_t> bytes = archive->readItem(static_cast<int>(k));
    const size_t expected = item.unpackedSize ? item.unpackedSize : item.storedSize;
    // An item that fails to unpack reads as empty.
    if (!bytes.empty() && bytes.size() != expected)
      fail("an item of another size than its record says");
    // A second read comes from the cache and must be the same bytes.
    const std::span<const uint8_t> again = archive->readItem(static_cast<int>(k));
    if (again.data() != bytes.data() || again.size() != bytes.size())
      fail("a second read of an item differs");
  }
  (void)archive->readItem(0);
  (void)archive->readItem(static_cast<int>(archive->itemCount()) + 1);

  std::vector<std::u16string> names;
  std::u16string prefix;
  int steps = 512;
  collectNames(*archive, archive->nodes().empty() ? -1 : 0, prefix, steps, names);
  for (const std::u16string& name : names) {
    const int number = archive->find(name);
    if (number < 0 || static_cast<size_t>(number) > archive->itemCount())
      fail("a lookup answered an item number that does not exist");
  }
  for (std::string_view path : {"mainwindow.html", "MainWindow.html", "images/noise.bin", "", "a"})
    (void)archive->read(path);
  return 0;
}

}  // namespace fuzz_ui_archive
