// The multipart body: its size rule, block sizes, boundary search and file
// failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "common/MultipartFormData.h"

using Protocols::HTTP::MultipartFormData;

namespace multipart_form_data_test {

// A directory of its own for one test, deleted with its contents when the object goes out of
// scope.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the unique name over the X characters in place, so this has to be a writable
    // array and not a string literal.
    char tmpl[] = "/tmp/qrv_multipart_XXXXXX";
    m_path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(m_path); }
  std::string file(const std::string& name, const std::string& content) const {
    std::string p = m_path + "/" + name;
    // The temporary stream is closed at the end of this statement, so the content is in the file
    // before the path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

 private:
  std::string m_path;
};

// The whole body, checking each block's size on the way.
std::string drain(MultipartFormData& form, size_t* blocks = nullptr) {
  std::string body;
  size_t count = 0;
  // A null buffer ends the body but also follows a failure or a boundary found in a file, so
  // callers check the size or the form's state afterwards.
  while (Utils::Buffer* b = form.nextBuffer()) {
    EXPECT_LE(b->size(), MultipartFormData::kFileBlock + 200u);
    body.append(reinterpret_cast<const char*>(b->data()), b->size());
    // The bytes are copied out first, since the buffer is given back here.
    b->release();
    ++count;
  }
  if (blocks) *blocks = count;
  return body;
}

TEST(MultipartFormDataTest, OneStringPartSizeAndLayout) {
  MultipartFormData form;
  form.addString("x", "field name", "");
  uint64_t total = form.chooseBoundary();
  const std::string& b = form.boundary();
  ASSERT_EQ(b.size(), 24u);
  EXPECT_EQ(b.compare(0, 8, "--------"), 0);
  // The space in the field name is written as %20, and an empty content type leaves out the
  // Content-Type line.
  const std::string header = "--" + b +
                             "\r\nContent-Disposition: form-data; name=\"field%20name\"\r\n\r\n";
  // After the header come 1 byte of data, 2 for the line break, and the closing boundary with two
  // dashes before and two behind it: 1 + 2 + 24 + 4 = 31 bytes.
  EXPECT_EQ(total, header.size() + 1 + 2 + b.size() + 4);
  EXPECT_EQ(drain(form), header + "x\r\n--" + b + "--");
  EXPECT_EQ(form.nextBuffer(), nullptr);
}

// Draws "A"s first and "B"s after, so the test knows the first boundary.
class ScriptedForm : public MultipartFormData {
 public:
  int draws = 0;

 protected:
  // The form decides how many characters to draw and this only supplies them. The first boundary
  // is thus 8 dashes and 16 "A"s, and later ones consist of "B"s.
  void randomText(std::string& out, uint32_t count) override {
    out.append(count, draws++ == 0 ? 'A' : 'B');
  }
};

TEST(MultipartFormDataTest, BoundaryFoundInDataIsDrawnLonger) {
  for (bool inFile : {false, true}) {
    SCOPED_TRACE(inFile ? "file part" : "string part");
    TempDir dir;
    // Holds the whole first boundary behind "payload", so the first draw must be rejected,
    // wherever the data comes from.
    const std::string data = "payload--------" + std::string(16, 'A');
    ScriptedForm form;
    form.addString("plain", "a", "");
    if (inFile)
      form.addFile("f", dir.file("f.txt", data).c_str(), "", "text/plain");
    else
      form.addString(data.c_str(), "f", "text/plain");
    uint64_t total = form.chooseBoundary();
    EXPECT_EQ(form.draws, 2);
    // The second draw has 20 characters instead of 16, so the boundary grows from 24 to 28 and the
    // announced total has to follow it.
    EXPECT_EQ(form.boundary(), "--------" + std::string(20, 'B'));
    EXPECT_EQ(drain(form).size(), total);
  }
}

// Files checked as they are sent: the block that would carry the boundary
// is never handed out, wherever the boundary lies against the blocks, and
// the body drawn again is whole under a longer boundary.
TEST(MultipartFormDataTest, FileBlocksAreSearchedAsTheyAreSent) {
  TempDir dir;
  const std::string first = "--------" + std::string(16, 'A');
  const std::string header = "--" + first +
                             "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"b.bin\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n";
  // The file's bytes in the first block; later blocks carry kFileBlock each.
  const size_t seam = MultipartFormData::kFileBlock - header.size();
  // Gives four blocks with file data: the short first one, two full ones and a last one of 500
  // bytes.
  const size_t size = seam + 2 * MultipartFormData::kFileBlock + 500;
  const size_t last = size - first.size();
  // In order, the boundary lies at the file's start, ends exactly with the first block, has 5
  // bytes before the seam, starts at the seam, has a single byte before the second seam, and ends
  // with the file.
  for (size_t at : {size_t(0), seam - first.size(), seam - 5, seam, seam + MultipartFormData::kFileBlock - 1,
                    last}) {
    SCOPED_TRACE(at);
    std::string content(size, 'z');
    content.replace(at, first.size(), first);
    ScriptedForm form;
    form.addString("v", "a", "");
    form.addFile("f", dir.file("b.bin", content).c_str(), "", "");
    // This way of choosing does not search the files beforehand, so the first boundary stands
    // although the file contains it.
    ASSERT_NE(form.chooseBoundaryAsSent(), UINT64_MAX);
    ASSERT_EQ(form.boundary(), first);
    std::string sent;
    while (Utils::Buffer* b = form.nextBuffer()) {
      sent.append(reinterpret_cast<const char*>(b->data()), b->size());
      b->release();
    }
    // The stop is reported as a found boundary and not as a failed part. No more blocks come until
    // the boundary is drawn again.
    EXPECT_TRUE(form.boundaryFound());
    EXPECT_EQ(form.failedPart(), nullptr);
    EXPECT_EQ(form.nextBuffer(), nullptr);
    // Every block before the one where the boundary ends went out, and
    // nothing after.
    size_t expected = 0;
    // A block may go out if it ends before the boundary's last byte. With the boundary at seam -
    // 5, that byte is at seam + 18: the first block goes out with 5 bytes of the boundary, and the
    // second is held back.
    for (size_t end = seam; end <= at + first.size() - 1; end += MultipartFormData::kFileBlock) expected = end;
    const size_t fileStart = sent.find(header);
    // If the first file block was held back, its header was not sent either, so a missing header
    // means that 0 bytes of the file went out.
    const size_t handed = fileStart == std::string::npos ? 0 : sent.size() - fileStart - header.size();
    EXPECT_EQ(handed, expected);
    if (fileStart != std::string::npos) {
      EXPECT_EQ(sent.substr(fileStart + header.size()), content.substr(0, handed));
    }

    const uint64_t total = form.redrawBoundary();
    EXPECT_FALSE(form.boundaryFound());
    EXPECT_EQ(form.boundary(), "--------" + std::string(20, 'B'));
    // The second pass has to send the file from its first byte again, whatever the first pass had
    // already read.
    const std::string body = drain(form);
    EXPECT_EQ(body.size(), total);
    const std::string b = form.boundary();
    // The substr drops the two dashes and the old boundary and keeps the rest of the header, which
    // does not change with the boundary.
    EXPECT_EQ(body, "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--" + b +
                        header.substr(2 + first.size()) + content + "\r\n--" + b + "--");
  }
}

TEST(MultipartFormDataTest, BoundaryIsLettersAndDigits) {
  MultipartFormData a;
  a.addString("x", "f", "");
  a.chooseBoundary();
  // The hyphen is in the set for the eight leading dashes.
  EXPECT_EQ(a.boundary().find_first_not_of(
                "-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
            std::string::npos);
}

TEST(MultipartFormDataTest, EachBodyDrawsABoundaryOfItsOwn) {
  // Bodies one after another on one thread, as a run's uploads are: a
  // boundary repeated from body to body would be in every file that held it
  // once.
  std::set<std::string> drawn;
  for (int i = 0; i < 8; ++i) {
    MultipartFormData form;
    form.addString("x", "f", "");
    ASSERT_NE(form.chooseBoundary(), UINT64_MAX);
    EXPECT_EQ(form.boundary().size(), 24u);
    drawn.insert(form.boundary());
  }
  EXPECT_EQ(drawn.size(), 8u);
}

TEST(MultipartFormDataTest, FileCheckFindsBoundaryAcrossReads) {
  TempDir dir;
  const std::string boundary = "--------ABCDEFGHIJKLMNOP";
  // At the start, at the seams of the check's reads (1 MiB), and at the end.
  const size_t size = 1024 * 1024 + 70000;
  // At 1 MiB - 7 the boundary has 7 of its 24 bytes before the seam and 17 behind it, so searching
  // each read on its own would miss it.
  for (size_t at : {size_t(0), size_t(32 * 1024 - 7), size_t(1024 * 1024 - 7), size_t(1024 * 1024 + 1),
                    size - boundary.size()}) {
    std::string content(size, 'a');
    content.replace(at, boundary.size(), boundary);
    MultipartFormData form;
    auto* part = form.addFile("f", dir.file("b.bin", content).c_str(), "", "");
    // The part is used directly, without the form's boundary choice, so the test opens it itself.
    part->open();
    // False means that the text was found. With a "Q" added it is not in the file, since the
    // boundary there is followed by an "a" or by the end.
    EXPECT_FALSE(part->checkBoundary(boundary)) << at;
    EXPECT_TRUE(part->checkBoundary(boundary + "Q")) << at;
  }
}

TEST(MultipartFormDataTest, LargeFileStreamsInBlocksByteIdentical) {
  TempDir dir;
  std::string content(5 * 1024 * 1024 + 123, '\0');
  // The fixed seed gives the same bytes on each run.
  std::mt19937 rng(7);
  for (char& c : content) c = static_cast<char>(rng());
  const std::string path = dir.file("data file.bin", content);
  for (bool asSent : {false, true}) {
    SCOPED_TRACE(asSent ? "checked as sent" : "checked first");
    MultipartFormData form;
    form.addString("v1", "a", "");
    form.addFile("upload", path.c_str(), "", "");
    uint64_t total = asSent ? form.chooseBoundaryAsSent() : form.chooseBoundary();
    size_t blocks = 0;
    std::string body = drain(form, &blocks);
    EXPECT_EQ(body.size(), total);
    // At least as many blocks as full file blocks fit into the content, which shows that the file
    // was not sent as one large buffer.
    EXPECT_GE(blocks, content.size() / MultipartFormData::kFileBlock);

    const std::string& b = form.boundary();
    const std::string fileHeader =
        "--" + b +
        "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"data%20file.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n";
    // The header is searched for, and the checks below then cover the rest of the body: the string
    // part before it, the file's bytes, and the closing boundary.
    size_t at = body.find(fileHeader);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(body.substr(0, at), "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv1\r\n");
    EXPECT_EQ(body.substr(at + fileHeader.size(), content.size()), content);
    EXPECT_EQ(body.substr(at + fileHeader.size() + content.size()), "\r\n--" + b + "--");
    EXPECT_FALSE(form.boundaryFound());
  }
}

TEST(MultipartFormDataTest, FileFailures) {
  TempDir dir;
  MultipartFormData missing;
  missing.addString("v", "a", "");
  missing.addFile("f", "/nonexistent/dir/x.bin", "", "");
  // UINT64_MAX stands for failure, here because the file cannot be opened. failedPart() then names
  // the part at fault, and the form hands out no body.
  EXPECT_EQ(missing.chooseBoundary(), UINT64_MAX);
  ASSERT_NE(missing.failedPart(), nullptr);
  EXPECT_EQ(missing.failedPart()->errorText(),
            "File [/nonexistent/dir/x.bin] open error: 2 'No such file or directory'");
  EXPECT_EQ(missing.nextBuffer(), nullptr);

  // A file that shrinks after its size was announced fails instead of
  // sending a body shorter than its Content-Length.
  std::string path = dir.file("shrink.bin", std::string(100000, 'z'));
  MultipartFormData shrinking;
  shrinking.addFile("f", path.c_str(), "", "");
  ASSERT_NE(shrinking.chooseBoundary(), UINT64_MAX);
  // The total was already computed from 100000 bytes, so the read comes up short after 40000.
  ASSERT_EQ(truncate(path.c_str(), 40000), 0);
  std::string body = drain(shrinking);
  ASSERT_NE(shrinking.failedPart(), nullptr);
  // The error number is 0 because reaching the end of a file early is not a system error.
  EXPECT_EQ(shrinking.failedPart()->errorText(),
            "File [" + path + "] file read error: 0 'unexpected end of file'");

  // Drops the failure along with the parts, so the same form can be filled and used again.
  shrinking.clear();
  EXPECT_EQ(shrinking.failedPart(), nullptr);
  shrinking.addString("again", "a", "");
  EXPECT_NE(shrinking.chooseBoundary(), UINT64_MAX);
}

}  // namespace multipart_form_data_test
