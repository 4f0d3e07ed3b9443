// A multipart/form-data body of string and file parts, produced block by
// block so that large files are never held in memory whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/Buffer.h"

namespace Protocols::HTTP {

class MultipartFormData {
 public:
  // File data goes out in blocks of this many bytes.
  static constexpr uint32_t kFileBlock = 32000;

  class Part {
   public:
    virtual ~Part() = default;
    virtual void open() {}
    // True when the part's data does not contain the boundary.
    virtual bool checkBoundary(const std::string& boundary) = 0;
    // Builds the part's header; answers header plus data length.
    virtual uint64_t writeHeader(const std::string& boundary);
    // Takes the boundary to look for in the data as each block is read for
    // sending, instead of checkBoundary now; false when the part's data is
    // checked now (it is in memory). checkBoundary ends such a watch.
    virtual bool watchBoundary(const std::string& /*boundary*/) { return false; }
    // The next block, leaving `room` spare bytes after a last block; null on
    // failure (error flag set).
    virtual Utils::Buffer* nextBuffer(uint32_t room, bool& more) = 0;

    bool hasError() const { return m_error; }
    const std::string& errorText() const { return m_errorText; }

   protected:
    friend class MultipartFormData;
    void setError(std::string text);
    virtual uint64_t dataSize() const = 0;

    bool m_error = false;
    // A block read for sending held the watched boundary; it was not handed
    // out.
    bool m_boundaryFound = false;
    std::string m_errorText;
    std::string m_header;
    std::string m_name;
    std::string m_extra;
    std::string m_contentType;
  };

  class StringPart : public Part {
   public:
    bool checkBoundary(const std::string& boundary) override;
    Utils::Buffer* nextBuffer(uint32_t room, bool& more) override;

   protected:
    friend class MultipartFormData;
    uint64_t dataSize() const override { return m_data.size(); }
    std::string m_data;
  };

  class FilePart : public Part {
   public:
    ~FilePart() override;
    // Throws Exception when the file is already open; an open failure sets
    // the error flag.
    void open() override;
    bool checkBoundary(const std::string& boundary) override;
    uint64_t writeHeader(const std::string& boundary) override;
    bool watchBoundary(const std::string& boundary) override;
    Utils::Buffer* nextBuffer(uint32_t room, bool& more) override;
    // The name the part's disposition carries (taken from the path when none
    // was given).
    const std::string& fileName() const { return m_fileName; }

   protected:
    friend class MultipartFormData;
    uint64_t dataSize() const override { return m_size; }
    // Reads exactly n bytes; false (error set) on a read error or an early
    // end of file, which would otherwise break the announced length.
    bool readExactly(uint8_t* to, uint64_t n);
    // True when the watched boundary occurs in these bytes, read right after
    // the ones before (the last boundary length - 1 of which are kept).
    bool holdsWatched(const uint8_t* data, size_t n);

    FILE* m_file = nullptr;
    uint64_t m_size = 0;
    uint64_t m_read = 0;
    uint64_t m_headerSent = 0;  // header bytes already in blocks
    std::string m_path;
    std::string m_fileName;
    std::string m_watched;  // empty when the data was checked whole
    std::string m_tail;     // the last bytes read, for a boundary across blocks
    std::string m_seam;
  };

  MultipartFormData() = default;
  MultipartFormData(const MultipartFormData&) = delete;
  MultipartFormData& operator=(const MultipartFormData&) = delete;
  virtual ~MultipartFormData() = default;

  // An empty file name is taken from the path, an empty content type becomes
  // "application/octet-stream".
  FilePart* addFile(const char* fieldName, const char* path, const char* fileName,
                    const char* contentType);
  StringPart* addString(const char* value, const char* fieldName, const char* contentType);

  // Opens the parts, picks a boundary found in no part and answers the body
  // size, or UINT64_MAX when a part failed (see failedPart()).
  uint64_t chooseBoundary();
  // As chooseBoundary, except that files are not read first: each block of
  // a file is searched for the boundary as it is read for sending, before
  // it is handed out. A block that holds it makes nextBuffer answer null
  // with boundaryFound() set; the body sent so far must then be dropped and
  // sent again whole after redrawBoundary().
  uint64_t chooseBoundaryAsSent();
  // After boundaryFound(): draws longer boundaries until one occurs in no
  // part, checking files whole as chooseBoundary does, and starts the body
  // again; answers its new size, or UINT64_MAX when a part failed.
  uint64_t redrawBoundary();
  bool boundaryFound() const { return m_boundaryFound; }
  // The next block of the body, or null at its end or on failure; the caller
  // owns the block.
  virtual Utils::Buffer* nextBuffer();
  Utils::Buffer* nextChunk() { return nextBuffer(); }

  void clear();
  void reset() { clear(); }

  const std::string& boundary() const { return m_boundary; }
  const Part* failedPart() const { return m_failed; }

 protected:
  // Appends count characters of the library's identifier alphabet (the 62
  // ASCII letters and digits) from the calling thread's generator.
  virtual void randomText(std::string& out, uint32_t count);

 private:
  bool openParts();
  // Draws boundaries of count, count + 4, ... random characters until one
  // is clean, checks files now unless watched as sent, and sizes the body.
  uint64_t drawBoundary(uint32_t count, bool watchFiles);

  std::vector<std::unique_ptr<Part>> m_parts;
  Part* m_failed = nullptr;
  std::string m_boundary;
  size_t m_current = 0;
  bool m_boundaryFound = false;
};

}  // namespace Protocols::HTTP
