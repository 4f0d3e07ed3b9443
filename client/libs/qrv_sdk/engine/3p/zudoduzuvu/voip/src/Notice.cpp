/*
 * Holds the text side of the VoIP layer. Notice attributes are kept as strings and converted on
 * reading, and are masked when written to a log. A notice's completion is passed by kind to the
 * session that issued it. RT text is cut into lines, then into tokens, and handed to the subclass
 * line by line, so one bad line doesn't stop the rest.
 */
#include "voip/src/Notice.h"

#include <algorithm>
#include <cctype>

#include <boost/lexical_cast.hpp>

#include "common/Logger.h"
#include "voip/src/VoIPSession.h"
#include "voip/vie/VoIPException.h"

namespace gn {

// The reference points into the map: it is valid until the attribute is erased, and a later set()
// of the same name changes the text behind it.
const std::string& NoticeAttributes::get(const std::string& name) const {
  auto it = m_values.find(name);
  if (it == m_values.end()) throw VoIPException("Failed to find attribute '" + name + "' in notice");
  return it->second;
}

int32_t NoticeAttributes::getInt(const std::string& name) const {
  return boost::lexical_cast<int32_t>(get(name));
}

// Reads the "1" and "0" that setValue() writes for a bool; the word "true" raises
// bad_lexical_cast.
bool NoticeAttributes::getBool(const std::string& name) const {
  return boost::lexical_cast<bool>(get(name));
}

// A plain text search, without JSON parsing: {"key":"ab","n":1} becomes {"key":"***","n":1}. The
// pattern has no space after the colon, as in one-line JSON.
std::string maskReportKey(const std::string& report) {
  static const std::string kKey = "\"key\":\"";
  const size_t at = report.find(kKey);
  if (at == std::string::npos) return report;
  const size_t start = at + kKey.size();
  const size_t end = report.find('"', start);
  // With no closing quote the end of the key is unknown, so the whole rest is dropped rather than
  // logged.
  if (end == std::string::npos) return report.substr(0, start) + "***";
  return report.substr(0, start) + "***" + report.substr(end);
}

std::string NoticeAttributes::toLogText() const {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, value] : m_values) {
    if (!first) out += ", ";
    first = false;
    out += name;
    out += '=';
    // "info" carries the user token of the call start; "msg" is RT text
    // that may carry passwords and chat bodies (its sender logs it masked).
    // "report" is a quality report whose "key" is the session's key text.
    if (name == "info" || name == "msg")
      out += "***";
    else if (name == "report")
      out += maskReportKey(value);
    else
      out += value;
  }
  out += '}';
  return out;
}

// The status goes through unchanged. SetMedia and Report are among the kinds that end in the
// default branch.
void Notice::complete(int32_t status) const {
  if (!m_session) return;
  switch (m_kind) {
    case StartCall: m_session->notifyCallStarted(status); break;
    case EndCall: m_session->notifyCallHungUp(status); break;
    case Hold: m_session->notifyCallHeld(status, false); break;
    case DTMF: m_session->notifyDTMFSent(status); break;
    case Message: m_session->notifyMessageSent(status); break;
    case Chat: m_session->notifyChatSent(status); break;
    default: break;
  }
}

// The try block is inside the loop, so an exception costs only its own line. Each line from
// splitLines() has at least one character and so gives at least one token.
void RTParser::parse(const std::string& text) {
  for (const auto& line : splitLines(text)) {
    Tokens tokens = splitTokens(line);
    try {
      onLine(tokens);
    } catch (const std::exception& e) {
      LOG_FLT("RT processing error: %s", e.what());
    }
  }
}

// A run of CR and LF characters counts as one break, so "a\r\n\r\nb" gives "a" and "b". The last
// line needs no break after it.
std::vector<std::string> RTParser::splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    // Empty only when the text begins with a line break.
    if (end > pos) lines.push_back(text.substr(pos, end - pos));
    pos = text.find_first_not_of("\r\n", end);
    if (pos == std::string::npos) break;
  }
  return lines;
}

// Splits at runs of spaces; a token that begins with a quote runs to the next quote and may hold
// spaces or be empty. For example, a "b c" "" gives three tokens: a, b c and an empty one. A quote
// inside an unquoted token is an ordinary character.
RTParser::Tokens RTParser::splitTokens(const std::string& line) {
  Tokens tokens;
  size_t pos = 0;
  while (pos < line.size()) {
    size_t end;
    if (line[pos] == '"') {
      ++pos;
      end = line.find('"', pos);
      // An unclosed quote takes the rest of the line.
      if (end == std::string::npos) end = line.size();
      tokens.push_back(line.substr(pos, end - pos));
      if (end < line.size()) ++end;  // the closing quote
    } else {
      end = line.find(' ', pos);
      if (end == std::string::npos) end = line.size();
      tokens.push_back(line.substr(pos, end - pos));
    }
    pos = line.find_first_not_of(' ', end);
    if (pos == std::string::npos) break;
  }
  return tokens;
}

// Turns "Audio:p,video" into {1: true, 4: false}. Empty items and unknown names are skipped. The
// name is matched in any case, but the flag must be a lower-case "p".
std::map<int32_t, bool> RTParser::parseMediaList(const std::string& text) {
  std::map<int32_t, bool> media;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    pos = end + 1;
    if (item.empty()) continue;
    size_t colon = item.find(':');
    std::string name = item.substr(0, colon);
    // tolower() is undefined for negative values, hence the unsigned char.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    int32_t medium = name == "audio" ? kMediaAudio
                     : name == "screensharing" ? kMediaScreen
                     : name == "video" ? kMediaVideo : 0;
    if (!medium) continue;
    bool broadcast = false;
    if (colon != std::string::npos) {
      // The flag is the text after the first colon, up to any further one.
      std::string flag = item.substr(colon + 1);
      size_t next = flag.find(':');
      if (next != std::string::npos) flag.resize(next);
      broadcast = flag == "p";
    }
    // emplace() keeps the first entry, so "audio:p,audio" stays broadcast.
    media.emplace(medium, broadcast);
  }
  return media;
}

}  // namespace gn
