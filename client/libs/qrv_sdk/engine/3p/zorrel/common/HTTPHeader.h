// HTTP header blocks: the block-end finder, the header dispatcher and its two
// message kinds. Parsers keep views into the caller's text and copy nothing.
#pragma once

#include <cstdint>

#include "common/LbLParser.h"
#include "common/StrRef.h"

namespace Protocols::HTTP {

// Length of the header block including its final empty line, or 0 while the
// block is incomplete. A lone CR at the very end of the text is not taken as
// a line end yet: an LF may follow in the next read.
uint32_t findHeaderEnd(Utils::StrRef text);
// The same for text that grows between calls from the same start, as a
// stream's read buffer does: the search goes on from `scanned`, which it
// leaves where the next call may go on from (0 to start afresh). Each byte is
// looked at a bounded number of times however the text arrives.
uint32_t findHeaderEnd(Utils::StrRef text, uint32_t& scanned);

// Splits a Content-Type value into its media type and "charset" parameter;
// both stay empty when absent.
void parseContentType(Utils::StrRef value, Utils::StrRef& mediaType, Utils::StrRef& charset);

// The first line goes to onFirstLine; every other line with a non-empty value
// after its first ':' goes to onHeader, name and value trimmed.
class Header : public Utils::LbLParser {
 public:
  ~Header() override = default;
  // Makes the next parsed line the first line again.
  void restart() { m_firstLine = true; }

 protected:
  void onLine(Utils::StrRef line) override;
  virtual void onFirstLine(Utils::StrRef line) = 0;
  virtual void onHeader(Utils::StrRef name, Utils::StrRef value);

 private:
  bool m_firstLine = true;
};

class Response : public Header {
 public:
  uint32_t status() const { return m_status; }
  Utils::StrRef reason() const { return m_reason; }
  // Forgets the status line; the next line parsed is a status line again.
  void reset() {
    m_status = 0;
    m_reason = Utils::StrRef();
    restart();
  }

 protected:
  // Throws Exception "Bad first line '...' in HTTP response".
  void onFirstLine(Utils::StrRef line) override;

 private:
  uint32_t m_status = 0;
  Utils::StrRef m_reason;
};

class Request : public Header {
 public:
  // Request methods of this parser: its own numbering.
  enum : uint32_t { GET = 1, POST = 2, DELETE = 3 };

  uint32_t method() const { return m_method; }
  Utils::StrRef target() const { return m_target; }
  uint64_t contentLength() const { return m_contentLength; }
  Utils::StrRef contentType() const { return m_contentType; }

 protected:
  // Throws Exception on a line of other than three parts or a method other
  // than GET, POST and DELETE.
  void onFirstLine(Utils::StrRef line) override;
  void onHeader(Utils::StrRef name, Utils::StrRef value) override;

 private:
  uint32_t m_method = 0;
  Utils::StrRef m_target;
  uint64_t m_contentLength = 0;
  Utils::StrRef m_contentType;
};

}  // namespace Protocols::HTTP
