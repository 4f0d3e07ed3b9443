#include "common/HTTPReplyParser.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <string_view>
#include <vector>

#include "common/Format.h"

namespace Protocols::HTTP {

namespace {

// More interim replies than this before the final one fail the reply: a peer
// could otherwise keep the reader busy forever without an answer.
constexpr uint32_t kMaxInterimReplies = 32;
// Peer text quoted in an error is cut to this many bytes.
constexpr size_t kQuoted = 64;

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
  std::string out;
  va_list args;
  va_start(args, format);
  Utils::vformat(out, format, args);
  va_end(args);
  return out;
}

bool isTokenChar(uint8_t c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// HTAB, SP, visible characters and bytes of 0x80 and above; never NUL, CR,
// LF, DEL or another control character.
bool isValueChar(uint8_t c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool equalsNoCase(std::string_view a, const char* b) {
  const size_t n = std::char_traits<char>::length(b);
  return a.size() == n && strncasecmp(a.data(), b, n) == 0;
}

// Peer text for an error message: bounded, control characters shown as '?'.
std::string quoted(std::string_view s) {
  std::string out(s.substr(0, kQuoted));
  for (char& c : out)
    if (c != '\r' && (static_cast<uint8_t>(c) < 0x20 || c == 0x7f)) c = '?';
  return out;
}

// The lines of a head without their line ends (CR LF or LF); the head ends
// with its empty line, which is not returned.
std::vector<std::string_view> splitLines(const std::string& head) {
  std::vector<std::string_view> lines;
  std::string_view rest(head);
  while (!rest.empty()) {
    const size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return lines;
}

// Splits a field line into name and trimmed value; an error text otherwise.
std::string splitField(std::string_view line, std::string_view& name, std::string_view& value) {
  if (isBlank(line.front())) return "Obsolete line folding in HTTP header [" + quoted(line) + "]";
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return "Bad HTTP header line [" + quoted(line) + "]";
  name = line.substr(0, colon);
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
        return isTokenChar(static_cast<uint8_t>(c));
      }))
    return "Bad HTTP header name [" + quoted(name) + "]";
  value = trim(line.substr(colon + 1));
  for (char c : value)
    if (!isValueChar(static_cast<uint8_t>(c)))
      return "Bad value of HTTP header [" + std::string(name.substr(0, kQuoted)) + "]";
  return std::string();
}

template <class Fn>
void forEachListItem(std::string_view list, Fn fn) {
  while (true) {
    const size_t comma = list.find(',');
    fn(trim(list.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

bool parseStatusLine(std::string_view line, uint32_t& minor, uint32_t& status,
                     std::string_view& reason) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || !digit(line[7]) ||
      line[8] != ' ' || !digit(line[9]) || !digit(line[10]) || !digit(line[11]))
    return false;
  if (line.size() > 12 && line[12] != ' ') return false;
  for (size_t i = 13; i < line.size(); ++i)
    if (!isValueChar(static_cast<uint8_t>(line[i]))) return false;
  const uint32_t code =
      static_cast<uint32_t>((line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0'));
  if (code < 100 || code > 599) return false;
  minor = static_cast<uint32_t>(line[7] - '0');
  status = code;
  reason = line.size() > 13 ? line.substr(13) : std::string_view();
  return true;
}

void ReplyParser::reset(bool noBody) {
  *this = ReplyParser(m_maxHead);
  m_noBody = noBody;
}

ReplyParser::Event ReplyParser::fail(std::string text) {
  m_state = StateError;
  m_error = std::move(text);
  return Error;
}

ReplyParser::Event ReplyParser::feed(const uint8_t* data, size_t size, size_t& used) {
  size_t pos = 0;
  m_bodyData = nullptr;
  m_bodyLength = 0;
  Event event = NeedMore;
  while (event == NeedMore) {
    switch (m_state) {
      case StateHead: {
        size_t taken = 0;
        const bool ended = collectHead(data + pos, size - pos, taken);
        pos += taken;
        if (m_state == StateError) {
          event = Error;
          break;
        }
        if (!ended) {
          pos = size;
          event = NeedMore;
          used = pos;
          return event;
        }
        if (!analyzeHead()) {
          event = Error;
          break;
        }
        if (!m_headDone) break;  // an interim reply: read the next head
        startBody();
        event = HeadDone;
        break;
      }
      case StateBodyLength:
      case StateChunkData:
      case StateBodyClose: {
        if (pos == size) {
          used = pos;
          return NeedMore;
        }
        const size_t n = m_state == StateBodyClose
                             ? size - pos
                             : static_cast<size_t>(std::min<uint64_t>(m_left, size - pos));
        m_bodyData = data + pos;
        m_bodyLength = n;
        pos += n;
        if (m_state != StateBodyClose) {
          m_left -= n;
          if (m_left == 0) m_state = m_state == StateBodyLength ? StateDone : StateChunkDataEnd;
        }
        event = Body;
        break;
      }
      case StateChunkSize: {
        bool lineEnded = false;
        while (pos < size && !lineEnded && m_state == StateChunkSize) {
          const char c = static_cast<char>(data[pos++]);
          if (m_pendingCR) {
            m_pendingCR = false;
            if (c != '\n') return used = pos, fail("Bare CR in chunk size line");
            lineEnded = true;
          } else if (c == '\r') {
            m_pendingCR = true;
            m_line += c;
            continue;
          } else if (c == '\n') {
            lineEnded = true;
          } else {
            m_line += c;
            if (++m_lineCount > kMaxChunkLine)
              return used = pos, fail(printed("Too large chunk header %u bytes", m_lineCount));
            continue;
          }
          const bool hadCR = !m_line.empty() && m_line.back() == '\r';
          if (m_line.size() == (hadCR ? 1u : 0u)) {
            // A blank line before the size: tolerated, but it counts.
            m_lineCount += hadCR ? 2 : 1;
            m_line.clear();
            lineEnded = false;
            if (m_lineCount > kMaxChunkLine)
              return used = pos, fail(printed("Too large chunk header %u bytes", m_lineCount));
            continue;
          }
          if (!parseChunkLine()) return used = pos, Error;
        }
        if (!lineEnded) {
          used = pos;
          return NeedMore;
        }
        break;
      }
      case StateChunkDataEnd: {
        if (pos == size) {
          used = pos;
          return NeedMore;
        }
        const char c = static_cast<char>(data[pos++]);
        if (m_pendingCR) {
          m_pendingCR = false;
          if (c != '\n') return used = pos, fail("Chunk data not followed by a line end");
          m_state = StateChunkSize;
        } else if (c == '\r') {
          m_pendingCR = true;
        } else if (c == '\n') {
          m_state = StateChunkSize;
        } else {
          return used = pos, fail("Chunk data not followed by a line end");
        }
        break;
      }
      case StateTrailers: {
        size_t taken = 0;
        const bool ended = collectTrailers(data + pos, size - pos, taken);
        pos += taken;
        if (m_state == StateError) {
          event = Error;
          break;
        }
        if (!ended) {
          used = size;
          return NeedMore;
        }
        m_state = StateDone;
        break;
      }
      case StateDone:
        event = Done;
        break;
      case StateError:
        event = Error;
        break;
    }
  }
  used = pos;
  return event;
}

ReplyParser::Event ReplyParser::finish() {
  if (m_state == StateBodyClose) m_state = StateDone;
  if (m_state == StateDone) return Done;
  if (m_state == StateError) return Error;
  return fail(m_headDone ? "HTTP response body cut short by the end of the stream"
                         : "HTTP response header cut short by the end of the stream");
}

bool ReplyParser::collectHead(const uint8_t* data, size_t size, size_t& taken) {
  for (size_t i = 0; i < size; ++i) {
    if (!m_pendingCR) {
      // The bytes up to the next line end go in at once.
      size_t run = i;
      while (run < size && data[run] != '\r' && data[run] != '\n') ++run;
      if (run > i) {
        const size_t room = m_maxHead - m_headCount;
        if (run - i > room) {
          taken = i + room + 1;
          m_headCount = m_maxHead;
          fail("HTTP response header too large");
          return false;
        }
        m_head.append(reinterpret_cast<const char*>(data) + i, run - i);
        m_headCount += static_cast<uint32_t>(run - i);
        i = run;
        if (i == size) break;
      }
    }
    const char c = static_cast<char>(data[i]);
    if (++m_headCount > m_maxHead) {
      taken = i + 1;
      fail("HTTP response header too large");
      return false;
    }
    if (m_pendingCR) {
      m_pendingCR = false;
      if (c != '\n') {
        taken = i + 1;
        fail("Bare CR in HTTP response header");
        return false;
      }
    } else if (c == '\r') {
      m_pendingCR = true;
      m_head += c;
      continue;
    }
    m_head += c;
    if (c != '\n') continue;
    // A line has ended; it is empty when only its line end follows the
    // previous line end (or the start).
    const size_t end = m_head.size();
    const size_t lineEnd = end >= 2 && m_head[end - 2] == '\r' ? 2 : 1;
    const bool empty = end == lineEnd || m_head[end - lineEnd - 1] == '\n';
    if (!empty) continue;
    if (end == lineEnd) {
      // Blank lines before the status line (left over from an earlier
      // reply) are skipped; they count against the limit.
      m_head.clear();
      continue;
    }
    taken = i + 1;
    return true;
  }
  taken = size;
  return false;
}

bool ReplyParser::collectTrailers(const uint8_t* data, size_t size, size_t& taken) {
  // Trailer fields are checked like header fields and then dropped.
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (++m_headCount > m_maxHead) {
      taken = i + 1;
      fail("HTTP response trailer too large");
      return false;
    }
    if (m_pendingCR) {
      m_pendingCR = false;
      if (c != '\n') {
        taken = i + 1;
        fail("Bare CR in HTTP response trailer");
        return false;
      }
    } else if (c == '\r') {
      m_pendingCR = true;
      m_line += c;
      continue;
    }
    if (c != '\n') {
      m_line += c;
      continue;
    }
    std::string_view line(m_line);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      taken = i + 1;
      m_line.clear();
      return true;
    }
    std::string_view name, value;
    std::string error = splitField(line, name, value);
    if (!error.empty()) {
      taken = i + 1;
      fail(std::move(error));
      return false;
    }
    m_line.clear();
  }
  taken = size;
  return false;
}

bool ReplyParser::analyzeHead() {
  const std::vector<std::string_view> lines = splitLines(m_head);
  std::string_view reason;
  if (lines.empty() || !parseStatusLine(lines[0], m_minor, m_status, reason))
    return fail("Bad first line '" + quoted(lines.empty() ? std::string_view() : lines[0]) +
                "' in HTTP response"),
           false;
  bool hasLength = false, closeToken = false;
  uint64_t length = 0;
  std::string encodings;  // all Transfer-Encoding values, as written
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view name, value;
    std::string error = splitField(lines[i], name, value);
    if (!error.empty()) return fail(std::move(error)), false;
    if (equalsNoCase(name, "content-length")) {
      // One length, possibly repeated: every element must be the same
      // number, or the reply's end is ambiguous.
      bool ok = true;
      forEachListItem(value, [&](std::string_view item) {
        if (!ok) return;
        if (item.empty() || item.size() > 19 ||
            item.find_first_not_of("0123456789") != std::string_view::npos) {
          fail("Bad Content-Length [" + quoted(value) + "]");
          ok = false;
          return;
        }
        uint64_t n = 0;
        for (char c : item) n = n * 10 + static_cast<uint64_t>(c - '0');
        if (hasLength && n != length) {
          fail(printed("Conflicting Content-Length values [%llu] and [%llu]",
                             static_cast<unsigned long long>(length),
                             static_cast<unsigned long long>(n)));
          ok = false;
          return;
        }
        length = n;
        hasLength = true;
      });
      if (!ok) return false;
    } else if (equalsNoCase(name, "transfer-encoding")) {
      if (!encodings.empty()) encodings += ", ";
      encodings.append(value);
    } else if (equalsNoCase(name, "connection")) {
      forEachListItem(value, [&](std::string_view item) {
        if (equalsNoCase(item, "close")) closeToken = true;
      });
    }
  }
  bool chunked = false;
  if (!encodings.empty()) {
    // Only chunked alone can be read: any other coding (or chunked applied
    // twice) would hand coded bytes over as the body.
    uint32_t count = 0;
    forEachListItem(encodings, [&](std::string_view item) {
      if (item.empty()) return;
      ++count;
      chunked = equalsNoCase(item, "chunked");
    });
    if (count != 1 || !chunked)
      return fail("Unsuported transfer encoding [" + quoted(encodings) + "]"), false;
  }
  if (m_status < 200 && m_status != 101) {
    if (++m_interim > kMaxInterimReplies) return fail("Too many interim HTTP responses"), false;
    m_head.clear();
    m_headCount = 0;
    m_status = 0;
    return true;
  }
  m_headDone = true;
  if (m_noBody || m_status == 101 || m_status == 204 || m_status == 304) {
    m_framing = FramingNone;
  } else if (chunked) {
    m_framing = FramingChunked;
  } else if (hasLength) {
    m_framing = FramingLength;
    m_contentLength = length;
  } else {
    m_framing = FramingClose;
  }
  // A reply with both a length and chunks may have been read differently by
  // something on the way: its connection is not trusted with another one.
  m_keepAlive = m_minor >= 1 && !closeToken && m_status != 101 && m_framing != FramingClose &&
                !(chunked && hasLength);
  return true;
}

void ReplyParser::startBody() {
  switch (m_framing) {
    case FramingNone:
      m_state = StateDone;
      break;
    case FramingLength:
      m_left = m_contentLength;
      m_state = m_left ? StateBodyLength : StateDone;
      break;
    case FramingChunked:
      m_state = StateChunkSize;
      break;
    case FramingClose:
      m_state = StateBodyClose;
      break;
  }
}

bool ReplyParser::parseChunkLine() {
  std::string_view line(m_line);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto bad = [this]() {
    fail("Bad chunk size line [" + quoted(m_line) + "]");
    return false;
  };
  uint64_t size = 0;
  size_t i = 0;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    int v = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (v < 0) break;
    if (i >= 16) return fail("Bad chunk size line (too many digits)"), false;
    size = (size << 4) | static_cast<uint64_t>(v);
  }
  if (i == 0) return bad();
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i < line.size()) {
    // Extensions are allowed and ignored, but hold no control characters.
    if (line[i] != ';') return bad();
    for (++i; i < line.size(); ++i)
      if (!isValueChar(static_cast<uint8_t>(line[i]))) return bad();
  }
  m_line.clear();
  m_lineCount = 0;
  if (size == 0) {
    m_state = StateTrailers;
    m_headCount = 0;
    return true;
  }
  m_left = size;
  m_state = StateChunkData;
  return true;
}

}  // namespace Protocols::HTTP
