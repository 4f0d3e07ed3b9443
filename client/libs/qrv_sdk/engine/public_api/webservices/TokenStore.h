// The access and refresh token of one API strategy, shared by every call.
//
// Threads: any thread. Each operation takes the lock for its own duration
// only, so a reader taking two keys may see a write between them.
#pragma once

#include <map>
#include <shared_mutex>
#include <string>

namespace tb::web {

class TokenStore {
 public:
  using Values = std::map<std::string, std::string>;

  TokenStore() = default;
  TokenStore(const TokenStore&) = delete;
  TokenStore& operator=(const TokenStore&) = delete;

  // Empty text when the key is absent.
  std::string get(const std::string& key) const;
  void clear();
  // Inserts or overwrites every pair, then marks the store updated.
  void update(const Values& values);
  // As update, but only while the value of key is expected; tells whether
  // it updated. A renewal uses it so that it replaces only the pair it
  // renewed, never one stored since for another sign-in.
  bool updateIf(const std::string& key, const std::string& expected, const Values& values);
  // Set by the first update and never cleared.
  bool updated() const;

 private:
  mutable std::shared_mutex m_lock;
  Values m_values;         // guarded by m_lock
  bool m_updated = false;  // guarded by m_lock
};

}  // namespace tb::web
