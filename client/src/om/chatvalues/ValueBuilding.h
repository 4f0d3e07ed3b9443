// Small helpers the chat value builders share: their maps are built key by
// key in a fixed order, each key set once, so entries are appended without
// looking for the key first.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "ui/engine/Value.h"

namespace OM {

inline void add(uie::Value& map, std::u16string_view key, uie::Value item) {
  map.addEntry(std::u16string(key), std::move(item));
}

inline uie::Value text(const std::string& utf8) { return uie::Value::fromUtf8(utf8); }

}  // namespace OM
