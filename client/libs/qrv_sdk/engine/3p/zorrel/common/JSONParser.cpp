#include "common/JSONParser.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "common/Exception.h"
#include "common/UTF8.h"

namespace JSON {

namespace {

enum CharClass : uint8_t {
  kOther = 0,
  kBlank = 1,
  kDigit = 2,
  kWordStart = 4,
  kHex = 8,
  kNumberBody = 16,  // digits and '.', after a number's first character
};

struct ClassTable {
  uint8_t c[256];
  constexpr ClassTable() : c() {
    c[uint8_t('\t')] = c[uint8_t('\n')] = c[uint8_t('\r')] = c[uint8_t(' ')] = kBlank;
    for (int i = '0'; i <= '9'; ++i) c[i] = kDigit | kHex | kNumberBody;
    for (int i = 'a'; i <= 'z'; ++i) c[i] = kWordStart;
    for (int i = 'A'; i <= 'Z'; ++i) c[i] = kWordStart;
    for (int i = 'a'; i <= 'f'; ++i) c[i] |= kHex;
    for (int i = 'A'; i <= 'F'; ++i) c[i] |= kHex;
    c[uint8_t('_')] = kWordStart;
    c[uint8_t('.')] = kNumberBody;
  }
};
constexpr ClassTable kClass;

inline uint8_t cls(char ch) { return kClass.c[static_cast<uint8_t>(ch)]; }

// Past the characters of the classes in mask. The scanners work on local
// pointers: the compiler cannot keep a member in a register across loads
// of char, which may alias it.
template <uint8_t Mask>
inline const char* skipClass(const char* p, const char* end) {
  while (p != end && (cls(*p) & Mask))
    ++p;
  return p;
}

int hexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return ch - 'A' + 10;
}

// The first '"' or '\\' from p on, or end. Strings are most of a typical
// document's bytes, so they are scanned 16 bytes at a time.
inline const char* stringStop(const char* p, const char* end) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
    if (hits)
      return p + __builtin_ctz(static_cast<unsigned>(hits));
    p += 16;
  }
#endif
  while (p != end && *p != '"' && *p != '\\')
    ++p;
  return p;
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
    popListener();
    l->release();
  }
}

void Parser::pushListener(Listener* l) {
  try {
    m_below.push_back(m_top);
  } catch (...) {
    l->release();
    throw;
  }
  m_top = l;
}

void Parser::popListener() {
  m_top = m_below.back();
  m_below.pop_back();
}

inline Parser::Listener* Parser::top() {
  if (!m_top)
    Exception::raise("Parser::onValue() - empty listener");
  return m_top;
}

void Parser::endContainer() {
  m_containers.pop_back();
  Listener* l = top();
  if (l->onEnd()) {
    popListener();
    l->release();
  }
}

// Indented documents hold long runs of blanks; a run of more than one is
// skipped 16 bytes at a time.
inline const char* skipBlankRun(const char* p, const char* end) {
  if (p == end || cls(*p) != kBlank)
    return p;
  ++p;
  if (p == end || cls(*p) != kBlank)
    return p;
#ifdef __SSE2__
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i ret = _mm_set1_epi8('\r');
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i blank =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, space), _mm_cmpeq_epi8(block, newline)),
                     _mm_or_si128(_mm_cmpeq_epi8(block, tab), _mm_cmpeq_epi8(block, ret)));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFF;
    if (other)
      return p + __builtin_ctz(other);
    p += 16;
  }
#endif
  return skipClass<kBlank>(p, end);
}

// A number's digits and dots, 16 bytes at a time.
inline const char* skipNumberBody(const char* p, const char* end) {
#ifdef __SSE2__
  const __m128i below = _mm_set1_epi8('0' - 1);
  const __m128i above = _mm_set1_epi8('9' + 1);
  const __m128i dot = _mm_set1_epi8('.');
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(block, below), _mm_cmplt_epi8(block, above));
    const __m128i body = _mm_or_si128(digit, _mm_cmpeq_epi8(block, dot));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(body)) & 0xFFFF;
    if (other)
      return p + __builtin_ctz(other);
    p += 16;
  }
#endif
  return skipClass<kNumberBody>(p, end);
}

inline void Parser::skipBlanks() { m_cur = skipBlankRun(m_cur, m_end); }

inline void Parser::need() {
  if (m_cur == m_end)
    incomplete();
}

std::string Parser::context(uint32_t from, uint32_t to) const {
  std::string text;
  text.reserve(to - from);
  for (const char* p = m_begin + from; p != m_begin + to; ++p) {
    if (*p)
      text.push_back(*p);
    else
      text += "\\0";
  }
  return text;
}

void Parser::badChar(const char* at) {
  auto index = static_cast<uint32_t>(at - m_begin);
  uint32_t from = index >= 9 ? index - 9 : 0;
  uint32_t to = std::min<uint32_t>(static_cast<uint32_t>(m_end - m_begin), index + 7);
  Exception::raisef("JSON error: bad char '%s' at pos %u [%s]", context(index, index + 1).c_str(),
                    index + 1, context(from, to).c_str());
}

void Parser::badCharExpected(const char* at, char expected) {
  auto index = static_cast<uint32_t>(at - m_begin);
  uint32_t from = index >= 9 ? index - 9 : 0;
  uint32_t to = std::min<uint32_t>(static_cast<uint32_t>(m_end - m_begin), index + 7);
  Exception::raisef("JSON error: bad char '%s' at pos %u [%s], expected '%c'",
                    context(index, index + 1).c_str(), index + 1, context(from, to).c_str(),
                    expected);
}

void Parser::incomplete() {
  auto length = static_cast<uint32_t>(m_end - m_begin);
  uint32_t from = length > 16 ? length - 16 : 0;
  Exception::raisef("JSON error: incomplete document, more chars required at position %u [%s]",
                    length, context(from, length).c_str());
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

// m_cur is just past a backslash.
uint32_t Parser::readEscape(bool& codePoint) {
  need();
  char e = *m_cur++;
  codePoint = false;
  switch (e) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'u': {
      codePoint = true;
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
      return code;
    }
    default: return static_cast<uint8_t>(e);
  }
}

// m_cur is at the first backslash; start is the string's first character.
void Parser::readEscapes(const char* start, std::string& text) {
  text.assign(start, m_cur);
  for (;;) {
    const char* run = m_cur;
    m_cur = stringStop(m_cur, m_end);
    text.append(run, m_cur);
    need();
    if (*m_cur == '"') {
      ++m_cur;
      return;
    }
    ++m_cur;  // the backslash
    bool codePoint;
    uint32_t c = readEscape(codePoint);
    if (codePoint)
      Utils::appendUTF8(text, c);
    else
      text.push_back(static_cast<char>(c));
  }
}

// m_cur is at the opening quote.
inline void Parser::readString(Role role, Utils::StrRef& out) {
  const char* start = ++m_cur;
  m_cur = stringStop(m_cur, m_end);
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
          m_cur = skipClass<kWordStart | kDigit>(m_cur, m_end);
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
          const char* start = m_cur;
          const char* p = skipNumberBody(start + 1, m_end);
          if (p != m_end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p != m_end && (*p == '+' || *p == '-'))
              ++p;
            p = skipClass<kDigit>(p, m_end);
          }
          m_cur = p;
          top()->onValue(Utils::StrRef(start, static_cast<uint32_t>(p - start)), kNumber, key);
        } else if (k & kWordStart) {
          const char* start = m_cur;
          m_cur = skipClass<kWordStart | kDigit>(m_cur, m_end);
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
