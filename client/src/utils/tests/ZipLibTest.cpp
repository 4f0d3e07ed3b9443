/*
 * Tests ZipLib against other implementations, so that an error common to its packing and unpacking
 * cannot cancel itself out. Packages for extract are written entry by entry with the minizip
 * calls, while those from createPackage are also unpacked by the unzip program and compressed
 * files are read back with zlib. Folder contents are compared whole as a Tree, which reveals
 * surplus files as well as missing ones. Log messages are read through a ScopedCapture, which has
 * to exist before the call that logs. Each test works in a TempFolder of its own.
 */
#include "utils/ZipLib.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qrv_test/LogCapture.h"

namespace fs = std::filesystem;

namespace zip_lib_test {

using Entries = std::vector<std::pair<std::string, std::string>>;  // name, content
using Tree = std::map<std::string, std::string>;  // relative path, content ("/" for folders)

// Names the folder by process id and a counter shared by all instances, so the rows of one test
// never see each other's files. The contents go with the object.
class TempFolder {
 public:
  TempFolder()
      : path(fs::temp_directory_path() /
             ("qrv_zip_" + std::to_string(::getpid()) + "_" + std::to_string(++count))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempFolder() { fs::remove_all(path); }
  fs::path path;

 private:
  static inline int count = 0;
};

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes a package entry by entry, exactly as named (no checks), the way a
// hostile or careless packer could.
void writePackage(const fs::path& path, const Entries& entries) {
  // Creates the package afresh. The ASSERTs below leave only this helper, so after a failure the
  // calling test goes on with whatever was written.
  zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  for (const auto& [name, content] : entries) {
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    // Without content the entry is still opened and closed, which is how folder entries such as
    // "a/" and empty files get into the package.
    if (!content.empty()) {
      ASSERT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())),
                ZIP_OK);
    }
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  // Closing writes the central directory; a reader could not find the entries without it.
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// Keys are paths relative to root with forward slashes. The iterator throws if root does not
// exist, so callers rely on the folder having been made, even when the extract was refused.
Tree readTree(const fs::path& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).generic_string();
    tree[name] = entry.is_directory() ? "/" : readAll(entry.path());
  }
  return tree;
}

TEST(ZipLib, ExtractsWellFormedAndRefusesEscapingPackages) {
  struct Row {
    const char* label;
    Entries entries;
    bool ok;
    Tree tree;  // what the destination holds afterwards
  };
  // Extraction stops at the first refused name and keeps what came before it: in "climbs out"
  // ok.txt remains, while late.txt is never written. For a/../../evil not even the folder a is
  // made, so the name is judged before anything is created for it.
  const Row rows[] = {
      {"folder entry, then its file", {{"a/", ""}, {"a/b.txt", "bee"}}, true,
       {{"a", "/"}, {"a/b.txt", "bee"}}},
      {"file entries without folder entries", {{"a/b/c.txt", "sea"}, {"top.txt", "t"}}, true,
       {{"a", "/"}, {"a/b", "/"}, {"a/b/c.txt", "sea"}, {"top.txt", "t"}}},
      {"files of two folders in turn", {{"a/1", "1"}, {"b/c/2", "2"}, {"a/3", "3"}}, true,
       {{"a", "/"}, {"a/1", "1"}, {"a/3", "3"}, {"b", "/"}, {"b/c", "/"}, {"b/c/2", "2"}}},
      {"empty package", {}, true, {}},
      {"empty file", {{"empty", ""}}, true, {{"empty", ""}}},
      {"climbs out", {{"ok.txt", "1"}, {"../evil", "x"}, {"late.txt", "2"}}, false,
       {{"ok.txt", "1"}}},
      {"climbs out from a folder", {{"a/../../evil", "x"}}, false, {}},
      {"absolute name", {{"/tmp/qrv_zip_evil_abs", "x"}}, false, {}},
      {"dot-dot folder entry", {{"../evil/", ""}}, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempFolder dir;
    const fs::path package = dir.path / "p.zip";
    writePackage(package, row.entries);
    // Two levels deep, so a name that climbs out would still land inside the TempFolder: "../evil"
    // would become out/evil and one level more would be evil beside the package. Both places are
    // checked below.
    const fs::path dest = dir.path / "out" / "deeper";
    EXPECT_EQ(ZipLib::extract(package, dest), row.ok);
    EXPECT_EQ(readTree(dest), row.tree);
    EXPECT_FALSE(fs::exists(dir.path / "out" / "evil"));
    EXPECT_FALSE(fs::exists(dir.path / "evil"));
  }
  // The absolute name points outside every TempFolder, so it is looked for separately.
  EXPECT_FALSE(fs::exists("/tmp/qrv_zip_evil_abs"));
}

TEST(ZipLib, ExtractFailures) {
  TempFolder dir;
  // Collects the messages of all four failures below.
  qrv_test::ScopedCapture log;

  // A missing package: only the destination folder is made.
  EXPECT_FALSE(ZipLib::extract(dir.path / "missing.zip", dir.path / "dest"));
  EXPECT_TRUE(fs::is_directory(dir.path / "dest"));
  EXPECT_TRUE(log->contains("[ZipLib] package not found: " + (dir.path / "missing.zip").string()));

  // A destination that is a file passes the folder step; the entries fail.
  writePackage(dir.path / "p.zip", {{"x.txt", "x"}});
  std::ofstream(dir.path / "plain") << "keep";
  EXPECT_FALSE(ZipLib::extract(dir.path / "p.zip", dir.path / "plain"));
  // The file in the destination's place must come through untouched.
  EXPECT_EQ(readAll(dir.path / "plain"), "keep");
  EXPECT_TRUE(
      log->contains("[ZipLib] could not open destination file: " + (dir.path / "plain" / "x.txt").string()));

  // Not a package at all.
  std::ofstream(dir.path / "junk.zip") << "this is not a zip file";
  EXPECT_FALSE(ZipLib::extract(dir.path / "junk.zip", dir.path / "dest2"));

  // A device that takes no bytes fails the extract.
  writePackage(dir.path / "full.zip", {{"full", "ten bytes!"}});
  // The entry is named full, so the output is /dev/full, which opens normally but refuses each
  // write for lack of space. With buffered output, ten bytes may not meet that error until a flush
  // or the close.
  EXPECT_FALSE(ZipLib::extract(dir.path / "full.zip", "/dev"));
  EXPECT_TRUE(log->contains("[ZipLib] error writing output file."));
}

TEST(ZipLib, PackagesRoundTripThroughInfoZipUnzip) {
  // unzip is in scripts/debian-packages.txt: without it the check is not made, which is a failure.
  ASSERT_EQ(std::system("unzip -v >/dev/null 2>&1"), 0)
      << "unzip is not installed (scripts/install-deps installs it)";
  TempFolder dir;
  const fs::path tree = dir.path / "tree";
  // An empty folder comes back only if folders have entries of their own, because no file path
  // implies it.
  fs::create_directories(tree / "sub" / "empty");
  std::ofstream(tree / "a.txt") << "alpha";
  std::ofstream(tree / "sub" / "b.bin", std::ios::binary) << std::string("\0\x01\xff", 3);
  {
    // The inner scope closes the stream, so all 208,890 bytes are on disk before the tree is read
    // and packed.
    std::ofstream big(tree / "sub" / "big.txt");
    for (int i = 0; i < 20000; ++i) big << "line " << i << "\n";
  }
  const Tree expected = readTree(tree);

  const fs::path package = dir.path / "pkg.zip";
  ASSERT_TRUE(ZipLib::createPackage(tree, package));
  // The quotes keep each path one word for the shell.
  const std::string unzip = "unzip -q -d '" + (dir.path / "byunzip").string() + "' '" +
                            package.string() + "'";
  // Has unzip check the stored checksums before anything is unpacked.
  ASSERT_EQ(std::system(("unzip -tq '" + package.string() + "' >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(unzip.c_str()), 0);
  EXPECT_EQ(readTree(dir.path / "byunzip"), expected);

  ASSERT_TRUE(ZipLib::extract(package, dir.path / "byus"));
  EXPECT_EQ(readTree(dir.path / "byus"), expected);
  // No temporary file is left beside the package.
  size_t besidePackage = 0;
  for (const auto& entry : fs::directory_iterator(dir.path))
    if (entry.is_regular_file()) ++besidePackage;
  // The one regular file is pkg.zip itself; the source and both unpacked copies are folders.
  EXPECT_EQ(besidePackage, 1u);

  // A missing source must fail without leaving an empty package behind.
  EXPECT_FALSE(ZipLib::createPackage(dir.path / "no-such-folder", dir.path / "none.zip"));
  EXPECT_FALSE(fs::exists(dir.path / "none.zip"));
}

TEST(ZipLib, GzipOfAFile) {
  TempFolder dir;
  // gzread returns 0 at the end and a negative number on an error, and both end the loop. A stream
  // cut short is noticed by gzclose, which then returns something other than Z_OK.
  const auto gunzip = [](const fs::path& path) {
    gzFile in = gzopen(path.c_str(), "rb");
    std::string out;
    char buf[4096];
    int n;
    while ((n = gzread(in, buf, sizeof buf)) > 0) out.append(buf, n);
    EXPECT_EQ(gzclose(in), Z_OK);
    return out;
  };
  std::string content;
  // The numbers run through all values from 0 to 999 before they repeat, as 7919 shares no factor
  // with 1000. The text is varied but still compresses.
  for (int i = 0; i < 5000; ++i) content += "entry " + std::to_string(i * 7919 % 1000) + "\n";
  std::ofstream(dir.path / "a.log", std::ios::binary) << content;
  std::ofstream(dir.path / "empty.log");

  ASSERT_TRUE(ZipLib::compress(dir.path / "a.log", dir.path / "a.log.gz"));
  EXPECT_EQ(gunzip(dir.path / "a.log.gz"), content);
  // gzread hands back data that is not gzip unchanged, so equal content alone would not prove
  // compression. The smaller size does.
  EXPECT_LT(fs::file_size(dir.path / "a.log.gz"), content.size());
  ASSERT_TRUE(ZipLib::compress(dir.path / "empty.log", dir.path / "empty.log.gz"));
  EXPECT_EQ(gunzip(dir.path / "empty.log.gz"), "");

  qrv_test::ScopedCapture log;
  EXPECT_FALSE(ZipLib::compress(dir.path / "missing.log", dir.path / "m.gz"));
  EXPECT_TRUE(log->contains("[ZipLib] Failed to open file for reading: " +
                            (dir.path / "missing.log").string() +
                            ", erro: 2desc: No such file or directory"));
  // A target that cannot be opened is reported on the standard error stream, unlike the missing
  // source above, which goes to the log.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ZipLib::compress(dir.path / "a.log", dir.path / "no-folder" / "a.gz"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to open "), std::string::npos);
}

TEST(ZipLib, CreateDirectory) {
  TempFolder dir;
  EXPECT_TRUE(ZipLib::createDirectory(dir.path / "x" / "y" / "z"));
  EXPECT_TRUE(fs::is_directory(dir.path / "x" / "y" / "z"));
  // A folder that already exists counts as success, so the call can be repeated.
  EXPECT_TRUE(ZipLib::createDirectory(dir.path / "x"));
  std::ofstream(dir.path / "f") << "x";
  EXPECT_TRUE(ZipLib::createDirectory(dir.path / "f"));  // exists, even as a file
  qrv_test::ScopedCapture log;
  EXPECT_FALSE(ZipLib::createDirectory(dir.path / "f" / "sub"));
  bool logged = false;
  // Compares only the start of each message, as the error text after "error=" is left open. One
  // match among the messages is enough.
  for (const auto& m : log->messages())
    logged |= m.starts_with("[ZipLib] Cannot create directory: " + (dir.path / "f" / "sub").string() + " error=");
  EXPECT_TRUE(logged);
}

}  // namespace zip_lib_test
