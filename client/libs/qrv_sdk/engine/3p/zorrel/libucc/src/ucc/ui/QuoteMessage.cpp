/*
 * Reads and writes the metadata that ties a quote to the quoted message, kept as a small JSON
 * object. The constructor scans the message's meta text with a path table shared by all quotes,
 * whose handlers store into the object passed as the user pointer. write puts out the same keys.
 */
#include "ucc/ui/QuoteMessage.h"

#include <exception>

#include "common/JSONPath.h"
#include "common/JSONTree.h"
#include "common/Logger.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/JsonOut.h"
#include "ucc/ui/Keys.h"

namespace UCC::UI {

namespace {

// The quote's four keys are read in one scan, without a tree.
QuoteMessage& quoteOf(JSON::PathCall& call) { return *static_cast<QuoteMessage*>(call.user); }
// A value of another kind, such as null, leaves the field as it was.
bool isText(const JSON::PathCall& call) {
  return call.kind == JSON::kString || call.kind == JSON::kNumber || call.kind == JSON::kBool;
}

const JSON::PathBuilder& quotePaths() {
  static const JSON::PathBuilder tree = [] {
    JSON::PathBuilder t;
    t.build({
        {"sentTS", [](JSON::PathCall& c) { if (isText(c)) quoteOf(c).sentTS = c.text.parseUInt64(); }, 0},
        {"fromUID", [](JSON::PathCall& c) { if (isText(c)) quoteOf(c).authorUID = c.text.parseUInt64(); }, 0},
        {"fromGID", [](JSON::PathCall& c) { if (isText(c)) quoteOf(c).authorGuestId = c.text.str(); }, 0},
        {"fromName", [](JSON::PathCall& c) { if (isText(c)) quoteOf(c).authorName = c.text.str(); }, 0},
    });
    return t;
  }();
  return tree;
}

}  // namespace

QuoteMessage::QuoteMessage(AMessage* message) : AMetaMessage(kQuote), m_message(message) {
  // Taken before the early return, so a quote without meta text still has its quoted text.
  quotedText = message->quotedText;
  if (message->metaText.empty())
    return;
  try {
    quotePaths().parse(this, message->metaText);
  } catch (const std::exception& e) {
    // Fields stored before the error keep their values.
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
    // Type, time and UID are written by now, so a missing self user costs only the name.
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
