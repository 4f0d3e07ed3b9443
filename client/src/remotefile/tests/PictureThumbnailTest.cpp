// Picture thumbnails: the scaled size of each picture in every format, the
// files beside the attachment, the info file's reuse and rebuilding, the
// failures, and the decoded picture's release and reload.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "ManualWorker.h"
#include "PictureSamples.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "remotefile/PictureThumbnail.h"
#include "remotefile/ThumbnailInfo.h"
#include "ui/engine/Image.h"
#include "ui/engine/Value.h"

namespace fs = std::filesystem;
using RemoteFile::PictureThumbnail;
using RemoteFile::ThumbnailInfo;
namespace ps = picture_samples;

namespace remotefile_thumbnail_test {

// A non-default key sends a thumbnail down the worker and file path; the empty `ChatKey{}` of a
// later test gets its picture within `load` instead. The `handToChat` hook compares each key it
// receives with this one.
const PictureThumbnail::ChatKey kChat{1, 2, 3};

// Reads the bytes unchanged in binary mode. A file that cannot be opened gives an empty string,
// because the iterators are at the end from the start.
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the file is
// complete before a thumbnail loads it.
void writeBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Wires recording hooks into the services shared by the thumbnails of a test. Work given to the
// worker waits until `runWorker`, so a test can check the state between a call and its result, or
// slip another call in between.
class PictureThumbnailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` writes the final name over the six X characters, so it needs a modifiable string,
    // and `made` holds the real path only after the call.
    std::string made = (fs::temp_directory_path() / "qrv_thumb_XXXXXX").string();
    ASSERT_NE(mkdtemp(made.data()), nullptr);
    root = made;
    folder = root / "sid-1";
    fs::create_directories(folder);
    services->onWorker = worker.hook();
    services->changed = [this](const std::string& key) { changed.push_back(key); };
    services->handToChat = [this](const PictureThumbnail::ChatKey& key, std::shared_ptr<PictureThumbnail> t) {
      handed.push_back(t);
      EXPECT_EQ(key, kChat);
    };
  }
  void TearDown() override { fs::remove_all(root); }

  // Each call gives a fresh object with the same services. Two thumbnails share no loaded state,
  // only the files on disk, which is how a test stands in for a second run of the client.
  std::shared_ptr<PictureThumbnail> make(PictureThumbnail::ChatKey key = kChat) {
    return std::make_shared<PictureThumbnail>(key, services);
  }
  void runWorker() { worker.run(); }
  // The name depends on the format alone, so a second call with the same format overwrites the
  // earlier picture.
  fs::path picture(ps::Format format, uint32_t w, uint32_t h) {
    const fs::path p = folder / (std::string("photo") + ps::extension(format));
    writeBytes(p, ps::encode(format, w, h));
    return p;
  }

  // Declared first so that it exists before the other members and outlives them: running the
  // worker ends in the message loop, which needs this window.
  Application::MessageWindow window;
  fs::path root, folder;
  std::shared_ptr<RemoteFile::ThumbnailServices> services = std::make_shared<RemoteFile::ThumbnailServices>();
  remotefile_test::ManualWorker worker;
  std::vector<std::string> changed;
  std::vector<std::shared_ptr<PictureThumbnail>> handed;
};

TEST_F(PictureThumbnailTest, PicturesOfEveryFormatAreScaledIntoTheBoxAndKeptBesideTheAttachment) {
  // Source size, expected scaled size, and whether a separate thumbnail file is expected rather
  // than the source being used.
  struct Row {
    uint32_t w, h;
    uint32_t sw, sh;
    bool saved;
  };
  // The box is 1000 x 800 and its limits are exclusive: 999 x 799 is used as it is, while 1000 x
  // 799 keeps its size yet is still saved as a new file. Otherwise the tighter side decides: 2000
  // x 500 is halved to 1000 x 250, and 500 x 2000 is scaled by 800/2000 to 200 x 800. Fractions
  // are cut, not rounded: 1500 x 1000 gives a height of 666.67, stored as 666.
  const Row rows[] = {
      {999, 799, 999, 799, false},  {1000, 799, 1000, 799, true}, {2000, 500, 1000, 250, true},
      {500, 2000, 200, 800, true},  {1500, 1000, 1000, 666, true},
  };
  for (ps::Format format : ps::kAllFormats) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(ps::extension(format)) + " " + std::to_string(row.w) + "x" + std::to_string(row.h));
      // Files left by the previous row would spoil this one: an info file could be reused, so that
      // no work is queued, and an old thumbnail would defeat the check that small pictures save
      // none.
      fs::remove(folder / PictureThumbnail::kPictureName);
      fs::remove(folder / PictureThumbnail::kInfoName);
      const fs::path source = picture(format, row.w, row.h);
      auto thumbnail = make();
      thumbnail->load("sid-1", folder, source);
      EXPECT_EQ(thumbnail->snapshot().state, PictureThumbnail::StateProcessing);
      changed.clear();
      runWorker();
      const PictureThumbnail::Snapshot s = thumbnail->snapshot();
      ASSERT_EQ(s.state, PictureThumbnail::StateReady);
      EXPECT_EQ(changed, std::vector<std::string>{"sid-1"});
      EXPECT_EQ(s.key, "sid-1");
      // The order is crop box, original size, scaled size, path. The path names the source itself
      // when nothing was saved.
      const ThumbnailInfo expected{1000, 800, row.w, row.h, row.sw, row.sh,
                                   row.saved ? folder / PictureThumbnail::kPictureName : source};
      EXPECT_EQ(s.info, expected);
      // A small picture is kept decoded; a scaled one is decoded on request.
      EXPECT_EQ(bool(s.picture), !row.saved);
      EXPECT_EQ(fs::exists(folder / PictureThumbnail::kPictureName), row.saved);
      if (row.saved) {
        const std::string jpeg = readText(folder / PictureThumbnail::kPictureName);
        auto saved = uie::Image::decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->width(), row.sw);
        EXPECT_EQ(saved->height(), row.sh);
        // The gradient runs from dark on the left to light on the right (the
        // GIF in steps of 51).
        const auto& px = saved->pixels();
        // Samples the middle row, one pixel in from each edge, at four bytes a pixel. For 1000 x
        // 250 the left offset is (125 * 1000 + 1) * 4 = 500004. The bounds are loose because JPEG
        // does not keep exact values.
        EXPECT_LT(px[(size_t(row.sh / 2) * row.sw + 1) * 4], 40);
        EXPECT_GT(px[(size_t(row.sh / 2) * row.sw + row.sw - 2) * 4], 190);
      }
      ThumbnailInfo written;
      std::string problem;
      // Parsing can return true and still report a bad member through `problem`, so both have to
      // be checked.
      ASSERT_TRUE(RemoteFile::parseThumbnailInfo(readText(folder / PictureThumbnail::kInfoName), written, &problem));
      EXPECT_TRUE(problem.empty()) << problem;
      EXPECT_EQ(written, expected);
    }
  }
}

TEST_F(PictureThumbnailTest, AValidInfoFileIsUsedWithoutDecodingAndABrokenOneIsRebuilt) {
  const fs::path source = picture(ps::Format::Png, 4000, 1000);
  auto first = make();
  first->load("sid-1", folder, source);
  runWorker();
  const ThumbnailInfo made = first->snapshot().info;
  // Kept as exact text, because every rebuilt info file below must match it byte for byte.
  const std::string good = readText(folder / PictureThumbnail::kInfoName);

  // A second run of the client reads the sizes and decodes nothing.
  auto second = make();
  second->load("sid-1", folder, source);
  // An empty queue together with the ready state shows that `load` finished from the info file
  // alone.
  EXPECT_TRUE(worker.empty());
  EXPECT_EQ(second->snapshot().state, PictureThumbnail::StateReady);
  EXPECT_EQ(second->snapshot().info, made);
  EXPECT_FALSE(second->snapshot().picture);
  // A second load does nothing.
  fs::remove(folder / PictureThumbnail::kInfoName);
  // With the info file gone, a load that was not ignored would have to queue a rebuild, so the
  // empty queue proves the call did nothing.
  second->load("sid-1", folder, source);
  EXPECT_TRUE(worker.empty());

  // Each of these three copies breaks a single field and leaves the rest valid, so a rejection can
  // only come from that field.
  ThumbnailInfo wrongCrop = made;
  wrongCrop.cropWidth = 999;
  ThumbnailInfo gonePath = made;
  gonePath.path = folder / "deleted.jpg";
  ThumbnailInfo noOriginal = made;
  noOriginal.originalWidth = 0;
  const struct {
    const char* label;
    std::string text;
    // Null means the log is not checked for that case, not that it must stay silent.
    const char* logged;
  } cases[] = {
      {"crop", RemoteFile::thumbnailInfoToJson(wrongCrop), nullptr},
      {"path of a deleted file", RemoteFile::thumbnailInfoToJson(gonePath), nullptr},
      {"a size of 0", RemoteFile::thumbnailInfoToJson(noOriginal), nullptr},
      {"not JSON", good.substr(0, good.size() / 2), "[PictureThumbnail] JSON parse error: "},
      {"a size of the wrong type", R"({"crop":{"width":"1000","height":800}})",
       "[PictureThumbnail]: JSON converting error: \"width\" is wrong type"},
      {"a path of the wrong type", R"({"crop":{"width":1000,"height":800},"path":7})",
       "[PictureThumbnail]: JSON converting error: \"path\" is not a string "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    qrv_test::ScopedCapture log;
    std::ofstream(folder / PictureThumbnail::kInfoName, std::ios::binary) << c.text;
    auto again = make();
    again->load("sid-1", folder, source);
    EXPECT_EQ(again->snapshot().state, PictureThumbnail::StateProcessing);
    // The rejected file is already removed by `load`, before the worker has run.
    EXPECT_FALSE(fs::exists(folder / PictureThumbnail::kInfoName));
    if (c.logged) {
      bool seen = false;
      // `rfind` from position 0 tests for a prefix, which is enough because the parse error goes
      // on with details after it.
      for (const std::string& m : log->messages()) seen = seen || m.rfind(c.logged, 0) == 0;
      EXPECT_TRUE(seen) << c.logged;
    }
    runWorker();
    EXPECT_EQ(again->snapshot().info, made);
    EXPECT_EQ(readText(folder / PictureThumbnail::kInfoName), good);
  }
}

TEST_F(PictureThumbnailTest, AnUnreadablePictureEndsInStateNoneAndIsStillAnnounced) {
  const fs::path empty = folder / "empty.png";
  // Creates a file of zero bytes. It must fail with the same message as a file that does not
  // exist.
  std::ofstream(empty).close();
  const fs::path huge = folder / "huge.png";
  // At four bytes a pixel, 20000 x 20000 would take 1.6 GB. The message expected here is the one
  // for creating the image, so reading the bytes must succeed first.
  writeBytes(huge, ps::pngHeader(20000, 20000));
  const struct {
    fs::path source;
    const char* logged;
  } cases[] = {
      {empty, "[PictureThumbnail] failed to load data from '"},
      {folder / "missing.png", "[PictureThumbnail] failed to load data from '"},
      {huge, "[PictureThumbnail] failed to create image from '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.string());
    qrv_test::ScopedCapture log;
    changed.clear();
    auto thumbnail = make();
    thumbnail->load("sid-1", folder, c.source);
    runWorker();
    const PictureThumbnail::Snapshot s = thumbnail->snapshot();
    EXPECT_EQ(s.state, PictureThumbnail::StateNone);
    // The snapshot's key is cleared on failure, so a listener learns which attachment changed only
    // from the key passed to `changed`.
    EXPECT_EQ(s.key, "");
    EXPECT_EQ(s.info, ThumbnailInfo{});
    EXPECT_EQ(changed, std::vector<std::string>{"sid-1"});
    EXPECT_TRUE(log->contains(c.logged + c.source.string() + "'"));
    // A failure leaves no info file, so a later thumbnail finds no stored result to take over.
    EXPECT_FALSE(fs::exists(folder / PictureThumbnail::kInfoName));
    // Nothing to release or reload.
    thumbnail->requestImage();
    EXPECT_TRUE(worker.empty());
  }
}

TEST_F(PictureThumbnailTest, AThumbnailThatCannotBeSavedUsesThePictureItself) {
  qrv_test::ScopedCapture log;
  const fs::path source = picture(ps::Format::Jpeg, 3000, 2000);
  // This folder is never created, which makes writing the thumbnail fail; the last check makes
  // sure that the attempt does not create it either.
  const fs::path gone = root / "gone";
  auto thumbnail = make();
  thumbnail->load("sid-1", gone, source);
  runWorker();
  const PictureThumbnail::Snapshot s = thumbnail->snapshot();
  EXPECT_EQ(s.state, PictureThumbnail::StateReady);
  // The scaled size falls back to the full 3000 x 2000, beyond the box, because it has to describe
  // the file that `path` names. Reporting 1000 x 666 here would not match the source.
  EXPECT_EQ(s.info, (ThumbnailInfo{1000, 800, 3000, 2000, 3000, 2000, source}));
  EXPECT_FALSE(s.picture);
  EXPECT_TRUE(log->contains("[ImageWriter] failed to create '" + (gone / "thumbnail.jpg").string() + "' file"));
  EXPECT_TRUE(log->contains("[PictureThumbnail] failed to save image to '" + (gone / "thumbnail.jpg").string() + "'"));
  EXPECT_FALSE(fs::exists(gone));
}

TEST_F(PictureThumbnailTest, ThePictureIsReleasedAndDecodedAgainOnRequest) {
  const fs::path source = picture(ps::Format::Png, 4000, 1000);
  auto thumbnail = make();
  thumbnail->load("sid-1", folder, source);
  runWorker();
  ASSERT_FALSE(thumbnail->snapshot().picture);

  // A request decodes the thumbnail file on the worker, tells the page and
  // hands the thumbnail to its chat.
  changed.clear();
  thumbnail->requestImage();
  // A request made while one is pending joins it, so only one task is queued.
  thumbnail->requestImage();
  EXPECT_EQ(worker.size(), 1u);
  runWorker();
  ASSERT_TRUE(thumbnail->snapshot().picture);
  // A width of 1000 rather than 4000 shows that the thumbnail file was decoded, not the source.
  EXPECT_EQ(thumbnail->snapshot().picture->width(), 1000u);
  EXPECT_EQ(changed, std::vector<std::string>{"sid-1"});
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0], thumbnail);
  // Decoded: a request changes nothing.
  thumbnail->requestImage();
  EXPECT_TRUE(worker.empty());

  thumbnail->releaseImage();
  EXPECT_FALSE(thumbnail->snapshot().picture);

  // Released while the decoding runs: nothing is kept, nothing told.
  changed.clear();
  thumbnail->requestImage();
  // The queued task cannot be withdrawn. It still runs, but its result has to be dropped because
  // of this release.
  thumbnail->releaseImage();
  runWorker();
  EXPECT_FALSE(thumbnail->snapshot().picture);
  EXPECT_TRUE(changed.empty());

  // Released and asked for again while it runs: the picture is kept.
  thumbnail->requestImage();
  thumbnail->releaseImage();
  // Asking again revives the task already queued instead of adding a second one, hence the count
  // of one below.
  thumbnail->requestImage();
  EXPECT_EQ(worker.size(), 1u);
  runWorker();
  EXPECT_TRUE(thumbnail->snapshot().picture);

  // The thumbnail file is gone: logged, no picture, nothing told.
  thumbnail->releaseImage();
  // The thumbnail still holds the path in memory, so the next request tries to read the deleted
  // file.
  fs::remove(folder / PictureThumbnail::kPictureName);
  changed.clear();
  qrv_test::ScopedCapture log;
  thumbnail->requestImage();
  runWorker();
  EXPECT_FALSE(thumbnail->snapshot().picture);
  EXPECT_TRUE(changed.empty());
  EXPECT_TRUE(log->contains("[PictureThumbnail] failed to load data from '" +
                            (folder / PictureThumbnail::kPictureName).string() + "'"));
}

TEST_F(PictureThumbnailTest, APictureOfNoChatIsMadeAtOnceInMemory) {
  for (const auto& [w, h, sw, sh] : {std::array<uint32_t, 4>{4000, 1000, 1000, 250}, {640, 480, 640, 480}}) {
    const fs::path source = picture(ps::Format::Webp, w, h);
    auto thumbnail = make(PictureThumbnail::ChatKey{});
    // With no chat, sid or folder, the whole job runs inside this call: no task is queued, no file
    // is written, and `changed` stays silent since the caller has the result on return.
    thumbnail->load("", {}, source);
    EXPECT_TRUE(worker.empty());
    const PictureThumbnail::Snapshot s = thumbnail->snapshot();
    EXPECT_EQ(s.state, PictureThumbnail::StateReady);
    // Here the scaled size describes the picture in memory, while `path` names the unscaled
    // source. For 4000 x 1000 the two differ: 1000 x 250 in memory, the full size on disk.
    EXPECT_EQ(s.info, (ThumbnailInfo{1000, 800, w, h, sw, sh, source}));
    ASSERT_TRUE(s.picture);
    EXPECT_EQ(s.picture->width(), sw);
    EXPECT_EQ(s.picture->height(), sh);
    EXPECT_FALSE(fs::exists(folder / PictureThumbnail::kPictureName));
    EXPECT_FALSE(fs::exists(folder / PictureThumbnail::kInfoName));
    EXPECT_TRUE(changed.empty());
  }
}

// The painted picture is opaque: an opaque pixel keeps its colour, a
// transparent one is white, one half covered lies between, rounded to the
// nearest.
TEST(ImagePainter, TransparencyIsPaintedOverWhite) {
  struct Pixel {
    uint8_t in[4];   // blue, green, red, alpha
    uint8_t out[4];
  };
  // Each colour byte becomes (in * alpha + 255 * (255 - alpha)) / 255. For 100 at alpha 128 that
  // is (12800 + 32385) / 255 = 177.2, stored as 177. Black at alpha 254 gives exactly 1, so even a
  // nearly opaque pixel is blended.
  const Pixel pixels[] = {{{10, 20, 30, 255}, {10, 20, 30, 255}},
                          {{10, 20, 30, 0}, {255, 255, 255, 255}},
                          {{0, 100, 200, 128}, {127, 177, 227, 255}},
                          {{255, 255, 255, 1}, {255, 255, 255, 255}},
                          {{0, 0, 0, 254}, {1, 1, 1, 255}}};
  const uint32_t n = sizeof pixels / sizeof pixels[0];
  std::vector<uint8_t> bgra;
  for (const Pixel& p : pixels) bgra.insert(bgra.end(), p.in, p.in + 4);
  // The pixels form an image one row high, and the vector is moved into it, so `bgra` must not be
  // used afterwards.
  auto source = uie::Image::fromPixels(n, 1, std::move(bgra));
  ASSERT_TRUE(source);
  // The same size: the scaler copies, only the painting changes pixels.
  auto painted = RemoteFile::ImagePainter::paint(*source, n, 1);
  ASSERT_TRUE(painted);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t c = 0; c < 4; ++c)
      EXPECT_EQ(painted->pixels()[i * 4 + c], pixels[i].out[c]) << "pixel " << i << ", byte " << c;
}

TEST(ThumbnailInfo, TheMapAndTheJsonTextKeepTheirOrderAndReadBack) {
  const ThumbnailInfo info{1000, 800, 4000, 1000, 1000, 250, "/data/a b/thumbnail.jpg"};
  const uie::Value v = RemoteFile::thumbnailInfoToValue(info);
  std::vector<std::string> keys;
  for (const auto& e : v.entries()) keys.push_back(uie::Value(e.first).toUtf8());
  EXPECT_EQ(keys, (std::vector<std::string>{"crop", "original", "scaled", "path"}));
  // The text is compared in full, so a change in member order or spacing fails here, as does any
  // escaping of the slashes or the space in the path.
  EXPECT_EQ(RemoteFile::thumbnailInfoToJson(info),
            R"({"crop":{"width":1000,"height":800},"original":{"width":4000,"height":1000},)"
            R"("scaled":{"width":1000,"height":250},"path":"/data/a b/thumbnail.jpg"})");
  ThumbnailInfo back;
  ASSERT_TRUE(RemoteFile::parseThumbnailInfo(RemoteFile::thumbnailInfoToJson(info), back, nullptr));
  EXPECT_EQ(back, info);
  // Missing members stay 0; spacing does not matter; a negative or
  // fractional size is of the wrong type.
  ThumbnailInfo partial;
  ASSERT_TRUE(RemoteFile::parseThumbnailInfo(" { \"scaled\" : { \"height\" : 5 } } ", partial, nullptr));
  // Only the sixth value, the scaled height, is set; the absent path stays empty.
  EXPECT_EQ(partial, (ThumbnailInfo{0, 0, 0, 0, 0, 5, {}}));
  // The last value exceeds 4294967295, the largest a 32-bit size can hold, and has to be refused
  // rather than wrapped.
  for (const char* bad : {R"({"crop":{"width":-1}})", R"({"crop":{"width":1.5}})", R"({"crop":{"width":5000000000}})"}) {
    std::string problem;
    ThumbnailInfo out;
    // A member of the wrong type is a soft error: the result is still true and only `problem`
    // tells, so a caller that ignores `problem` would accept the file.
    EXPECT_TRUE(RemoteFile::parseThumbnailInfo(bad, out, &problem)) << bad;
    EXPECT_EQ(problem, "\"width\" is wrong type") << bad;
  }
  std::string problem;
  ThumbnailInfo out;
  // Valid JSON whose top level is not an object is a hard error, with a false result as well as a
  // text.
  EXPECT_FALSE(RemoteFile::parseThumbnailInfo("[1,2]", out, &problem));
  EXPECT_FALSE(problem.empty());
}

}  // namespace remotefile_thumbnail_test
