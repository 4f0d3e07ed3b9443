// What a link preview takes from a linked page, without any I/O: whether
// the reply's content type is an HTML page and which character set it
// declares, when the body has grown too large, and the scan of the received
// bytes for the <title> and the og:title, og:description and og:image meta
// tags, with character references decoded and the values converted to
// UTF-8. A value that cannot be converted, or is not UTF-8, is dropped
// alone; the others stand.
//
// Threads: a value type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace UCC::UI {

class OGPage {
 public:
  // At most this many body bytes are read and scanned.
  static constexpr uint32_t kMaxBody = 65536;

  explicit OGPage(std::string url = std::string()) : url(std::move(url)) {}

  // The reply's Content-Type value (null: the reply has none, taken as an
  // HTML page in UTF-8). False when it is no HTML page. Sets charset.
  bool takeContentType(const std::string* contentType);
  // After a body chunk, with the bytes received so far: false once the
  // page has reached the cap and the transfer should stop.
  bool underCap(uint64_t received) const;
  // Scans the first kMaxBody bytes at most of the received body.
  void scan(const char* data, size_t size);

  // Appends a raw value to target: converted from charset (or checked as
  // UTF-8), blanks trimmed, character references decoded. name: the value's
  // name for the log.
  void store(const char* data, size_t size, std::string& target, const char* name);
  // Appends text with HTML character references decoded.
  static void decodeReferences(const char* data, size_t size, std::string& out);

  std::string url;
  std::string charset;  // empty: UTF-8
  std::string title;
  std::string ogTitle;
  std::string ogDescription;
  std::string ogImage;

 private:
  // Reads a meta tag's attributes from p; returns where the scan goes on.
  const char* readMeta(const char* p, const char* end);
};

}  // namespace UCC::UI
