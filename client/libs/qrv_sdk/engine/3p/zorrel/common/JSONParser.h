// The streaming JSON reader: it reports what it reads to a stack of listeners
// and builds nothing itself. Keys and values are views into the caller's text
// unless they hold escapes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/StrRef.h"

namespace JSON {

// Value kinds, as reported and as kept by the tree.
enum Kind : uint32_t {
  kString = 1,
  kNumber = 2,
  kBool = 3,    // a word equal to "true" or "false"
  kNull = 4,
  kObject = 5,
  kArray = 6,
  kWord = 7,    // any other bare word
};

// One text at a time, on one thread.
class Parser {
 public:
  // Containers nested deeper than this fail the parse, so that hostile input
  // cannot exhaust the stack of any recursive consumer (the tree's writer,
  // clone and destructor).
  static constexpr unsigned kMaxDepth = 512;

  class Listener {
   public:
    virtual ~Listener() = default;
    // The parser is done with the listener; the base deletes it.
    virtual void release() { delete this; }
    // key: the member's name inside an object, the parser's array key inside
    // an array (may be null). Views are valid during the call only.
    virtual void onValue(const Utils::StrRef& value, uint32_t kind, const Utils::StrRef* key);
    // A nested container starts; a listener answered receives it, null means
    // this listener handles it (the base counts depth).
    virtual Listener* onObject(const Utils::StrRef* key);
    virtual Listener* onArray(const Utils::StrRef* key);
    // A container ends; true when it was this listener's own.
    virtual bool onEnd();

   protected:
    // Puts the listener back to the start of its own container.
    void resetDepth() { m_depth = 1; }
    uint32_t depth() const { return m_depth; }

   private:
    // The parser keeps its stack of listeners itself, so that a listener
    // (every object and array of a tree is one) carries no link, and one
    // listener can serve two parsers at once.
    uint32_t m_depth = 1;
  };

  // first: the listener at the bottom of the stack, released like any other
  // when the parser is done with it. arrayKey: the key reported inside arrays.
  Parser(Listener* first, const Utils::StrRef* arrayKey);
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  // Releases every listener still on the stack.
  ~Parser();

  // False for an empty or blank text (nothing reported); true when a whole
  // document was read. Throws Exception with the error text otherwise.
  bool parse(const Utils::StrRef& text);

 private:
  enum class Role { Key, Value };

  // Takes l onto the stack; should that fail, l is released.
  void pushListener(Listener* l);
  void popListener();
  Listener* top();
  void endContainer();
  void readString(Role role, Utils::StrRef& out);
  void readEscapes(const char* start, std::string& text);
  // One escape after its backslash; answers the code point (or byte) and
  // whether it is a code point to encode.
  uint32_t readEscape(bool& codePoint);
  uint32_t readHex4();
  void skipBlanks();
  void need();

  [[noreturn]] void badChar(const char* at);
  [[noreturn]] void badCharExpected(const char* at, char expected);
  [[noreturn]] void incomplete();
  // The text from..to for an error message; a zero byte is shown as \0 so
  // that what() does not end there.
  std::string context(uint32_t from, uint32_t to) const;

  Utils::StrRef m_key;
  std::string m_keyText;
  Utils::StrRef m_value;
  std::string m_valueText;
  const Utils::StrRef* m_arrayKey;
  // The listener on top and, innermost last, those below it (the first
  // one's entry is null).
  Listener* m_top = nullptr;
  std::vector<Listener*> m_below;

  const char* m_begin = nullptr;
  const char* m_cur = nullptr;
  const char* m_end = nullptr;
  // '{' or '[' per open container.
  std::vector<char> m_containers;
};

// Keeps the base behaviour (depth counting, values ignored); release does
// nothing, since it lives inside its owner.
class DummyListener : public Parser::Listener {
 public:
  void release() override {}
  void rearm() { resetDepth(); }
};

}  // namespace JSON
