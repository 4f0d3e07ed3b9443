// The script value: what crosses between native code and the pages. Values
// have copy semantics (copying an array or map copies its elements); a value
// holding a script object or an image keeps it alive while it exists.
// Values are plain data: any thread may build one, but a value holding a
// script object must be released on the thread that owns the object.
#pragma once

#include <cstdint>
#include <memory>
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

class Value {
 public:
  using Entry = std::pair<std::u16string, Value>;

  Value() = default;
  Value(bool b);
  Value(int32_t i);
  Value(double d);
  Value(const char* utf8);
  Value(const std::string& utf8);
  Value(std::u16string text);
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  static Value null();
  static Value fromUtf8(std::string_view utf8);
  static Value error(std::u16string message);
  static Value errorUtf8(std::string_view message);
  static Value array(std::vector<Value> items = {});
  static Value map();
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
  bool boolValue() const { return kind_ == ValueKind::Bool && num_.b; }
  int64_t dateValue() const { return kind_ == ValueKind::Date ? num_.date : 0; }
  som_asset_t* assetValue() const { return kind_ == ValueKind::Asset ? asset_ : nullptr; }
  std::shared_ptr<Image> imageValue() const;

  // Arrays. length() is 0 for other kinds; at() of a missing index is an
  // undefined value.
  size_t length() const;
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
  void addEntry(std::u16string key, Value item);

  bool operator==(const Value& other) const;

 private:
  friend class detail::JsonParser;
  void reset();
  void copyFrom(const Value& other);
  void moveFrom(Value& other) noexcept;

  ValueKind kind_ = ValueKind::Undefined;
  union {
    bool b;
    int32_t i;
    double d;
    int64_t date;
  } num_{};
  std::u16string text_;
  std::unique_ptr<std::vector<Value>> array_;
  std::unique_ptr<std::vector<Entry>> map_;
  som_asset_t* asset_ = nullptr;
  std::shared_ptr<Image> image_;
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
