// qrv-uiarchive <folder> <archive>: packs every file under the folder into a
// UI archive. The archive is written to a temporary file and renamed, so an
// interrupted build never leaves a partial archive behind.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ArchiveWriter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> <archive>\n", argv[0]);
    return 2;
  }
  std::string error;
  auto entries = uie::pack::collectDirectory(argv[1], &error);
  if (!entries) {
    std::fprintf(stderr, "qrv-uiarchive: %s\n", error.c_str());
    return 1;
  }
  const size_t count = entries->size();
  auto archive = uie::pack::buildArchive(std::move(*entries), &error);
  if (!archive) {
    std::fprintf(stderr, "qrv-uiarchive: %s\n", error.c_str());
    return 1;
  }
  const std::filesystem::path out = argv[2];
  const std::filesystem::path tmp = out.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(archive->data()), static_cast<std::streamsize>(archive->size()));
    f.flush();
    if (!f) {
      std::fprintf(stderr, "qrv-uiarchive: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, out, ec);
  if (ec) {
    std::fprintf(stderr, "qrv-uiarchive: %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  std::printf("qrv-uiarchive: %zu items, %zu bytes\n", count, archive->size());
  return 0;
}
