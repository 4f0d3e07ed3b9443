#include "ucc/ui/OGPage.h"

#include <strings.h>

#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include <boost/locale/encoding.hpp>

#include "common/Logger.h"
#include "common/UTF8.h"

namespace UCC::UI {

namespace {

bool pageBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view pageTrim(std::string_view s) {
  while (!s.empty() && pageBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && pageBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

bool pageNameIs(std::string_view a, const char* b) {
  const size_t n = std::strlen(b);
  return a.size() == n && strncasecmp(a.data(), b, n) == 0;
}

const char* pageSkipBlanks(const char* p, const char* end) {
  while (p < end && pageBlank(*p))
    ++p;
  return p;
}

const char* pagePastNext(const char* p, const char* end, char c) {
  const void* at = std::memchr(p, c, static_cast<size_t>(end - p));
  return at ? static_cast<const char*>(at) + 1 : end;
}

// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing
// above U+10FFFF; and no NUL, which ends a text for many readers.
bool pageUTF8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char b = *p++;
    if (b == 0)
      return false;
    if (b < 0x80)
      continue;
    uint32_t cp;
    int tail;
    if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F;
      tail = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F;
      tail = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07;
      tail = 3;
    } else {
      return false;
    }
    if (end - p < tail)
      return false;
    for (int i = 0; i < tail; ++i) {
      if ((p[i] & 0xC0) != 0x80)
        return false;
      cp = cp << 6 | (p[i] & 0x3F);
    }
    p += tail;
    if ((tail == 2 && cp < 0x800) || (tail == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
  }
  return true;
}

struct PageReference {
  const char* name;  // with its ';'
  const char* text;
};

constexpr PageReference kPageReferences[] = {
    {"nbsp;", " "},          {"lt;", "<"},           {"gt;", ">"},           {"amp;", "&"},
    {"quot;", "\""},         {"apos;", "'"},         {"cent;", "\xC2\xA2"},  {"pound;", "\xC2\xA3"},
    {"yen;", "\xC2\xA5"},    {"euro;", "\xE2\x82\xAC"}, {"copy;", "\xC2\xA9"}, {"reg;", "\xC2\xAE"},
};

int pageHexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// A character reference's code point that a value may hold.
bool pageCodePointOK(uint64_t cp) {
  return cp != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

}  // namespace

bool OGPage::takeContentType(const std::string* contentType) {
  charset.clear();
  if (!contentType || contentType->empty())
    return true;
  const std::string& type = *contentType;
  if (type.find("html") == std::string::npos && type.find("HTML") == std::string::npos) {
    QRV_LOG(Log::DG2, "OGMetaLoader ignore content type [%s] for [%s]", type.c_str(), url.c_str());
    return false;
  }
  // At most eight parts, the eighth taking the rest; empty parts dropped.
  std::vector<std::string_view> parts;
  std::string_view rest(type);
  while (!rest.empty()) {
    if (parts.size() == 7) {
      parts.push_back(rest);
      break;
    }
    const size_t semi = rest.find(';');
    std::string_view part = rest.substr(0, semi);
    if (!part.empty())
      parts.push_back(part);
    if (semi == std::string_view::npos)
      break;
    rest.remove_prefix(semi + 1);
  }
  for (std::string_view part : parts) {
    part = pageTrim(part);
    const size_t eq = part.find('=');
    if (eq == std::string_view::npos)
      continue;
    if (!pageNameIs(pageTrim(part.substr(0, eq)), "charset"))
      continue;
    std::string_view value = pageTrim(part.substr(eq + 1));
    // A quoted name (charset="ISO-8859-1") names the same set.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    const bool utf8 = value.empty() || (value.find('8', 1) != std::string_view::npos &&
                                         (value.find("UTF") != std::string_view::npos ||
                                          value.find("utf") != std::string_view::npos));
    if (utf8) {
      LOG_DBG("Page [%s] charset is: [%.*s] interpret as UTF-8", url.c_str(), static_cast<int>(value.size()),
              value.data());
    } else {
      charset.assign(value);
      LOG_DBG("Page [%s] charset is: %s", url.c_str(), charset.c_str());
    }
    return true;
  }
  return true;
}

bool OGPage::underCap(uint64_t received) const { return received < kMaxBody; }

void OGPage::decodeReferences(const char* data, size_t size, std::string& out) {
  const char* p = data;
  const char* end = data + size;
  while (p < end) {
    const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p)));
    if (!amp) {
      out.append(p, end);
      return;
    }
    out.append(p, amp);
    const char* q = amp + 1;
    bool named = false;
    for (const PageReference& r : kPageReferences) {
      const size_t n = std::strlen(r.name);
      if (static_cast<size_t>(end - q) >= n && strncasecmp(q, r.name, n) == 0) {
        out += r.text;
        p = q + n;
        named = true;
        break;
      }
    }
    if (named)
      continue;
    if (q < end && *q == '#') {
      const char* d = q + 1;
      const bool hex = d < end && *d == 'x';
      if (hex)
        ++d;
      const char* digits = d;
      uint64_t cp = 0;
      while (d < end && (hex ? pageHexDigit(*d) >= 0 : (*d >= '0' && *d <= '9'))) {
        // Past U+10FFFF the value is refused anyway; stop growing it.
        if (cp <= 0x10FFFF)
          cp = cp * (hex ? 16 : 10) + static_cast<uint64_t>(hex ? pageHexDigit(*d) : *d - '0');
        ++d;
      }
      if (d > digits) {
        if (d < end && *d == ';') {
          if (!pageCodePointOK(cp))
            throw std::range_error("character reference out of range");
          Utils::appendUTF8(out, static_cast<uint32_t>(cp));
          p = d + 1;
        } else {
          out.append(amp, d);
          p = d;
        }
        continue;
      }
    }
    out += '&';
    p = q;
  }
}

void OGPage::store(const char* data, size_t size, std::string& target, const char* name) {
  std::string_view raw(data, size);
  std::string converted;
  if (!charset.empty()) {
    raw = pageTrim(raw);
    try {
      converted = boost::locale::conv::to_utf<char>(raw.data(), raw.data() + raw.size(), charset,
                                                    boost::locale::conv::stop);
    } catch (const std::exception& e) {
      LOG_WRN("OGMetaLoader fail convert to UTF8 %s in [%s], error: %s", name, url.c_str(), e.what());
      return;
    }
    raw = converted;
    if (!pageUTF8(raw)) {
      LOG_WRN("OGMetaLoader not UTF8 %s in [%s]", name, url.c_str());
      return;
    }
  } else {
    if (!pageUTF8(raw)) {
      LOG_WRN("OGMetaLoader not UTF8 %s in [%s]", name, url.c_str());
      return;
    }
    raw = pageTrim(raw);
  }
  std::string decoded;
  try {
    decodeReferences(raw.data(), raw.size(), decoded);
  } catch (const std::exception&) {
    LOG_WRN("OGMetaLoader not UTF8 %s in [%s]", name, url.c_str());
    return;
  }
  target += decoded;
}

const char* OGPage::readMeta(const char* p, const char* end) {
  std::string_view key;
  std::string_view content;
  bool haveKey = false;
  bool haveContent = false;
  while (p < end && *p != '>' && *p != '/') {
    const char* start = p;
    const char* nameStart = p;
    while (p < end && !pageBlank(*p) && *p != '/' && *p != '=' && *p != '>')
      ++p;
    const std::string_view name(nameStart, static_cast<size_t>(p - nameStart));
    p = pageSkipBlanks(p, end);
    std::string_view value;
    bool valid = true;
    if (p < end && *p == '=') {
      p = pageSkipBlanks(p + 1, end);
      if (p < end && (*p == '"' || *p == '\'')) {
        const char quote = *p++;
        const char* close = static_cast<const char*>(std::memchr(p, quote, static_cast<size_t>(end - p)));
        // A quote that closes only after another tag has begun was left
        // open: the tags after it keep their values.
        if (close && std::memchr(p, '<', static_cast<size_t>(close - p)))
          close = nullptr;
        if (close) {
          value = std::string_view(p, static_cast<size_t>(close - p));
          p = close + 1;
        } else {
          // An unclosed quote: the value is lost and the tag ends at its '>'.
          valid = false;
          const char* gt = static_cast<const char*>(std::memchr(p, '>', static_cast<size_t>(end - p)));
          p = gt ? gt : end;
        }
      } else {
        const char* vs = p;
        while (p < end && !pageBlank(*p) && *p != '/' && *p != '>')
          ++p;
        value = std::string_view(vs, static_cast<size_t>(p - vs));
      }
    }
    p = pageSkipBlanks(p, end);
    if (valid) {
      if (pageNameIs(name, "content")) {
        content = value;
        haveContent = true;
      } else if (pageNameIs(name, "property")) {
        key = value;
        haveKey = true;
      } else if (pageNameIs(name, "name") && !haveKey) {
        key = value;
        haveKey = true;
      }
    }
    if (p == start)  // nothing taken: never loop in place
      ++p;
  }
  if (haveKey && haveContent) {
    if (pageNameIs(key, "og:title"))
      store(content.data(), content.size(), ogTitle, "og:title");
    else if (pageNameIs(key, "og:description"))
      store(content.data(), content.size(), ogDescription, "og:description");
    else if (pageNameIs(key, "og:image"))
      store(content.data(), content.size(), ogImage, "og:image");
  }
  return p;
}

void OGPage::scan(const char* data, size_t size) {
  if (size > kMaxBody)
    size = kMaxBody;
  const char* p = data;
  const char* end = data + size;
  const char* titleStart = nullptr;
  while (p < end) {
    const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (!lt)
      break;
    const char* nameStart = pageSkipBlanks(lt + 1, end);
    const char* q = nameStart;
    while (q < end && !pageBlank(*q) && *q != '>')
      ++q;
    const std::string_view name(nameStart, static_cast<size_t>(q - nameStart));
    if (pageNameIs(name, "title")) {
      titleStart = pagePastNext(q, end, '>');
      p = titleStart;
      continue;
    }
    if (pageNameIs(name, "/title")) {
      if (titleStart) {
        store(titleStart, static_cast<size_t>(lt - titleStart), title, "title");
        titleStart = nullptr;
      }
    } else if (pageNameIs(name, "meta")) {
      q = readMeta(pageSkipBlanks(q, end), end);
    } else if (pageNameIs(name, "body")) {
      break;
    }
    p = pagePastNext(q, end, '>');
  }
}

}  // namespace UCC::UI
