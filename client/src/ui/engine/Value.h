// The script value: what crosses between native code and the pages. Values
// have copy semantics (copying an array or map copies its elements); a value
// holding a script object or an image keeps it alive while it exists.
// Values are plain data: any thread may build one, but a value holding a
// script object must be released on the thread that owns the object.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace uie {

struct som_asset_t;
class Image;
namespace detail {
class JsonParser;
}

enum class ValueKind {
  Undefined,
  Null,
  Bool,
  Int,
  Float,
  String,
  Error,
  Array,
  Map,
  Asset,
  Date,
  Image,
};

const char* kindName(ValueKind kind);

// A map key. A key written as a string literal is kept as a view of that
// literal (no copy, no allocation: the builders' keys are all literals);
// any other key owns its text. Readers see a UTF-16 string either way.
class Key {
 public:
  Key() noexcept : literal_{u"", 0}, owned_(false) {}
  // Only a literal (or another array of static storage) can be taken here:
  // the constructor runs at compile time, so a view of a local array does
  // not compile.
  template <size_t N>
  consteval Key(const char16_t (&literal)[N]) noexcept : literal_{literal, N - 1}, owned_(false) {}
  Key(std::u16string text) noexcept : owned_(true) { new (&text_) std::u16string(std::move(text)); }
  explicit Key(std::u16string_view text) : Key(std::u16string(text)) {}
  Key(const Key& other);
  Key(Key&& other) noexcept : owned_(other.owned_) {
    if (owned_) new (&text_) std::u16string(std::move(other.text_));
    else literal_ = other.literal_;
  }
  Key& operator=(const Key& other);
  Key& operator=(Key&& other) noexcept;
  ~Key() {
    if (owned_) text_.~basic_string();
  }

  std::u16string_view view() const noexcept {
    return owned_ ? std::u16string_view(text_) : std::u16string_view(literal_.data, literal_.size);
  }
  operator std::u16string_view() const noexcept { return view(); }
  operator std::u16string() const { return std::u16string(view()); }
  bool empty() const noexcept { return view().empty(); }
  size_t size() const noexcept { return view().size(); }

  friend bool operator==(const Key& a, const Key& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const Key& a, std::u16string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const Key& a, const std::u16string& b) noexcept { return a.view() == b; }
  friend bool operator==(const Key& a, const char16_t* b) noexcept { return a.view() == b; }

 private:
  struct Literal {
    const char16_t* data;
    size_t size;
  };
  union {
    Literal literal_;
    std::u16string text_;
  };
  bool owned_;
};

class Value {
 public:
  using Entry = std::pair<Key, Value>;

  Value() noexcept {}
  Value(bool b) noexcept : kind_(ValueKind::Bool) { b_ = b; }
  Value(int32_t i) noexcept : kind_(ValueKind::Int) { i_ = i; }
  Value(double d) noexcept : kind_(ValueKind::Float) { d_ = d; }
  Value(const char* utf8);
  Value(const std::string& utf8);
  Value(std::u16string text) noexcept : kind_(ValueKind::String) { new (&text_) std::u16string(std::move(text)); }
  Value(const Value& other) { copyFrom(other); }
  Value(Value&& other) noexcept { moveFrom(other); }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      reset();
      moveFrom(other);
    }
    return *this;
  }
  ~Value() { reset(); }

  static Value null();
  static Value fromUtf8(std::string_view utf8);
  static Value error(std::u16string message);
  static Value errorUtf8(std::string_view message);
  static Value array(std::vector<Value> items = {});
  static Value map();
  // A map with room for `entries` entries, for builders that know how many
  // they add.
  static Value map(size_t entries);
  // Takes its own reference on the object (none for null).
  static Value asset(som_asset_t* object);
  // Milliseconds since 1970-01-01T00:00:00Z.
  static Value date(int64_t msSinceEpoch);
  static Value image(std::shared_ptr<Image> image);

  ValueKind kind() const { return kind_; }
  bool isUndefined() const { return kind_ == ValueKind::Undefined; }
  bool isNull() const { return kind_ == ValueKind::Null; }
  bool isString() const { return kind_ == ValueKind::String; }
  bool isError() const { return kind_ == ValueKind::Error; }
  bool isArray() const { return kind_ == ValueKind::Array; }
  bool isMap() const { return kind_ == ValueKind::Map; }
  bool isAsset() const { return kind_ == ValueKind::Asset; }

  // The engine's readings. An integer reading exists for booleans, integers
  // and finite numbers within the 32-bit range (truncated toward zero); a
  // floating-point reading for booleans, integers and numbers.
  std::optional<int32_t> intReading() const;
  std::optional<double> floatReading() const;
  // The plain to-string conversion: strings and errors give their text,
  // numbers their shortest decimal form, booleans "true"/"false", undefined
  // and null the empty text, arrays and maps their JSON text, dates their
  // ISO 8601 form in UTC.
  std::u16string toText() const;
  std::string toUtf8() const;

  // String and error values: their text; empty for every other kind.
  const std::u16string& text() const;
  bool boolValue() const { return kind_ == ValueKind::Bool && b_; }
  int64_t dateValue() const { return kind_ == ValueKind::Date ? date_ : 0; }
  som_asset_t* assetValue() const { return kind_ == ValueKind::Asset ? asset_ : nullptr; }
  std::shared_ptr<Image> imageValue() const;

  // Arrays. length() is 0 for other kinds; at() of a missing index is an
  // undefined value.
  size_t length() const { return kind_ == ValueKind::Array ? array_.size() : 0; }
  const Value& at(size_t index) const;
  // Makes a value that is not an array an empty array first.
  void append(Value item);

  // Maps: keys keep their insertion order. set() makes a value that is not
  // a map an empty map first; setting an existing key replaces its value in
  // place.
  void set(std::string_view key, Value item);
  void set(std::u16string key, Value item);
  const Value* get(std::string_view key) const;
  Value getOr(std::string_view key) const;
  Value getOr(std::string_view key, const Value& fallback) const;
  const std::vector<Entry>& entries() const;
  // Appends an entry without looking for the key: for builders that know
  // the key is not in the map yet (set() scans the map for it).
  void addEntry(Key key, Value&& item) {
    if (kind_ == ValueKind::Map && map_.size() < map_.capacity()) map_.emplace_back(std::move(key), std::move(item));
    else addEntryGrowing(std::move(key), std::move(item));
  }
  void addEntry(Key key, const Value& item) { addEntry(std::move(key), Value(item)); }

  bool operator==(const Value& other) const;

 private:
  friend class detail::JsonParser;
  void addEntryGrowing(Key key, Value&& item);
  // Values are built and moved far more often than anything else: the
  // kinds holding nothing to free are handled here, the rest out of line.
  bool holdsResource() const noexcept {
    return kind_ != ValueKind::Undefined && kind_ != ValueKind::Null && kind_ != ValueKind::Bool &&
           kind_ != ValueKind::Int && kind_ != ValueKind::Float && kind_ != ValueKind::Date;
  }
  void reset() noexcept {
    if (holdsResource()) releaseResource();
    kind_ = ValueKind::Undefined;
  }
  void releaseResource() noexcept;
  void copyFrom(const Value& other);
  // Called on a value holding nothing; leaves `other` undefined. What is
  // left in `other` after the move holds no memory, and is ended here.
  void moveFrom(Value& other) noexcept {
    switch (other.kind_) {
      case ValueKind::String:
      case ValueKind::Error:
        new (&text_) std::u16string(std::move(other.text_));
        other.text_.~basic_string();
        break;
      case ValueKind::Array:
        new (&array_) std::vector<Value>(std::move(other.array_));
        other.array_.~vector();
        break;
      case ValueKind::Map:
        new (&map_) std::vector<Entry>(std::move(other.map_));
        other.map_.~vector();
        break;
      case ValueKind::Asset: asset_ = other.asset_; break;
      case ValueKind::Image:
        new (&image_) std::shared_ptr<Image>(std::move(other.image_));
        other.image_.~shared_ptr();
        break;
      case ValueKind::Bool: b_ = other.b_; break;
      case ValueKind::Int: i_ = other.i_; break;
      case ValueKind::Float: d_ = other.d_; break;
      case ValueKind::Date: date_ = other.date_; break;
      default: break;
    }
    kind_ = other.kind_;
    other.kind_ = ValueKind::Undefined;
  }

  // Only the member of the value's kind is alive.
  ValueKind kind_ = ValueKind::Undefined;
  union {
    bool b_;
    int32_t i_;
    double d_;
    int64_t date_;
    std::u16string text_;
    std::vector<Value> array_;
    std::vector<Entry> map_;
    som_asset_t* asset_;
    std::shared_ptr<Image> image_;
  };
};

// JSON text (UTF-8) to a value. Objects become maps in key order (a key
// that repeats keeps its first place and its last value), integers within
// the 32-bit range become integers, other numbers floats. Nesting is limited
// to kMaxJsonDepth, the array items and map entries of the whole text to
// maxEntries. Keys are found through an index while an object is read, so
// the time grows with the text's length, not with the square of its keys.
// On failure the result is empty and *error names the fault and its byte
// offset.
constexpr int kMaxJsonDepth = 256;
constexpr size_t kMaxJsonEntries = 2'000'000;
std::optional<Value> parseJson(std::string_view text, std::string* error = nullptr,
                               size_t maxEntries = kMaxJsonEntries);

// A value to JSON text (UTF-8). Undefined, script objects, images and
// non-finite numbers become null (map entries holding undefined are left
// out), errors and dates become strings.
std::string toJson(const Value& value);

}  // namespace uie
