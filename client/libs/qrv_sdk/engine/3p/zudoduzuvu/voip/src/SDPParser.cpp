#include "voip/src/SDPParser.h"

#include <strings.h>

#include "common/Logger.h"

namespace gn {

using Utils::StrRef;

namespace {

// The value after a prefix, blanks trimmed on both sides.
StrRef valueAfter(StrRef line, size_t prefixLength) {
  StrRef value(line.data() + prefixLength, static_cast<uint32_t>(line.length() - prefixLength));
  value.skipLeadingBlanks();
  value.trimTrailingBlanks();
  return value;
}

// Splits at the separator, skipping empty pieces; with maxParts the last
// piece is the rest of the text from its first non-separator character.
std::vector<StrRef> splitSkipEmpty(StrRef text, char separator, size_t maxParts = 0) {
  std::vector<StrRef> out;
  const char* p = text.data();
  const char* const end = p + text.length();
  while (p < end) {
    while (p < end && *p == separator) ++p;
    if (p == end) break;
    if (maxParts && out.size() + 1 == maxParts) {
      out.emplace_back(p, static_cast<uint32_t>(end - p));
      break;
    }
    const char* q = p;
    while (q < end && *q != separator) ++q;
    out.emplace_back(p, static_cast<uint32_t>(q - p));
    p = q;
  }
  return out;
}

bool equalsNoCase(StrRef a, const char* b) {
  const size_t n = std::strlen(b);
  return a.length() == n && ::strncasecmp(a.data(), b, n) == 0;
}

}  // namespace

void SDPParser::GlobalSection::onLine(StrRef line) {
  if (line.startsWith("c=IN IP4 ")) {
    connectionAddress = valueAfter(line, 9).str();
  } else if (line.startsWith("i=connectionId:")) {
    connectionId = valueAfter(line, 15).parseUInt();
  } else if (line.startsWith("i=mediaip:")) {
    const StrRef value = valueAfter(line, 10);
    const auto parts = splitSkipEmpty(value, ':', 2);
    if (parts.size() == 2) {
      mediaIP = parts[0].str();
      mediaPort = parts[1].parseInt();
    } else {
      LOG_PNC("Bad media IP value [%.*s]", static_cast<int>(value.length()), value.data());
    }
  }
}

void SDPParser::Media::init(const std::vector<StrRef>& tokens) {
  const StrRef kindToken = tokens[0];
  if (equalsNoCase(kindToken, "audio")) {
    kind = Audio;
  } else if (equalsNoCase(kindToken, "video")) {
    kind = Video;
  } else if (equalsNoCase(kindToken, "glintor")) {
    kind = Glintor;
  } else {
    LOG_PNC("Unknown media type [%.*s]", static_cast<int>(kindToken.length()), kindToken.data());
    kind = KindUnknown;
  }
  if (tokens.size() > 2) {
    const StrRef t = tokens[2];
    if (equalsNoCase(t, "RTP/AVP")) {
      transport = RTP_AVP;
    } else if (equalsNoCase(t, "RTP/SAVP")) {
      transport = RTP_SAVP;
    } else {
      LOG_PNC("Unknown media transport [%.*s]", static_cast<int>(t.length()), t.data());
      transport = TransportUnknown;
    }
  }
  payloads.clear();
  for (size_t i = 3; i < tokens.size(); ++i) payloads.push_back({tokens[i].parseInt(), {}, {}});
  attributes.clear();
}

void SDPParser::Media::onLine(StrRef line) {
  if (line.startsWith("c=IN IP4 ")) {
    connectionAddress = valueAfter(line, 9).str();
    return;
  }
  if (!line.startsWith("a=")) return;
  const StrRef value = valueAfter(line, 2);
  attributes.push_back(value.str());
  if (value.startsWith("rtpmap:")) {
    const StrRef map = valueAfter(value, 7);
    const auto parts = splitSkipEmpty(map, ' ', 2);
    if (parts.size() != 2) {
      LOG_PNC("Bad RTP Map value [%.*s]", static_cast<int>(map.length()), map.data());
      return;
    }
    const int32_t type = parts[0].parseInt();
    for (Payload& p : payloads) {
      if (p.type != type) continue;
      p.encoding = parts[1].str();
      const int slash = parts[1].find('/');
      p.name = slash > 0 ? std::string(parts[1].data(), static_cast<size_t>(slash)) : std::string();
      return;
    }
    LOG_WRN("RTP MAP entry not found for [%.*s]", static_cast<int>(map.length()), map.data());
  } else if (equalsNoCase(value, "sendonly")) {
    direction = SendOnly;
  } else if (equalsNoCase(value, "recvonly")) {
    direction = RecvOnly;
  } else if (equalsNoCase(value, "sendrecv")) {
    direction = SendRecv;
  } else if (equalsNoCase(value, "inactive")) {
    direction = Inactive;
  } else if (value.startsWith("intaddr:")) {
    const StrRef addr = valueAfter(value, 8);
    const auto parts = splitSkipEmpty(addr, ':', 2);
    if (parts.size() == 2) {
      internalAddress = parts[0].str();
      internalPort = static_cast<int32_t>(parts[1].parseUInt());
    } else {
      LOG_PNC("Can't get internal address from SDP line [%.*s]", static_cast<int>(addr.length()),
              addr.data());
    }
  }
}

namespace {

class SkipSection : public SDPParser::Section {
 public:
  void onLine(StrRef) override {}
};

}  // namespace

SDPParser::SDPParser() : m_current(&m_global) {}

SDPParser::~SDPParser() {
  if (m_current) m_current->leave();
}

void SDPParser::onLine(StrRef line) {
  if (line.startsWith("m="))
    openMedia(line);
  else
    m_current->onLine(line);
}

void SDPParser::makeCurrent(Section* section) {
  m_current->leave();
  // A skip section lives only while it is current.
  std::unique_ptr<Section> oldSkip;
  if (m_current == m_skip.get()) oldSkip = std::move(m_skip);
  if (!section) {
    m_skip = std::make_unique<SkipSection>();
    section = m_skip.get();
  }
  m_current = section;
}

void SDPParser::openMedia(StrRef line) {
  const auto tokens = splitSkipEmpty(StrRef(line.data() + 2, line.length() - 2), ' ');
  if (tokens.size() < 2) {
    LOG_FLT("SDPParser - bad media line [%.*s]", static_cast<int>(line.length()), line.data());
    makeCurrent(nullptr);
    return;
  }
  const std::string name = tokens[0].str();
  const int32_t port = tokens[1].parseInt();
  for (auto& media : m_media) {
    if (media->name != name) continue;
    LOG_WRN("Media [%s] already found in this SDP", name.c_str());
    if (port == 0) {
      makeCurrent(nullptr);
    } else {
      media->port = port;
      media->init(tokens);
      makeCurrent(media.get());
    }
    return;
  }
  m_media.push_back(std::make_unique<Media>(name, m_global.connectionAddress, port));
  Media* media = m_media.back().get();
  if (port == 0) {
    makeCurrent(nullptr);
  } else {
    media->init(tokens);
    makeCurrent(media);
  }
}

}  // namespace gn
