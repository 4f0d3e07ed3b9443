/*
 * Masks secrets in a copy of a frame text by plain text search, without parsing the XML, so
 * cut-off frames can be masked too. Three passes change one shared string in turn: SDP keys, then
 * element contents, then attribute values. Each pass scans the whole text and resumes behind its
 * own "***", so it does not match its replacement again.
 */
#include "libws2sip/xfl/LogMask.h"

#include <cstring>

namespace XFL {

namespace {

const char* const kSecretAttributes[] = {"subscriptionToken", "stdToken", "voipToken", "authKey",
                                         "hostPin",           "key",      "userToken", "rtpKey",
                                         "text"};
const char* const kSecretElements[] = {"message", "text", "meta"};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool secretAttribute(const std::string& s, size_t nameStart, size_t nameEnd) {
  for (const char* name : kSecretAttributes) {
    const size_t n = std::strlen(name);
    // The length is compared as well, so "key" does not match "keyId"; case counts.
    if (nameEnd - nameStart == n && s.compare(nameStart, n, name) == 0) return true;
  }
  return false;
}

// Attribute values: name="value" after a blank.
void maskAttributes(std::string& s) {
  size_t pos = 0;
  while ((pos = s.find("=\"", pos)) != std::string::npos) {
    // Walks back from the '=' to just behind the blank or '<' that precedes the name.
    size_t nameStart = pos;
    while (nameStart > 0 && !isBlank(s[nameStart - 1]) && s[nameStart - 1] != '<') --nameStart;
    const size_t valueStart = pos + 2;
    size_t valueEnd = s.find('"', valueStart);
    // A value without its closing quote runs to the end of the text, so a truncated frame is
    // masked as well.
    if (valueEnd == std::string::npos) valueEnd = s.size();
    if (nameStart > 0 && isBlank(s[nameStart - 1]) && secretAttribute(s, nameStart, pos)) {
      s.replace(valueStart, valueEnd - valueStart, "***");
      // The replacement moved the closing quote; the next search starts from valueEnd, so it has
      // to follow.
      valueEnd = valueStart + 3;
    } else if (nameStart > 0 && isBlank(s[nameStart - 1]) &&
               (s.compare(nameStart, pos - nameStart, "to") == 0 ||
                s.compare(nameStart, pos - nameStart, "toNumber") == 0)) {
      // The number to call carries the host PIN after its second '_'.
      const size_t first = s.find('_', valueStart);
      // to="100_200_4321" becomes "100_200_***"; with fewer than two '_' inside the value it stays
      // as it is.
      const size_t second = first < valueEnd ? s.find('_', first + 1) : std::string::npos;
      if (second != std::string::npos && second < valueEnd) {
        s.replace(second + 1, valueEnd - second - 1, "***");
        valueEnd = second + 4;
      }
    } else if (s.compare(nameStart, pos - nameStart, "destination") == 0 &&
               s.compare(valueStart, 8, "meeting:") == 0) {
      const size_t pin = s.find('_', valueStart);
      if (pin != std::string::npos && pin < valueEnd) {
        s.replace(pin + 1, valueEnd - pin - 1, "***");
        valueEnd = pin + 4;
      }
    }
    // Continues behind the closing quote; for an unclosed value this can be size() + 1, where find
    // answers npos.
    pos = valueEnd + 1;
  }
}

void maskElements(std::string& s) {
  for (const char* name : kSecretElements) {
    const std::string open = std::string("<") + name + ">";
    const std::string close = std::string("</") + name + ">";
    size_t pos = 0;
    while ((pos = s.find(open, pos)) != std::string::npos) {
      const size_t start = pos + open.size();
      size_t end = s.find(close, start);
      // Without a closing tag everything up to the end is masked.
      if (end == std::string::npos) end = s.size();
      s.replace(start, end - start, "***");
      pos = start + 3;
    }
  }
}

// SDP key material inside any element: the key after "inline:" and the ICE
// password, each up to the end of its token.
void maskSdp(std::string& s) {
  for (const char* marker : {"inline:", "a=ice-pwd:"}) {
    const size_t n = std::strlen(marker);
    size_t pos = 0;
    while ((pos = s.find(marker, pos)) != std::string::npos) {
      const size_t start = pos + n;
      size_t end = start;
      while (end < s.size() && !isBlank(s[end]) && s[end] != '|' && s[end] != '<' &&
             s[end] != '&' && s[end] != '"')
        ++end;
      // "inline:AbC|2^20" becomes "inline:***|2^20".
      s.replace(start, end - start, "***");
      pos = start + 3;
    }
  }
}

}  // namespace

std::string maskFrameText(const char* data, size_t length) {
  std::string s(data, length);
  maskSdp(s);
  maskElements(s);
  maskAttributes(s);
  return s;
}

}  // namespace XFL
