#include "common/JSONTree.h"

#include "common/Exception.h"
#include "common/Logger.h"

namespace JSON {

namespace {

const char kHexDigits[] = "0123456789abcdef";

}  // namespace

void escape(std::string& out, const Utils::StrRef& text) {
  out.reserve(out.size() + text.length() + 2);
  const char* p = text.data();
  const char* end = p + text.length();
  while (p != end) {
    const char* run = p;
    while (p != end && static_cast<uint8_t>(*p) >= 0x20 && *p != '"' && *p != '\\')
      ++p;
    out.append(run, p);
    if (p == end)
      break;
    char c = *p++;
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        out += "\\u00";
        out.push_back(kHexDigits[static_cast<uint8_t>(c) >> 4]);
        out.push_back(kHexDigits[c & 15]);
    }
  }
}

ObjectWriter::ObjectWriter(Writer& parent) : Writer(parent.out()) {
  parent.separate();
  m_out.push_back('{');
}

ObjectWriter::ObjectWriter(std::string& out) : Writer(out) { m_out.push_back('{'); }

void ObjectWriter::add(std::string_view name, std::string_view value) {
  separate();
  m_out.push_back('"');
  escape(m_out, Utils::StrRef(name.data(), static_cast<uint32_t>(name.size())));
  m_out += "\":\"";
  escape(m_out, Utils::StrRef(value.data(), static_cast<uint32_t>(value.size())));
  m_out.push_back('"');
}

void ObjectWriter::close() {
  if (m_closed)
    return;
  m_closed = true;
  m_out.push_back('}');
}

ArrayWriter::ArrayWriter(Writer& parent) : Writer(parent.out()) {
  parent.separate();
  m_out.push_back('[');
}

void ArrayWriter::close() {
  if (m_closed)
    return;
  m_closed = true;
  m_out.push_back(']');
}

void Entry::writeKey(Writer& w, const Utils::StrRef& key) {
  w.separate();
  std::string& out = w.out();
  out.push_back('"');
  escape(out, key);
  out += "\":";
}

// ---- Value ----

void Value::writeText(Writer& w) const {
  std::string& out = w.out();
  if (kind() == kString) {
    out.push_back('"');
    escape(out, m_text);
    out.push_back('"');
  } else {
    out += m_text;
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

Object& Object::dummy() {
  static Object* const instance = new Object;  // never destroyed: used until exit
  return *instance;
}

bool Object::parse(const Utils::StrRef& text) {
  resetDepth();
  Parser parser(this, nullptr);
  return parser.parse(text);
}

void Object::set(const Utils::StrRef* key, Entry* entry) {
  std::unique_ptr<Entry> owned(entry);
  // The dummy refuses before the key is looked at, so that nothing written
  // to it, parsed content included, can throw.
  if (this == &dummy()) {
    LOG_PNC("Try add entry [%s] to dummy object", key ? key->str().c_str() : "");
    return;
  }
  if (!key)
    Exception::raise("NULL key for JSON::Object value");
  // One search serves both the duplicate check and the insertion.
  auto it = m_members.lower_bound(key->view());
  if (it == m_members.end() || it->first != key->view()) {
    m_members.emplace_hint(it, key->str(), std::move(owned));
    return;
  }
  LOG_PNC("JSON::Object key [%s] already defined", key->str().c_str());
  it->second = std::move(owned);
}

Entry* Object::find(const Utils::StrRef& key) const {
  auto it = m_members.find(key.view());
  return it == m_members.end() ? nullptr : it->second.get();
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
  return v ? v->text() : def;
}

int32_t Object::getInt(const Utils::StrRef& key, int32_t def) const {
  const Value* v = textual(*this, key);
  return v ? Utils::StrRef(v->text()).parseInt() : def;
}

uint64_t Object::getUInt64(const Utils::StrRef& key, uint64_t def) const {
  const Value* v = textual(*this, key);
  return v ? Utils::StrRef(v->text()).parseUInt64() : def;
}

bool Object::getBool(const Utils::StrRef& key, bool def) const {
  const Value* v = textual(*this, key);
  return v ? v->text() == "true" : def;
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
  auto it = m_members.find(key.view());
  if (it != m_members.end())
    m_members.erase(it);
}

void Object::onValue(const Utils::StrRef& value, uint32_t kind, const Utils::StrRef* key) {
  set(key, new Value(kind, value));
}

Parser::Listener* Object::onObject(const Utils::StrRef* key) {
  auto* child = new Object;
  set(key, child);
  // A child refused by the dummy is gone; its content is counted away.
  return this == &dummy() ? Listener::onObject(key) : child;
}

Parser::Listener* Object::onArray(const Utils::StrRef* key) {
  auto* child = new Array;
  set(key, child);
  return this == &dummy() ? Listener::onArray(key) : child;
}

void Object::writeMembers(Writer& w) const {
  for (const auto& [name, entry] : m_members)
    entry->writeMember(w, name);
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
  for (const auto& [name, entry] : m_members)
    copy->m_members.emplace(name, std::unique_ptr<Entry>(entry->clone()));
  return copy;
}

// ---- Array ----

Array& Array::dummy() {
  static Array* const instance = new Array;  // never destroyed: used until exit
  return *instance;
}

void Array::add(Entry* entry) {
  std::unique_ptr<Entry> owned(entry);
  if (this == &dummy()) {
    LOG_PNC("Try add entry to dummy array");
    return;
  }
  m_items.push_back(std::move(owned));
}

Object& Array::safeObjectTry(uint32_t index) const {
  if (index >= m_items.size()) {
    LOG_PNC("JSON::Array::safeObjectTry(%u) return dummy object, array size is %u", index, size());
    return Object::dummy();
  }
  Entry* e = m_items[index].get();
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

Parser::Listener* Array::onObject(const Utils::StrRef* key) {
  auto* child = new Object;
  add(child);
  return this == &dummy() ? Listener::onObject(key) : child;
}

Parser::Listener* Array::onArray(const Utils::StrRef* key) {
  auto* child = new Array;
  add(child);
  return this == &dummy() ? Listener::onArray(key) : child;
}

void Array::writeItems(Writer& w) const {
  for (const auto& item : m_items)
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
  copy->m_items.reserve(m_items.size());
  for (const auto& item : m_items)
    copy->m_items.emplace_back(item->clone());
  return copy;
}

}  // namespace JSON
