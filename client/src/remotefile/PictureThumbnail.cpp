/*
 * Makes the thumbnail of a picture, stores it beside the attachment and brings its pixels back
 * into memory on request. load first tries the stored info through readInfo; without a usable one,
 * makeThumbnail decodes the source, scales it with ImagePainter and saves picture and info with
 * ImageWriter. Later, requestImage, reloadImage and releaseImage govern only the decoded picture.
 * Results are published under lock_, while decoding, disk work and notifications happen with it
 * released.
 */
#include "remotefile/PictureThumbnail.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "application/MessageWindow.h"
#include "common/Logger.h"
#include "remotefile/FileNames.h"
#include "third_party/libyuv/include/libyuv/scale_argb.h"
#include "ui/engine/Image.h"

namespace fs = std::filesystem;

namespace RemoteFile {

namespace {

// Opens at the end to learn the size, then reads from the start. A file that cannot be opened, is
// empty or comes up short gives an empty vector, so callers have one failure to test.
std::vector<uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
  return bytes;
}

}  // namespace

// ---- painting and writing ----

std::shared_ptr<uie::Image> ImagePainter::paint(const uie::Image& source, uint32_t width, uint32_t height) {
  // The limits are checked before the buffer is sized; zero sides and sides above kMaxSide end
  // here.
  if (width == 0 || height == 0 || width > uie::Image::kMaxSide || height > uie::Image::kMaxSide) return nullptr;
  std::vector<uint8_t> px(size_t(width) * height * 4);
  if (libyuv::ARGBScale(source.pixels().data(), int(source.width() * 4), int(source.width()), int(source.height()),
                        px.data(), int(width * 4), int(width), int(height), libyuv::kFilterBox) != 0)
    return nullptr;
  // The target has no alpha: what shows through is white, rounded to the
  // nearest (an opaque pixel stays as it is). In one pass without branches,
  // which the compiler turns into vector code: the sums stay below 65,536,
  // where (t + 1 + (t >> 8)) >> 8 is t / 255.
  uint8_t* p = px.data();
  const size_t n = px.size();
  for (size_t i = 0; i < n; i += 4) {
    // The 127 in white rounds to the nearest. With alpha 128 and a channel of 100, white is 32,512
    // and t is 45,312, which gives 177. With alpha 0, t is 65,152, the largest possible value, and
    // the result is 255.
    const uint16_t a = p[i + 3], white = uint16_t(255 * (255 - a) + 127);
    for (size_t c = 0; c < 3; ++c) {
      const uint16_t t = uint16_t(p[i + c] * a + white);
      p[i + c] = uint8_t((t + 1 + (t >> 8)) >> 8);
    }
    p[i + 3] = 255;
  }
  return uie::Image::fromPixels(width, height, std::move(px));
}

namespace {

// Writes the bytes to a new file; its descriptor, or -1.
int writeNew(const fs::path& file, const std::vector<uint8_t>& bytes, bool& created) {
  // O_TRUNC lets a temporary file left from an earlier attempt be reused. created stays true when
  // a later write fails, which tells writeInOrder that there is a file to remove.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  created = fd >= 0;
  if (fd < 0) return -1;
  size_t written = 0;
  while (written < bytes.size()) {
    // A write may take only part of the bytes or be interrupted by a signal; the loop goes on from
    // where it stopped.
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += size_t(n);
  }
  if (written != bytes.size()) {
    ::close(fd);
    return -1;
  }
  // The descriptor stays open because writeInOrder still has to sync it; closing it is then the
  // caller's duty.
  return fd;
}

}  // namespace

bool ImageWriter::write(const fs::path& path, const std::vector<uint8_t>& bytes) {
  return writeInOrder({{path, bytes}}) == 1;
}

size_t ImageWriter::writeInOrder(const std::vector<std::pair<fs::path, std::vector<uint8_t>>>& files) {
  struct Pending {
    fs::path temporary;
    int fd = -1;
    bool created = false;
    bool synced = false;
  };
  // Sized once and not resized afterwards: the sync threads hold references to its elements.
  std::vector<Pending> pending(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    pending[i].temporary = fs::path(files[i].first).concat(".part");
    pending[i].fd = writeNew(pending[i].temporary, files[i].second, pending[i].created);
  }
  // The waits for the disk overlap: every file but the last is synced on a
  // thread of its own.
  std::vector<std::thread> syncers;
  for (size_t i = 0; i + 1 < pending.size(); ++i)
    if (pending[i].fd >= 0)
      syncers.emplace_back([&p = pending[i]] { p.synced = ::fsync(p.fd) == 0; });
  if (!pending.empty() && pending.back().fd >= 0) pending.back().synced = ::fsync(pending.back().fd) == 0;
  // synced is written by the threads, so it may be read only after all of them are joined.
  for (std::thread& t : syncers) t.join();
  size_t placed = 0;
  for (size_t i = 0; i < pending.size(); ++i) {
    Pending& p = pending[i];
    // Each open descriptor is closed here, even when an earlier file has failed; a failed close
    // counts as a failed write.
    const bool closed = p.fd >= 0 && ::close(p.fd) == 0;
    std::error_code ec;
    // Only in order: a file goes in place once all before it did.
    if (placed == i && p.synced && closed) fs::rename(p.temporary, files[i].first, ec);
    // placed equals i only while every earlier file is in place. If the second of three files
    // fails, placed stays 1, the third is dropped although it was synced, and the answer is 1.
    if (placed == i && p.synced && closed && !ec) {
      ++placed;
      continue;
    }
    if (p.created) {
      LOG_FLT("[ImageWriter] failed to write '%s' file", files[i].first.string().c_str());
      fs::remove(p.temporary, ec);
    } else {
      LOG_FLT("[ImageWriter] failed to create '%s' file", files[i].first.string().c_str());
    }
  }
  return placed;
}

// ---- the thumbnail ----

PictureThumbnail::PictureThumbnail(ChatKey chatKey, std::shared_ptr<const ThumbnailServices> services)
    : chatKey_(chatKey), services_(std::move(services)) {}

namespace {

// The size a picture of W x H takes in the box: its own when it fits, else
// scaled down with its proportions.
std::pair<uint32_t, uint32_t> boxedSize(uint32_t W, uint32_t H) {
  // Width is limited first, then height, both from the original ratio. 3000 x 4000 has r = 0.75:
  // the width step gives 1000 x 1333, which is still too high, so the height step gives 600 x 800.
  const double r = double(W) / double(H);
  double w = W, h = H;
  if (W > kThumbnailBoxWidth) {
    w = kThumbnailBoxWidth;
    h = std::trunc(kThumbnailBoxWidth / r);
  }
  if (h > kThumbnailBoxHeight) {
    w = std::trunc(r * kThumbnailBoxHeight);
    h = kThumbnailBoxHeight;
  }
  // A picture a thousand times wider than high still keeps a row.
  return {std::max<uint32_t>(1, uint32_t(w)), std::max<uint32_t>(1, uint32_t(h))};
}

// Both comparisons are strict: a picture exactly as wide or as high as the box goes through
// scaling and is saved as a thumbnail, even if boxedSize leaves its size unchanged.
bool fitsTheBox(uint32_t W, uint32_t H) { return W < kThumbnailBoxWidth && H < kThumbnailBoxHeight; }

}  // namespace

std::shared_ptr<uie::Image> PictureThumbnail::decodeFile(const fs::path& path, uint32_t* width, uint32_t* height) {
  const std::vector<uint8_t> bytes = readBytes(path);
  if (bytes.empty()) {
    LOG_FLT("[PictureThumbnail] failed to load data from '%s'", path.string().c_str());
    return nullptr;
  }
  std::string error;
  // A large JPEG is decoded only as large as its thumbnail needs.
  uint32_t W = 0, H = 0, atLeastW = 0, atLeastH = 0;
  if (width && height && uie::Image::jpegSize(bytes, W, H) && W && H && !fitsTheBox(W, H))
    std::tie(atLeastW, atLeastH) = boxedSize(W, H);
  std::shared_ptr<uie::Image> image = uie::Image::decode(bytes, &error, atLeastW, atLeastH);
  if (!image) {
    LOG_FLT("[PictureThumbnail] failed to create image from '%s'", path.string().c_str());
    return nullptr;
  }
  // A nonzero atLeastW means that the size came from the JPEG header. The decoded image may then
  // be smaller than the picture, so its own sides must not be reported as the original ones.
  if (width && height) {
    *width = atLeastW ? W : image->width();
    *height = atLeastW ? H : image->height();
  }
  return image;
}

void PictureThumbnail::load(const std::string& key, const fs::path& folder, const fs::path& source) {
  // Read and set without lock_, which holds because load is called on the UI thread only. The flag
  // stays set after a failure as well.
  if (loadStarted_) return;
  loadStarted_ = true;
  {
    std::lock_guard<std::mutex> guard(lock_);
    key_ = key;
    folder_ = folder;
    source_ = source;
  }
  // The lock is released before makeThumbnail, which takes it again; the mutex is not recursive.
  if (!hasChat()) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      info_.path = source;
    }
    makeThumbnail();
    return;
  }
  // A stored thumbnail is ready without its pixels: picture_ stays null until requestImage asks
  // for them.
  if (readInfo()) {
    std::lock_guard<std::mutex> guard(lock_);
    state_ = StateReady;
    return;
  }
  {
    // Set before the task is handed over, so that it cannot overwrite the state the worker
    // publishes.
    std::lock_guard<std::mutex> guard(lock_);
    state_ = StateProcessing;
  }
  if (!services_ || !services_->onWorker) return;
  // The task owns a reference, so the object outlives its last outside owner until the work is
  // done. This needs an object held by a shared_ptr.
  std::shared_ptr<PictureThumbnail> self = shared_from_this();
  services_->onWorker([self] { self->makeThumbnail(); });
}

// Reads folder_ and source_ without the lock: load sets them once, before this runs.
void PictureThumbnail::makeThumbnail() {
  uint32_t W = 0, H = 0;
  std::shared_ptr<uie::Image> decoded = decodeFile(source_, &W, &H);
  if (!decoded) {
    fail();
    return;
  }
  if (fitsTheBox(W, H)) {
    useOriginal(W, H, true, std::move(decoded));
    return;
  }
  const auto [sw, sh] = boxedSize(W, H);
  std::shared_ptr<uie::Image> scaled = ImagePainter::paint(*decoded, sw, sh);
  // Frees the large pixel buffer before the JPEG is encoded.
  decoded.reset();
  if (!scaled) {
    fail();
    return;
  }
  const fs::path target = folder_.empty() ? fs::path() : folder_ / kPictureName;
  ThumbnailInfo made;
  made.originalWidth = W;
  made.originalHeight = H;
  made.scaledWidth = sw;
  made.scaledHeight = sh;
  made.cropWidth = kThumbnailBoxWidth;
  made.cropHeight = kThumbnailBoxHeight;
  // Kept in memory only, the path stays the picture's own.
  made.path = hasChat() ? target : source_;
  if (hasChat()) {
    std::vector<uint8_t> jpeg;
    // The info trusts the picture it names: it goes in place after it. A
    // folder that cannot take the info leaves the thumbnail to be made
    // again by the next run.
    const std::string text = thumbnailInfoToJson(made);
    // Only 0 is a failure, as the picture itself is then not in place. An answer of 1 means that
    // just the info is missing, and the thumbnail is still used.
    if (target.empty() || !scaled->save(uie::Image::Encoding::Jpeg, jpeg, 100) ||
        ImageWriter::writeInOrder({{target, std::move(jpeg)},
                                   {folder_ / kInfoName, std::vector<uint8_t>(text.begin(), text.end())}}) == 0) {
      LOG_FLT("[PictureThumbnail] failed to save image to '%s'", target.string().c_str());
      // Falls back to the source at its full size. No info is written, so nothing stored claims
      // that a thumbnail exists.
      useOriginal(W, H, false, nullptr);
      return;
    }
  }
  std::string key;
  {
    std::lock_guard<std::mutex> guard(lock_);
    info_ = std::move(made);
    state_ = StateReady;
    // requestImage does nothing without a chat, so such a picture has to be kept now. For a chat
    // the pixels are dropped and decoded from the file when asked for.
    if (!hasChat()) picture_ = std::move(scaled);
    key = key_;
  }
  notifyChanged(key);
}

void PictureThumbnail::useOriginal(uint32_t width, uint32_t height, bool keepInfo,
                                   std::shared_ptr<uie::Image> picture) {
  std::string key;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Scaled and original size are equal here, and the path names the source, so a later readInfo
    // accepts the info without a thumbnail file.
    info_.originalWidth = info_.scaledWidth = width;
    info_.originalHeight = info_.scaledHeight = height;
    info_.cropWidth = kThumbnailBoxWidth;
    info_.cropHeight = kThumbnailBoxHeight;
    info_.path = source_;
    state_ = StateReady;
    picture_ = std::move(picture);
    key = key_;
  }
  if (keepInfo && hasChat()) writeInfo();
  notifyChanged(key);
}

void PictureThumbnail::fail() {
  std::string key;
  {
    std::lock_guard<std::mutex> guard(lock_);
    state_ = StateNone;
    // The key is taken out first, because the notification must still name the attachment after
    // the record is emptied. clear gives the moved-from string a definite value.
    key = std::move(key_);
    key_.clear();
    info_ = ThumbnailInfo{};
  }
  notifyChanged(key);
}

bool PictureThumbnail::readInfo() {
  const fs::path file = folder_ / kInfoName;
  std::ifstream in(file, std::ios::binary);
  if (folder_.empty() || !in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  ThumbnailInfo read;
  std::string problem;
  bool accepted = false;
  if (!parseThumbnailInfo(text, read, &problem)) {
    LOG_FLT("[PictureThumbnail] JSON parse error: %s", problem.c_str());
  } else {
    if (!problem.empty()) LOG_FLT("[PictureThumbnail]: JSON converting error: %s", problem.c_str());
    // Info made for another box size is refused, as is one with a zero side or a picture that no
    // longer exists.
    accepted = read.cropWidth == kThumbnailBoxWidth && read.cropHeight == kThumbnailBoxHeight &&
               read.originalWidth && read.originalHeight && read.scaledWidth && read.scaledHeight &&
               !read.path.empty() && isFileReady(read.path);
  }
  if (!accepted) {
    std::error_code ec;
    // Removing the refused file keeps it from being read again if no new one gets written.
    fs::remove(file, ec);
    return false;
  }
  std::lock_guard<std::mutex> guard(lock_);
  info_ = std::move(read);
  return true;
}

void PictureThumbnail::writeInfo() {
  if (folder_.empty()) return;
  ThumbnailInfo info;
  {
    // Copies under the lock and writes after it, so that snapshot does not wait for the disk.
    std::lock_guard<std::mutex> guard(lock_);
    info = info_;
  }
  const std::string text = thumbnailInfoToJson(info);
  // A folder that cannot take the file leaves the thumbnail to be made
  // again by the next run.
  ImageWriter::write(folder_ / kInfoName, std::vector<uint8_t>(text.begin(), text.end()));
}

void PictureThumbnail::requestImage() {
  std::lock_guard<std::mutex> guard(lock_);
  // Only a finished thumbnail has a file to decode.
  if (state_ != StateReady || !hasChat()) return;
  // One decode is enough for several requests. A request that follows a release during the decode
  // cancels that release, and the picture is kept.
  if (reloading_) {
    releasePending_ = false;
    return;
  }
  if (picture_ || !services_ || !services_->onWorker) return;
  reloading_ = true;
  std::shared_ptr<PictureThumbnail> self = shared_from_this();
  // Called with lock_ held, so onWorker must not run the task on the spot: reloadImage takes the
  // same lock.
  services_->onWorker([self] { self->reloadImage(); });
}

void PictureThumbnail::reloadImage() {
  fs::path path;
  {
    std::lock_guard<std::mutex> guard(lock_);
    path = info_.path;
  }
  std::shared_ptr<uie::Image> decoded = decodeFile(path);
  bool kept = false;
  std::string key;
  {
    std::lock_guard<std::mutex> guard(lock_);
    reloading_ = false;
    // A release came while the file was being decoded: the new pixels are dropped and nobody is
    // notified.
    if (releasePending_) {
      releasePending_ = false;
      decoded.reset();
    } else {
      // After a failed decode picture_ stays null and reloading_ is already false, so a later
      // request tries again.
      kept = decoded != nullptr;
      picture_ = std::move(decoded);
    }
    key = key_;
  }
  if (kept) {
    notifyChanged(key);
    handToChat();
  }
}

void PictureThumbnail::releaseImage() {
  // Drops only this object's reference; a snapshot taken earlier keeps its picture alive. While a
  // reload runs there is nothing to drop yet, so the release is noted for reloadImage.
  std::lock_guard<std::mutex> guard(lock_);
  if (state_ == StateNone) return;
  if (picture_)
    picture_.reset();
  else if (reloading_)
    releasePending_ = true;
}

PictureThumbnail::Snapshot PictureThumbnail::snapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  // All four values are copied under one lock, so state, info and picture belong together.
  return Snapshot{state_, key_, info_, picture_};
}

void PictureThumbnail::notifyChanged(const std::string& key) {
  if (!hasChat() || !services_ || !services_->changed) return;
  std::shared_ptr<PictureThumbnail> self = shared_from_this();
  // The key is captured by value, since fail empties key_ before the UI thread gets to this task.
  Application::runOnUIThread([self, key] { self->services_->changed(key); });
}

void PictureThumbnail::handToChat() {
  if (!hasChat() || !services_ || !services_->handToChat) return;
  std::shared_ptr<PictureThumbnail> self = shared_from_this();
  // The chat receives a shared reference to the thumbnail itself, not just to its pixels, so it
  // can release the picture later.
  Application::runOnUIThread([self] { self->services_->handToChat(self->chatKey_, self); });
}

}  // namespace RemoteFile
