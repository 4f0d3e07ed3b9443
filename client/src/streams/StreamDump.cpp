/*
 * Saves the latest picture of each started stream as a PNG. The registry's start signal creates a
 * destination and registers it with the stream, frames then reach renderFrame, which limits the
 * rate and hands the pixels to writePngAtomically, and the stop signal undoes the registration.
 * The registry is given raw pointers while destinations_ owns the objects, so each one is
 * unregistered before it is freed.
 */
#include "streams/StreamDump.h"

#include <glib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "common/Logger.h"
#include "streams/IStreamsController.h"
#include "streams/SharingStreams.h"
#include "streams/Stream.h"
#include "streams/VideoStreamBehavior.h"

namespace Streams {

bool writePngAtomically(const std::string& path, int32_t width, int32_t height, const uint8_t* data, int32_t stride) {
  // A row of 640 pixels needs at least 2560 bytes; a longer stride is fine, because rows are
  // located by stride and the padding is never read.
  if (width <= 0 || height <= 0 || !data || stride < width * 4) return false;
  const std::string temporary = path + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  // Read again after a longjmp back from libpng: kept in memory.
  volatile bool ok = png && info;
  // libpng reports an error by jumping back here, which skips the writing and goes on to the
  // cleanup below. The row buffer is built before this point, so the jump passes over no
  // destructor.
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The latest picture is written twice a second and read at most once:
    // the fastest compression and each row filtered by its left neighbour
    // alone (libpng would try all five filters on every row), as for the
    // windows' snapshots.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* in = data + static_cast<size_t>(y) * stride;
      for (int32_t x = 0; x < width; ++x) {
        // Swaps the colour order and drops alpha: bytes 10, 20, 30, 255 become 30, 20, 10.
        row[x * 3] = in[x * 4 + 2];
        row[x * 3 + 1] = in[x * 4 + 1];
        row[x * 3 + 2] = in[x * 4];
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // The data is synced before the rename, so the final name is not given to a half-written
  // picture. The earlier result is tested last here and below, so the file is closed even after a
  // failure.
  ok = std::fflush(file) == 0 && ::fsync(fileno(file)) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(temporary, path, ec);
  if (!ok || ec) {
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

void PngDumpDestination::renderFrame(int32_t width, int32_t height, const uint8_t* data, uint32_t /*byteSize*/,
                                     int32_t stride) {
  std::lock_guard<std::mutex> guard(lock_);
  const int64_t now = nowNs() / 1000000;
  // written_ lets the first picture through whatever the clock reads. After a write at 1000 ms, a
  // frame at 1499 is dropped and one at 1500 is written. A failed write changes neither field, so
  // the next frame tries again at once.
  if (written_ && now - lastWriteMs_ < kMinIntervalMs) return;
  if (!writePngAtomically(path_, width, height, data, stride)) return;
  written_ = true;
  lastWriteMs_ = now;
  ++writes_;
}

int PngDumpDestination::writes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return writes_;
}

StreamDump::StreamDump(IStreamsController& registry, std::string folder)
    : registry_(registry), folder_(std::move(folder)) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  LOG_INF("[streams] pictures of started streams go to %s", folder_.c_str());
  started_ = registry_.streamStarted.connect([this](int32_t n) { onStarted(n); });
  stopped_ = registry_.streamStopped.connect([this](int32_t n) { onStopped(n); });
}

StreamDump::~StreamDump() {
  // The tick's callback uses this object, so it goes first; the signals follow, so that no new
  // destination is added while the rest are unregistered.
  if (whiteboardTick_) g_source_remove(whiteboardTick_);
  started_.disconnect();
  stopped_.disconnect();
  for (auto& [number, destination] : destinations_) registry_.unregisterStream(number, destination.get());
}

std::string StreamDump::folderFromEnvironment() {
  const char* folder = std::getenv("QRV_STREAM_DUMP");
  return folder ? std::string(folder) : std::string();
}

void StreamDump::onStarted(int32_t number) {
  // A repeated start keeps the present destination; replacing it would free an object the stream
  // may still be drawing to.
  if (destinations_.count(number)) return;
  auto destination =
      std::make_unique<PngDumpDestination>((std::filesystem::path(folder_) / (std::to_string(number) + ".png")).string());
  registry_.registerStream(number, destination.get());
  destinations_[number] = std::move(destination);
  if (number == ucc_video_stream::kWhiteboardStream && !whiteboardTick_)
    whiteboardTick_ = g_timeout_add(ucc_video_stream::kWhiteboardTickMs, [](gpointer self) -> gboolean {
      renderWhiteboard(&static_cast<StreamDump*>(self)->registry_);
      return G_SOURCE_CONTINUE;
    }, this);
}

void StreamDump::onStopped(int32_t number) {
  auto it = destinations_.find(number);
  if (it == destinations_.end()) return;
  registry_.unregisterStream(number, it->second.get());
  destinations_.erase(it);
  if (number == ucc_video_stream::kWhiteboardStream && whiteboardTick_) {
    g_source_remove(whiteboardTick_);
    whiteboardTick_ = 0;
  }
}

}  // namespace Streams
