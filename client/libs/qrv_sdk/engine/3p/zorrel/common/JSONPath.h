// Reading chosen members of a JSON text without building a tree: paths are
// registered with functions once, and a parse calls the functions for the
// members the paths name and skips everything else.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/JSONParser.h"
#include "common/StrRef.h"

namespace JSON {

// What a registered function receives. Open functions get the listener slot
// (holding the path parser; put another listener there to hand it the
// container) and, for an unnamed node, the key; value functions get the
// entry's argument, the value's kind and its text.
struct PathCall {
  void* user = nullptr;
  uint32_t argument = 0;
  uint32_t kind = 0;
  Utils::StrRef text;
  const Utils::StrRef* key = nullptr;
  Parser::Listener** slot = nullptr;
};
using PathFunction = void (*)(PathCall& call);

// Copies the value's text into the std::string found at byte offset
// `argument` of the user data, unless the value is null.
void storeString(PathCall& call);

// The path tree. Built once (at start-up), then only read, from any thread.
class PathBuilder {
 public:
  struct ValueEntry {
    std::string name;  // empty: any name
    PathFunction function;
    uint32_t argument;
  };
  struct Node {
    char kind = '{';   // '{' or '['
    std::string name;  // empty: any name
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    PathFunction open = nullptr;
    PathFunction close = nullptr;
    std::vector<ValueEntry> values;
  };
  struct Registration {
    const char* path;
    PathFunction function;
    uint32_t argument;
  };

  PathBuilder();

  // Clears the tree and adds each path in turn.
  void build(std::initializer_list<Registration> paths);
  // Elements are separated by ':'. Every element but the last names a
  // container ("*" any name; a trailing '[' or a following "[" makes it an
  // array); the last is "{"/"[" (open), "}"/"]" (close) or a value name
  // ("*" any). A path starting with '+' adds its last element at the node
  // where the previous path ended.
  void add(const char* path, PathFunction function, uint32_t argument);
  // Runs a PathParser over the text; throws Exception on malformed input.
  void parse(void* user, const Utils::StrRef& text) const;

  const Node& root() const { return m_root; }

 private:
  Node* child(Node* node, const std::string& name, char kind);
  Node m_root;
  Node* m_current;
};

// Walks the path tree while the parser reads; the whole text is parsed by
// the constructor.
class PathParser : public Parser::Listener {
 public:
  PathParser(const PathBuilder& tree, void* user, const Utils::StrRef& text);

  // Lives on its creator's stack.
  void release() override {}
  void onValue(const Utils::StrRef& value, uint32_t kind, const Utils::StrRef* key) override;
  Parser::Listener* onObject(const Utils::StrRef* key) override;
  Parser::Listener* onArray(const Utils::StrRef* key) override;
  bool onEnd() override;

 private:
  Parser::Listener* enter(char kind, const Utils::StrRef* key);

  const PathBuilder::Node* m_node;
  void* m_user;
  uint32_t m_depth = 1;
  DummyListener m_dummy;
};

}  // namespace JSON
