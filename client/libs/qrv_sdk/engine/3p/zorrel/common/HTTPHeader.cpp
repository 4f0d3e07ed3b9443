#include "common/HTTPHeader.h"

#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "common/HTTPReplyParser.h"
#include "common/Logger.h"

namespace Protocols::HTTP {

namespace {

Utils::StrRef trimmed(Utils::StrRef s) {
  s.skipLeadingBlanks();
  s.trimTrailingBlanks();
  return s;
}

}  // namespace

uint32_t findHeaderEnd(Utils::StrRef text) {
  uint32_t scanned = 0;
  return findHeaderEnd(text, scanned);
}

uint32_t findHeaderEnd(Utils::StrRef text, uint32_t& scanned) {
  const char* const begin = text.data();
  const char* const end = begin + text.length();
  const char* const from = begin + std::min<size_t>(scanned, text.length());
  for (const char* p = from; p < end;) {
    uint32_t first = Utils::LbLParser::lineEndLength(p, end);
    if (first == 0) {
      ++p;
      continue;
    }
    // A CR or LF that ends the data may be the first half of CR LF or LF CR:
    // wait for the next byte, so that where the reads fall never changes
    // where the header ends.
    if (first == 1 && p + 1 == end) break;
    const char* q = p + first;
    uint32_t second = Utils::LbLParser::lineEndLength(q, end);
    if (second == 0) {
      p = q;
      continue;
    }
    if (second == 1 && q + 1 == end) break;
    scanned = 0;
    return static_cast<uint32_t>(q + second - begin);
  }
  // Line ends are made of CR and LF only, so the scan meets every other byte
  // and reads nothing before it to go on: the next call starts after the last
  // such byte (or where this one started), taking up the trailing line ends
  // again once more text tells what they are.
  const char* resume = end;
  while (resume > from && (resume[-1] == '\r' || resume[-1] == '\n')) --resume;
  scanned = static_cast<uint32_t>(resume - begin);
  return 0;
}

void parseContentType(Utils::StrRef value, Utils::StrRef& mediaType, Utils::StrRef& charset) {
  mediaType = Utils::StrRef();
  charset = Utils::StrRef();
  std::vector<Utils::StrRef> pieces;
  value.split(';', pieces, true);
  bool charsetFound = false;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i == 0) {
      mediaType = trimmed(pieces[0]);
      continue;
    }
    std::vector<Utils::StrRef> kv;
    pieces[i].split('=', kv, false, 2);
    if (kv.size() != 2) continue;
    Utils::StrRef name = trimmed(kv[0]);
    if (!charsetFound && name.length() == 7 && strncasecmp(name.data(), "charset", 7) == 0) {
      charset = trimmed(kv[1]);
      charsetFound = true;
    }
  }
}

void Header::onLine(Utils::StrRef line) {
  if (m_firstLine) {
    m_firstLine = false;
    onFirstLine(line);
    return;
  }
  int colon = line.find(':');
  if (colon < 0) return;
  Utils::StrRef name = trimmed(Utils::StrRef(line.data(), static_cast<uint32_t>(colon)));
  Utils::StrRef value = trimmed(Utils::StrRef(line.data() + colon + 1,
                                              line.length() - static_cast<uint32_t>(colon) - 1));
  if (value.isEmpty()) return;
  onHeader(name, value);
}

void Header::onHeader(Utils::StrRef, Utils::StrRef) {}

void Response::onFirstLine(Utils::StrRef line) {
  // The version and a three-digit status are checked: a number that does
  // not fit would otherwise wrap into another status.
  uint32_t minor = 0, status = 0;
  std::string_view reason;
  if (!parseStatusLine(line.view(), minor, status, reason))
    Exception::raise("Bad first line '" + line.str() + "' in HTTP response");
  m_status = status;
  m_reason = reason.empty() ? Utils::StrRef()
                            : Utils::StrRef(reason.data(), static_cast<uint32_t>(reason.size()));
}

void Request::onFirstLine(Utils::StrRef line) {
  std::vector<Utils::StrRef> parts;
  line.split(' ', parts, false, 3);
  if (parts.size() != 3)
    Exception::raise("Bad first line '" + line.str() + "' in HTTP request");
  std::string_view m = parts[0].view();
  if (m == "GET")
    m_method = GET;
  else if (m == "POST")
    m_method = POST;
  else if (m == "DELETE")
    m_method = DELETE;
  else
    Exception::raise("Bad method '" + parts[0].str() + "' in initial line '" + line.str() + "'");
  m_target = parts[1];
  QRV_LOG(Log::DBG, "Requested Location: %.*s", static_cast<int>(m_target.length()),
          m_target.data());
}

void Request::onHeader(Utils::StrRef name, Utils::StrRef value) {
  if (name.view() == "Content-Length")
    m_contentLength = value.parseUInt64();
  else if (name.view() == "Content-Type")
    m_contentType = value;
}

}  // namespace Protocols::HTTP
