#include "ucc/ui/TCCCallMessage.h"

#include <exception>

#include "common/JSONTree.h"
#include "common/Logger.h"
#include "common/QueryString.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/ChatNotices.h"
#include "ucc/ui/Keys.h"
#include "ucc/ui/LinkNumber.h"

namespace UCC::UI {

namespace {

uint32_t statusFromName(const std::string& name) {
  if (name == "finished")
    return TCCCallMessage::kFinished;
  if (name == "live")
    return TCCCallMessage::kLive;
  if (name == "moved")
    return TCCCallMessage::kMoved;
  if (name == "failed")
    return TCCCallMessage::kFailed;
  return TCCCallMessage::kUnknown;
}

uint32_t endReasonFromName(const std::string& name) {
  if (name == "REJECTED")
    return TCCCallMessage::kRejected;
  if (name == "UNANSWERED")
    return TCCCallMessage::kUnanswered;
  return TCCCallMessage::kNoReason;
}

bool endsWithSlash(const std::string& text) { return !text.empty() && text.back() == '/'; }

}  // namespace

TCCCallMessage::TCCCallMessage(AMessage* message, const std::string& recordingBase, const std::string& playerBase)
    : AMetaMessage(kTCC), m_message(message) {
  const std::string& meta = message->metaText;
  try {
    JSON::Object object;
    object.parse(meta);
    version = object.getInt(Keys::version, 1);
    status = statusFromName(object.getString(Keys::status));
    endReason = endReasonFromName(object.getString(Keys::endReason));
    JSON::Array* confParts = object.findArray(Keys::confParts);
    if (!confParts) {
      LOG_DBG("Conf parts not found or not a array [%p]", static_cast<void*>(this));
    } else {
      const uint64_t confNumber = object.getUInt64(Keys::confNumber);
      for (uint32_t i = 0; i < confParts->size(); ++i) {
        JSON::Entry* entry = confParts->at(i);
        if (entry->kind() != JSON::kObject) {
          LOG_FLT("UCC::UI skip not object entry in conf_parts");
          continue;
        }
        const auto& item = static_cast<const JSON::Object&>(*entry);
        Part part;
        part.id = item.getUInt64(Keys::id);
        const JSON::Entry* rec = item.find(Keys::rec);
        const bool recIsText = rec && rec->kind() == JSON::kString;
        const bool recIsTrue = rec && rec->kind() == JSON::kBool && item.getBool(Keys::rec);
        if (!recIsText && !recIsTrue)
          continue;
        if (!recordingBase.empty()) {
          part.recordingLink = recordingBase;
          if (!endsWithSlash(recordingBase))
            part.recordingLink.push_back('/');
          LinkNumber::append(part.recordingLink, confNumber);
          part.recordingLink.push_back('/');
          LinkNumber::append(part.recordingLink, part.id);
        }
        if (recIsText) {
          part.playerLink = item.getString(Keys::rec);
        } else if (!playerBase.empty()) {
          part.playerLink = playerBase + "?audioRecordingUrl=";
          Protocols::HTTP::QueryString::appendEncoded(part.playerLink, Utils::StrRef(recordingBase));
          if (!recordingBase.empty() && !endsWithSlash(recordingBase))
            part.playerLink += "%2F";
          LinkNumber::append(part.playerLink, confNumber);
          part.playerLink += "%2F";
          LinkNumber::append(part.playerLink, part.id);
        }
        parts.push_back(std::move(part));
      }
    }
  } catch (const std::exception& e) {
    LOG_FLT("UCC::UI:: fail parse message meta [%s]: %s", meta.c_str(), e.what());
  }

  if (version <= 1)
    return;
  userState = 4;
  if (message->userData.empty())
    return;
  try {
    JSON::Object data;
    data.parse(message->userData);
    userState = userCallStateFromName(data.getString(Keys::state));
  } catch (const std::exception& e) {
    LOG_FLT("UCC::UI:: fail parse message user data [%s]: %s", message->userData.c_str(), e.what());
  }
}

uint32_t TCCCallMessage::duration() const {
  const AMessage* m = message();
  // An edit stamp older than the message (or none) means no length.
  return m->editTs.high() > m->ts.high() ? m->editTs.high() - m->ts.high() : 0;
}

}  // namespace UCC::UI
