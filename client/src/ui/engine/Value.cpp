#include "ui/engine/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

#include "ui/engine/Asset.h"
#include "ui/engine/Image.h"
#include "ui/engine/Utf.h"

namespace uie {

namespace {
constexpr size_t kFirstEntries = 8;
}  // namespace

const char* kindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::Undefined: return "undefined";
    case ValueKind::Null: return "null";
    case ValueKind::Bool: return "bool";
    case ValueKind::Int: return "int";
    case ValueKind::Float: return "float";
    case ValueKind::String: return "string";
    case ValueKind::Error: return "error";
    case ValueKind::Array: return "array";
    case ValueKind::Map: return "map";
    case ValueKind::Asset: return "asset";
    case ValueKind::Date: return "date";
    case ValueKind::Image: return "image";
  }
  return "?";
}

Key::Key(const Key& other) : owned_(other.owned_) {
  if (owned_) new (&text_) std::u16string(other.text_);
  else literal_ = other.literal_;
}

Key& Key::operator=(const Key& other) {
  if (this != &other) *this = Key(other);
  return *this;
}

Key& Key::operator=(Key&& other) noexcept {
  if (this == &other) return *this;
  if (owned_ && other.owned_) {
    text_ = std::move(other.text_);
    return *this;
  }
  this->~Key();
  new (this) Key(std::move(other));
  return *this;
}

Value::Value(const char* utf8) : kind_(ValueKind::String) {
  new (&text_) std::u16string(utf8ToUtf16(utf8 ? utf8 : ""));
}
Value::Value(const std::string& utf8) : kind_(ValueKind::String) { new (&text_) std::u16string(utf8ToUtf16(utf8)); }

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);
    reset();
    moveFrom(copy);
  }
  return *this;
}

void Value::releaseResource() noexcept {
  switch (kind_) {
    case ValueKind::String:
    case ValueKind::Error: text_.~basic_string(); break;
    case ValueKind::Array: array_.~vector(); break;
    case ValueKind::Map: map_.~vector(); break;
    case ValueKind::Asset:
      if (asset_) assetRelease(asset_);
      break;
    case ValueKind::Image: image_.~shared_ptr(); break;
    default: break;
  }
}

// Called on a value holding nothing (constructed, or just reset).
void Value::copyFrom(const Value& other) {
  switch (other.kind_) {
    case ValueKind::String:
    case ValueKind::Error: new (&text_) std::u16string(other.text_); break;
    case ValueKind::Array: new (&array_) std::vector<Value>(other.array_); break;
    case ValueKind::Map: new (&map_) std::vector<Entry>(other.map_); break;
    case ValueKind::Asset:
      asset_ = other.asset_;
      if (asset_) assetAddRef(asset_);
      break;
    case ValueKind::Image: new (&image_) std::shared_ptr<Image>(other.image_); break;
    case ValueKind::Bool: b_ = other.b_; break;
    case ValueKind::Int: i_ = other.i_; break;
    case ValueKind::Float: d_ = other.d_; break;
    case ValueKind::Date: date_ = other.date_; break;
    default: break;
  }
  kind_ = other.kind_;
}

Value Value::null() {
  Value v;
  v.kind_ = ValueKind::Null;
  return v;
}

Value Value::fromUtf8(std::string_view utf8) { return Value(utf8ToUtf16(utf8)); }

Value Value::error(std::u16string message) {
  Value v(std::move(message));
  v.kind_ = ValueKind::Error;
  return v;
}

Value Value::errorUtf8(std::string_view message) { return error(utf8ToUtf16(message)); }

Value Value::array(std::vector<Value> items) {
  Value v;
  new (&v.array_) std::vector<Value>(std::move(items));
  v.kind_ = ValueKind::Array;
  return v;
}

Value Value::map() {
  Value v;
  new (&v.map_) std::vector<Entry>();
  v.kind_ = ValueKind::Map;
  return v;
}

Value Value::map(size_t entries) {
  Value v = map();
  v.map_.reserve(entries);
  return v;
}

Value Value::asset(som_asset_t* object) {
  if (!object) return null();
  Value v;
  v.asset_ = object;
  v.kind_ = ValueKind::Asset;
  assetAddRef(object);
  return v;
}

Value Value::date(int64_t msSinceEpoch) {
  Value v;
  v.date_ = msSinceEpoch;
  v.kind_ = ValueKind::Date;
  return v;
}

Value Value::image(std::shared_ptr<Image> image) {
  if (!image) return null();
  Value v;
  new (&v.image_) std::shared_ptr<Image>(std::move(image));
  v.kind_ = ValueKind::Image;
  return v;
}

std::optional<int32_t> Value::intReading() const {
  switch (kind_) {
    case ValueKind::Bool: return b_ ? 1 : 0;
    case ValueKind::Int: return i_;
    case ValueKind::Float: {
      const double t = std::trunc(d_);
      if (!std::isfinite(t) || t < std::numeric_limits<int32_t>::min() ||
          t > std::numeric_limits<int32_t>::max())
        return std::nullopt;
      return static_cast<int32_t>(t);
    }
    default: return std::nullopt;
  }
}

std::optional<double> Value::floatReading() const {
  switch (kind_) {
    case ValueKind::Bool: return b_ ? 1.0 : 0.0;
    case ValueKind::Int: return static_cast<double>(i_);
    case ValueKind::Float: return d_;
    default: return std::nullopt;
  }
}

namespace {

std::string numberText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
  if (d == 0) return "0";  // also for -0, as scripts print it
  // Scripts print plain digits from 1e-6 up to 1e21, exponents outside.
  char buf[400];
  const double a = std::fabs(d);
  auto res = a >= 1e-6 && a < 1e21 ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed)
                                   : std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, res.ptr);
}

std::string dateText(int64_t ms) {
  // Floor division keeps dates before 1970 correct.
  int64_t secs = ms / 1000;
  int64_t milli = ms % 1000;
  if (milli < 0) {
    milli += 1000;
    --secs;
  }
  const time_t t = static_cast<time_t>(secs);
  struct tm tmv {};
  if (!gmtime_r(&t, &tmv)) return "";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tmv.tm_year + 1900,
                tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec,
                static_cast<int>(milli));
  return buf;
}

}  // namespace

std::u16string Value::toText() const {
  switch (kind_) {
    case ValueKind::Undefined:
    case ValueKind::Null: return u"";
    case ValueKind::Bool: return b_ ? u"true" : u"false";
    case ValueKind::Int: return utf8ToUtf16(std::to_string(i_));
    case ValueKind::Float: return utf8ToUtf16(numberText(d_));
    case ValueKind::String:
    case ValueKind::Error: return text_;
    case ValueKind::Array:
    case ValueKind::Map: return utf8ToUtf16(toJson(*this));
    case ValueKind::Date: return utf8ToUtf16(dateText(date_));
    case ValueKind::Asset: return u"[object]";
    case ValueKind::Image: return u"[image]";
  }
  return u"";
}

std::string Value::toUtf8() const { return utf16ToUtf8(toText()); }

const std::u16string& Value::text() const {
  static const std::u16string empty;
  return kind_ == ValueKind::String || kind_ == ValueKind::Error ? text_ : empty;
}

std::shared_ptr<Image> Value::imageValue() const {
  return kind_ == ValueKind::Image ? image_ : nullptr;
}

const Value& Value::at(size_t index) const {
  static const Value undefined;
  if (kind_ != ValueKind::Array || index >= array_.size()) return undefined;
  return array_[index];
}

void Value::append(Value item) {
  if (kind_ != ValueKind::Array) *this = array();
  array_.push_back(std::move(item));
}

namespace {

// A UTF-16 key against a UTF-8 one, without widening an ASCII key.
bool sameKey(std::u16string_view key, std::string_view utf8) {
  for (char c : utf8)
    if (static_cast<unsigned char>(c) >= 0x80) return key == utf8ToUtf16(utf8);
  if (key.size() != utf8.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (key[i] != static_cast<unsigned char>(utf8[i])) return false;
  return true;
}

}  // namespace

void Value::set(std::string_view key, Value item) {
  if (kind_ == ValueKind::Map)
    for (auto& e : map_)
      if (sameKey(e.first, key)) {
        e.second = std::move(item);
        return;
      }
  addEntry(utf8ToUtf16(key), std::move(item));
}

void Value::set(std::u16string key, Value item) {
  if (kind_ == ValueKind::Map)
    for (auto& e : map_)
      if (e.first == key) {
        e.second = std::move(item);
        return;
      }
  addEntry(std::move(key), std::move(item));
}

const Value* Value::get(std::string_view key) const {
  if (kind_ != ValueKind::Map) return nullptr;
  for (const auto& e : map_)
    if (sameKey(e.first, key)) return &e.second;
  return nullptr;
}

Value Value::getOr(std::string_view key) const { return getOr(key, Value()); }

Value Value::getOr(std::string_view key, const Value& fallback) const {
  const Value* v = get(key);
  return v ? *v : fallback;
}

void Value::addEntryGrowing(Key key, Value&& item) {
  if (kind_ != ValueKind::Map) *this = map();
  // Maps built key by key usually hold a handful of entries or more: the
  // first room is for eight, which saves the growth steps of 1, 2 and 4.
  if (map_.capacity() == 0) map_.reserve(kFirstEntries);
  map_.emplace_back(std::move(key), std::move(item));
}

const std::vector<Value::Entry>& Value::entries() const {
  static const std::vector<Entry> empty;
  return kind_ == ValueKind::Map ? map_ : empty;
}

bool Value::operator==(const Value& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case ValueKind::Undefined:
    case ValueKind::Null: return true;
    case ValueKind::Bool: return b_ == other.b_;
    case ValueKind::Int: return i_ == other.i_;
    case ValueKind::Float: return d_ == other.d_;
    case ValueKind::String:
    case ValueKind::Error: return text_ == other.text_;
    case ValueKind::Array: return array_ == other.array_;
    case ValueKind::Map: return map_ == other.map_;
    case ValueKind::Asset: return asset_ == other.asset_;
    case ValueKind::Date: return date_ == other.date_;
    case ValueKind::Image: return image_ == other.image_;
  }
  return false;
}

// ---- JSON ----------------------------------------------------------------

namespace detail {

// The keys of one object being read: open addressing over the positions of
// its entries, so a key is neither copied nor looked for by a scan.
class KeyIndex {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  explicit KeyIndex(const std::vector<Value::Entry>& entries) : entries_(entries) {}

  // The position of the entry with key; kNone when there is none yet, and
  // then `position` is taken as that key's place.
  size_t findOrAdd(std::u16string_view key, size_t position) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = std::hash<std::u16string_view>()(key) & mask;; i = (i + 1) & mask) {
      const size_t s = slots_[i];
      if (s == 0) {
        slots_[i] = position + 1;
        ++used_;
        return kNone;
      }
      if (entries_[s - 1].first == key) return s - 1;
    }
  }

 private:
  void grow() {
    std::vector<size_t> old;
    old.swap(slots_);
    slots_.assign(std::max<size_t>(64, old.size() * 2), 0);
    const size_t mask = slots_.size() - 1;
    for (size_t s : old) {
      if (s == 0) continue;
      size_t i = std::hash<std::u16string_view>()(entries_[s - 1].first) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  const std::vector<Value::Entry>& entries_;
  std::vector<size_t> slots_;  // entry position + 1; 0 is free
  size_t used_ = 0;
};

class JsonParser {
 public:
  JsonParser(std::string_view text, size_t maxEntries) : s_(text), entriesLeft_(maxEntries) {}

  std::optional<Value> parse(std::string* error) {
    Value v;
    skipSpace();
    if (!parseValue(v, 0)) return fail(error);
    skipSpace();
    if (pos_ != s_.size()) {
      err_ = "unexpected text after the value";
      return fail(error);
    }
    return v;
  }

 private:
  std::optional<Value> fail(std::string* error) {
    if (error) *error = err_ + " at offset " + std::to_string(pos_);
    return std::nullopt;
  }

  bool setError(const char* what) {
    err_ = what;
    return false;
  }

  void skipSpace() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
  }

  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return setError("invalid literal");
    pos_ += word.size();
    return true;
  }

  bool parseValue(Value& out, int depth) {
    if (depth >= kMaxJsonDepth) return setError("nesting too deep");
    if (pos_ >= s_.size()) return setError("unexpected end of text");
    const char c = s_[pos_];
    if (c == '{') return parseObject(out, depth);
    if (c == '[') return parseArray(out, depth);
    if (c == '"') {
      std::u16string text;
      if (!parseString(text)) return false;
      out = Value(std::move(text));
      return true;
    }
    if (c == 't') {
      out = Value(true);
      return literal("true");
    }
    if (c == 'f') {
      out = Value(false);
      return literal("false");
    }
    if (c == 'n') {
      out = Value::null();
      return literal("null");
    }
    if (c == '-' || (c >= '0' && c <= '9')) return parseNumber(out);
    return setError("unexpected character");
  }

  bool countEntry() {
    if (entriesLeft_ == 0) return setError("too many entries");
    --entriesLeft_;
    return true;
  }

  bool parseObject(Value& out, int depth) {
    ++pos_;  // '{'
    out = Value::map();
    std::vector<Value::Entry>& entries = out.map_;
    // Small objects are scanned; larger ones get an index of their keys.
    constexpr size_t kScanLimit = 16;
    KeyIndex index(entries);
    bool indexed = false;
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != '"') return setError("expected a key");
      std::u16string key;
      if (!parseString(key)) return false;
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != ':') return setError("expected ':'");
      ++pos_;
      skipSpace();
      if (!countEntry()) return false;
      Value item;
      if (!parseValue(item, depth + 1)) return false;
      size_t found = entries.size();
      if (entries.size() <= kScanLimit) {
        for (size_t i = 0; i < entries.size(); ++i)
          if (entries[i].first == key) found = i;
      } else {
        if (!indexed) {
          for (size_t i = 0; i < entries.size(); ++i) index.findOrAdd(entries[i].first, i);
          indexed = true;
        }
        const size_t at = index.findOrAdd(key, entries.size());
        if (at != KeyIndex::kNone) found = at;
      }
      if (found < entries.size()) entries[found].second = std::move(item);
      else entries.emplace_back(Key(std::move(key)), std::move(item));
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return setError("expected ',' or '}'");
    }
  }

  bool parseArray(Value& out, int depth) {
    ++pos_;  // '['
    out = Value::array();
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      skipSpace();
      if (!countEntry()) return false;
      Value item;
      if (!parseValue(item, depth + 1)) return false;
      out.array_.push_back(std::move(item));
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return setError("expected ',' or ']'");
    }
  }

  bool hex4(uint32_t& out) {
    if (s_.size() - pos_ < 4) return setError("truncated \\u escape");
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = s_[pos_++];
      out <<= 4;
      if (h >= '0' && h <= '9') out |= h - '0';
      else if (h >= 'a' && h <= 'f') out |= h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') out |= h - 'A' + 10;
      else return setError("invalid \\u escape");
    }
    return true;
  }

  bool parseString(std::u16string& out) {
    ++pos_;  // opening quote
    std::string raw;  // UTF-8 run between escapes
    auto flush = [&] {
      out += utf8ToUtf16(raw);
      raw.clear();
    };
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        flush();
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return setError("control character in string");
      if (c != '\\') {
        raw.push_back(c);
        ++pos_;
        continue;
      }
      flush();
      if (++pos_ >= s_.size()) break;
      const char e = s_[pos_++];
      switch (e) {
        case '"': out.push_back(u'"'); break;
        case '\\': out.push_back(u'\\'); break;
        case '/': out.push_back(u'/'); break;
        case 'b': out.push_back(u'\b'); break;
        case 'f': out.push_back(u'\f'); break;
        case 'n': out.push_back(u'\n'); break;
        case 'r': out.push_back(u'\r'); break;
        case 't': out.push_back(u'\t'); break;
        case 'u': {
          uint32_t unit;
          if (!hex4(unit)) return false;
          // Lone surrogates are kept as they are; they become "?" only when
          // the text is turned into UTF-8.
          out.push_back(static_cast<char16_t>(unit));
          break;
        }
        default: return setError("invalid escape");
      }
    }
    return setError("unterminated string");
  }

  bool parseNumber(Value& out) {
    const size_t start = pos_;
    bool integral = true;
    if (s_[pos_] == '-') ++pos_;
    auto digits = [&] {
      const size_t d = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      return pos_ - d;
    };
    if (pos_ < s_.size() && s_[pos_] == '0') {
      ++pos_;
    } else if (digits() == 0) {
      return setError("invalid number");
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      integral = false;
      ++pos_;
      if (digits() == 0) return setError("invalid number");
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      integral = false;
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (digits() == 0) return setError("invalid number");
    }
    const char* b = s_.data() + start;
    const char* e = s_.data() + pos_;
    if (integral) {
      int32_t i;
      auto r = std::from_chars(b, e, i);
      if (r.ec == std::errc() && r.ptr == e) {
        out = Value(i);
        return true;
      }
    }
    double d;
    auto r = std::from_chars(b, e, d);
    if (r.ec == std::errc::result_out_of_range) {
      d = (*b == '-') ? -HUGE_VAL : HUGE_VAL;
      // A tiny number underflows to zero rather than to infinity.
      for (const char* p = b; p < e; ++p)
        if ((*p == 'e' || *p == 'E') && p + 1 < e && p[1] == '-') d = 0;
    } else if (r.ec != std::errc()) {
      return setError("invalid number");
    }
    out = Value(d);
    return true;
  }

  std::string_view s_;
  size_t pos_ = 0;
  size_t entriesLeft_;
  std::string err_;
};

}  // namespace detail

namespace {

void appendQuoted(std::string& out, std::u16string_view text) {
  out.push_back('"');
  for (char16_t c : text) {
    switch (c) {
      case u'"': out += "\\\""; break;
      case u'\\': out += "\\\\"; break;
      case u'\n': out += "\\n"; break;
      case u'\r': out += "\\r"; break;
      case u'\t': out += "\\t"; break;
      case u'\b': out += "\\b"; break;
      case u'\f': out += "\\f"; break;
      default:
        if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) {
          // Surrogates are escaped one by one so that lone ones survive.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += utf16ToUtf8(std::u16string_view(&c, 1));
        }
    }
  }
  out.push_back('"');
}

void writeJson(std::string& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Bool: out += v.boolValue() ? "true" : "false"; return;
    case ValueKind::Int: out += std::to_string(*v.intReading()); return;
    case ValueKind::Float: {
      const double d = *v.floatReading();
      out += std::isfinite(d) ? numberText(d) : "null";
      return;
    }
    case ValueKind::String:
    case ValueKind::Error:
    case ValueKind::Date: appendQuoted(out, v.toText()); return;
    case ValueKind::Array: {
      out.push_back('[');
      for (size_t i = 0; i < v.length(); ++i) {
        if (i) out.push_back(',');
        writeJson(out, v.at(i));
      }
      out.push_back(']');
      return;
    }
    case ValueKind::Map: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : v.entries()) {
        if (item.isUndefined()) continue;
        if (!first) out.push_back(',');
        first = false;
        appendQuoted(out, key);
        out.push_back(':');
        writeJson(out, item);
      }
      out.push_back('}');
      return;
    }
    default: out += "null"; return;
  }
}

}  // namespace

std::optional<Value> parseJson(std::string_view text, std::string* error, size_t maxEntries) {
  return detail::JsonParser(text, maxEntries).parse(error);
}

std::string toJson(const Value& value) {
  std::string out;
  writeJson(out, value);
  return out;
}

}  // namespace uie
