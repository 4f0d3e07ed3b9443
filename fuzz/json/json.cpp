// The JSON reader as the client drives it: into the value tree (then written
// and read back, which must give the same tree; an object or an array as the
// parser's first listener must give that tree too), through a stack of listeners
// that hand nested containers to new listeners, and through the path reader
// that picks chosen members out of a reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>

#include "common/Exception.h"
#include "common/JSONParser.h"
#include "common/JSONPath.h"
#include "common/JSONTree.h"
#include "common/StrRef.h"
#include "support/QuietLog.h"

namespace fuzz_json {

using Utils::StrRef;

[[noreturn]] void fail(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\n first: %s\nsecond: %s\n", what, a.c_str(), b.c_str());
  std::abort();
}

// Reads every member back through the getters, which convert numbers and
// words from their text.
void readBack(const JSON::Object& object, unsigned depth);

void readBack(const JSON::Array& array, unsigned depth) {
  for (uint32_t i = 0; i < array.size(); ++i) {
    JSON::Entry* e = array.at(i);
    if (e->kind() == JSON::kObject)
      readBack(array.safeObjectTry(i), depth + 1);
    else if (e->kind() == JSON::kArray)
      readBack(static_cast<const JSON::Array&>(*e), depth + 1);
  }
}

void readBack(const JSON::Object& object, unsigned depth) {
  if (depth > 16)
    return;
  for (const JSON::Member& member : object.members()) {
    StrRef key = member.name();
    const JSON::Entry* entry = member.value();
    (void)object.getString(key);
    (void)object.getInt(key, -1);
    (void)object.getUInt64(key, 7);
    (void)object.getBool(key);
    if (entry->kind() == JSON::kObject)
      readBack(object.getObject(key), depth + 1);
    else if (entry->kind() == JSON::kArray)
      readBack(object.getArray(key, false), depth + 1);
  }
}

// The tree, whether the text was whole and the error, through a parser
// whose first listener is the container.
std::string byListener(JSON::Parser::Listener* container, const StrRef& text, bool& whole) {
  whole = false;
  try {
    JSON::Parser parser(container, nullptr);
    whole = parser.parse(text);
  } catch (const Exception& e) {
    return e.what();
  }
  return {};
}

void tree(const StrRef& text) {
  JSON::Object first;
  bool whole = false;
  std::string error;
  try {
    whole = first.parse(text);
  } catch (const Exception& e) {
    // What was read up to the error stays in the tree and must be usable.
    error = e.what();
  }
  std::string written;
  first.serialize(written);
  readBack(first, 0);

  JSON::Object listened;
  bool listenedWhole = false;
  const std::string listenedError = byListener(&listened, text, listenedWhole);
  std::string listenedText;
  listened.serialize(listenedText);
  if (listenedText != written || listenedWhole != whole)
    fail("the object as listener read another tree", written, listenedText);
  if (listenedError != error)
    fail("the object as listener failed otherwise", error, listenedError);

  JSON::Array array;
  bool arrayWhole = false;
  byListener(&array, text, arrayWhole);
  std::string arrayText;
  JSON::Writer arrayWriter(arrayText);
  array.writeElement(arrayWriter);
  for (uint32_t i = 0; i < array.size(); ++i)
    if (array.at(i)->kind() == JSON::kObject)
      readBack(array.safeObjectTry(i), 1);

  if (!whole)
    return;

  JSON::Object second;
  try {
    second.parse(StrRef(written));
  } catch (const Exception& e) {
    fail("the writer's output does not read back", written, e.what());
  }
  std::string rewritten;
  second.serialize(rewritten);
  if (rewritten != written)
    fail("the tree read back differs", written, rewritten);

  std::unique_ptr<JSON::Entry> copy(first.clone());
  std::string copied;
  static_cast<JSON::Object&>(*copy).serialize(copied);
  if (copied != written)
    fail("the copy of the tree differs", written, copied);
}

// A listener per container, as consumers of long replies use: each nested
// container goes to a new listener that the parser releases when it is done.
class Nested : public JSON::Parser::Listener {
 public:
  explicit Nested(int* live) : m_live(live) { ++*m_live; }
  ~Nested() override { --*m_live; }
  void onValue(const StrRef& value, uint32_t kind, const StrRef* key) override {
    m_bytes += value.length() + kind + (key ? key->length() : 0);
  }
  Listener* onObject(const StrRef*) override { return new Nested(m_live); }
  Listener* onArray(const StrRef* key) override {
    // Every other array stays with this listener, which then counts depth.
    return (key && key->length() % 2) ? nullptr : new Nested(m_live);
  }

 private:
  int* m_live;
  size_t m_bytes = 0;
};

void listeners(const StrRef& text) {
  int live = 0;
  {
    static const StrRef arrayKey("item");
    JSON::Parser parser(new Nested(&live), &arrayKey);
    try {
      parser.parse(text);
    } catch (const Exception&) {
    }
  }
  if (live != 0) {
    std::fprintf(stderr, "%d listeners were not released\n", live);
    std::abort();
  }
}

struct Picked {
  std::string type;
  std::string id;
  std::string name;
  std::string any;
};

class Collect : public JSON::Parser::Listener {
 public:
  void onValue(const StrRef& value, uint32_t, const StrRef*) override { m_text += value.str(); }

 private:
  std::string m_text;
};

void paths(const StrRef& text) {
  static const JSON::PathBuilder* const tree = [] {
    auto* t = new JSON::PathBuilder;
    t->build({
        {"type", JSON::storeString, offsetof(Picked, type)},
        {"result:id", JSON::storeString, offsetof(Picked, id)},
        {"result:items:[:name", JSON::storeString, offsetof(Picked, name)},
        {"meta:*:*", JSON::storeString, offsetof(Picked, any)},
        {"data:{", [](JSON::PathCall& c) { *c.slot = new Collect; }, 0},
    });
    return t;
  }();
  Picked picked;
  try {
    tree->parse(&picked, text);
  } catch (const Exception&) {
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const StrRef text(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
  tree(text);
  listeners(text);
  paths(text);
  return 0;
}

}  // namespace fuzz_json
