/*
 * Turns the type text in a message's JSON meta into a numeric kind and writes a kind back as that
 * text. Both directions go by the same constants in Keys, so a new kind needs a branch in
 * metaKind() and a case in writeType().
 */
#include "ucc/ui/AMetaMessage.h"

#include <exception>

#include "common/Logger.h"
#include "ucc/ui/JsonOut.h"
#include "ucc/ui/Keys.h"

namespace UCC::UI {

uint32_t AMetaMessage::metaKind(const Utils::StrRef& meta) {
  if (meta.isEmpty())
    return kNone;
  std::string type;
  // A parse that throws is logged and ends as kNone, the same answer as for empty meta or an
  // unknown type.
  try {
    Keys::metaTypePath().parse(&type, meta);
  } catch (const std::exception& e) {
    LOG_PNC("UCC::UI fail parse meta type [%.*s]: %s", static_cast<int>(meta.length()), meta.data(), e.what());
    return kNone;
  }
  if (type.empty())
    return kNone;
  if (type == Keys::metaTCC.text)
    return kTCC;
  if (type == Keys::metaAttachment.text)
    return kAttachment;
  if (type == Keys::metaQuote.text)
    return kQuote;
  if (type == Keys::metaSPCRecording.text)
    return kSPCRecording;
  if (type == Keys::metaConfRecording.text)
    return kConfRecording;
  LOG_PNC("UCC::UI unknown meta type [%s]", type.c_str());
  return kNone;
}

void AMetaMessage::writeType(JSON::ObjectWriter& writer, uint32_t kind) {
  switch (kind) {
    case kTCC:
      writer.add(Keys::type.text, Keys::metaTCC.text);
      return;
    case kAttachment:
      writer.add(Keys::type.text, Keys::metaAttachment.text);
      return;
    case kQuote:
      writer.add(Keys::type.text, Keys::metaQuote.text);
      return;
    case kSPCRecording:
      writer.add(Keys::type.text, Keys::metaSPCRecording.text);
      return;
    case kConfRecording:
      writer.add(Keys::type.text, Keys::metaConfRecording.text);
      return;
    // A kind without a text, kNone included, is written as a number under the same key.
    default:
      addNumber(writer, Keys::type.text, kind);
  }
}

}  // namespace UCC::UI
