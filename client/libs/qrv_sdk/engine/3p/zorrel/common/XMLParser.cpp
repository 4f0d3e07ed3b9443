#include "common/XMLParser.h"

#include "common/Logger.h"

namespace XML {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == ':';
}

}  // namespace

void Listener::onElement(const std::string&, const AttributesStorage&) {}

void SkipTag::release() {
  if (m_owned)
    delete this;
  else
    m_depth = 1;
}

Listener* SkipOneTag::onStartTag(const std::string& name, const AttributesStorage&) {
  if (!m_logFormat.empty()) {
    QRV_LOG(m_logLevel, m_logFormat.c_str(), name.c_str());
  } else {
    QRV_LOG(m_logLevel, "Skip tag '%s' in '%s'", name.c_str(), m_name.c_str());
  }
  return new SkipTag;
}

// ---- SAXStack ----

SAXStack::~SAXStack() { releaseAll(); }

void SAXStack::releaseAll() {
  while (m_handlers.size() > (m_strict ? 0u : 1u)) {
    Listener* l = m_handlers.back();
    m_handlers.pop_back();
    l->release();
  }
  m_handlers.clear();
}

void SAXStack::begin(const std::string& source, Listener* root) {
  releaseAll();
  m_open.clear();
  m_source = source;
  m_position = Position();
  if (root)
    m_handlers.push_back(root);
}

void SAXStack::fail(const std::string& message) const {
  throw XMLException(message, m_source, m_position);
}

void SAXStack::openElement(const std::string& name, const AttributesStorage& attributes) {
  if (m_open.size() >= kMaxDepth)
    fail("Too deep nesting of elements");
  m_open.push_back(name);
  if (Listener* t = top())
    t->setTagPosition(m_position);
  if (m_preProcessor && m_preProcessor->onStartTag(name, attributes))
    return;
  if (m_handlers.empty())
    fail("Handler stack is Empty!");
  if (m_skipFirst) {
    m_skipFirst = false;
    top()->onElement(name, attributes);
    return;
  }
  Listener* next = top()->onStartTag(name, attributes);
  if (!next)
    return;
  if (next->replacesParent()) {
    Listener* parent = m_handlers.back();
    m_handlers.pop_back();
    parent->release();
  }
  m_handlers.push_back(next);
  next->onElement(name, attributes);
}

void SAXStack::closeElement(const std::string& name) {
  if (m_open.empty())
    Exception::raisef("XML:: end tag [%s] found, but SAX stack is empty", name.c_str());
  if (m_open.back() != name)
    fail("Try close tag '" + name + "' but open tag '" + m_open.back() + "'");
  m_open.pop_back();
  if (m_preProcessor && m_preProcessor->onEndTag(name))
    return;
  if (m_handlers.empty())
    fail("Handler stack is Empty!");
  if (top()->onEndTag(name)) {
    Listener* done = m_handlers.back();
    m_handlers.pop_back();
    done->release();
  }
}

// ---- Parser ----

void Parser::addHook(SAXStack::PreProcessor* hook) {
  m_hooks.push_back(hook);
  m_stack.setPreProcessor(this);
}

bool Parser::onStartTag(const std::string& name, const AttributesStorage& attributes) {
  for (auto* h : m_hooks)
    if (h->onStartTag(name, attributes))
      return true;
  return false;
}

bool Parser::onEndTag(const std::string& name) {
  for (auto* h : m_hooks)
    if (h->onEndTag(name))
      return true;
  return false;
}

bool Parser::refill() {
  if (!m_in || !m_in->read(m_one))
    return false;
  m_cur = &m_one;
  m_end = m_cur + 1;
  return true;
}

inline bool Parser::get(char& c) {
  for (;;) {
    if (m_cur == m_end && !refill())
      return false;
    c = *m_cur++;
    Position& p = m_stack.position();
    ++p.absPos;
    if (m_pendingNewline) {
      m_pendingNewline = false;
      ++p.line;
      p.linePos = 0;
    } else {
      ++p.linePos;
    }
    if (c == '\r')
      continue;  // counted, dropped
    if (c == '\n')
      m_pendingNewline = true;
    return true;
  }
}

inline void Parser::take(size_t n) {
  if (n == 0)
    return;
  Position& p = m_stack.position();
  p.absPos += static_cast<int32_t>(n);
  if (m_pendingNewline) {
    m_pendingNewline = false;
    ++p.line;
    p.linePos = static_cast<int32_t>(n - 1);
  } else {
    p.linePos += static_cast<int32_t>(n);
  }
  m_cur += n;
}

inline char Parser::need() {
  char c;
  if (!get(c))
    m_stack.fail("end of input");
  return c;
}

bool Parser::skipBlanks(char& c) {
  while (get(c))
    if (!isBlank(c))
      return true;
  return false;
}

void Parser::badChar(char c) { m_stack.fail(std::string("Bad char '") + c + "'"); }

// Runs of plain characters are taken from the window at once.
char Parser::readName(char c, std::string& name) {
  if (!isNameStart(c))
    badChar(c);
  name.assign(1, c);
  for (;;) {
    const char* p = m_cur;
    while (p != m_end && isNameChar(*p))
      ++p;
    name.append(m_cur, p);
    take(static_cast<size_t>(p - m_cur));
    c = need();
    if (!isNameChar(c))
      return c;
    name.push_back(c);
  }
}

void Parser::comment() {
  char c = need();
  if (c != '-')
    badChar(c);
  c = need();
  if (c != '-')
    badChar(c);
  int dashes = 0;
  for (;;) {
    c = need();
    if (c == '>' && dashes >= 2)
      return;
    dashes = c == '-' ? dashes + 1 : 0;
  }
}

void Parser::endTag() {
  std::string name;
  char c = readName(need(), name);
  while (isBlank(c))
    c = need();
  if (c != '>')
    badChar(c);
  if (Listener* t = m_stack.top())
    t->setTagPosition(m_stack.position());
  m_stack.closeElement(name);
}

void Parser::startTag(char first) {
  std::string name;
  char c = readName(first, name);
  AttributesStorage attributes(m_stack.position().line, m_stack.source());
  std::string attrName, raw, value;
  for (;;) {
    while (isBlank(c))
      c = need();
    if (c == '/') {
      c = need();
      if (c != '>')
        badChar(c);
      m_stack.openElement(name, attributes);
      m_stack.closeElement(name);
      return;
    }
    if (c == '>') {
      m_stack.openElement(name, attributes);
      return;
    }
    if (attributes.size() >= kMaxAttributes)
      m_stack.fail("Too many attributes");
    c = readName(c, attrName);
    while (isBlank(c))
      c = need();
    if (c != '=')
      badChar(c);
    c = need();
    while (isBlank(c))
      c = need();
    // Either quote; the other one may stand inside the value.
    if (c != '"' && c != '\'')
      badChar(c);
    const char quote = c;
    raw.clear();
    for (;;) {
      const char* p = m_cur;
      while (p != m_end && *p != quote && *p != '\n' && *p != '\r')
        ++p;
      raw.append(m_cur, p);
      take(static_cast<size_t>(p - m_cur));
      if ((c = need()) == quote)
        break;
      raw.push_back(c);
    }
    value.clear();
    unescape(value, raw);
    attributes.set(attrName, std::move(value));
    c = need();
  }
}

uint32_t Parser::parse(const char* data, size_t length, Listener* root) {
  // The block is read in place rather than through a stream's calls.
  static const std::string kName = "XML Data";
  m_in = nullptr;
  m_cur = data;
  m_end = data + length;
  m_stack.begin(kName, root);
  return run();
}

uint32_t Parser::parse(InputStream& in, Listener* root) {
  m_in = &in;
  m_cur = m_end = nullptr;
  m_stack.begin(in.name(), root);
  return run();
}

uint32_t Parser::run() {
  m_pendingNewline = false;
  Position& pos = m_stack.position();
  auto answer = [&pos] { return static_cast<uint32_t>(pos.absPos + 1); };

  char c;
  if (!skipBlanks(c))
    return answer();
  for (;;) {
    if (c != '<')
      badChar(c);
    c = need();
    if (c == '!')
      comment();
    else if (c == '/')
      endTag();
    else
      startTag(c);
    if (m_stack.openCount() == 0 || m_stack.handlerCount() == 0)
      break;
    // Character data up to the next tag goes to the handler on top.
    bool more = false;
    Listener* top = m_stack.top();
    for (;;) {
      // The run in the window up to a '<' or a '\r' (which get() drops),
      // with the position kept in locals and stored once.
      const char* p = m_cur;
      const char* end = m_end;
      Position& at = m_stack.position();
      Position local = at;
      bool newline = m_pendingNewline;
      for (; p != end && *p != '<' && *p != '\r'; ++p) {
        ++local.absPos;
        if (newline) {
          ++local.line;
          local.linePos = 0;
        } else {
          ++local.linePos;
        }
        newline = *p == '\n';
        at = local;
        top->onText(*p);
      }
      m_cur = p;
      m_pendingNewline = newline;
      if (!(more = get(c)) || c == '<')
        break;
      top->onText(c);
    }
    if (!more) {
      if (m_stack.strict())
        m_stack.fail("Handler stack not clean!");
      return answer();
    }
  }
  if (!m_stack.allowTrailing()) {
    while (get(c))
      if (!isBlank(c))
        badChar(c);
  }
  return answer();
}

}  // namespace XML
