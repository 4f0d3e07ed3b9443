#include "ui/engine/Atom.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace uie {
namespace {

struct AtomTable {
  std::mutex mutex;
  // A deque keeps the strings in place, so the map's views stay valid.
  std::deque<std::string> names;
  std::unordered_map<std::string_view, Atom> ids;
};

AtomTable& table() {
  static AtomTable* t = new AtomTable;  // never destroyed: atoms outlive statics
  return *t;
}

}  // namespace

Atom atom(std::string_view name) {
  AtomTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.ids.find(name);
  if (it != t.ids.end()) return it->second;
  t.names.emplace_back(name);
  const Atom id = t.names.size();  // 0 stays free as "no atom"
  t.ids.emplace(t.names.back(), id);
  return id;
}

std::string atomName(Atom id) {
  AtomTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (id == 0 || id > t.names.size()) return {};
  return t.names[id - 1];
}

}  // namespace uie
