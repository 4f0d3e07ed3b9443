// A small SAX-style reader for the program's own XML frames: elements,
// attributes in double or single quotes, character data and comments inside
// elements. No declarations, processing instructions, DOCTYPE or CDATA.
//
// A parser, its stack and its handlers are used by one thread at a time;
// each document is parsed to its end in one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/XMLAttributes.h"
#include "common/XMLException.h"

namespace XML {

class InputStream {
 public:
  virtual ~InputStream() = default;
  // The source's name used in messages.
  virtual const std::string& name() const = 0;
  // 1 when a character was read, 0 at the end.
  virtual int read(char& c) = 0;
};

// Reads a memory block; the block must outlive the stream.
class BufferInputStream : public InputStream {
 public:
  BufferInputStream(const char* data, size_t length, std::string name = "XML Data")
      : m_data(data), m_length(length), m_name(std::move(name)) {}
  const std::string& name() const override { return m_name; }
  int read(char& c) override {
    if (m_index >= m_length)
      return 0;
    c = m_data[m_index++];
    return 1;
  }

 private:
  const char* m_data;
  size_t m_length;
  size_t m_index = 0;
  std::string m_name;
};

// A handler on the SAX stack. Handlers handed to the stack are released by
// it (the base release deletes).
class Listener {
 public:
  virtual ~Listener() = default;
  // Character data of the element on top, one character at a time, not
  // unescaped; the base collects it.
  virtual void onText(char c) { m_text.push_back(c); }
  // The element this handler was made for begins.
  virtual void onElement(const std::string& name, const AttributesStorage& attributes);
  // A child element begins; a handler answered takes it, null means this
  // handler deals with the child itself.
  virtual Listener* onStartTag(const std::string& name, const AttributesStorage& attributes) = 0;
  // An element ends; true when this handler is finished.
  virtual bool onEndTag(const std::string& name) = 0;
  // True makes the stack drop the parent when pushing this handler.
  virtual bool replacesParent() { return false; }
  virtual void release() { delete this; }

  const std::string& text() const { return m_text; }
  void clearText() { m_text.clear(); }
  const Position& tagPosition() const { return m_position; }
  void setTagPosition(const Position& p) { m_position = p; }

 protected:
  // For derived handlers' own state; the library does not read them.
  bool m_flag1 = false;
  bool m_flag2 = true;
  std::string m_text;
  Position m_position;
};

// Skips a subtree: counts depth and finishes at its own end.
class SkipTag : public Listener {
 public:
  SkipTag() = default;
  SkipTag(int32_t depth, bool owned) : m_depth(depth), m_owned(owned) {}
  Listener* onStartTag(const std::string&, const AttributesStorage&) override {
    ++m_depth;
    return nullptr;
  }
  bool onEndTag(const std::string&) override { return --m_depth == 0; }
  // Deletes itself when owned, otherwise rearms for reuse.
  void release() override;

 private:
  int32_t m_depth = 1;
  bool m_owned = true;
};

// Handles one element by skipping every child subtree (each logged).
class SkipOneTag : public Listener {
 public:
  // logFormat: printf format taking the child's name; empty logs
  // "Skip tag '%s' in '%s'" with the child's and this element's names.
  SkipOneTag(std::string name, std::string logFormat = {}, uint32_t logLevel = 0x10000,
             bool owned = true)
      : m_name(std::move(name)), m_logFormat(std::move(logFormat)), m_logLevel(logLevel),
        m_owned(owned) {}
  Listener* onStartTag(const std::string& name, const AttributesStorage& attributes) override;
  bool onEndTag(const std::string& name) override { return name == m_name; }
  void release() override {
    if (m_owned)
      delete this;
  }

 private:
  std::string m_name;
  std::string m_logFormat;
  uint32_t m_logLevel;
  bool m_owned;
};

class SAXStack {
 public:
  // Takes elements before the handlers see them; true means handled.
  class PreProcessor {
   public:
    virtual ~PreProcessor() = default;
    virtual bool onStartTag(const std::string& name, const AttributesStorage& attributes) = 0;
    virtual bool onEndTag(const std::string& name) = 0;
  };

  // Open elements beyond this fail the document.
  static constexpr size_t kMaxDepth = 512;

  SAXStack() = default;
  SAXStack(const SAXStack&) = delete;
  SAXStack& operator=(const SAXStack&) = delete;
  // Releases the handlers left, the bottom one only when strict.
  ~SAXStack();

  void setPreProcessor(PreProcessor* p) { m_preProcessor = p; }
  // The first element goes to the bottom handler's onElement, without asking
  // its onStartTag.
  void setSkipFirst(bool v) { m_skipFirst = v; }
  // The document must end with every element closed (default true).
  void setStrict(bool v) { m_strict = v; }
  bool strict() const { return m_strict; }
  // Anything may follow the root element.
  void setAllowTrailing(bool v) { m_allowTrailing = v; }
  bool allowTrailing() const { return m_allowTrailing; }

  void begin(const std::string& source, Listener* root);
  void openElement(const std::string& name, const AttributesStorage& attributes);
  void closeElement(const std::string& name);

  size_t openCount() const { return m_open.size(); }
  size_t handlerCount() const { return m_handlers.size(); }
  Listener* top() const { return m_handlers.empty() ? nullptr : m_handlers.back(); }
  const std::string& source() const { return m_source; }
  Position& position() { return m_position; }

  [[noreturn]] void fail(const std::string& message) const;

 private:
  void releaseAll();

  PreProcessor* m_preProcessor = nullptr;
  std::vector<std::string> m_open;
  std::vector<Listener*> m_handlers;
  bool m_skipFirst = false;
  bool m_strict = true;
  bool m_allowTrailing = false;
  std::string m_source;
  Position m_position;
};

class Parser : public SAXStack::PreProcessor {
 public:
  // More attributes than this on one element fail the document.
  static constexpr size_t kMaxAttributes = 256;

  Parser() = default;

  // Reads the block through a BufferInputStream named "XML Data"; answers
  // the count of characters read.
  uint32_t parse(const char* data, size_t length, Listener* root);
  // Throws XMLException (or Exception for an end tag with nothing open).
  uint32_t parse(InputStream& in, Listener* root);

  SAXStack& stack() { return m_stack; }
  // Hooks are asked in turn before the handlers; the parser then acts as the
  // stack's pre-processor.
  void addHook(SAXStack::PreProcessor* hook);

  bool onStartTag(const std::string& name, const AttributesStorage& attributes) override;
  bool onEndTag(const std::string& name) override;

 private:
  uint32_t run();
  bool get(char& c);
  // The next characters into the window; false at the end of the input.
  bool refill();
  // Takes n characters of the window, none of them '\r' or '\n'.
  void take(size_t n);
  char need();
  bool skipBlanks(char& c);
  // Reads a name whose first character is c; answers the character after it.
  char readName(char c, std::string& name);
  void comment();
  void endTag();
  void startTag(char first);
  [[noreturn]] void badChar(char c);

  bool m_pendingNewline = false;
  // A stream read one character at a time, or null when the whole input is
  // in the window.
  InputStream* m_in = nullptr;
  // Characters read and not yet taken.
  const char* m_cur = nullptr;
  const char* m_end = nullptr;
  char m_one = 0;
  std::vector<SAXStack::PreProcessor*> m_hooks;
  SAXStack m_stack;
};

}  // namespace XML
