/*
 * Reads temporary files of known content through UploadData and checks the size, the chunks, the
 * restart after a rewind and the handling of failures. After open(), nextChunk() is called
 * repeatedly: a non-empty buffer is data, an empty one is the end, and null is a read error. The
 * rule for taking a file name from a path is tested separately, without any file.
 */
#include "webservices/UploadData.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "qrv_test/LogCapture.h"
#include "common/Buffer.h"

namespace upload_data_test {

class UploadDataTest : public ::testing::Test {
 protected:
  std::string makeFile(size_t size) {
    // The process id keeps parallel runs apart. Within one test the size alone tells files apart,
    // so two of equal size would share a path.
    std::string path = (std::filesystem::temp_directory_path() /
                        ("qrv_upload_" + std::to_string(::getpid()) + "_" + std::to_string(size)))
                           .string();
    std::ofstream out(path, std::ios::binary);
    // The pattern repeats every 251 bytes, which does not divide the chunk size of 32768, so a
    // repeated or misplaced chunk would not match.
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 % 251));
    m_paths.push_back(path);
    return path;
  }
  void TearDown() override {
    for (auto& p : m_paths) std::remove(p.c_str());
  }
  std::vector<std::string> m_paths;
};

TEST_F(UploadDataTest, HandsOutTheFileInChunksThenEmptyOnes) {
  UploadData data;
  data.path = makeFile(70000);
  ASSERT_TRUE(data.open());
  EXPECT_EQ(data.size(), 70000u);
  ASSERT_TRUE(data.rewind());

  std::string all;
  std::vector<uint32_t> sizes;
  // Two full chunks cover 65536 of the 70000 bytes, the third holds the remaining 4464, and the
  // fourth is empty.
  for (int i = 0; i < 4; ++i) {
    // The caller owns the returned buffer, hence the unique_ptr.
    std::unique_ptr<Utils::Buffer> chunk(data.nextChunk());
    ASSERT_TRUE(chunk);
    sizes.push_back(chunk->size());
    all.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
  }
  EXPECT_EQ(sizes, (std::vector<uint32_t>{32768, 32768, 4464, 0}));
  ASSERT_EQ(all.size(), 70000u);
  for (size_t i = 0; i < all.size(); ++i)
    ASSERT_EQ(static_cast<unsigned char>(all[i]), i * 7 % 251) << i;

  // A rewind starts over from the first byte.
  data.rewind();
  std::unique_ptr<Utils::Buffer> again(data.nextChunk());
  EXPECT_EQ(again->size(), 32768u);
  EXPECT_EQ(again->data()[1], 7);
}

TEST_F(UploadDataTest, EmptyFileAndMissingFile) {
  qrv_test::ScopedCapture log;
  UploadData empty;
  empty.path = makeFile(0);
  ASSERT_TRUE(empty.open());
  EXPECT_TRUE(log->contains("File [" + empty.path + "] size is 0 bytes"));
  EXPECT_EQ(empty.size(), 0u);
  // An empty file opens successfully and gives an empty chunk at once, not null.
  std::unique_ptr<Utils::Buffer> chunk(empty.nextChunk());
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->size(), 0u);

  UploadData missing;
  missing.path = "/nonexistent/qrv/file";
  EXPECT_FALSE(missing.open());
}

TEST_F(UploadDataTest, ReadErrorGivesNoChunk) {
  // The file opens; then its descriptor is swapped for a write-only one, so
  // every later read of the descriptor fails (EBADF) wherever the test runs.
  // The file is larger than what the stream buffers while open() looks for
  // its end, so its first bytes must come from such a read.
  UploadData data;
  data.path = makeFile(70000);
  ASSERT_TRUE(data.open());
  ASSERT_EQ(data.size(), 70000u);
  const int writeOnly = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writeOnly, 0);
  // Replaces the descriptor beneath the stream while its number stays the same, so the stream
  // notices nothing until it reads.
  ASSERT_EQ(::dup2(writeOnly, ::fileno(data.file)), ::fileno(data.file));
  ::close(writeOnly);
  qrv_test::ScopedCapture log;
  EXPECT_EQ(data.nextChunk(), nullptr);
  EXPECT_TRUE(data.readError);
  bool logged = false;
  // A match at position 0 makes this a prefix test, as the rest of the message is not fixed.
  for (auto& m : log->messages()) logged |= m.rfind("File read error ", 0) == 0;
  EXPECT_TRUE(logged);
}

TEST(UploadDataNameTest, NamePartOfPath) {
  struct Case {
    const char* path;
    const char* name;
  };
  // Both slashes separate, and the last one of either kind counts, so "mixed/x\y" gives "y". A
  // path that ends in a separator has no name part and comes back whole.
  const Case cases[] = {
      {"/a/b/c.txt", "c.txt"}, {"C:\\dir\\f.bin", "f.bin"}, {"plain", "plain"},
      {"/a/dir/", "/a/dir/"},  {"", ""},                     {"mixed/x\\y", "y"},
  };
  for (const Case& c : cases) EXPECT_EQ(UploadData::fileName(c.path), c.name) << c.path;
}

}  // namespace upload_data_test
