// The reply framing parser fed the same bytes whole, split at every position
// and byte by byte: every way must give the same status, body and error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReplyCases.h"
#include "common/HTTPReplyParser.h"

using Protocols::HTTP::ReplyParser;

namespace http_reply_parser_test {

struct Outcome {
  bool failed = false;
  std::string error;
  uint32_t status = 0;
  std::string body;
  ReplyParser::Framing framing = ReplyParser::FramingNone;
  bool keepAlive = false;
  size_t consumed = 0;  // bytes taken up to the end of the reply

  bool operator==(const Outcome& o) const {
    return failed == o.failed && error == o.error && status == o.status && body == o.body &&
           framing == o.framing && keepAlive == o.keepAlive && consumed == o.consumed;
  }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << (o.failed ? "error [" + o.error + "]" : "ok") << " status " << o.status
            << " body [" << o.body << "] framing " << int(o.framing) << " keep-alive "
            << o.keepAlive << " consumed " << o.consumed;
}

// Feeds the bytes in pieces cut at the given positions, then ends the stream.
Outcome run(const std::string& bytes, std::vector<size_t> cuts, bool head = false) {
  ReplyParser p;
  p.reset(head);
  Outcome out;
  cuts.push_back(bytes.size());
  size_t at = 0;
  bool ended = false;
  for (size_t cut : cuts) {
    while (!ended && at < cut) {
      size_t used = 0;
      const auto* data = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
      ReplyParser::Event e = p.feed(data, cut - at, used);
      at += used;
      if (e == ReplyParser::Body) out.body.append(reinterpret_cast<const char*>(p.bodyData()), p.bodyLength());
      if (e == ReplyParser::Done || e == ReplyParser::Error) ended = true;
      if (e == ReplyParser::NeedMore) {
        EXPECT_EQ(at, cut);
      }
    }
  }
  if (!ended) {
    // Done may still be waiting for an empty feed (the body just ended).
    size_t used = 0;
    if (p.feed(nullptr, 0, used) == ReplyParser::NeedMore) p.finish();
  }
  out.failed = p.failed();
  out.error = p.errorText();
  out.status = p.status();
  out.framing = p.framing();
  out.keepAlive = p.keepAlive();
  out.consumed = p.failed() ? 0 : at;
  return out;
}

std::vector<size_t> everyByte(size_t n) {
  std::vector<size_t> cuts;
  for (size_t i = 1; i < n; ++i) cuts.push_back(i);
  return cuts;
}

TEST(HTTPReplyParserTest, EverySplitGivesTheSameResult) {
  for (const qrv_test::ReplyCase& c : qrv_test::replyCases()) {
    SCOPED_TRACE(c.label);
    const Outcome whole = run(c.bytes, {});
    if (c.status == 0) {
      EXPECT_TRUE(whole.failed) << whole;
      if (c.error && *c.error) {
        EXPECT_EQ(whole.error, c.error);
      }
    } else {
      EXPECT_FALSE(whole.failed) << whole;
      EXPECT_EQ(whole.status, c.status);
      EXPECT_EQ(whole.body, c.body);
    }
    EXPECT_EQ(run(c.bytes, everyByte(c.bytes.size())), whole) << "byte by byte";
    for (size_t cut = 1; cut < c.bytes.size(); ++cut)
      ASSERT_EQ(run(c.bytes, {cut}), whole) << "cut at " << cut;
  }
}

TEST(HTTPReplyParserTest, FramingAndConnectionReuse) {
  struct Case {
    const char* label;
    std::string bytes;
    bool head;
    ReplyParser::Framing framing;
    bool keepAlive;
  } cases[] = {
      {"sized", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, ReplyParser::FramingLength, true},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: CHUNKED\r\n\r\n0\r\n\r\n", false,
       ReplyParser::FramingChunked, true},
      {"chunked and a length: not reused",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 9\r\n\r\n0\r\n\r\n", false,
       ReplyParser::FramingChunked, false},
      {"unframed", "HTTP/1.1 401 No\r\n\r\n", false, ReplyParser::FramingClose, false},
      {"HTTP/1.0", "HTTP/1.0 401 No\r\nContent-Length: 0\r\n\r\n", false, ReplyParser::FramingLength, false},
      {"Connection: close", "HTTP/1.1 401 No\r\nContent-Length: 0\r\nConnection: keep-alive, Close\r\n\r\n",
       false, ReplyParser::FramingLength, false},
      {"reply to HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", true, ReplyParser::FramingNone, true},
      {"101", "HTTP/1.1 101 Switching\r\nUpgrade: x\r\n\r\n", false, ReplyParser::FramingNone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome o = run(c.bytes, {}, c.head);
    EXPECT_FALSE(o.failed) << o;
    EXPECT_EQ(o.framing, c.framing);
    EXPECT_EQ(o.keepAlive, c.keepAlive);
    EXPECT_EQ(o.consumed, c.bytes.size());
  }
}

TEST(HTTPReplyParserTest, BytesAfterTheReplyAreNotTaken) {
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  const std::string next = "HTTP/1.1 200 OK\r\n";
  ReplyParser p;
  p.reset();
  const std::string bytes = reply + next;
  size_t at = 0, used = 0;
  ReplyParser::Event e;
  while ((e = p.feed(reinterpret_cast<const uint8_t*>(bytes.data()) + at, bytes.size() - at, used)) !=
         ReplyParser::Done) {
    ASSERT_NE(e, ReplyParser::Error) << p.errorText();
    at += used;
  }
  EXPECT_EQ(at, reply.size());
}

TEST(HTTPReplyParserTest, HeadLimitHoldsHoweverTheBytesArrive) {
  // 64 bytes of head at most; the status line alone is 17.
  const std::string head = "HTTP/1.1 200 OK\r\nX: " + std::string(40, 'a') + "\r\n";
  for (const auto& [extra, fits] : {std::pair{std::string("\r\n"), true},
                                    std::pair{std::string("Y: 1\r\n\r\n"), false}}) {
    const std::string bytes = head + extra;
    for (size_t step : {bytes.size(), size_t(1), size_t(7)}) {
      ReplyParser p(64);
      p.reset();
      ReplyParser::Event e = ReplyParser::NeedMore;
      for (size_t at = 0; at < bytes.size() && e == ReplyParser::NeedMore;) {
        size_t used = 0;
        const size_t n = std::min(step, bytes.size() - at);
        e = p.feed(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n, used);
        at += used;
      }
      EXPECT_EQ(e, fits ? ReplyParser::HeadDone : ReplyParser::Error) << step;
      if (!fits) {
        EXPECT_EQ(p.errorText(), "HTTP response header too large");
      }
    }
  }
}

TEST(HTTPReplyParserTest, StatusLines) {
  struct Case {
    const char* line;
    bool ok;
    uint32_t minor, status;
    const char* reason;
  } cases[] = {
      {"HTTP/1.1 200 OK", true, 1, 200, "OK"},
      {"HTTP/1.0 404 Not  Found", true, 0, 404, "Not  Found"},
      {"HTTP/1.1 204", true, 1, 204, ""},
      {"HTTP/1.1 599 x", true, 1, 599, "x"},
      {"HTTP/1.1 099 x", false, 0, 0, ""},
      {"HTTP/1.1 600 x", false, 0, 0, ""},
      {"HTTP/1.1 20 OK", false, 0, 0, ""},
      {"HTTP/1.1 2000", false, 0, 0, ""},
      {"HTTP/1.1  200 OK", false, 0, 0, ""},
      {"HTTP/1.1 200OK", false, 0, 0, ""},
      {"HTTP/1.1 200 O\x01K", false, 0, 0, ""},
      {"http/1.1 200 OK", false, 0, 0, ""},
      {"HTTP/1.x 200 OK", false, 0, 0, ""},
      {"HTTP/1.1", false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    uint32_t minor = 0, status = 0;
    std::string_view reason;
    ASSERT_EQ(Protocols::HTTP::parseStatusLine(c.line, minor, status, reason), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(reason, c.reason);
  }
}

}  // namespace http_reply_parser_test
