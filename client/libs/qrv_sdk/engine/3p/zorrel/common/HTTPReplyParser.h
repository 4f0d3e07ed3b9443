// The framing of one HTTP/1.x reply, read from bytes without any I/O: the
// status line and header fields, then the body sized by Content-Length,
// chunked, or running to the end of the stream. The caller feeds bytes as
// they arrive and gets an event back; everything that decides where the head
// or the body ends lives here, so the same bytes give the same result however
// they are split into reads.
//
// Line ends are CR LF or a bare LF; a CR not followed by LF is an error.
// Interim replies (1xx other than 101) are read and skipped. The head is kept
// whole (bounded) so that callers can hand it to their own header parsers.
//
// Threads: a plain value, used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Protocols::HTTP {

// A status line: "HTTP/1.", one digit, a space, three digits (100 to 599),
// then nothing or a space and the reason phrase (no control characters but
// HTAB). false for anything else.
bool parseStatusLine(std::string_view line, uint32_t& minor, uint32_t& status,
                     std::string_view& reason);

class ReplyParser {
 public:
  enum Event : uint8_t {
    NeedMore,  // every byte given was taken; the reply goes on
    HeadDone,  // the head of the final reply has ended
    Body,      // bodyData()/bodyLength() are body bytes inside the input
    Done,      // the reply has ended; bytes after it were not taken
    Error,     // errorText() says why; the parser stays in error
  };
  enum Framing : uint8_t {
    FramingNone,     // no body (HEAD, 1xx, 204, 304)
    FramingLength,   // Content-Length
    FramingChunked,  // Transfer-Encoding: chunked
    FramingClose,    // the body runs until the stream ends
  };

  // A head (status line and fields, or trailers) longer than this fails.
  static constexpr uint32_t kDefaultMaxHead = 256 * 1024;
  // A chunk-size line longer than this, blank lines before it included,
  // fails.
  static constexpr uint32_t kMaxChunkLine = 256;

  explicit ReplyParser(uint32_t maxHead = kDefaultMaxHead) : m_maxHead(maxHead) {}

  // Starts a new reply. noBody: the request was HEAD, so the reply has no
  // body whatever its fields say.
  void reset(bool noBody = false);

  // Takes bytes from data; used is how many were taken. Call again with the
  // rest after HeadDone and Body; Done and Error take nothing more.
  Event feed(const uint8_t* data, size_t size, size_t& used);
  // The stream has ended: Done when the body runs to the end of the stream
  // (or the reply had already ended), Error otherwise.
  Event finish();

  bool headDone() const { return m_headDone; }
  bool isDone() const { return m_state == StateDone; }
  bool failed() const { return m_state == StateError; }
  const std::string& errorText() const { return m_error; }

  // The final reply's head as received, its line ends included.
  const std::string& head() const { return m_head; }
  uint32_t status() const { return m_status; }
  // The x of HTTP/1.x.
  uint32_t versionMinor() const { return m_minor; }
  Framing framing() const { return m_framing; }
  // With FramingLength.
  uint64_t contentLength() const { return m_contentLength; }
  // Another reply may follow on the same connection: HTTP/1.1, no
  // "Connection: close", framed by length or chunks, and not carrying both
  // a length and chunks.
  bool keepAlive() const { return m_keepAlive; }
  // Interim replies skipped before the final one.
  uint32_t interimReplies() const { return m_interim; }

  const uint8_t* bodyData() const { return m_bodyData; }
  size_t bodyLength() const { return m_bodyLength; }

 private:
  enum State : uint8_t {
    StateHead,
    StateBodyLength,
    StateChunkSize,
    StateChunkData,
    StateChunkDataEnd,
    StateTrailers,
    StateBodyClose,
    StateDone,
    StateError,
  };

  Event fail(std::string text);
  // Collects head bytes up to the empty line; true when the head ended at
  // *taken bytes.
  bool collectHead(const uint8_t* data, size_t size, size_t& taken);
  // Checks the whole head and decides the framing; false on error.
  bool analyzeHead();
  bool parseChunkLine();
  bool collectTrailers(const uint8_t* data, size_t size, size_t& taken);
  void startBody();

  uint32_t m_maxHead;
  State m_state = StateHead;
  bool m_noBody = false;
  bool m_headDone = false;
  bool m_keepAlive = false;
  // A CR was the last byte taken; the next one must be LF.
  bool m_pendingCR = false;
  std::string m_head;
  // Bytes of the current head (or trailers), blank lines before it included.
  uint32_t m_headCount = 0;
  std::string m_line;  // a chunk-size line being collected
  uint32_t m_lineCount = 0;
  uint32_t m_status = 0;
  uint32_t m_minor = 0;
  uint32_t m_interim = 0;
  Framing m_framing = FramingNone;
  uint64_t m_contentLength = 0;
  uint64_t m_left = 0;  // of the body or of the current chunk
  const uint8_t* m_bodyData = nullptr;
  size_t m_bodyLength = 0;
  std::string m_error;
};

}  // namespace Protocols::HTTP
