// The XML reader as the client's frame handlers drive it: a handler per
// element that reads its attributes through the typed getters, hands some
// children to nested handlers, skips others, and collects text.
//
// Input: byte 0 chooses the stack's options (strict, trailing text allowed,
// first element to the bottom handler); the rest is the document.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/Exception.h"
#include "common/XMLAttributes.h"
#include "common/XMLException.h"
#include "common/XMLParser.h"
#include "support/QuietLog.h"

namespace fuzz_xml {

int g_live = 0;

// Reads every attribute as each kind a handler may ask for.
void readAttributes(const XML::AttributesStorage& attributes) {
  for (const auto& [name, value] : attributes.values()) {
    try {
      (void)attributes.getInt(name);
    } catch (const Exception&) {
    }
    try {
      (void)attributes.getUnsigned(name);
    } catch (const Exception&) {
    }
    (void)attributes.getUInt64(name, 0);
    (void)attributes.getBool(name, "true", "false", false);
    (void)attributes.get(name, "");
  }
  try {
    (void)attributes.get("id");
  } catch (const Exception&) {
  }
}

class Element : public XML::Listener {
 public:
  explicit Element(unsigned depth) : m_depth(depth) { ++g_live; }
  ~Element() override { --g_live; }

  void onElement(const std::string& name, const XML::AttributesStorage& attributes) override {
    m_name = name;
    readAttributes(attributes);
  }
  Listener* onStartTag(const std::string& name, const XML::AttributesStorage& attributes) override {
    readAttributes(attributes);
    // Children of a few names go elsewhere, the way frame handlers dispatch.
    if (name == "skip")
      return new XML::SkipTag();
    if (name == "quiet")
      return new XML::SkipOneTag(name);
    if (name.size() % 2 == 0) {
      return new Element(m_depth + 1);
    }
    ++m_open;
    return nullptr;
  }
  bool onEndTag(const std::string&) override {
    if (m_open > 0) {
      --m_open;
      return false;
    }
    return true;
  }

 private:
  unsigned m_depth;
  unsigned m_open = 0;
  std::string m_name;
};

// The bottom handler lives on the caller's stack.
class Root : public Element {
 public:
  Root() : Element(0) {}
  void release() override {}
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size == 0)
    return 0;
  const uint8_t options = data[0];
  ++data, --size;
  {
    Root root;
    XML::Parser parser;
    parser.stack().setStrict(options & 1);
    parser.stack().setAllowTrailing(options & 2);
    parser.stack().setSkipFirst(options & 4);
    try {
      parser.parse(reinterpret_cast<const char*>(data), size, &root);
    } catch (const Exception&) {
    }
  }
  // The bottom handler stays with its owner; every handler handed to the
  // stack must have been released.
  if (g_live != 0) {
    std::fprintf(stderr, "%d element handlers were not released\n", g_live);
    std::abort();
  }
  return 0;
}

}  // namespace fuzz_xml
