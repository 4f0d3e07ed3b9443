// A local file read in chunks as a request body, so that a file of any size
// is sent without being held in memory.
//
// Threads: used only by its request, on the request's I/O service.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace Utils {
class Buffer;
}

class UploadData {
 public:
  static constexpr uint32_t kChunkSize = 32768;

  UploadData() = default;
  UploadData(const UploadData&) = delete;
  UploadData& operator=(const UploadData&) = delete;
  virtual ~UploadData();

  // Opens path and takes its size; false when it cannot be opened (errno
  // tells why).
  bool open();
  bool rewind();
  // The next bytes of the file in a new buffer owned by the caller (empty
  // once the whole file has been handed out), or null on a read error.
  virtual Utils::Buffer* nextChunk();
  virtual uint64_t size() const { return fileSize; }
  // Fills the buffer's free room, never beyond the file's size; -1 on a read
  // error.
  int32_t read(Utils::Buffer& buffer);

  // The part after the last "/" or "\"; the whole path when it has none or
  // ends in one. A view into path.
  static std::string_view fileName(std::string_view path);

  FILE* file = nullptr;
  uint64_t fileSize = 0;
  uint64_t bytesRead = 0;
  bool readError = false;
  std::string path;  // UTF-8
  std::string name;
};
