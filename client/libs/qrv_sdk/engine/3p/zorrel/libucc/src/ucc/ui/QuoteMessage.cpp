#include "ucc/ui/QuoteMessage.h"

#include <exception>

#include "common/JSONTree.h"
#include "common/Logger.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/JsonOut.h"
#include "ucc/ui/Keys.h"

namespace UCC::UI {

QuoteMessage::QuoteMessage(AMessage* message) : AMetaMessage(kQuote), m_message(message) {
  quotedText = message->quotedText;
  try {
    JSON::Object object;
    object.parse(message->metaText);
    sentTS = object.getUInt64(Keys::sentTS);
    authorUID = object.getUInt64(Keys::fromUID);
    authorGuestId = object.getString(Keys::fromGID);
    authorName = object.getString(Keys::fromName);
  } catch (const std::exception& e) {
    LOG_FLT("Fail parse message meta [%s]: %s", message->metaText.c_str(), e.what());
  }
}

void QuoteMessage::write(std::string& text, const AMessage& quoted, const APersona& persona) {
  JSON::ObjectWriter w(text);
  writeType(w, kQuote);
  addNumber(w, Keys::sentTS.text, quoted.ts.value);
  if (quoted.flags & AMessage::kOwn) {
    addNumber(w, Keys::fromUID.text, quoted.authorUID);
    const AUser* me = persona.me();
    if (!me) {
      LOG_PNC("UCC::UI:: self user not found");
      return;
    }
    w.add(Keys::fromName.text, me->displayName());
    return;
  }
  if (quoted.flags & AMessage::kGuestAuthor)
    w.add(Keys::fromGID.text, quoted.guestId);
  else
    addNumber(w, Keys::fromUID.text, quoted.authorUID);
  w.add(Keys::fromName.text, quoted.authorName);
}

}  // namespace UCC::UI
