#include "i18n/CatalogCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace I18n {
namespace {

constexpr uint32_t kMagic = 0x950412de;
constexpr uint32_t kMagicSwapped = 0xde120495;
constexpr size_t kHeaderSize = 28;
// The reader indexes the tables with int arithmetic.
constexpr size_t kMaxCatalogSize = 0x7fffffff;

template <typename... Args>
bool fail(std::string& reason, const char* format, Args... args) {
  if constexpr (sizeof...(Args) == 0) {
    reason = format;
  } else {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    reason = text;
  }
  return false;
}

// The words of the file, in the byte order its magic number announces.
class Words {
 public:
  Words(std::string_view bytes, bool swapped) : m_bytes(bytes), m_swapped(swapped) {}

  // The caller has checked that the word lies inside the bytes.
  uint32_t at(uint64_t offset) const {
    const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.data()) + offset;
    const uint32_t little = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    const uint32_t big = uint32_t{p[3]} | (uint32_t{p[2]} << 8) | (uint32_t{p[1]} << 16) | (uint32_t{p[0]} << 24);
    return m_swapped ? big : little;
  }

 private:
  std::string_view m_bytes;
  bool m_swapped;
};

// One table of N (length, offset) pairs; every string must lie inside the
// bytes and be followed by its terminating zero, which the reader relies on.
bool checkStrings(std::string_view bytes, const Words& words, const char* what, uint32_t count, uint32_t table,
                  std::string& reason) {
  if (uint64_t{table} + uint64_t{count} * 8 > bytes.size())
    return fail(reason, "the table of %s strings at %u with %u entries runs past the end (%zu bytes)", what, table,
                count, bytes.size());
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length = words.at(uint64_t{table} + uint64_t{i} * 8);
    const uint32_t offset = words.at(uint64_t{table} + uint64_t{i} * 8 + 4);
    if (uint64_t{offset} + length >= bytes.size())
      return fail(reason, "%s string %u at %u with length %u runs past the end (%zu bytes)", what, i, offset, length,
                  bytes.size());
    if (bytes[uint64_t{offset} + length] != '\0')
      return fail(reason, "%s string %u at %u is not terminated by a zero", what, i, offset);
  }
  return true;
}

// The translation of the first string is the header; the reader reads it up
// to its first zero and takes the plural formula from it the same way.
std::string_view pluralFormula(std::string_view header) {
  header = header.substr(0, header.find('\0'));
  const size_t at = header.find("plural=");
  if (at == std::string_view::npos) return {};
  const std::string_view rest = header.substr(at + 7);
  return rest.substr(0, rest.find_first_of("\r\n;"));
}

// The formula's tokens, exactly as the reader splits them.
enum Token : int { kEnd = 0, kShl = 256, kShr, kGte, kLte, kEq, kNeq, kAnd, kOr, kNum, kVariable };

class FormulaTokens {
 public:
  explicit FormulaTokens(std::string text) : m_owned(std::move(text)), m_text(m_owned.c_str()) { step(); }
  FormulaTokens(const FormulaTokens&) = delete;
  FormulaTokens& operator=(const FormulaTokens&) = delete;
  int next() const { return m_token; }
  int value() const { return m_value; }
  int take() {
    const int token = m_token;
    step();
    return token;
  }

 private:
  void step() {
    while (m_text[m_pos] == ' ' || m_text[m_pos] == '\r' || m_text[m_pos] == '\n' || m_text[m_pos] == '\t') ++m_pos;
    const char* p = m_text + m_pos;
    static const struct {
      const char* text;
      int token;
    } pairs[] = {{"<<", kShl}, {">>", kShr}, {"&&", kAnd}, {"||", kOr},
                 {"<=", kLte}, {">=", kGte}, {"==", kEq},  {"!=", kNeq}};
    for (const auto& pair : pairs) {
      if (std::strncmp(p, pair.text, 2) == 0) {
        m_pos += 2;
        m_token = pair.token;
        return;
      }
    }
    if (*p == 'n') {
      ++m_pos;
      m_token = kVariable;
    } else if (*p >= '0' && *p <= '9') {
      char* end = nullptr;
      // The reader keeps strtol's result in an int: the same truncation here.
      m_value = static_cast<int>(std::strtol(p, &end, 0));
      m_pos = static_cast<size_t>(end - m_text);
      m_token = kNum;
    } else if (*p == '\0') {
      m_token = kEnd;
    } else {
      ++m_pos;
      m_token = static_cast<unsigned char>(*p);
    }
  }

  std::string m_owned;
  const char* m_text;  // m_owned's, zero-terminated as the reader reads it
  size_t m_pos = 0;
  int m_token = kEnd;
  int m_value = 0;
};

// Follows the reader's grammar (conditional, ten levels of binary operators,
// unary operators, parentheses) without building anything. Each operand
// says whether it is a number written out (possibly in parentheses or under
// unary operators) and its value: only such a divisor is safe.
class FormulaCheck {
 public:
  explicit FormulaCheck(std::string text) : m_tokens(std::move(text)) {}

  // False with a reason when the formula is unsafe; a formula that does not
  // compile is not.
  bool run(std::string& reason) {
    (void)condition();
    if (m_refusal.empty()) return true;
    reason = m_refusal;
    return false;
  }

 private:
  struct Operand {
    bool literal = false;
    int value = 0;
  };
  using Result = std::optional<Operand>;  // nothing: does not compile or refused

  Result refuse(const char* why) {
    if (m_refusal.empty()) m_refusal = why;
    return std::nullopt;
  }

  // The reader recurses once per nested condition, parenthesis and unary
  // operator while compiling, and as deep again while evaluating.
  struct Level {
    explicit Level(int& depth) : m_depth(depth) { ++m_depth; }
    ~Level() { --m_depth; }
    int& m_depth;
  };

  Result condition() {
    Level level(m_depth);
    if (m_depth > kMaxPluralFormulaDepth) return refuse("the plural formula is nested too deep");
    Result test = binary(1);
    if (!test) return std::nullopt;
    if (m_tokens.next() != '?') return test;
    m_tokens.take();
    if (!condition()) return std::nullopt;
    if (m_tokens.take() != ':') return std::nullopt;
    if (!condition()) return std::nullopt;
    return Operand{};
  }

  static bool atLevel(int token, int level) {
    switch (level) {
      case 1: return token == kOr;
      case 2: return token == kAnd;
      case 3: return token == '|';
      case 4: return token == '^';
      case 5: return token == '&';
      case 6: return token == kEq || token == kNeq;
      case 7: return token == '<' || token == '>' || token == kGte || token == kLte;
      case 8: return token == kShl || token == kShr;
      case 9: return token == '+' || token == '-';
      default: return token == '*' || token == '/' || token == '%';
    }
  }

  // Level 1 binds loosest (||), level 10 tightest (* / %).
  Result binary(int level) {
    auto operand = [this, level]() { return level == 10 ? unary() : binary(level + 1); };
    Result left = operand();
    if (!left) return std::nullopt;
    while (atLevel(m_tokens.next(), level)) {
      const int op = m_tokens.take();
      Result right = operand();
      if (!right) return std::nullopt;
      // Division and remainder by zero give zero in the reader, but by any
      // other value they are done as they stand: INT_MIN / -1 faults.
      if (op == '/' || op == '%') {
        if (!right->literal) return refuse("the plural formula divides by something other than a number");
        if (right->value == -1) return refuse("the plural formula divides by -1");
      }
      left = Operand{};
    }
    return left;
  }

  Result unary() {
    const int op = m_tokens.next();
    if (op != '-' && op != '!' && op != '~') return value();
    Level level(m_depth);
    if (m_depth > kMaxPluralFormulaDepth) return refuse("the plural formula is nested too deep");
    m_tokens.take();
    Result inner = unary();
    if (!inner) return std::nullopt;
    if (!inner->literal) return Operand{};
    const auto bits = static_cast<uint32_t>(inner->value);
    if (op == '-') return Operand{true, static_cast<int>(0u - bits)};
    if (op == '~') return Operand{true, static_cast<int>(~bits)};
    return Operand{true, inner->value == 0 ? 1 : 0};
  }

  Result value() {
    const int token = m_tokens.next();
    if (token == '(') {
      m_tokens.take();
      Result inner = condition();
      if (!inner) return std::nullopt;
      if (m_tokens.take() != ')') return std::nullopt;
      return inner;
    }
    if (token == kNum) {
      const int number = m_tokens.value();
      m_tokens.take();
      return Operand{true, number};
    }
    if (token == kVariable) {
      m_tokens.take();
      return Operand{};
    }
    return std::nullopt;
  }

  FormulaTokens m_tokens;
  int m_depth = 0;
  std::string m_refusal;
};

}  // namespace

bool checkPluralFormula(std::string_view formula, std::string& reason) {
  // The reader compiles the formula as a zero-terminated text.
  formula = formula.substr(0, formula.find('\0'));
  if (formula.size() > kMaxPluralFormulaLength)
    return fail(reason, "the plural formula is longer than %zu characters", kMaxPluralFormulaLength);
  return FormulaCheck(std::string(formula)).run(reason);
}

bool checkCatalog(std::string_view bytes, std::string& reason) {
  if (bytes.size() < kHeaderSize) return fail(reason, "too short for a catalogue (%zu bytes)", bytes.size());
  if (bytes.size() > kMaxCatalogSize) return fail(reason, "too large (%zu bytes)", bytes.size());
  const uint32_t magic = Words(bytes, false).at(0);
  if (magic != kMagic && magic != kMagicSwapped) return fail(reason, "not a catalogue (magic number 0x%08x)", magic);
  const Words words(bytes, magic == kMagicSwapped);

  const uint32_t revision = words.at(4);
  if ((revision >> 16) > 1) return fail(reason, "unsupported revision 0x%08x", revision);
  const uint32_t count = words.at(8);
  const uint32_t originals = words.at(12);
  const uint32_t translations = words.at(16);
  const uint32_t hashSize = words.at(20);
  const uint32_t hashTable = words.at(24);
  // The reader takes the first translation as the header without asking.
  if (count == 0) return fail(reason, "no strings");
  if (!checkStrings(bytes, words, "original", count, originals, reason)) return false;
  if (!checkStrings(bytes, words, "translated", count, translations, reason)) return false;

  if (hashSize != 0) {
    // The reader steps through the table by 1 + hash % (size - 2).
    if (hashSize < 3) return fail(reason, "a hash table of %u entries is too small", hashSize);
    if (uint64_t{hashTable} + uint64_t{hashSize} * 4 > bytes.size())
      return fail(reason, "the hash table at %u with %u entries runs past the end (%zu bytes)", hashTable, hashSize,
                  bytes.size());
    for (uint32_t i = 0; i < hashSize; ++i) {
      // Zero ends a search; n names string n - 1.
      const uint32_t entry = words.at(uint64_t{hashTable} + uint64_t{i} * 4);
      if (entry > count)
        return fail(reason, "hash table entry %u names string %u of %u", i, entry, count);
    }
  }

  const uint32_t headerOffset = words.at(uint64_t{translations} + 4);
  const std::string_view header = bytes.substr(headerOffset);
  return checkPluralFormula(pluralFormula(header), reason);
}

}  // namespace I18n
