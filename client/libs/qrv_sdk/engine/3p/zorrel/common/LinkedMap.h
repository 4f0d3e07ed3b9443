// An ordered map whose entries are also kept newest first in a linked list:
// insertion puts an entry at the head, touch() moves it there, the tail is
// the oldest. Not thread-safe; its owner guards it.
#pragma once

#include <cstddef>
#include <iterator>
#include <list>
#include <map>
#include <utility>

namespace Utils {

template <class K, class V>
class LinkedMap {
 public:
  using Entry = std::pair<const K, V>;
  using iterator = typename std::list<Entry>::iterator;
  using const_iterator = typename std::list<Entry>::const_iterator;

  // A key already present gets the new value and moves to the head.
  V& insert(const K& key, V value) {
    auto it = m_index.find(key);
    if (it != m_index.end()) {
      it->second->second = std::move(value);
      m_list.splice(m_list.begin(), m_list, it->second);
      return it->second->second;
    }
    m_list.emplace_front(key, std::move(value));
    m_index.emplace(key, m_list.begin());
    return m_list.front().second;
  }

  // Looks up without changing the order.
  V* find(const K& key) {
    auto it = m_index.find(key);
    return it == m_index.end() ? nullptr : &it->second->second;
  }
  // Looks up and moves the entry to the head.
  V* touch(const K& key) {
    auto it = m_index.find(key);
    if (it == m_index.end())
      return nullptr;
    m_list.splice(m_list.begin(), m_list, it->second);
    return &it->second->second;
  }
  bool contains(const K& key) const { return m_index.count(key) != 0; }

  bool remove(const K& key) {
    auto it = m_index.find(key);
    if (it == m_index.end())
      return false;
    m_list.erase(it->second);
    m_index.erase(it);
    return true;
  }

  // The oldest entry; the map must not be empty.
  Entry& tail() { return m_list.back(); }
  void removeTail() { remove(m_list.back().first); }

  bool empty() const { return m_list.empty(); }
  size_t size() const { return m_list.size(); }
  void clear() {
    m_index.clear();
    m_list.clear();
  }

  // Newest first.
  iterator begin() { return m_list.begin(); }
  iterator end() { return m_list.end(); }
  const_iterator begin() const { return m_list.begin(); }
  const_iterator end() const { return m_list.end(); }

 private:
  std::list<Entry> m_list;
  std::map<K, iterator> m_index;
};

}  // namespace Utils
