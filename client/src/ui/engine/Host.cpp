/*
 * Provides the default host behaviour of a window: a URL is matched against wildcard patterns and
 * then discarded, served from the application's archive or left to the engine. Behaviours come
 * from the factory registered under the asked name.
 */
#include "ui/engine/Host.h"

#include "ui/engine/Archive.h"
#include "ui/engine/Behavior.h"
#include "ui/engine/Utf.h"

namespace uie {

bool wildcardMatch(std::string_view text, std::string_view pattern) {
  size_t t = 0, p = 0;
  // Position after the last "*" and the text position it is matched up to,
  // for backtracking.
  size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    bool matched = false;
    size_t next = p;
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        // The star first matches nothing; on a later mismatch it takes one more character and
        // matching resumes behind it. For "aab" and "*ab", the first try fails at the second "a",
        // starT moves from 0 to 1, and "ab" then matches.
        starP = ++p;
        starT = t;
        continue;
      }
      if (pc == '?') {
        matched = true;
        next = p + 1;
      } else if (pc == '#') {
        matched = text[t] >= '0' && text[t] <= '9';
        next = p + 1;
      } else if (pc == '[') {
        size_t q = p + 1;
        bool negate = q < pattern.size() && pattern[q] == '^';
        if (negate) ++q;
        bool in = false;
        const size_t setStart = q;
        // A "]" right after "[" or "[^" belongs to the set, so "[]a]" matches "]" or "a". A "-"
        // just before the closing bracket is an ordinary character too.
        while (q < pattern.size() && (pattern[q] != ']' || q == setStart)) {
          if (q + 2 < pattern.size() && pattern[q + 1] == '-' && pattern[q + 2] != ']') {
            if (text[t] >= pattern[q] && text[t] <= pattern[q + 2]) in = true;
            q += 3;
          } else {
            if (text[t] == pattern[q]) in = true;
            ++q;
          }
        }
        if (q < pattern.size()) {
          matched = in != negate;
          next = q + 1;
        } else {
          // An unclosed "[" stands for itself.
          matched = text[t] == '[';
          next = p + 1;
        }
      } else {
        matched = text[t] == pc;
        next = p + 1;
      }
    }
    if (matched) {
      p = next;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

sciter::event_handler* Host::attachBehavior(Element* he, std::string_view name) {
  sciter::behavior_factory* f = findBehaviorFactory(name);
  return f ? f->create(he) : nullptr;
}

LoadResult Host::standardLoadData(LoadDataRequest& rq) {
  const std::string_view url = rq.url;
  if (wildcardMatch(url, "res:*")) return LoadResult::Discard;
  if (wildcardMatch(url, "this://app/*")) {
    std::string_view rest = url.substr(11);
    if (rest.substr(0, 2) == "//") rest.remove_prefix(2);
    Archive* archive = appArchive();
    if (!archive) return LoadResult::Discard;
    // Item numbers start at 1: 0 means not found, and items() is indexed with item - 1.
    const int item = archive->find(utf8ToUtf16(rest));
    if (item == 0) return LoadResult::Discard;
    const std::span<const uint8_t> bytes = archive->readItem(item);
    // An item that fails to unpack is as good as missing.
    if (bytes.empty() && archive->items()[item - 1].storedSize != 0) return LoadResult::Discard;
    rq.setData(bytes);
    return LoadResult::Ok;
  }
  return LoadResult::Ok;
}

}  // namespace uie
