#include "ucc/ui/AppMetaMgr.h"

#include <exception>

#include "common/JSONTree.h"
#include "common/Logger.h"
#include "ucc/ui/JsonOut.h"
#include "ucc/ui/Keys.h"

namespace UCC::UI {

namespace {

uint32_t transcriptStatusFromName(const std::string& name) {
  if (name == Keys::ready.text)
    return AppMetaMgr::kTranscriptReady;
  if (name == Keys::failed.text)
    return AppMetaMgr::kTranscriptFailed;
  if (name == Keys::pending.text)
    return AppMetaMgr::kTranscriptPending;
  return AppMetaMgr::kTranscriptUnknown;
}

// Parses text into object; false (logged) when it is malformed.
bool parseAppMeta(const std::string& text, JSON::Object& object) {
  try {
    object.parse(text);
    return true;
  } catch (const std::exception& e) {
    LOG_FLT("UCC::UI::AppMetaMgr fail parse APP META [%s]: %s", text.c_str(), e.what());
    return false;
  }
}

// The object's text, or the empty text when it has no members left.
void writeBack(const JSON::Object& object, std::string& text) {
  text.clear();
  if (!object.empty())
    object.serialize(text);
}

}  // namespace

void AppMetaMgr::parse(const Utils::StrRef& text) {
  reset();
  if (text.isEmpty())
    return;
  try {
    JSON::Object object;
    object.parse(text);
    if (const JSON::Array* links = object.findArray(Keys::urls)) {
      for (uint32_t i = 0; i < links->size(); ++i) {
        const JSON::Entry* entry = links->at(i);
        if (entry->kind() != JSON::kObject)
          continue;
        const auto& item = static_cast<const JSON::Object&>(*entry);
        urls.push_back({item.getString(Keys::url), item.getString(Keys::title), item.getString(Keys::description),
                        item.getString(Keys::img)});
      }
    }
    const std::string metaType = object.getString(Keys::type);
    if (metaType == Keys::voicemail.text) {
      const JSON::Object& details = object.getObject(Keys::voicemail);
      voicemail = new Voicemail;
      voicemail->id = details.getString(Keys::id);
      voicemail->url = details.getString(Keys::url);
      voicemail->duration = static_cast<uint32_t>(details.getUInt64(Keys::duration));
      voicemail->transcriptStatus = transcriptStatusFromName(details.getString(Keys::transcriptStatus));
      voicemail->transcriptUrl = details.getString(Keys::transcriptUrl);
      type = kVoicemail;
    } else if (!metaType.empty()) {
      LOG_FLT("UCC:: app meta type [%.*s] not supported", static_cast<int>(metaType.size()), metaType.data());
    }
  } catch (const std::exception& e) {
    LOG_FLT("UCC::UI::AppMetaMgr fail parse APP META [%.*s]: %s", static_cast<int>(text.length()), text.data(),
            e.what());
  }
  if (type == kNone && !urls.empty())
    type = kLinks;
}

void AppMetaMgr::writeUrls(std::string& text) const {
  text.clear();
  if (urls.empty())
    return;
  JSON::ObjectWriter w(text);
  w.separate();
  text += "\"urls\":[";
  for (size_t i = 0; i < urls.size(); ++i) {
    if (i)
      text.push_back(',');
    JSON::ObjectWriter item(text);
    item.add(Keys::url.text, urls[i].url);
    item.add(Keys::title.text, urls[i].title);
    item.add(Keys::description.text, urls[i].description);
    item.add(Keys::img.text, urls[i].img);
  }
  text.push_back(']');
}

void AppMetaMgr::reset() {
  if (voicemail && type != kVoicemail)
    LOG_PNC("UCC::AppMetaMgr info is NOT NULL but type %u is not supported", type);
  // Deleted whatever the type: a record kept under another type is still
  // owned here.
  delete voicemail;
  voicemail = nullptr;
  type = kNone;
  urls.clear();
}

void AppMetaMgr::mergeUrls(std::string& target, const std::string& source) {
  if (target.empty() && source.empty())
    return;
  JSON::Object into;
  JSON::Object from;
  if (!parseAppMeta(target, into) || !parseAppMeta(source, from))
    return;
  into.remove(Keys::urls);
  const JSON::Array* links = from.findArray(Keys::urls);
  if (links && links->size() > 0)
    into.setArray(Keys::urls, *links);
  writeBack(into, target);
}

void AppMetaMgr::stripUrls(std::string& text) {
  if (text.empty())
    return;
  JSON::Object object;
  if (!parseAppMeta(text, object))
    return;
  object.remove(Keys::urls);
  writeBack(object, text);
}

}  // namespace UCC::UI
