/*
 * Hands out a local file piece by piece as a request body. open measures the file by seeking to
 * its end and back; nextChunk then wraps read, which advances bytesRead until it reaches fileSize.
 * rewind moves both the file position and bytesRead back to the start, so that the same file can
 * be handed out again.
 */
#include "webservices/UploadData.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/Buffer.h"
#include "common/Files.h"
#include "common/Logger.h"

UploadData::~UploadData() {
  if (file) std::fclose(file);
}

bool UploadData::open() {
  if (file) {
    std::fclose(file);
    file = nullptr;
  }
  file = Utils::fopen(path, "rb");
  if (!file) return false;
  if (fseeko(file, 0, SEEK_END) == 0) {
    off_t end = ftello(file);
    fileSize = end > 0 ? static_cast<uint64_t>(end) : 0;
  }
  fseeko(file, 0, SEEK_SET);
  LOG_DBG("File [%s] size is %llu bytes", path.c_str(), static_cast<unsigned long long>(fileSize));
  return true;
}

bool UploadData::rewind() {
  if (file) fseeko(file, 0, SEEK_SET);
  bytesRead = 0;
  return true;
}

Utils::Buffer* UploadData::nextChunk() {
  // The smart pointer frees the buffer when read fails; release passes it to the caller otherwise.
  auto buffer = std::make_unique<Utils::Buffer>();
  buffer->reserve(kChunkSize);
  if (read(*buffer) < 0) return nullptr;
  return buffer.release();
}

int32_t UploadData::read(Utils::Buffer& buffer) {
  uint64_t room = buffer.capacity() - buffer.size();
  // The inner min keeps the subtraction from wrapping when bytesRead is past fileSize. With
  // fileSize 100000, bytesRead 98304 and room for 32768, wanted is 1696.
  uint64_t wanted = std::min<uint64_t>(room, fileSize - std::min(bytesRead, fileSize));
  int32_t total = 0;
  // Without an open file there is nothing to read: the caller sees the end.
  if (!file) return 0;
  while (wanted > 0) {
    uint32_t used = buffer.size();
    size_t got = std::fread(buffer.mutableData() + used, 1, wanted, file);
    if (got == 0) {
      if (std::ferror(file)) {
        int error = errno;
        readError = true;
        LOG_FLT("File read error %i %s", error, std::strerror(error));
        return -1;
      }
      // A file that shrank after open ends here with the count so far.
      return total;
    }
    buffer.setSize(used + static_cast<uint32_t>(got));
    bytesRead += got;
    total += static_cast<int32_t>(got);
    wanted -= got;
  }
  return total;
}

std::string_view UploadData::fileName(std::string_view path) {
  if (path.empty()) return path;
  size_t slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos || slash + 1 == path.size()) return path;
  return path.substr(slash + 1);
}
