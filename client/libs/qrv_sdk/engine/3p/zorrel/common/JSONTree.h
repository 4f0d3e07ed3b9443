// The JSON value tree. Its nodes are parser listeners, so parsing into a tree
// is parsing with the tree as listener. Numbers and words stay text; the
// getters convert them when asked. Missing or mistyped members never throw:
// getters answer a default, the dummy object or the dummy array.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/JSONParser.h"
#include "common/StrRef.h"

namespace JSON {

// The output text and where the writer stands in the current container.
class Writer {
 public:
  explicit Writer(std::string& out) : m_out(out) {}
  std::string& out() { return m_out; }
  bool atFirst() const { return m_first; }
  // ',' unless at the first element; the writer is then past it.
  void separate() {
    if (!m_first)
      m_out.push_back(',');
    m_first = false;
  }

 protected:
  std::string& m_out;
  bool m_first = true;
  bool m_closed = false;
};

// Begins a nested object in the parent's output; '}' is written once, by
// close() or at the latest by the destructor.
class ObjectWriter : public Writer {
 public:
  explicit ObjectWriter(Writer& parent);
  // Nesting in another object writer; without it the implicit copy
  // constructor would be chosen and write into the parent's object instead.
  explicit ObjectWriter(ObjectWriter& parent) : ObjectWriter(static_cast<Writer&>(parent)) {}
  // Opens an object at the end of out, which must outlive the writer.
  explicit ObjectWriter(std::string& out);
  ~ObjectWriter() { close(); }
  // Appends a member whose value is a JSON string; name and value are
  // escaped.
  void add(std::string_view name, std::string_view value);
  void close();
};

class ArrayWriter : public Writer {
 public:
  explicit ArrayWriter(Writer& parent);
  ~ArrayWriter() { close(); }
  void close();
};

// Appends text with JSON escapes; bytes of 0x80 and above pass unchanged.
void escape(std::string& out, const Utils::StrRef& text);

class Object;
class Array;

class Entry : public Parser::Listener {
 public:
  explicit Entry(uint32_t kind) : m_kind(kind) {}
  uint32_t kind() const { return m_kind; }
  // The tree owns its nodes.
  void release() override {}
  virtual void writeElement(Writer& w) const = 0;
  virtual void writeMember(Writer& w, const Utils::StrRef& key) const = 0;
  virtual Entry* clone() const = 0;

 protected:
  // '"' or ',"', the escaped key, '"' and ':'.
  static void writeKey(Writer& w, const Utils::StrRef& key);

 private:
  uint32_t m_kind;
};

// A string (unescaped), a number or a word (verbatim), true/false or null.
class Value : public Entry {
 public:
  Value(uint32_t kind, const Utils::StrRef& text) : Entry(kind), m_text(text.str()) {}
  Value(uint32_t kind, std::string text) : Entry(kind), m_text(std::move(text)) {}
  const std::string& text() const { return m_text; }
  void writeElement(Writer& w) const override;
  void writeMember(Writer& w, const Utils::StrRef& key) const override;
  Entry* clone() const override { return new Value(kind(), m_text); }

 private:
  void writeText(Writer& w) const;
  std::string m_text;
};

class Object : public Entry {
 public:
  // Ordered by byte-wise comparison of the names.
  using Members = std::map<std::string, std::unique_ptr<Entry>, std::less<>>;

  Object() : Entry(kObject) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // The process-wide empty stand-in for missing members; it refuses entries.
  static Object& dummy();

  // Parses text into this object (array key null). False for a blank text;
  // throws Exception on malformed input, keeping what was read up to there.
  bool parse(const Utils::StrRef& text);

  // Takes the entry. A null key throws "NULL key for JSON::Object value"; an
  // existing name is replaced (and logged).
  void set(const Utils::StrRef* key, Entry* entry);
  void set(const Utils::StrRef& key, Entry* entry) { set(&key, entry); }

  Object& getObject(const Utils::StrRef& key) const;
  Array& getArray(const Utils::StrRef& key, bool log = true) const;
  Object* findObject(const Utils::StrRef& key) const;
  Array* findArray(const Utils::StrRef& key) const;
  Entry* find(const Utils::StrRef& key) const;
  // Kinds 1 to 4.
  Value* findScalar(const Utils::StrRef& key) const;

  // Kinds 1 to 3; null and anything else give the default.
  std::string getString(const Utils::StrRef& key, const std::string& def = std::string()) const;
  // A leading '-' is honoured.
  int32_t getInt(const Utils::StrRef& key, int32_t def = 0) const;
  uint64_t getUInt64(const Utils::StrRef& key, uint64_t def = 0) const;
  // True exactly when the text is "true".
  bool getBool(const Utils::StrRef& key, bool def = false) const;

  void setString(const Utils::StrRef& key, const Utils::StrRef& text);
  void setUInt64(const Utils::StrRef& key, uint64_t value);
  // Stores a deep copy.
  void setArray(const Utils::StrRef& key, const Array& array);
  // Adds or replaces a child object member and answers it.
  Object& setObject(const Utils::StrRef& key);
  void remove(const Utils::StrRef& key);

  const Members& members() const { return m_members; }
  bool empty() const { return m_members.empty(); }

  // Appends '{', the members in map order and '}'.
  void serialize(std::string& out) const;

  // Listener side.
  void onValue(const Utils::StrRef& value, uint32_t kind, const Utils::StrRef* key) override;
  Parser::Listener* onObject(const Utils::StrRef* key) override;
  Parser::Listener* onArray(const Utils::StrRef* key) override;

  void writeElement(Writer& w) const override;
  void writeMember(Writer& w, const Utils::StrRef& key) const override;
  Entry* clone() const override;

 private:
  void writeMembers(Writer& w) const;
  Members m_members;
};

class Array : public Entry {
 public:
  Array() : Entry(kArray) {}
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;

  // The process-wide empty stand-in for missing members; it refuses entries.
  static Array& dummy();

  // Takes the entry.
  void add(Entry* entry);
  uint32_t size() const { return static_cast<uint32_t>(m_items.size()); }
  Entry* at(uint32_t index) const { return index < m_items.size() ? m_items[index].get() : nullptr; }
  // The element when it is an object, otherwise the dummy object (logged).
  Object& safeObjectTry(uint32_t index) const;

  void onValue(const Utils::StrRef& value, uint32_t kind, const Utils::StrRef* key) override;
  Parser::Listener* onObject(const Utils::StrRef* key) override;
  Parser::Listener* onArray(const Utils::StrRef* key) override;

  void writeElement(Writer& w) const override;
  void writeMember(Writer& w, const Utils::StrRef& key) const override;
  Entry* clone() const override;

 private:
  void writeItems(Writer& w) const;
  std::vector<std::unique_ptr<Entry>> m_items;
};

}  // namespace JSON
