// The framing of an HTTP reply as the loader reads it: the same bytes fed
// whole, in pieces whose sizes the fuzzer chooses, and (for short inputs)
// byte by byte must give the same status, framing, body and error. A head
// the framing accepts must also pass the header parser the loader hands it
// to.
//
// Input: byte 0 holds the number of piece sizes that follow (low 3 bits) and
// whether the request was HEAD (bit 3); then the piece sizes, one byte each;
// the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "common/HTTPHeader.h"
#include "common/HTTPReplyParser.h"
#include "common/StrRef.h"
#include "support/QuietLog.h"

namespace fuzz_http_reply {

using Protocols::HTTP::ReplyParser;

struct Outcome {
  bool failed = false;
  std::string error;
  uint32_t status = 0;
  int framing = 0;
  bool keepAlive = false;
  uint64_t length = 0;
  std::string head, body;
  size_t consumed = 0;

  bool operator==(const Outcome& o) const {
    return failed == o.failed && error == o.error && status == o.status && framing == o.framing &&
           keepAlive == o.keepAlive && length == o.length && head == o.head && body == o.body &&
           consumed == o.consumed;
  }
  std::string describe() const {
    return (failed ? "error [" + error + "]" : std::string("ok")) + " status " +
           std::to_string(status) + " framing " + std::to_string(framing) + " body " +
           std::to_string(body.size()) + " bytes, consumed " + std::to_string(consumed);
  }
};

[[noreturn]] void mismatch(const char* how, const Outcome& a, const Outcome& b) {
  std::fprintf(stderr, "%s gives another result\n whole: %s\n split: %s\n", how,
               a.describe().c_str(), b.describe().c_str());
  std::abort();
}

// Feeds the reply in pieces of the given sizes (cycled; 0 means the rest),
// then ends the stream.
Outcome run(const uint8_t* data, size_t size, const std::vector<size_t>& pieces, bool head) {
  ReplyParser p;
  p.reset(head);
  Outcome out;
  size_t at = 0, next = 0;
  bool ended = false;
  while (!ended) {
    size_t n = size - at;
    if (!pieces.empty()) {
      const size_t want = pieces[next++ % pieces.size()];
      if (want && want < n) n = want;
    }
    const size_t end = at + n;
    do {
      size_t used = 0;
      const ReplyParser::Event e = p.feed(data + at, end - at, used);
      if (used > end - at) std::abort();
      if (e == ReplyParser::Body) {
        if (p.bodyData() < data + at || p.bodyData() + p.bodyLength() > data + at + used) std::abort();
        out.body.append(reinterpret_cast<const char*>(p.bodyData()), p.bodyLength());
      }
      at += used;
      if (e == ReplyParser::HeadDone) out.head = p.head();
      if (e == ReplyParser::Done || e == ReplyParser::Error) ended = true;
      if (e == ReplyParser::NeedMore && at != end) std::abort();
    } while (!ended && at < end);
    if (at == size && !ended) {
      size_t used = 0;
      if (p.feed(data + at, 0, used) == ReplyParser::NeedMore) p.finish();
      ended = true;
    }
  }
  out.failed = p.failed();
  out.error = p.errorText();
  out.status = p.status();
  out.framing = p.framing();
  out.keepAlive = p.keepAlive();
  out.length = p.contentLength();
  out.consumed = p.failed() ? 0 : at;
  return out;
}

class Reply : public Protocols::HTTP::Response {};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size == 0) return 0;
  const size_t count = data[0] & 7;
  const bool head = (data[0] & 8) != 0;
  if (size < 1 + count) return 0;
  std::vector<size_t> pieces;
  for (size_t i = 0; i < count; ++i) pieces.push_back(data[1 + i]);
  const uint8_t* reply = data + 1 + count;
  const size_t length = size - 1 - count;

  const Outcome whole = run(reply, length, {}, head);
  if (!whole.failed && whole.framing == ReplyParser::FramingLength && whole.body.size() != whole.length)
    std::abort();
  if (!(run(reply, length, pieces, head) == whole)) mismatch("fuzzer-chosen pieces", whole, run(reply, length, pieces, head));
  if (length <= 4096 && !(run(reply, length, {1}, head) == whole))
    mismatch("byte by byte", whole, run(reply, length, {1}, head));

  // The loader parses an accepted head again for its fields.
  if (!whole.head.empty()) {
    Reply r;
    try {
      r.parse(Utils::StrRef(whole.head.data(), static_cast<uint32_t>(whole.head.size())));
    } catch (const Exception&) {
      std::fprintf(stderr, "an accepted head fails the header parser\n");
      std::abort();
    }
    if (r.status() != whole.status) std::abort();
  }
  return 0;
}

}  // namespace fuzz_http_reply
