#include "common/JSONPath.h"

#include <cstring>

#include "common/Logger.h"

namespace JSON {

namespace {

const Utils::StrRef kEmptyKey("", 0);

}  // namespace

void storeString(PathCall& call) {
  if (call.kind == kNull)
    return;
  auto* target = reinterpret_cast<std::string*>(static_cast<char*>(call.user) + call.argument);
  target->assign(call.text.data(), call.text.length());
}

PathBuilder::PathBuilder() : m_current(&m_root) {}

void PathBuilder::build(std::initializer_list<Registration> paths) {
  m_root = Node();
  m_current = &m_root;
  for (const auto& r : paths)
    add(r.path, r.function, r.argument);
}

PathBuilder::Node* PathBuilder::child(Node* node, const std::string& name, char kind) {
  for (auto& c : node->children)
    if (c->name == name)
      return c.get();
  auto created = std::make_unique<Node>();
  created->kind = kind;
  created->name = name;
  created->parent = node;
  node->children.push_back(std::move(created));
  return node->children.back().get();
}

void PathBuilder::add(const char* path, PathFunction function, uint32_t argument) {
  Utils::StrRef text(path);
  Node* node = m_current;
  std::vector<Utils::StrRef> elements;
  if (text.consume("+")) {
    elements.push_back(text);
  } else {
    if (text.isEmpty()) {
      LOG_PNC("Invalid JSON path [%.*s]", static_cast<int>(text.length()), text.data());
      return;
    }
    // Empty pieces are kept: "a::b" has an empty middle element.
    const char* start = text.data();
    const char* end = start + text.length();
    for (const char* p = start;; ++p) {
      if (p == end || *p == ':') {
        elements.emplace_back(start, static_cast<uint32_t>(p - start));
        if (p == end)
          break;
        start = p + 1;
      }
    }
    node = &m_root;
    const size_t last = elements.size() - 1;
    for (size_t i = 0; i < last; ++i) {
      std::string e = elements[i].str();
      const bool nextIsArray = elements[i + 1] == Utils::StrRef("[");
      if (e == "[" && elements[i + 1] == Utils::StrRef("{")) {
        node = child(node, std::string(), '{');
        if (i + 1 < last)
          ++i;  // the "{" belongs to this element
      } else if (e == "*") {
        node = child(node, std::string(), nextIsArray ? '[' : '{');
        if (nextIsArray && i + 1 < last)
          ++i;
      } else if (!e.empty() && e.back() == '[') {
        e.pop_back();
        node = child(node, e, '[');
      } else if (nextIsArray) {
        node = child(node, e, '[');
        if (i + 1 < last)
          ++i;
      } else {
        if (!e.empty() && e.back() == '{')
          e.pop_back();
        node = child(node, e, '{');
      }
    }
    m_current = node;
  }

  const Utils::StrRef lastElement = elements.back();
  const std::string name = lastElement.str();
  if (name.empty() || name == "[" || name == "{") {
    if (node->open)
      LOG_PNC("JSON path [%.*s] open call already defined", static_cast<int>(std::strlen(path)),
              path);
    node->open = function;
  } else if (name == "]" || name == "}") {
    if (node->close)
      LOG_PNC("JSON path [%.*s] close call already defined", static_cast<int>(std::strlen(path)),
              path);
    node->close = function;
  } else {
    std::string valueName = name == "*" ? std::string() : name;
    for (const auto& v : node->values) {
      if (v.name == valueName) {
        LOG_PNC("JSON path [%.*s] value call already exists", static_cast<int>(std::strlen(path)),
                path);
        return;
      }
    }
    node->values.push_back({valueName, function, argument});
  }
}

void PathBuilder::parse(void* user, const Utils::StrRef& text) const {
  PathParser parser(*this, user, text);
}

PathParser::PathParser(const PathBuilder& tree, void* user, const Utils::StrRef& text)
    : m_node(&tree.root()), m_user(user) {
  Parser parser(this, &kEmptyKey);
  parser.parse(text);
}

Parser::Listener* PathParser::enter(char kind, const Utils::StrRef* key) {
  for (const auto& c : m_node->children) {
    if (c->kind != kind)
      continue;
    const bool unnamed = c->name.empty();
    if (!unnamed && !(key && Utils::StrRef(c->name) == *key))
      continue;
    if (c->open) {
      Parser::Listener* slot = this;
      PathCall call;
      call.user = m_user;
      call.slot = &slot;
      call.key = unnamed ? key : nullptr;
      c->open(call);
      if (slot != this)
        return slot;
    }
    ++m_depth;
    m_node = c.get();
    return nullptr;
  }
  m_dummy.rearm();
  return &m_dummy;
}

Parser::Listener* PathParser::onObject(const Utils::StrRef* key) { return enter('{', key); }

Parser::Listener* PathParser::onArray(const Utils::StrRef* key) { return enter('[', key); }

bool PathParser::onEnd() {
  if (m_node->close) {
    PathCall call;
    call.user = m_user;
    m_node->close(call);
  }
  if (m_node->parent)
    m_node = m_node->parent;
  return --m_depth == 0;
}

void PathParser::onValue(const Utils::StrRef& value, uint32_t kind, const Utils::StrRef* key) {
  for (const auto& v : m_node->values) {
    if (!v.name.empty() && !(key && Utils::StrRef(v.name) == *key))
      continue;
    PathCall call;
    call.user = m_user;
    call.argument = v.argument;
    call.kind = kind;
    call.text = value;
    v.function(call);
    return;
  }
}

}  // namespace JSON
