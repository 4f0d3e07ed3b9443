// The JSON value tree. Objects and arrays are parser listeners: a parser
// whose first listener is a container fills it, each nested container going
// to the new child that takes it, so a document whose root is an array reads
// into an array as one whose root is an object reads into an object.
// Object::parse gets the same tree faster with one builder of its own, which
// keeps the entries, names and text in an arena that the object owns.
// Entries have no table of virtual functions of their own: their kind picks
// the class, and values, most of a tree, carry no listener state (a value is
// two words). Numbers and words stay text; the getters convert them when
// asked. Missing or mistyped members never throw: getters answer a default,
// the dummy object or the dummy array.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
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
// This is the one JSON string writer of the program: the writers below and
// every hand-built body go through it.
void appendEscaped(std::string& out, std::string_view text);
void escape(std::string& out, const Utils::StrRef& text);
// The text as a JSON string literal, quotes included.
std::string quote(std::string_view text);

class Object;
class Array;
class Arena;
class TreeBuilder;

// An object (kind kObject), an array (kArray) or a value (any other kind).
// The functions below run those of the entry's own class; deleting an entry
// through any of the three types (or a container through its listener type)
// runs its own class's destructor and frees the whole object.
class Entry {
 public:
  uint32_t kind() const { return m_kind; }
  void writeElement(Writer& w) const;
  void writeMember(Writer& w, const Utils::StrRef& key) const;
  // A copy on the heap, owned by the caller.
  Entry* clone() const;

  // Public for delete expressions, which run the class's own destructor
  // through the operator below rather than this one.
  ~Entry() = default;
  void* operator new(size_t size) { return ::operator new(size); }
  void operator delete(Entry* entry, std::destroying_delete_t);
  // Frees the memory of an entry whose constructor threw.
  void operator delete(void* p) { ::operator delete(p); }

 protected:
  explicit Entry(uint32_t kind) : m_kind(static_cast<uint8_t>(kind)) {}
  // '"' or ',"', the escaped key, '"' and ':'.
  static void writeKey(Writer& w, const Utils::StrRef& key);
  // Ends an entry taken by a container: deleted when it came from the heap,
  // destroyed in place when it lives in a parsed tree's arena (where values
  // own nothing and are left as they are).
  static void dispose(Entry* entry) {
    if (entry->m_inArena && !entry->m_ownsText &&
        (entry->m_onlyArenaValues || (entry->m_kind != kObject && entry->m_kind != kArray)))
      return;
    disposeSlow(entry);
  }

  // Set by values that hold a heap copy of their text.
  bool m_ownsText = false;
  // Set by the tree builder on a container whose entries are all arena
  // values: destroying it need not visit them, and in an arena it need not
  // be destroyed at all. Cleared when it takes anything that must be freed.
  bool m_onlyArenaValues = false;

 private:
  friend class TreeBuilder;
  static void disposeSlow(Entry* entry);
  // Runs the destructor of the entry's class; the memory stays.
  static void destroy(Entry* entry);
  uint8_t m_kind;
  // Placed in an arena by the tree builder: never deleted, only destroyed.
  bool m_inArena = false;
};

// A string (unescaped), a number or a word (verbatim), true/false or null.
// Values read by Object::parse view the text in the tree's arena; values
// made by callers own a copy. A value cannot take the kind of a container
// (std::invalid_argument).
class Value : public Entry {
 public:
  Value(uint32_t kind, const Utils::StrRef& text) : Entry(checkedKind(kind)) { own(text.data(), text.length()); }
  Value(uint32_t kind, const std::string& text) : Entry(checkedKind(kind)) {
    own(text.data(), static_cast<uint32_t>(text.size()));
  }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  ~Value();
  Utils::StrRef text() const { return Utils::StrRef(m_data, m_length); }
  void writeElement(Writer& w) const;
  void writeMember(Writer& w, const Utils::StrRef& key) const;
  Entry* clone() const { return new Value(kind(), text()); }

 private:
  friend class TreeBuilder;
  struct View {};
  // Views text that outlives the value.
  Value(uint32_t kind, const char* data, uint32_t length, View)
      : Entry(kind), m_length(length), m_data(data) {}
  static uint32_t checkedKind(uint32_t kind);
  void own(const char* data, uint32_t length);
  void writeText(Writer& w) const;

  // First, so that it fills the entry's word: a value is two words.
  uint32_t m_length = 0;
  const char* m_data = "";
};

// One member of an object: its name and its entry. The name's text follows
// a 32-bit header holding its length, so that a member is two pointers; the
// header's top bit says the text was copied to the heap for this member (by
// callers), which then frees it. Names a parse read live in the tree's arena
// and may be shared by members.
class Member {
 public:
  Utils::StrRef name() const { return Utils::StrRef(m_name, header() & ~kOwnedName); }
  Entry* value() const { return m_value; }

 private:
  friend class Object;
  friend class TreeBuilder;
  static constexpr uint32_t kOwnedName = 0x80000000u;
  uint32_t header() const {
    uint32_t h;
    std::memcpy(&h, m_name - sizeof h, sizeof h);
    return h;
  }
  bool ownsName() const { return (header() & kOwnedName) != 0; }

  const char* m_name;  // just after its header
  Entry* m_value;
};

// A flat list whose block is either in a parsed tree's arena (exact size,
// not freed by the list) or on the heap once it has grown. It is twelve
// bytes on four-byte alignment, so that it follows a container's entry
// without a gap and adds a word and a half: a heap block's capacity follows
// from the size (the next power of two, at least four), and the size's top
// bit marks the block as the list's own.
#pragma pack(push, 4)
template <class T>
class FlatList {
 public:
  FlatList() = default;
  FlatList(const FlatList&) = delete;
  FlatList& operator=(const FlatList&) = delete;
  ~FlatList() {
    if (onHeap())
      delete[] m_data;
  }
  uint32_t size() const { return m_size & ~kOnHeap; }
  bool empty() const { return size() == 0; }
  const T* begin() const { return m_data; }
  const T* end() const { return m_data + size(); }
  T* begin() { return m_data; }
  T* end() { return m_data + size(); }
  const T& operator[](uint32_t i) const { return m_data[i]; }
  T& operator[](uint32_t i) { return m_data[i]; }

  void push_back(const T& item) {
    const uint32_t n = size();
    // An adopted block is full whatever its size; a heap block may hold
    // more than its size tells after removals, never less.
    if (!onHeap() || n == capacityFor(n))
      reallocate(n + 1);
    m_data[n] = item;
    m_size = (n + 1) | kOnHeap;
  }
  // Drops the item at index; the last one takes its place.
  void swapRemove(uint32_t index) {
    m_data[index] = m_data[size() - 1];
    --m_size;
  }

 private:
  friend class TreeBuilder;
  static constexpr uint32_t kOnHeap = 0x80000000u;
  bool onHeap() const { return (m_size & kOnHeap) != 0; }
  static uint32_t capacityFor(uint32_t n) {
    uint32_t capacity = 4;
    while (capacity < n)
      capacity *= 2;
    return capacity;
  }
  // Blocks are only ever made here, of capacityFor(wanted) items: a block
  // of any other size would break what push_back reads from the size.
  void reallocate(uint32_t wanted) {
    const uint32_t n = size();
    if (wanted > kOnHeap / 2)
      throw std::length_error("JSON list too long");
    const uint32_t capacity = capacityFor(wanted);
    T* block = new T[capacity];
    for (uint32_t i = 0; i < n; ++i)
      block[i] = m_data[i];
    if (onHeap())
      delete[] m_data;
    m_data = block;
    m_size = n | kOnHeap;
  }
  // Uses a block in the arena holding exactly size items.
  void adopt(T* data, uint32_t size) {
    m_data = data;
    m_size = size;
  }

  uint32_t m_size = 0;  // and kOnHeap for a block of the list's own
  T* m_data = nullptr;
};
#pragma pack(pop)

class Object final : public Entry, public Parser::Listener {
 public:
  // Each name once, in the order first read or set (a replaced member keeps
  // no place); the writer orders them by name.
  using Members = FlatList<Member>;

  Object() : Entry(kObject) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object() override;
  // The entry lies inside the object, after its listener part: the whole
  // object is allocated and freed from its own start.
  void* operator new(size_t size) { return ::operator new(size); }
  void operator delete(void* p) { ::operator delete(p); }

  // The process-wide empty stand-in for missing members; it refuses entries.
  static Object& dummy();

  // Parses text into this object (array key null), with the tree a parser
  // with the object as its first listener would build. False for a blank
  // text; throws Exception on malformed input, keeping what was read up to
  // there. The new entries and their text live in an arena the object owns.
  bool parse(const Utils::StrRef& text);

  // Listener side: a value or a new empty child goes in through set() under
  // the key, and the parser fills the child. The tree owns its nodes, so
  // release() keeps them. The dummies answer, for a nested container, a
  // listener of the parser's own that refuses its content.
  void release() override {}
  void onValue(const Utils::StrRef& value, uint32_t kind, const Utils::StrRef* key) override;
  Parser::Listener* onObject(const Utils::StrRef* key) override;
  Parser::Listener* onArray(const Utils::StrRef* key) override;
  // Every nested container goes to another listener, so an end reaching a
  // container is its own; nothing is counted, and a container can be the
  // first listener of any number of parses.
  bool onEnd() override { return true; }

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

  // Appends '{', the members ordered by the bytes of their names and '}'.
  void serialize(std::string& out) const;

  void writeElement(Writer& w) const;
  void writeMember(Writer& w, const Utils::StrRef& key) const;
  Entry* clone() const;

 private:
  friend class TreeBuilder;
  // The index of the member named key, or -1.
  int indexOf(const Utils::StrRef& key) const;
  void writeMembers(Writer& w) const;
  Members m_members;
  // Owned; holds what parse() read. The entries in it die before it.
  Arena* m_arena = nullptr;
};

class Array final : public Entry, public Parser::Listener {
 public:
  Array() : Entry(kArray) {}
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  ~Array() override;
  void* operator new(size_t size) { return ::operator new(size); }
  void operator delete(void* p) { ::operator delete(p); }

  // The process-wide empty stand-in for missing members; it refuses entries.
  static Array& dummy();

  // Takes the entry.
  void add(Entry* entry);
  uint32_t size() const { return m_items.size(); }
  Entry* at(uint32_t index) const { return index < m_items.size() ? m_items[index] : nullptr; }
  // The element when it is an object, otherwise the dummy object (logged).
  Object& safeObjectTry(uint32_t index) const;

  // Listener side, as an object's: values and new children are appended;
  // the key is not used.
  void release() override {}
  void onValue(const Utils::StrRef& value, uint32_t kind, const Utils::StrRef* key) override;
  Parser::Listener* onObject(const Utils::StrRef* key) override;
  Parser::Listener* onArray(const Utils::StrRef* key) override;
  bool onEnd() override { return true; }

  void writeElement(Writer& w) const;
  void writeMember(Writer& w, const Utils::StrRef& key) const;
  Entry* clone() const;

 private:
  friend class TreeBuilder;
  void writeItems(Writer& w) const;
  FlatList<Entry*> m_items;
};

}  // namespace JSON
