// A program that draws nowhere (no display) can still show what its render
// streams get: with a dump folder, every started stream is given a
// destination that writes its latest picture to "<folder>/<number>.png",
// replaced atomically, at most twice a second. The whiteboard (500), which
// is drawn when an element's tick finds it changed, is ticked by the dump
// itself while it runs: a program without a display shows no element.
//
// Thread: the dump is made, started and stopped on the UI thread, where the
// registry's signals come; each destination is called on its stream's
// thread and keeps its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "streams/RenderDestination.h"

namespace Streams {

class IStreamsController;

// Writes the pictures it is given as PNG files: 32-bit pixels (blue, green,
// red, alpha) become opaque RGB.
class PngDumpDestination : public RenderDestination {
 public:
  static constexpr int64_t kMinIntervalMs = 500;

  explicit PngDumpDestination(std::string path) : path_(std::move(path)) {}

  bool isAlive() override { return true; }
  void renderFrame(int32_t width, int32_t height, const uint8_t* data, uint32_t byteSize, int32_t stride) override;
  void renderFrame(int32_t width, int32_t height, const uint8_t* data, uint32_t byteSize) override {
    renderFrame(width, height, data, byteSize, width * 4);
  }
  void postCursorPosition(int32_t, int32_t) override {}
  void postCursorImage(const std::vector<uint8_t>&, int32_t, int32_t) override {}

  int writes() const;
  const std::string& path() const { return path_; }

 private:
  const std::string path_;
  mutable std::mutex lock_;
  int64_t lastWriteMs_ = 0;
  bool written_ = false;
  int writes_ = 0;
};

// Writes rows of 32-bit pixels to a PNG file through a temporary file that is
// flushed and renamed over it. False (and nothing replaced) on failure.
bool writePngAtomically(const std::string& path, int32_t width, int32_t height, const uint8_t* data, int32_t stride);

class StreamDump {
 public:
  StreamDump(IStreamsController& registry, std::string folder);
  ~StreamDump();
  StreamDump(const StreamDump&) = delete;
  StreamDump& operator=(const StreamDump&) = delete;

  // The folder named by QRV_STREAM_DUMP; empty when unset.
  static std::string folderFromEnvironment();

 private:
  void onStarted(int32_t number);
  void onStopped(int32_t number);

  IStreamsController& registry_;
  const std::string folder_;
  std::map<int32_t, std::unique_ptr<PngDumpDestination>> destinations_;
  boost::signals2::scoped_connection started_;
  boost::signals2::scoped_connection stopped_;
  unsigned whiteboardTick_ = 0;  // the GLib source while stream 500 runs
};

}  // namespace Streams
