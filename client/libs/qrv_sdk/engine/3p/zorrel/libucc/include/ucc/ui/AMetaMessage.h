// The base of the typed records read from a message's meta text, and the
// meta kind of a text: 1 "TCC", 2 "attachment", 3 "quote", 4
// "SPCRecording", 5 "ConfRecording", 0 for none.
#pragma once

#include <cstdint>
#include <string>

#include "common/JSONTree.h"
#include "common/StrRef.h"

namespace UCC::UI {

class AMetaMessage {
 public:
  enum Kind : uint32_t { kNone = 0, kTCC = 1, kAttachment = 2, kQuote = 3, kSPCRecording = 4, kConfRecording = 5 };

  explicit AMetaMessage(uint32_t kind) : m_kind(kind) {}
  virtual ~AMetaMessage() = default;
  uint32_t kind() const { return m_kind; }

  // The kind named by the text's top-level "type", found without building a
  // tree. Empty text, no "type" or malformed text give 0; an unknown name
  // gives 0 and is logged.
  static uint32_t metaKind(const Utils::StrRef& meta);
  static uint32_t typeOf(const Utils::StrRef& meta) { return metaKind(meta); }
  // Writes the "type" member: the name for kinds 1 to 5, else the number.
  static void writeType(JSON::ObjectWriter& writer, uint32_t kind);

 private:
  uint32_t m_kind;
};

}  // namespace UCC::UI
