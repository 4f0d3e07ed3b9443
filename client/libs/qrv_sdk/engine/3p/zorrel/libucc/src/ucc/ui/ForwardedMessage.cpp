/*
 * Builds the metadata JSON of a forwarded message. The source message's own metadata is read
 * first, so its members carry over, and a "forward" object is then set with the original time
 * stamp and, when known, the author.
 */
#include "ucc/ui/ForwardedMessage.h"

#include <exception>

#include "common/JSONTree.h"
#include "common/Logger.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/AUsersList.h"

namespace UCC::UI {

void ForwardedMessage::buildMeta(std::string& meta, const AMessage& forwarded, APersona* persona) {
  JSON::Object json;
  if (!forwarded.metaText.empty()) {
    try {
      json.parse(forwarded.metaText);
    } catch (const std::exception& e) {
      // What was read up to the fault stays.
      LOG_PNC("Fail parse message meta: %s\n%s", e.what(), forwarded.metaText.c_str());
    }
  }
  JSON::Object& forward = json.setObject("forward");
  forward.setUInt64("msg_ts", forwarded.ts.value);
  // A guest author leaves neither uid nor name in the result; msg_ts is then the only member.
  if (!(forwarded.flags & AMessage::kGuestAuthor)) {
    forward.setUInt64("from_uid", forwarded.authorUID);
    // The persona may be null: the name is then left out, while from_uid is still written.
    AUsersList* users = persona ? persona->usersList() : nullptr;
    AUser* user = users ? users->findUser(forwarded.authorUID, 1) : nullptr;
    // A user whose information has not resolved yet counts as unknown, so no unfinished name gets
    // into the message.
    if (user && user->info().resolved())
      forward.setString("from_name", user->displayName());
    else
      LOG_PNC("UCC::UI sender %llu not found or not ready %p for", static_cast<unsigned long long>(forwarded.authorUID),
              static_cast<void*>(user));
  }
  meta.clear();
  json.serialize(meta);
}

}  // namespace UCC::UI
