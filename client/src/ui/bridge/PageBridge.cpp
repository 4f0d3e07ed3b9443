/*
 * Connects native script objects to a web page through JSON text. A request comes in through
 * handle, and dispatch finds the object by its integer handle, gets, sets or calls a member and
 * encodes the result. Encoding an object enters it in the handle table with one reference, held
 * until the page releases the handle or the table is dropped. Events go the other way as scripts
 * run in the page, either queued for the next flush or sent at once with a bounded wait. They use
 * the same encoder as replies, so an event can hand out handles too.
 */
#include "ui/bridge/PageBridge.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "common/Base64.h"
#include "common/JSONTree.h"
#include "common/Logger.h"
#include "ui/engine/Binding.h"
#include "ui/engine/EngineSettings.h"
#include "ui/engine/Events.h"
#include "ui/engine/Image.h"
#include "ui/engine/Utf.h"

namespace uie::bridge {
namespace {

constexpr std::string_view kTag = "$qrv";
constexpr std::u16string_view kTag16 = u"$qrv";
// Anything nested deeper is written as null instead of being recursed into, so the output stays
// well-formed JSON.
constexpr int kMaxEncodeDepth = 256;
constexpr size_t kMaxEventNameBytes = 256;

// The characters JSON does not allow raw inside a string. A hit only takes the text off the fast
// path; the escaping itself is left to JSON::appendEscaped.
bool needsEscape(char32_t c) { return c < 0x20 || c == '"' || c == '\\'; }

// Every reply is mostly quoted text: the runs between escapes go in whole.
void appendQuoted(std::string& out, std::string_view s) {
  out.push_back('"');
  JSON::appendEscaped(out, s);
  out.push_back('"');
}

// Keys and most texts are ASCII: those are narrowed in place, without a
// converted copy; any other text goes through the UTF-8 conversion.
void appendQuoted(std::string& out, std::u16string_view s) {
  bool plain = true, ascii = true;
  for (const char16_t c : s) {
    ascii = ascii && c < 0x80;
    plain = plain && !needsEscape(c);
  }
  if (!ascii) {
    appendQuoted(out, utf16ToUtf8(s));
    return;
  }
  if (!plain) {
    appendQuoted(out, std::string(s.begin(), s.end()));
    return;
  }
  const size_t at = out.size();
  // Two more than the text, for the quotes: with out holding 1 character, the text op grows it to
  // 5 and the writes below fill places 1 to 4.
  out.resize(at + s.size() + 2);
  char* to = out.data() + at;
  *to++ = '"';
  // The cast loses nothing, since each unit was found to be below 0x80 above.
  for (const char16_t c : s) *to++ = static_cast<char>(c);
  *to = '"';
}

// to_chars writes the shortest text that reads back as the same double, whatever the locale, and
// fits the buffer. The caller must keep NaN and the infinities away, as their text is not JSON.
void appendNumber(std::string& out, double d) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
}

void appendInt(std::string& out, int64_t i) {
  // The longest int64_t, the minimum, takes 20 characters with its sign, so the conversion cannot
  // run out of room.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

std::string base64Encode(const std::vector<uint8_t>& bytes) {
  static const char* kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for fewer than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], kAlphabet[n & 63]};
  }
  // One byte left over gives two characters and two pads: 0x4D becomes n = 0x4D0000, whose top
  // six-bit groups are 19 and 16, so the output is TQ==.
  if (i + 1 == bytes.size()) {
    const uint32_t n = bytes[i] << 16;
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8;
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
  }
  return out;
}

// A value of another kind reads as empty text, so callers reject it like a missing field: an op of
// 5 ends as an unknown op.
std::string textOf(const Value& v) { return v.isString() ? v.toUtf8() : std::string(); }

// A handle as the page sends it: an integer, never a reading of another
// kind (1.5 or "7" name no object).
std::optional<int32_t> handleNumber(const Value& v) {
  if (v.kind() != ValueKind::Int) return std::nullopt;
  return v.intReading();
}

// Pages may post just the names in kPageEventNames; dispatch refuses the rest, so a new page event
// has to be listed there first.
bool isPageEvent(std::string_view name) {
  for (std::string_view n : kPageEventNames)
    if (n == name) return true;
  return false;
}

PageBridge::Reply failure(std::string message) { return {false, std::move(message)}; }

// The event record as the page receives it: [name, data].
std::string eventEntry(PageBridge& bridge, const BehaviorEvent& event) {
  std::string entry = "[";
  appendQuoted(entry, event.name);
  entry += ',';
  // Not a pure conversion: objects in the data enter the bridge's handle table here and count as
  // sent.
  entry += bridge.encode(event.data);
  entry += ']';
  return entry;
}

}  // namespace

std::string jsonQuote(std::string_view utf8) {
  std::string out;
  appendQuoted(out, utf8);
  return out;
}

PageBridge::PageBridge(IPageTransport& transport) : transport_(transport) {}

PageBridge::~PageBridge() {
  // Gives back the references held for the page's handles. The host object has a reference of its
  // own, whether or not the page ever asked for that root, and it goes separately.
  dropAll();
  setHostObject(nullptr);
}

void PageBridge::setHostObject(som_asset_t* object) {
  // The new object is referenced before the old one is released, so setting the same object again
  // cannot destroy it in between. The member is switched first too, so code run by the release
  // already sees the new object.
  if (object) assetAddRef(object);
  som_asset_t* old = hostObject_;
  hostObject_ = object;
  if (old) assetRelease(old);
}

int32_t PageBridge::handleOf(som_asset_t* object) const {
  // 0 means no handle, here and in answerAhead, so an object must never be given that number.
  auto it = byObject_.find(object);
  return it == byObject_.end() ? 0 : it->second;
}

int32_t PageBridge::holdForPage(som_asset_t* object) {
  int32_t h = handleOf(object);
  if (h == 0) {
    // Handles are never reused within a window, so a stale one the page
    // still holds can only miss, never reach another object.
    h = nextHandle_++;
    // One reference for each object in the table, however often it is sent; repeated sendings only
    // raise the count below, which release compares with the page's own count.
    assetAddRef(object);
    handles_[h].object = object;
    byObject_[object] = h;
  }
  ++handles_[h].sent;
  return h;
}

void PageBridge::dropAll() {
  // Take the table first: releasing may run destructors that reach us.
  std::map<int32_t, Held> handles;
  handles.swap(handles_);
  byObject_.clear();
  for (auto& [h, held] : handles) assetRelease(held.object);
}

// Forgets the page's handles and unsent events. nextHandle_ goes on counting, so an old page's
// handle cannot match a new object, and flushScheduled_ stays as it is because a flush already
// asked for still arrives.
void PageBridge::reset() {
  dropAll();
  queued_.clear();
}

// ---- values ------------------------------------------------------------------

std::string PageBridge::encode(const Value& value) {
  std::string out;
  encodeTo(value, out, 0);
  return out;
}

// Kinds JSON lacks travel as a map whose tag key names the kind. Each branch must append exactly
// one complete value, since the array and map branches write only the separators between their
// items.
void PageBridge::encodeTo(const Value& v, std::string& out, int depth) {
  if (depth > kMaxEncodeDepth) {
    out += "null";
    return;
  }
  switch (v.kind()) {
    case ValueKind::Undefined: out += "{\"$qrv\":\"undefined\"}"; return;
    case ValueKind::Null: out += "null"; return;
    case ValueKind::Bool: out += v.boolValue() ? "true" : "false"; return;
    case ValueKind::Int: appendInt(out, *v.intReading()); return;
    case ValueKind::Float: {
      // A whole number such as 2.0 is written as 2, so the page's text does not show that it was a
      // float.
      const double d = *v.floatReading();
      if (std::isfinite(d)) {
        appendNumber(out, d);
      } else {
        // JSON has no literal for NaN or the infinities, so they go by name and decodeValue turns
        // the names back.
        out += "{\"$qrv\":\"number\",\"v\":";
        out += std::isnan(d) ? "\"NaN\"" : d > 0 ? "\"Infinity\"" : "\"-Infinity\"";
        out += '}';
      }
      return;
    }
    case ValueKind::String: appendQuoted(out, v.text()); return;
    case ValueKind::Error:
      out += "{\"$qrv\":\"error\",\"message\":";
      appendQuoted(out, v.text());
      out += '}';
      return;
    case ValueKind::Array:
      out += '[';
      for (size_t i = 0; i < v.length(); ++i) {
        if (i) out += ',';
        encodeTo(v.at(i), out, depth + 1);
      }
      out += ']';
      return;
    case ValueKind::Map: {
      bool tagged = false;
      // Only this map's own keys matter here; nested maps are checked when their turn comes. A map
      // with $qrv set to x leaves as a map tagged map, with the original under v.
      for (const auto& [k, item] : v.entries())
        if (k == kTag16) tagged = true;
      // A map that has the tag key itself travels wrapped, so it cannot pass
      // for a tagged form.
      if (tagged) out += "{\"$qrv\":\"map\",\"v\":";
      out += '{';
      bool first = true;
      for (const auto& [k, item] : v.entries()) {
        if (!first) out += ',';
        first = false;
        appendQuoted(out, k);
        out += ':';
        encodeTo(item, out, depth + 1);
      }
      out += '}';
      if (tagged) out += '}';
      return;
    }
    case ValueKind::Asset: {
      som_asset_t* object = v.assetValue();
      // A null object takes no handle, so the page has nothing to release for it.
      if (!object) {
        out += "null";
        return;
      }
      // An object without a passport still gets a handle, with an empty class name and no members
      // listed.
      const Passport* p = assetPassport(object);
      out += "{\"$qrv\":\"object\",\"h\":";
      // Each encoding of the object counts as one sending, even of the same object twice in one
      // reply; the page's release has to cover them all before the handle goes.
      appendInt(out, holdForPage(object));
      out += ",\"class\":";
      appendQuoted(out, p ? atomName(p->name) : std::string());
      out += ",\"methods\":[";
      for (size_t i = 0; p && i < p->methods.size(); ++i) {
        if (i) out += ',';
        appendQuoted(out, atomName(p->methods[i].name));
      }
      out += "],\"properties\":[";
      for (size_t i = 0; p && i < p->properties.size(); ++i) {
        if (i) out += ',';
        appendQuoted(out, atomName(p->properties[i].name));
      }
      out += "]}";
      return;
    }
    case ValueKind::Date:
      out += "{\"$qrv\":\"date\",\"ms\":";
      appendInt(out, v.dateValue());
      out += '}';
      return;
    case ValueKind::Image: {
      const std::shared_ptr<Image> image = v.imageValue();
      std::vector<uint8_t> png;
      // An image that is missing or cannot be saved as PNG becomes null and does not fail the
      // reply around it.
      if (!image || !image->save(Image::Encoding::Png, png)) {
        out += "null";
        return;
      }
      out += "{\"$qrv\":\"image\",\"width\":";
      appendInt(out, image->width());
      out += ",\"height\":";
      appendInt(out, image->height());
      out += ",\"png\":\"";
      out += base64Encode(png);
      out += "\"}";
      return;
    }
  }
  // Reached only by a kind without a case above; null keeps the text around it valid.
  out += "null";
}

bool PageBridge::decode(std::string_view json, Value* out, std::string* error) {
  std::string parseError;
  std::optional<Value> parsed = parseJson(json, &parseError, kMaxRequestEntries);
  if (!parsed) {
    if (error) *error = "malformed JSON: " + parseError;
    return false;
  }
  return decodeValue(*parsed, out, error, 0);
}

// The reverse of encodeTo for what a page may send. Containers are built in a local value and
// moved out at the end, so on failure out keeps its old content, and the first bad item fails the
// whole value.
bool PageBridge::decodeValue(const Value& in, Value* out, std::string* error, int depth) {
  if (depth > kMaxJsonDepth) {
    *error = "value nested too deeply";
    return false;
  }
  if (in.isArray()) {
    Value arr = Value::array();
    for (size_t i = 0; i < in.length(); ++i) {
      Value item;
      if (!decodeValue(in.at(i), &item, error, depth + 1)) return false;
      arr.append(std::move(item));
    }
    *out = std::move(arr);
    return true;
  }
  if (!in.isMap()) {
    *out = in;
    return true;
  }
  // The tag key alone decides: without it the map is ordinary data. A tag that is not a string
  // reads as empty text and fails at the end as an unknown kind.
  const Value* tag = in.get(kTag);
  if (!tag) {
    Value map = Value::map();
    for (const auto& [k, item] : in.entries()) {
      Value decoded;
      if (!decodeValue(item, &decoded, error, depth + 1)) return false;
      map.addEntry(k, std::move(decoded));  // the reader made the keys unique
    }
    *out = std::move(map);
    return true;
  }
  const std::string kind = textOf(*tag);
  if (kind == "undefined") {
    *out = Value();
    return true;
  }
  if (kind == "object") {
    // Resolves only numbers now in this bridge's table, so a handle that was released or dropped
    // by a reset fails the request.
    const std::optional<int32_t> h = handleNumber(in.getOr("h"));
    auto it = h ? handles_.find(*h) : handles_.end();
    if (it == handles_.end()) {
      *error = "unknown object handle";
      return false;
    }
    *out = Value::asset(it->second.object);
    return true;
  }
  if (kind == "date") {
    const std::optional<double> ms = in.getOr("ms").floatReading();
    // The bound also keeps the cast below within int64_t, where an out-of-range double would be
    // undefined behaviour. Fractions are cut toward zero: 1.9 ms becomes 1.
    if (!ms || !std::isfinite(*ms) || std::fabs(*ms) > 8.64e15) {
      *error = "bad date";
      return false;
    }
    *out = Value::date(static_cast<int64_t>(*ms));
    return true;
  }
  if (kind == "number") {
    const std::string n = textOf(in.getOr("v"));
    const double inf = std::numeric_limits<double>::infinity();
    if (n == "NaN") *out = Value(std::numeric_limits<double>::quiet_NaN());
    else if (n == "Infinity") *out = Value(inf);
    else if (n == "-Infinity") *out = Value(-inf);
    else {
      *error = "bad number";
      return false;
    }
    return true;
  }
  if (kind == "map") {
    const Value inner = in.getOr("v");
    if (!inner.isMap()) {
      *error = "bad map";
      return false;
    }
    Value map = Value::map();
    // The inner map's own tag key is taken as plain data, which undoes the wrapping in encodeTo;
    // its items are decoded as usual and may be tagged forms themselves.
    for (const auto& [k, item] : inner.entries()) {
      Value decoded;
      if (!decodeValue(item, &decoded, error, depth + 1)) return false;
      map.addEntry(k, std::move(decoded));
    }
    *out = std::move(map);
    return true;
  }
  if (kind == "image") {
    std::vector<uint8_t> png;
    try {
      // Text that is not valid base64 ends as an empty buffer, so it is reported as a bad image
      // just like bytes that do not decode.
      png = Utils::base64DecodeBytes(textOf(in.getOr("png")));
    } catch (const std::exception&) {
      png.clear();
    }
    std::string imageError;
    std::shared_ptr<Image> image = png.empty() ? nullptr : Image::decode(png, &imageError);
    if (!image) {
      *error = "bad image";
      return false;
    }
    *out = Value::image(std::move(image));
    return true;
  }
  *error = "unknown tagged value " + kind;
  return false;
}

// ---- requests ----------------------------------------------------------------

PageBridge::Reply PageBridge::handle(std::string_view request) {
  // Checked before parsing, so an oversized request costs no parse.
  if (request.size() > kMaxRequestBytes) return failure("request too large");
  if (request.find('\0') != std::string_view::npos) return failure("malformed request: NUL in the text");
  std::string error;
  std::optional<Value> parsed = parseJson(request, &error, kMaxRequestEntries);
  if (!parsed) return failure("malformed request: " + error);
  if (!parsed->isMap()) return failure("malformed request: not an object");
  return dispatch(*parsed);
}

// The pointer returned is borrowed from the table. A caller that goes on to run native code needs
// its own reference, as that code may drop the handle.
som_asset_t* PageBridge::lookup(const Value& request, std::string* error) const {
  const std::optional<int32_t> h = handleNumber(request.getOr("h"));
  auto it = h ? handles_.find(*h) : handles_.end();
  if (it == handles_.end()) {
    *error = "unknown object handle";
    return nullptr;
  }
  return it->second.object;
}

PageBridge::Reply PageBridge::dispatch(const Value& request) {
  const std::string op = textOf(request.getOr("op"));
  const std::string name = textOf(request.getOr("name"));
  std::string error;

  if (op == "root") {
    // An empty name asks for the global object and kHostRootName for the host's. A known root that
    // is not set answers undefined; any other name is a failure.
    som_asset_t* root = name == kHostRootName ? hostObject_ : name.empty() ? globalAsset() : nullptr;
    if (!root && !name.empty() && name != kHostRootName) return failure("unknown root " + name);
    return {true, encode(root ? Value::asset(root) : Value())};
  }
  // These two work on the raw request, ahead of the argument decoding; each entry of a batch has
  // its own arguments decoded when it is dispatched.
  if (op == "release") return release(request);
  if (op == "batch") return batch(request);

  // Missing args count as an empty list. Decoding comes before the object is looked up, so a bad
  // argument fails the request before any member has run.
  Value args = Value::array();
  if (const Value* raw = request.get("args")) {
    if (!raw->isArray()) return failure("args must be an array");
    if (!decodeValue(*raw, &args, &error, 0)) return failure(error);
  }

  if (op == "post") {
    if (name.empty() || name.size() > kMaxEventNameBytes) return failure("bad event name");
    if (!isPageEvent(name)) return failure("pages cannot post " + name);
    fireEvent(makeCustomEvent(name, args.at(0)), true);
    return {true, encode(Value())};
  }
  if (op != "get" && op != "set" && op != "call") return failure("unknown op " + op);
  som_asset_t* object = lookup(request, &error);
  if (!object) return failure(error);
  if (name.empty()) return failure("missing name");

  // Keep the object while native code runs: the member may release the
  // page's handle (unload) before it returns.
  assetAddRef(object);
  Value result;
  if (op == "get") {
    result = getProperty(object, name);
  } else if (op == "set") {
    // On success result stays undefined, and that is the page's answer. A refusal becomes an error
    // value, so it takes the same way to a failure reply as an error from a get or a call.
    if (!setProperty(object, name, args.at(0))) {
      const Passport* p = assetPassport(object);
      result = Value::errorUtf8((p ? atomName(p->name) : std::string("?")) +
                                " has no writable property " + name);
    }
  } else {
    std::vector<Value> list;
    list.reserve(args.length());
    for (size_t i = 0; i < args.length(); ++i) list.push_back(args.at(i));
    result = callMethod(object, name, list);
  }
  // Encoded while the object is still referenced; objects in the result enter the handle table
  // here and so have the page's reference before result is cleared.
  Reply reply = result.isError() ? failure(result.toUtf8()) : Reply{true, encode(result)};
  // Cleared by hand, so that whatever the result holds goes before the object's reference does.
  result = Value();
  assetRelease(object);
  return reply;
}

PageBridge::Reply PageBridge::batch(const Value& request) {
  const Value* requests = request.get("requests");
  if (!requests || !requests->isArray()) return failure("requests must be an array");
  // Each request is answered on its own, in order, as if it had come alone:
  // {"v": value} or {"e": message}.
  std::string out = "[";
  for (size_t i = 0; i < requests->length(); ++i) {
    const Value& item = requests->at(i);
    // A bad entry takes up its own place in the answer and the later ones still run, so the page
    // can match answers to requests by index. Refusing a batch inside a batch keeps the recursion
    // to one level.
    const Reply r = !item.isMap() ? failure("malformed request: not an object")
                    : textOf(item.getOr("op")) == "batch" ? failure("a batch cannot hold a batch")
                                                          : dispatch(item);
    if (i) out += ',';
    out += r.ok ? "{\"v\":" : "{\"e\":";
    // A successful reply is already JSON and goes in as it is; a failure is plain text and needs
    // quoting.
    if (r.ok)
      out += r.text;
    else
      appendQuoted(out, r.text);
    out += '}';
  }
  out += ']';
  return {true, std::move(out)};
}

PageBridge::Reply PageBridge::release(const Value& request) {
  const std::optional<int32_t> h = handleNumber(request.getOr("h"));
  auto it = h ? handles_.find(*h) : handles_.end();
  // Releasing what is gone is not an error: the page's collector may run
  // after a reset.
  if (it == handles_.end()) return {true, encode(Value())};
  const std::optional<double> n = request.getOr("n").floatReading();
  Held& held = it->second;
  // Sent three times and released with a count of 2, the handle stays with 1 outstanding: that
  // sending was still on its way when the page counted. Without a count, or with one that covers
  // all sendings, it is dropped below.
  if (n && *n >= 0 && *n < static_cast<double>(held.sent)) {
    // The handle went out again after the page's count was taken: keep it.
    held.sent -= static_cast<uint64_t>(*n);
    return {true, encode(Value())};
  }
  // The pointer is copied out because erasing the entry ends held. Both tables are cleaned before
  // the release, which may run a destructor that reaches this bridge.
  som_asset_t* object = held.object;
  byObject_.erase(object);
  handles_.erase(it);
  assetRelease(object);
  return {true, encode(Value())};
}

// ---- reads answered ahead ------------------------------------------------------

namespace {

// The handle of the script object an answer holds, 0 when it holds none.
int32_t objectHandleIn(std::string_view answer) {
  // Reads the handle back out of the encoded reply, so the next step of a path addresses the
  // object just as the page would.
  const std::optional<Value> v = parseJson(answer);
  if (!v || !v->isMap() || textOf(v->getOr(kTag)) != "object") return 0;
  return handleNumber(v->getOr("h")).value_or(0);
}

}  // namespace

// Takes an array of paths from the global root, where a text step reads a property and an array
// step calls a method: a path of a, then [b, 1], gets a and calls b(1) on it. The result lists
// each request's fields with its value or error. Malformed input is logged and gives an empty
// list.
std::string PageBridge::answerAhead(std::string_view reads) {
  std::string error;
  const std::optional<Value> paths = parseJson(reads, &error, kMaxRequestEntries);
  if (!paths || !paths->isArray()) {
    LOG_WRN("[om] reads to answer ahead are malformed: %s", paths ? "not an array" : error.c_str());
    return "[]";
  }
  // Request (as its entry's fields) -> the object handle its answer holds.
  std::map<std::string, int32_t> answered;
  std::string out = "[";
  auto answer = [&](const std::string& op, int32_t h, const std::string& name, const Value& args) -> int32_t {
    std::string fields = "\"op\":" + jsonQuote(op);
    if (h) fields += ",\"h\":" + std::to_string(h);
    if (!name.empty()) fields += ",\"name\":" + jsonQuote(name);
    if (args.length()) fields += ",\"args\":" + encode(args);
    // The fields serve both as the key here and as the start of the output entry. Paths a, b and
    // a, c share the root and a, giving four entries instead of six. A repeated read is not
    // dispatched again, so its handle is counted as sent once, like its single entry.
    if (auto it = answered.find(fields); it != answered.end()) return it->second;
    Value request = Value::map();
    request.set("op", Value(op));
    if (h) request.set("h", Value(h));
    if (!name.empty()) request.set("name", Value(name));
    request.set("args", args);
    const Reply r = dispatch(request);
    // A size above 1 means an entry already follows the opening bracket.
    if (out.size() > 1) out += ',';
    out += '{' + fields + (r.ok ? ",\"v\":" + r.text : ",\"e\":" + jsonQuote(r.text)) + '}';
    // A failure or a value that is not an object gives 0, which ends the path; the entry itself
    // has already been written.
    const int32_t next = r.ok ? objectHandleIn(r.text) : 0;
    answered.emplace(std::move(fields), next);
    return next;
  };
  for (size_t i = 0; i < paths->length(); ++i) {
    const Value& path = paths->at(i);
    if (!path.isArray()) continue;
    int32_t h = answer("root", 0, std::string(), Value::array());
    // Each step works on the object the step before it answered with, and h is 0 once there is
    // none.
    for (size_t s = 0; s < path.length() && h; ++s) {
      const Value& step = path.at(s);
      if (step.isString() && !step.text().empty()) {
        h = answer("get", h, step.toUtf8(), Value::array());
      } else if (step.isArray() && step.at(0).isString() && !step.at(0).text().empty()) {
        Value args = Value::array();
        for (size_t a = 1; a < step.length(); ++a) args.append(step.at(a));
        h = answer("call", h, step.at(0).toUtf8(), args);
      } else {
        // A malformed step ends this path only; what it has answered so far stays in the output.
        break;
      }
    }
  }
  out += ']';
  return out;
}

// ---- events ------------------------------------------------------------------

void PageBridge::deliver(const BehaviorEvent& event, bool sync) {
  // Encoded now and not at the flush, so the page gets the data as it was when the event was
  // posted, and objects in it are referenced from here on.
  std::string entry = eventEntry(*this, event);
  if (!sync) {
    queued_.push_back(std::move(entry));
    // The first event queued asks for the flush and later ones join it, so a burst of events
    // reaches the page as one script in posting order.
    if (!flushScheduled_) {
      flushScheduled_ = true;
      transport_.scheduleFlush();
    }
    return;
  }
  sendSync("__qrvBridge.syncEvent(" + entry + ");0", syncLimit_);
  LOG_DBG("[om] sent %s", utf16ToUtf8(event.name).c_str());
}

void PageBridge::flush() {
  // Cleared even when nothing is queued: sendSync may have flushed early, and the scheduled call
  // then finds an empty queue. The next event must be able to ask for a flush again.
  flushScheduled_ = false;
  if (queued_.empty()) return;
  std::string script = "__qrvBridge.events([";
  for (size_t i = 0; i < queued_.size(); ++i) {
    if (i) script += ',';
    script += queued_[i];
  }
  // A script whose value is a promise is an error for some engines: end
  // with a plain value.
  script += "]);0";
  // Emptied before the script is run, so an event queued during evaluate waits for its own flush
  // and is neither lost nor sent twice.
  queued_.clear();
  transport_.evaluate(script, [](bool) {});
}

// Waits as long as the caller allows, not syncLimit_. The handle table is left alone, so the page
// can still use its objects while it unloads; reset or the destructor drops them.
void PageBridge::runUnload(std::chrono::milliseconds limit) {
  sendSync("__qrvBridge.unload();0", limit);
}

void PageBridge::sendSync(const std::string& script, std::chrono::milliseconds limit) {
  // What is queued went out first, so the page sees events in order.
  flush();
  // The flag outlives a timed-out wait; the page may still answer later.
  auto done = std::make_shared<bool>(false);
  // The callback's argument is ignored: a script that failed ends the wait just like one that
  // succeeded.
  transport_.evaluate(script, [done](bool) { *done = true; });
  // Running out of time is only logged. The script is not withdrawn, so the page may still run it
  // after this returns.
  if (!transport_.waitUntil([done] { return *done; }, limit))
    LOG_WRN("[om] page did not answer within %lld ms", static_cast<long long>(limit.count()));
}

}  // namespace uie::bridge
