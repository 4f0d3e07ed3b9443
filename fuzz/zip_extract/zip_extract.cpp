// Extraction of a downloaded zip package. Whatever the package holds, the
// extraction may write only below its destination folder: the target
// watches the folders around the destination and fails when anything
// appears there.
//
// Layout of the scratch folder (one per process, removed at exit):
//   <root>/outer/inner/package.zip   the input
//   <root>/outer/inner/dest/         the destination, emptied after each run
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

#include "support/QuietLog.h"
#include "utils/ZipLib.h"

namespace fuzz_zip_extract {

namespace fs = std::filesystem;

struct Scratch {
  fs::path root, outer, inner, package, dest;
  std::set<fs::path> expected;

  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "qrv-fuzz-zip-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    root = pattern;
    outer = root / "outer";
    inner = outer / "inner";
    package = inner / "package.zip";
    dest = inner / "dest";
    fs::create_directories(inner);
    expected = {outer, inner, package, dest};
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

// Everything the extraction wrote must lie below the destination, and
// nothing below it may lead elsewhere.
void checkContained(const Scratch& s) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(s.root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path& p = it->path();
    const auto [d, rest] = std::mismatch(s.dest.begin(), s.dest.end(), p.begin(), p.end());
    const bool belowDest = d == s.dest.end() && rest != p.end();
    if (!belowDest && !s.expected.count(p))
      fail("written outside the destination: " + p.string());
    if (belowDest && it->is_symlink(ec))
      fail("a link below the destination: " + p.string());
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  Scratch& s = scratch();
  {
    std::ofstream out(s.package, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::error_code ec;
  fs::remove_all(s.dest, ec);
  (void)ZipLib::extract(s.package, s.dest);
  checkContained(s);
  fs::remove_all(s.dest, ec);
  return 0;
}

}  // namespace fuzz_zip_extract
