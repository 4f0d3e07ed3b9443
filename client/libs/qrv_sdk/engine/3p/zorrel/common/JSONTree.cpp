#include "common/JSONTree.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "common/Exception.h"
#include "common/Logger.h"

namespace JSON {

void Entry::writeKey(Writer& w, const Utils::StrRef& key) {
  w.separate();
  std::string& out = w.out();
  out.push_back('"');
  escape(out, key);
  out += "\":";
}

void Entry::disposeSlow(Entry* entry) {
  if (entry->m_inArena)
    destroy(entry);
  else
    delete entry;
}

void Entry::destroy(Entry* entry) {
  switch (entry->m_kind) {
    case kObject: static_cast<Object*>(entry)->~Object(); break;
    case kArray: static_cast<Array*>(entry)->~Array(); break;
    default: static_cast<Value*>(entry)->~Value();
  }
}

void Entry::operator delete(Entry* entry, std::destroying_delete_t) {
  // A container's entry is not at its start: its own delete frees it.
  switch (entry->m_kind) {
    case kObject: delete static_cast<Object*>(entry); break;
    case kArray: delete static_cast<Array*>(entry); break;
    default:
      static_cast<Value*>(entry)->~Value();
      ::operator delete(static_cast<Value*>(entry));
  }
}

void Entry::writeElement(Writer& w) const {
  switch (m_kind) {
    case kObject: static_cast<const Object*>(this)->writeElement(w); break;
    case kArray: static_cast<const Array*>(this)->writeElement(w); break;
    default: static_cast<const Value*>(this)->writeElement(w);
  }
}

void Entry::writeMember(Writer& w, const Utils::StrRef& key) const {
  switch (m_kind) {
    case kObject: static_cast<const Object*>(this)->writeMember(w, key); break;
    case kArray: static_cast<const Array*>(this)->writeMember(w, key); break;
    default: static_cast<const Value*>(this)->writeMember(w, key);
  }
}

Entry* Entry::clone() const {
  switch (m_kind) {
    case kObject: return static_cast<const Object*>(this)->clone();
    case kArray: return static_cast<const Array*>(this)->clone();
    default: return static_cast<const Value*>(this)->clone();
  }
}

// ---- Arena ----

namespace {

constexpr size_t kBlockSize = 64 * 1024;

struct Block {
  Block* next;
};

// Blocks of freed trees, kept per thread for the next parse: fresh pages
// cost a page fault each, which is most of the time of building a large
// tree. At most kKeptBlocks (16 MB) are kept.
class BlockCache {
 public:
  static constexpr size_t kKeptBlocks = 256;
  ~BlockCache() {
    m_closed = true;
    while (Block* b = m_free) {
      m_free = b->next;
      ::operator delete(b);
    }
  }
  Block* take() {
    Block* b = m_free;
    if (!b)
      return static_cast<Block*>(::operator new(kBlockSize));
    m_free = b->next;
    --m_count;
    return b;
  }
  void give(Block* b) {
    // A tree freed during the thread's exit, after the cache, frees at once.
    if (m_closed || m_count >= kKeptBlocks) {
      ::operator delete(b);
      return;
    }
    b->next = m_free;
    m_free = b;
    ++m_count;
  }

 private:
  Block* m_free = nullptr;
  size_t m_count = 0;
  bool m_closed = false;
};

thread_local BlockCache t_blocks;

}  // namespace

// Blocks that hold the entries and the text a parse made; nothing in them is
// freed before the whole arena is. An arena lives and dies on one thread.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    while (Block* b = m_blocks) {
      m_blocks = b->next;
      t_blocks.give(b);
    }
    while (Block* b = m_large) {
      m_large = b->next;
      ::operator delete(b);
    }
  }

  // 8-byte aligned, from the front of the free part of the block.
  void* allocate(size_t size) {
    size = (size + 7) & ~size_t(7);
    if (size > m_left && !refill(size))
      return large(size);
    char* p = m_next;
    m_next += size;
    m_left -= size;
    return p;
  }

  // Unaligned bytes (text), from the back of the free part: a text takes
  // its own length, not a whole number of words, while the front stays
  // aligned.
  char* allocateBytes(size_t size) {
    if (size > m_left && !refill(size))
      return static_cast<char*>(large(size));
    m_left -= size;
    return m_next + m_left;
  }

 private:
  static constexpr size_t kHeader = sizeof(Block);

  // A fresh block when size fits in one; false for large pieces, which get
  // a block of their own so that the rest of the current block stays in use.
  bool refill(size_t size) {
    if (size > kBlockSize / 4)
      return false;
    Block* b = t_blocks.take();
    b->next = m_blocks;
    m_blocks = b;
    m_next = reinterpret_cast<char*>(b) + kHeader;
    m_left = kBlockSize - kHeader;
    return true;
  }

  void* large(size_t size) {
    auto* b = static_cast<Block*>(::operator new(kHeader + size));
    b->next = m_large;
    m_large = b;
    return reinterpret_cast<char*>(b) + kHeader;
  }

  Block* m_blocks = nullptr;
  Block* m_large = nullptr;
  char* m_next = nullptr;
  size_t m_left = 0;
};

// Most names and values are short: copied inline rather than by a call.
inline void copyText(char* to, const char* from, uint32_t n) {
  if (n >= 8 && n <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n > 16 && n <= 32) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n < 4) {
    for (uint32_t i = 0; i < n; ++i)
      to[i] = from[i];
  } else {
    std::memcpy(to, from, n);
  }
}

// ---- Member names ----

namespace {

constexpr uint32_t kNameHeader = sizeof(uint32_t);

// Names of 2 GB and more cannot be told from the ownership bit.
void checkNameLength(uint32_t length) {
  if (length >= 0x80000000u)
    Exception::raisef("JSON::Object name of %u bytes is too long", length);
}

// Writes the header and the text at block; answers the name's start.
char* placeName(char* block, const char* text, uint32_t length, uint32_t flags) {
  const uint32_t header = length | flags;
  std::memcpy(block, &header, kNameHeader);
  copyText(block + kNameHeader, text, length);
  return block + kNameHeader;
}

// A heap copy of the name, owned by one member and freed by freeName.
const char* copyName(const Utils::StrRef& name, uint32_t ownedFlag) {
  checkNameLength(name.length());
  return placeName(new char[kNameHeader + name.length()], name.data(), name.length(), ownedFlag);
}

void freeName(const char* name) { delete[] (name - kNameHeader); }

}  // namespace

// ---- TreeBuilder ----

// Hashes a name's length and its first and last eight bytes.
inline uint64_t textHash(const char* text, uint32_t length) {
  uint64_t a = 0;
  uint64_t b = 0;
  if (length >= 8) {
    std::memcpy(&a, text, 8);
    std::memcpy(&b, text + length - 8, 8);
  } else {
    for (uint32_t i = 0; i < length; ++i)
      a = (a << 8) | static_cast<uint8_t>(text[i]);
  }
  uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull) ^ length) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}

// A container's listener part is its table of functions and its depth; the
// entry fills the rest of that word.
static_assert(sizeof(Value) <= 2 * sizeof(void*), "a value is its entry, its length and its text");
static_assert(sizeof(Array) <= 4 * sizeof(void*), "an array is its listener, its entry, its size and its block");
static_assert(sizeof(Object) <= 5 * sizeof(void*),
              "an object is its listener, its entry, its size, its block and its arena");

// The one listener of Object::parse: it builds the whole tree, names and
// text included, in the root's arena. A container's entries wait on a stack while it is open and are then
// copied once into a block of exactly their number; duplicate names are
// settled at that point, the later one kept as set() would. The names of an
// object's members wait on a stack of their own, so that the long arrays of
// number-heavy documents keep one word per waiting entry.
//
// What repeats in a document is stored once: the words null, true and false
// are values shared by every tree (never changed, never freed), and names
// seen recently in this parse are copied to the arena only the first time.
class TreeBuilder : public Parser::Listener {
 public:
  TreeBuilder(Object& root, Arena& arena) : m_root(root), m_arena(arena) {
    m_frames.reserve(16);
    m_frames.push_back({&root, 0, 0, true});
  }
  ~TreeBuilder() override {
    delete[] m_values;
    delete[] m_pendingNames;
  }

  // Called when the parser is done, also after an error: what was read of the
  // containers still open is kept.
  void release() override {
    while (!m_frames.empty())
      close();
  }

  void onValue(const Utils::StrRef& value, uint32_t kind, const Utils::StrRef* key) override {
    checkKey(key);
    // The text goes to the arena's unaligned bytes, its exact length; the
    // words the parser recognised need no copy.
    if (kind == kNull || kind == kBool) {
      push(key, sharedWord(value));
      return;
    }
    void* at = m_arena.allocate(sizeof(Value));
    char* text = m_arena.allocateBytes(value.length());
    copyText(text, value.data(), value.length());
    Value* v = ::new (at) Value(kind, text, value.length(), Value::View{});
    v->m_inArena = true;
    push(key, v);
  }

  Parser::Listener* onObject(const Utils::StrRef* key) override {
    checkKey(key);
    auto* o = ::new (m_arena.allocate(sizeof(Object))) Object;
    o->m_inArena = true;
    push(key, o);
    m_frames.push_back({o, m_count, m_nameCount, true});
    m_inObject = true;
    return nullptr;
  }

  Parser::Listener* onArray(const Utils::StrRef* key) override {
    checkKey(key);
    auto* a = ::new (m_arena.allocate(sizeof(Array))) Array;
    a->m_inArena = true;
    push(key, a);
    m_frames.push_back({a, m_count, m_nameCount, false});
    m_inObject = false;
    return nullptr;
  }

  bool onEnd() override {
    close();
    return m_frames.empty();
  }

 private:
  struct Frame {
    Entry* node;
    uint32_t first;      // its first waiting entry
    uint32_t firstName;  // its first waiting name (objects)
    bool object;
  };

  // "null", "true" or "false" (the parser reports no other word as these
  // kinds). Marked as arena values, so no container frees them.
  static Value* sharedWord(const Utils::StrRef& word) {
    static Value* const words[3] = {makeWord(kNull, "null"), makeWord(kBool, "true"),
                                    makeWord(kBool, "false")};
    return words[word.length() == 5 ? 2 : word[0] == 'n' ? 0 : 1];
  }
  static Value* makeWord(uint32_t kind, const char* text) {
    auto* v = new Value(kind, text, static_cast<uint32_t>(std::strlen(text)), Value::View{});
    v->m_inArena = true;
    return v;  // never freed: shared until exit
  }

  // The name's copy in the arena: the one made earlier in this parse when it
  // is still in the cache, else a new one.
  const char* internName(const char* data, uint32_t length) {
    NameCell& cell = m_names[textHash(data, length) & (kNameCells - 1)];
    if (cell.text && cell.length == length && std::memcmp(cell.text, data, length) == 0)
      return cell.text;
    checkNameLength(length);
    char* copy = placeName(m_arena.allocateBytes(kNameHeader + length), data, length, 0);
    cell.text = copy;
    cell.length = length;
    return copy;
  }

  void checkKey(const Utils::StrRef* key) {
    if (!key && m_inObject)
      Exception::raise("NULL key for JSON::Object value");
  }

  void push(const Utils::StrRef* key, Entry* e) {
    if (m_count == m_capacity)
      grow(m_values, m_count, m_capacity);
    m_values[m_count++] = e;
    if (m_inObject) {
      if (m_nameCount == m_nameCapacity)
        grow(m_pendingNames, m_nameCount, m_nameCapacity);
      m_pendingNames[m_nameCount++] = internName(key->data(), key->length());
    }
  }

  template <class T>
  static void grow(T*& items, uint32_t count, uint32_t& capacity) {
    capacity = capacity ? capacity * 2 : 256;
    T* bigger = new T[capacity];
    std::copy(items, items + count, bigger);
    delete[] items;
    items = bigger;
  }

  // An interned name's length, from its header.
  static uint32_t nameLength(const char* name) {
    uint32_t header;
    std::memcpy(&header, name - kNameHeader, kNameHeader);
    return header;
  }

  void close() {
    const Frame f = m_frames.back();
    m_frames.pop_back();
    m_inObject = m_frames.empty() || m_frames.back().object;
    Entry** entries = m_values + f.first;
    const char** names = m_pendingNames + f.firstName;
    const uint32_t n = m_count - f.first;
    if (!f.object) {
      auto* items = static_cast<Entry**>(m_arena.allocate(sizeof(Entry*) * n));
      bool values = true;
      for (uint32_t i = 0; i < n; ++i) {
        items[i] = entries[i];
        values &= isValue(items[i]);
      }
      f.node->m_onlyArenaValues = values;
      static_cast<Array*>(f.node)->m_items.adopt(items, n);
    } else if (f.node == &m_root && (n == 0 || !m_root.empty())) {
      // Parsing into an object that has members: each goes through set().
      for (uint32_t i = 0; i < n; ++i)
        m_root.set(Utils::StrRef(names[i], nameLength(names[i])), entries[i]);
    } else {
      uint32_t kept = n > 1 ? n - dropDuplicates(names, entries, n) : n;
      auto* members = static_cast<Member*>(m_arena.allocate(sizeof(Member) * kept));
      Member* m = members;
      bool values = true;
      for (uint32_t i = 0; i < n; ++i) {
        if (!entries[i])
          continue;
        m->m_name = names[i];
        m->m_value = entries[i];
        values &= isValue(m->m_value);
        ++m;
      }
      // The root may own an arena of an earlier parse: never skipped.
      f.node->m_onlyArenaValues = values && f.node != &m_root;
      static_cast<Object*>(f.node)->m_members.adopt(members, kept);
    }
    m_count = f.first;
    m_nameCount = f.firstName;
  }

  // Entries made here are all in the arena; values own nothing.
  static bool isValue(const Entry* e) { return e->m_kind != kObject && e->m_kind != kArray; }

  // Interned names are equal exactly when they are one copy, unless the
  // name cache had let go of the first copy: then the text decides.
  static bool sameName(const char* a, const char* b) {
    if (a == b)
      return true;
    const uint32_t length = nameLength(a);
    return length == nameLength(b) && std::memcmp(a, b, length) == 0;
  }

  static uint64_t nameHash(const char* name) { return textHash(name, nameLength(name)); }

  // The earlier of two equal names is dropped (its entry becomes null);
  // answers how many were.
  static uint32_t drop(const char* name, Entry*& earlier) {
    LOG_PNC("JSON::Object key [%.*s] already defined", static_cast<int>(nameLength(name)), name);
    Entry::dispose(earlier);
    earlier = nullptr;
    return 1;
  }

  uint32_t dropDuplicates(const char** names, Entry** entries, uint32_t n) {
    uint32_t dropped = 0;
    if (n <= 8) {
      for (uint32_t i = 1; i < n; ++i) {
        for (uint32_t j = 0; j < i; ++j) {
          if (entries[j] && sameName(names[j], names[i])) {
            dropped += drop(names[j], entries[j]);
            break;
          }
        }
      }
      return dropped;
    }
    uint32_t size = 16;
    while (size < 2 * n)
      size *= 2;
    const uint32_t mask = size - 1;
    m_table.assign(size, 0);
    for (uint32_t i = 0; i < n; ++i) {
      auto at = static_cast<uint32_t>(nameHash(names[i])) & mask;
      for (;; at = (at + 1) & mask) {
        uint32_t& cell = m_table[at];
        if (cell == 0) {
          cell = i + 1;
          break;
        }
        if (sameName(names[cell - 1], names[i])) {
          dropped += drop(names[cell - 1], entries[cell - 1]);
          cell = i + 1;
          break;
        }
      }
    }
    return dropped;
  }

  Object& m_root;
  Arena& m_arena;
  std::vector<Frame> m_frames;
  // The entries of the open containers, innermost last, and the names of
  // those in objects.
  Entry** m_values = nullptr;
  uint32_t m_count = 0;
  uint32_t m_capacity = 0;
  const char** m_pendingNames = nullptr;
  uint32_t m_nameCount = 0;
  uint32_t m_nameCapacity = 0;
  bool m_inObject = true;
  // Entry numbers (in the object) plus one by name hash, for large objects.
  std::vector<uint32_t> m_table;
  // Recent names by hash; a later name with the same hash replaces one.
  struct NameCell {
    const char* text = nullptr;
    uint32_t length = 0;
  };
  static constexpr uint32_t kNameCells = 256;
  NameCell m_names[kNameCells];
};

// ---- Value ----

Value::~Value() {
  if (m_ownsText)
    delete[] m_data;
}

uint32_t Value::checkedKind(uint32_t kind) {
  if (kind == kObject || kind == kArray)
    throw std::invalid_argument("JSON::Value of a container kind");
  return kind;
}

void Value::own(const char* data, uint32_t length) {
  if (length == 0)
    return;
  char* copy = new char[length];
  std::memcpy(copy, data, length);
  m_data = copy;
  m_length = length;
  m_ownsText = true;
}

void Value::writeText(Writer& w) const {
  std::string& out = w.out();
  if (kind() == kString) {
    out.push_back('"');
    escape(out, text());
    out.push_back('"');
  } else {
    out.append(m_data, m_length);
  }
}

void Value::writeElement(Writer& w) const {
  w.separate();
  writeText(w);
}

void Value::writeMember(Writer& w, const Utils::StrRef& key) const {
  writeKey(w, key);
  writeText(w);
}

// ---- Object ----

Object::~Object() {
  if (!m_onlyArenaValues) {
    for (Member& m : m_members) {
      if (m.ownsName())
        freeName(m.m_name);
      dispose(m.m_value);
    }
  }
  delete m_arena;
}

Object& Object::dummy() {
  static Object* const instance = new Object;  // never destroyed: used until exit
  return *instance;
}

namespace {

// Takes a container that the dummy object or the dummy array refused: what
// it holds is refused to the same dummy entry by entry (each logged). One per
// refused container, owned by the parser, so that the shared dummies keep no
// state of a parse.
class Refuser : public Parser::Listener {
 public:
  explicit Refuser(bool toObject) : m_toObject(toObject) {}
  void onValue(const Utils::StrRef& value, uint32_t kind, const Utils::StrRef* key) override {
    refuse(key, new Value(kind, value));
  }
  Parser::Listener* onObject(const Utils::StrRef* key) override {
    refuse(key, new Object);
    return Listener::onObject(key);
  }
  Parser::Listener* onArray(const Utils::StrRef* key) override {
    refuse(key, new Array);
    return Listener::onArray(key);
  }

 private:
  void refuse(const Utils::StrRef* key, Entry* entry) {
    if (m_toObject)
      Object::dummy().set(key, entry);
    else
      Array::dummy().add(entry);
  }
  bool m_toObject;
};

}  // namespace

bool Object::parse(const Utils::StrRef& text) {
  if (this == &dummy()) {
    // Refused as the dummy as listener refuses it, without the parser
    // linking the shared dummy into its stack.
    Parser parser(new Refuser(true), nullptr);
    return parser.parse(text);
  }
  if (!m_arena)
    m_arena = new Arena;
  m_onlyArenaValues = false;  // the arena must be freed
  TreeBuilder builder(*this, *m_arena);
  Parser parser(&builder, nullptr);
  return parser.parse(text);
}

void Object::onValue(const Utils::StrRef& value, uint32_t kind, const Utils::StrRef* key) {
  set(key, new Value(kind, value));
}

Parser::Listener* Object::onObject(const Utils::StrRef* key) {
  auto* child = new Object;
  set(key, child);
  // On the dummy the child was refused and deleted.
  if (this == &dummy())
    return new Refuser(true);
  return child;
}

Parser::Listener* Object::onArray(const Utils::StrRef* key) {
  auto* child = new Array;
  set(key, child);
  if (this == &dummy())
    return new Refuser(true);
  return child;
}

int Object::indexOf(const Utils::StrRef& key) const {
  const uint32_t length = key.length();
  for (uint32_t i = 0; i < m_members.size(); ++i) {
    const Member& m = m_members[i];
    if ((m.header() & ~Member::kOwnedName) == length && std::memcmp(m.m_name, key.data(), length) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

void Object::set(const Utils::StrRef* key, Entry* entry) {
  // The dummy refuses before the key is looked at, so that nothing written
  // to it, parsed content included, can throw.
  if (this == &dummy()) {
    dispose(entry);
    LOG_PNC("Try add entry [%s] to dummy object", key ? key->str().c_str() : "");
    return;
  }
  if (!key) {
    dispose(entry);
    Exception::raise("NULL key for JSON::Object value");
  }
  int index = indexOf(*key);
  if (index < 0) {
    Member m;
    try {
      m.m_name = copyName(*key, Member::kOwnedName);
    } catch (...) {
      dispose(entry);
      throw;
    }
    m.m_value = entry;
    m_onlyArenaValues = false;
    m_members.push_back(m);
    return;
  }
  LOG_PNC("JSON::Object key [%s] already defined", key->str().c_str());
  Member& m = m_members[static_cast<uint32_t>(index)];
  dispose(m.m_value);
  m.m_value = entry;
  m_onlyArenaValues = false;
}

Entry* Object::find(const Utils::StrRef& key) const {
  int index = indexOf(key);
  return index < 0 ? nullptr : m_members[static_cast<uint32_t>(index)].m_value;
}

Object* Object::findObject(const Utils::StrRef& key) const {
  Entry* e = find(key);
  return e && e->kind() == kObject ? static_cast<Object*>(e) : nullptr;
}

Array* Object::findArray(const Utils::StrRef& key) const {
  Entry* e = find(key);
  return e && e->kind() == kArray ? static_cast<Array*>(e) : nullptr;
}

Value* Object::findScalar(const Utils::StrRef& key) const {
  Entry* e = find(key);
  return e && e->kind() >= kString && e->kind() <= kNull ? static_cast<Value*>(e) : nullptr;
}

Object& Object::getObject(const Utils::StrRef& key) const {
  if (Object* o = findObject(key))
    return *o;
  LOG_PNC("JSON object with key [%s] not found, return dummy", key.str().c_str());
  return dummy();
}

Array& Object::getArray(const Utils::StrRef& key, bool log) const {
  if (Array* a = findArray(key))
    return *a;
  if (log)
    LOG_PNC("JSON array with key [%s] not found, return dummy", key.str().c_str());
  return Array::dummy();
}

namespace {

// Strings, numbers and true/false: the kinds the typed getters convert.
const Value* textual(const Object& o, const Utils::StrRef& key) {
  Value* v = o.findScalar(key);
  return v && v->kind() != kNull ? v : nullptr;
}

}  // namespace

std::string Object::getString(const Utils::StrRef& key, const std::string& def) const {
  const Value* v = textual(*this, key);
  return v ? v->text().str() : def;
}

int32_t Object::getInt(const Utils::StrRef& key, int32_t def) const {
  const Value* v = textual(*this, key);
  return v ? v->text().parseInt() : def;
}

uint64_t Object::getUInt64(const Utils::StrRef& key, uint64_t def) const {
  const Value* v = textual(*this, key);
  return v ? v->text().parseUInt64() : def;
}

bool Object::getBool(const Utils::StrRef& key, bool def) const {
  const Value* v = textual(*this, key);
  return v ? v->text() == Utils::StrRef("true", 4) : def;
}

void Object::setString(const Utils::StrRef& key, const Utils::StrRef& text) {
  set(key, new Value(kString, text));
}

void Object::setUInt64(const Utils::StrRef& key, uint64_t value) {
  set(key, new Value(kNumber, std::to_string(value)));
}

void Object::setArray(const Utils::StrRef& key, const Array& array) { set(key, array.clone()); }

Object& Object::setObject(const Utils::StrRef& key) {
  auto* child = new Object;
  set(key, child);
  // On the dummy the child was refused and deleted.
  return this == &dummy() ? dummy() : *child;
}

void Object::remove(const Utils::StrRef& key) {
  int index = indexOf(key);
  if (index < 0)
    return;
  Member& m = m_members[static_cast<uint32_t>(index)];
  if (m.ownsName())
    freeName(m.m_name);
  dispose(m.m_value);
  m_members.swapRemove(static_cast<uint32_t>(index));
}

void Object::writeMembers(Writer& w) const {
  const uint32_t n = m_members.size();
  const Member* few[16];
  std::vector<const Member*> many;
  const Member** order = few;
  if (n > 16) {
    many.resize(n);
    order = many.data();
  }
  for (uint32_t i = 0; i < n; ++i)
    order[i] = &m_members[i];
  std::sort(order, order + n, [](const Member* a, const Member* b) {
    return a->name().view() < b->name().view();
  });
  for (uint32_t i = 0; i < n; ++i)
    order[i]->value()->writeMember(w, order[i]->name());
}

void Object::serialize(std::string& out) const {
  out.push_back('{');
  Writer w(out);
  writeMembers(w);
  out.push_back('}');
}

void Object::writeElement(Writer& w) const {
  ObjectWriter ow(w);
  writeMembers(ow);
}

void Object::writeMember(Writer& w, const Utils::StrRef& key) const {
  writeKey(w, key);
  w.out().push_back('{');
  Writer inner(w.out());
  writeMembers(inner);
  w.out().push_back('}');
}

Entry* Object::clone() const {
  auto* copy = new Object;
  for (const Member& m : m_members) {
    Member c;
    c.m_name = copyName(m.name(), Member::kOwnedName);
    c.m_value = m.m_value->clone();
    copy->m_members.push_back(c);
  }
  return copy;
}

// ---- Array ----

Array& Array::dummy() {
  static Array* const instance = new Array;  // never destroyed: used until exit
  return *instance;
}

Array::~Array() {
  if (m_onlyArenaValues)
    return;
  for (Entry* item : m_items)
    dispose(item);
}

void Array::add(Entry* entry) {
  if (this == &dummy()) {
    dispose(entry);
    LOG_PNC("Try add entry to dummy array");
    return;
  }
  m_onlyArenaValues = false;
  m_items.push_back(entry);
}

Object& Array::safeObjectTry(uint32_t index) const {
  if (index >= m_items.size()) {
    LOG_PNC("JSON::Array::safeObjectTry(%u) return dummy object, array size is %u", index, size());
    return Object::dummy();
  }
  Entry* e = m_items[index];
  if (e->kind() != kObject) {
    LOG_PNC("JSON::Array::safeObjectTry(%u) return dummy object, element type %u", index,
            e->kind());
    return Object::dummy();
  }
  return *static_cast<Object*>(e);
}

void Array::onValue(const Utils::StrRef& value, uint32_t kind, const Utils::StrRef*) {
  add(new Value(kind, value));
}

Parser::Listener* Array::onObject(const Utils::StrRef*) {
  auto* child = new Object;
  add(child);
  if (this == &dummy())
    return new Refuser(false);
  return child;
}

Parser::Listener* Array::onArray(const Utils::StrRef*) {
  auto* child = new Array;
  add(child);
  if (this == &dummy())
    return new Refuser(false);
  return child;
}

void Array::writeItems(Writer& w) const {
  for (const Entry* item : m_items)
    item->writeElement(w);
}

void Array::writeElement(Writer& w) const {
  ArrayWriter aw(w);
  writeItems(aw);
}

void Array::writeMember(Writer& w, const Utils::StrRef& key) const {
  writeKey(w, key);
  w.out().push_back('[');
  Writer inner(w.out());
  writeItems(inner);
  w.out().push_back(']');
}

Entry* Array::clone() const {
  auto* copy = new Array;
  for (const Entry* item : m_items)
    copy->m_items.push_back(item->clone());
  return copy;
}

}  // namespace JSON
