#include "common/JSONParser.h"

#include <cstring>

#include "common/Exception.h"
#include "common/UTF8.h"

namespace JSON {

namespace {

enum CharClass : uint8_t { kOther = 0, kBlank = 1, kDigit = 2, kWordStart = 4, kHex = 8 };

struct ClassTable {
  uint8_t c[256];
  constexpr ClassTable() : c() {
    c[uint8_t('\t')] = c[uint8_t('\n')] = c[uint8_t('\r')] = c[uint8_t(' ')] = kBlank;
    for (int i = '0'; i <= '9'; ++i) c[i] = kDigit | kHex;
    for (int i = 'a'; i <= 'z'; ++i) c[i] = kWordStart;
    for (int i = 'A'; i <= 'Z'; ++i) c[i] = kWordStart;
    for (int i = 'a'; i <= 'f'; ++i) c[i] |= kHex;
    for (int i = 'A'; i <= 'F'; ++i) c[i] |= kHex;
    c[uint8_t('_')] = kWordStart;
  }
};
constexpr ClassTable kClass;

inline uint8_t cls(char ch) { return kClass.c[static_cast<uint8_t>(ch)]; }

int hexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return ch - 'A' + 10;
}

const Utils::StrRef kNullWord("null", 4);
const Utils::StrRef kTrueWord("true", 4);
const Utils::StrRef kFalseWord("false", 5);

}  // namespace

void Parser::Listener::onValue(const Utils::StrRef&, uint32_t, const Utils::StrRef*) {}

Parser::Listener* Parser::Listener::onObject(const Utils::StrRef*) {
  ++m_depth;
  return nullptr;
}

Parser::Listener* Parser::Listener::onArray(const Utils::StrRef*) {
  ++m_depth;
  return nullptr;
}

bool Parser::Listener::onEnd() { return --m_depth == 0; }

Parser::Parser(Listener* first, const Utils::StrRef* arrayKey) : m_arrayKey(arrayKey) {
  if (first)
    pushListener(first);
}

Parser::~Parser() {
  while (Listener* l = m_top) {
    m_top = l->m_below;
    l->release();
  }
}

void Parser::pushListener(Listener* l) {
  l->m_below = m_top;
  m_top = l;
}

Parser::Listener* Parser::top() {
  if (!m_top)
    Exception::raise("Parser::onValue() - empty listener");
  return m_top;
}

void Parser::endContainer() {
  m_containers.pop_back();
  Listener* l = top();
  if (l->onEnd()) {
    m_top = l->m_below;
    l->release();
  }
}

void Parser::skipBlanks() {
  while (m_cur != m_end && cls(*m_cur) == kBlank)
    ++m_cur;
}

void Parser::need() {
  if (m_cur == m_end)
    incomplete();
}

void Parser::badChar(const char* at) {
  auto index = static_cast<uint32_t>(at - m_begin);
  uint32_t from = index >= 9 ? index - 9 : 0;
  uint32_t to = std::min<uint32_t>(static_cast<uint32_t>(m_end - m_begin), index + 7);
  Exception::raisef("JSON error: bad char '%c' at pos %u [%.*s]", *at, index + 1,
                    static_cast<int>(to - from), m_begin + from);
}

void Parser::badCharExpected(const char* at, char expected) {
  auto index = static_cast<uint32_t>(at - m_begin);
  uint32_t from = index >= 9 ? index - 9 : 0;
  uint32_t to = std::min<uint32_t>(static_cast<uint32_t>(m_end - m_begin), index + 7);
  Exception::raisef("JSON error: bad char '%c' at pos %u [%.*s], expected '%c'", *at, index + 1,
                    static_cast<int>(to - from), m_begin + from, expected);
}

void Parser::incomplete() {
  auto length = static_cast<uint32_t>(m_end - m_begin);
  uint32_t from = length > 16 ? length - 16 : 0;
  Exception::raisef("JSON error: incomplete document, more chars required at position %u [%.*s]",
                    length, static_cast<int>(length - from), m_begin + from);
}

uint32_t Parser::readHex4() {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    need();
    if (!(cls(*m_cur) & kHex))
      badChar(m_cur);
    v = (v << 4) | static_cast<uint32_t>(hexValue(*m_cur));
    ++m_cur;
  }
  return v;
}

// m_cur is at the first backslash; start is the string's first character.
void Parser::readEscapes(const char* start, std::string& text) {
  text.assign(start, m_cur);
  for (;;) {
    const char* run = m_cur;
    while (m_cur != m_end && *m_cur != '"' && *m_cur != '\\')
      ++m_cur;
    text.append(run, m_cur);
    need();
    if (*m_cur == '"') {
      ++m_cur;
      return;
    }
    ++m_cur;  // the backslash
    need();
    char e = *m_cur++;
    switch (e) {
      case 'b': text.push_back('\b'); break;
      case 'f': text.push_back('\f'); break;
      case 'n': text.push_back('\n'); break;
      case 'r': text.push_back('\r'); break;
      case 't': text.push_back('\t'); break;
      case 'u': {
        uint32_t code = readHex4();
        if (code >= 0xD800 && code <= 0xDFFF) {
          need();
          if (*m_cur != '\\')
            badCharExpected(m_cur, '\\');
          ++m_cur;
          need();
          if (*m_cur != 'u')
            badCharExpected(m_cur, 'u');
          ++m_cur;
          uint32_t second = readHex4();
          code = (((code & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
        }
        Utils::appendUTF8(text, code);
        break;
      }
      default: text.push_back(e); break;
    }
  }
}

// m_cur is at the opening quote.
void Parser::readString(Role role, Utils::StrRef& out) {
  const char* start = ++m_cur;
  while (m_cur != m_end && *m_cur != '"' && *m_cur != '\\')
    ++m_cur;
  need();
  if (*m_cur == '"') {
    out = Utils::StrRef(start, static_cast<uint32_t>(m_cur - start));
    ++m_cur;
    return;
  }
  std::string& text = role == Role::Key ? m_keyText : m_valueText;
  readEscapes(start, text);
  out = Utils::StrRef(text);
}

bool Parser::parse(const Utils::StrRef& input) {
  m_begin = m_cur = input.data();
  m_end = m_begin + input.length();
  m_containers.clear();
  skipBlanks();
  if (m_cur == m_end)
    return false;
  if (*m_cur != '{' && *m_cur != '[')
    badCharExpected(m_cur, '{');
  m_containers.push_back(*m_cur++);
  // The root container goes to the first listener directly.
  const Utils::StrRef* key = nullptr;
  enum { kOpened, kMember, kValue, kAfterValue } state = kOpened;

  while (!m_containers.empty()) {
    switch (state) {
      case kOpened: {
        skipBlanks();
        need();
        char open = m_containers.back();
        char close = open == '{' ? '}' : ']';
        if (*m_cur == close) {
          ++m_cur;
          endContainer();
          state = kAfterValue;
        } else {
          state = open == '{' ? kMember : kValue;
        }
        break;
      }
      case kMember: {
        skipBlanks();
        need();
        if (*m_cur == '"') {
          readString(Role::Key, m_key);
        } else if (cls(*m_cur) & kWordStart) {
          const char* start = m_cur;
          while (m_cur != m_end && (cls(*m_cur) & (kWordStart | kDigit)))
            ++m_cur;
          m_key = Utils::StrRef(start, static_cast<uint32_t>(m_cur - start));
        } else {
          badChar(m_cur);
        }
        skipBlanks();
        need();
        if (*m_cur != ':')
          badCharExpected(m_cur, ':');
        ++m_cur;
        state = kValue;
        break;
      }
      case kValue: {
        key = m_containers.back() == '{' ? &m_key : m_arrayKey;
        skipBlanks();
        need();
        const char c = *m_cur;
        const uint8_t k = cls(c);
        if (c == '"') {
          readString(Role::Value, m_value);
          top()->onValue(m_value, kString, key);
        } else if (c == '-' || (k & kDigit)) {
          const char* start = m_cur++;
          while (m_cur != m_end && ((cls(*m_cur) & kDigit) || *m_cur == '.'))
            ++m_cur;
          if (m_cur != m_end && (*m_cur == 'e' || *m_cur == 'E')) {
            ++m_cur;
            if (m_cur != m_end && (*m_cur == '+' || *m_cur == '-'))
              ++m_cur;
            while (m_cur != m_end && (cls(*m_cur) & kDigit))
              ++m_cur;
          }
          top()->onValue(Utils::StrRef(start, static_cast<uint32_t>(m_cur - start)), kNumber, key);
        } else if (k & kWordStart) {
          const char* start = m_cur;
          while (m_cur != m_end && (cls(*m_cur) & (kWordStart | kDigit)))
            ++m_cur;
          Utils::StrRef word(start, static_cast<uint32_t>(m_cur - start));
          uint32_t kind = word == kNullWord                            ? kNull
                          : (word == kTrueWord || word == kFalseWord) ? kBool
                                                                       : kWord;
          top()->onValue(word, kind, key);
        } else if (c == '{' || c == '[') {
          if (m_containers.size() >= kMaxDepth)
            Exception::raisef("JSON error: nesting deeper than %u levels at pos %u", kMaxDepth,
                              static_cast<uint32_t>(m_cur - m_begin) + 1);
          Listener* l = top();
          Listener* next = c == '{' ? l->onObject(key) : l->onArray(key);
          if (next)
            pushListener(next);
          m_containers.push_back(c);
          ++m_cur;
          state = kOpened;
          break;
        } else {
          badChar(m_cur);
        }
        state = kAfterValue;
        break;
      }
      case kAfterValue: {
        skipBlanks();
        need();
        char open = m_containers.back();
        if (*m_cur == ',') {
          ++m_cur;
          state = open == '{' ? kMember : kValue;
        } else if (*m_cur == (open == '{' ? '}' : ']')) {
          ++m_cur;
          endContainer();
        } else {
          badChar(m_cur);
        }
        break;
      }
    }
  }
  skipBlanks();
  if (m_cur != m_end)
    badChar(m_cur);
  if (m_top)
    Exception::raise("Listeners remain after JSON was parsed");
  return true;
}

}  // namespace JSON
