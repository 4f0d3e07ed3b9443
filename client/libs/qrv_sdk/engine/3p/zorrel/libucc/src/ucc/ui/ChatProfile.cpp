#include "ucc/ui/ChatProfile.h"

#include <exception>

#include "common/JSONTree.h"
#include "common/Logger.h"
#include "ucc/ui/Keys.h"

namespace UCC::UI {

namespace {

// Parses appMeta into object; false (logged) when it is not JSON, with what
// was read up to the fault left in object.
bool parseInto(const std::string& appMeta, JSON::Object& object) {
  try {
    object.parse(appMeta);
    return true;
  } catch (const std::exception& e) {
    LOG_PNC("UCC::UI:: failed parse chat profile appMeta [%s]: %s", appMeta.c_str(), e.what());
    return false;
  }
}

}  // namespace

void ChatProfile::parseAppMeta() {
  description.clear();
  if (appMeta.empty())
    return;
  JSON::Object object;
  if (parseInto(appMeta, object))
    description = object.getString(Keys::description);
}

void ChatProfile::buildAppMeta() {
  if (appMeta.empty() && description.empty())
    return;
  // Another client's metadata that is not JSON is kept as it came rather
  // than replaced by the part of it that parsed.
  JSON::Object object;
  if (!appMeta.empty() && !parseInto(appMeta, object))
    return;
  object.setString(Keys::description, description);
  std::string text;
  object.serialize(text);
  appMeta = std::move(text);
}

void ChatProfile::setTitle(const std::string& newTitle, const std::string& newAppMeta) {
  title = newTitle;
  appMeta = newAppMeta;
  parseAppMeta();
}

bool ChatProfile::updateFrom(const ChatProfile& other) {
  bool changed = false;
  if (title != other.title) {
    title = other.title;
    changed = true;
  }
  if (description != other.description) {
    description = other.description;
    changed = true;
  }
  if (!other.appMeta.empty() && appMeta != other.appMeta) {
    appMeta = other.appMeta;
    changed = true;
  }
  return changed;
}

bool ChatProfile::syncFromChat(const std::string& subject, const std::string& chatAppMeta) {
  const bool titleChanged = title != subject;
  if (titleChanged)
    title = subject;
  const bool metaChanged = appMeta != chatAppMeta;
  if (metaChanged)
    appMeta = chatAppMeta;
  if (titleChanged || metaChanged)
    parseAppMeta();
  return titleChanged || metaChanged;
}

void ChatProfile::swap(ChatProfile& other) {
  title.swap(other.title);
  description.swap(other.description);
  appMeta.swap(other.appMeta);
}

}  // namespace UCC::UI
