#include "ucc/ui/AMessage.h"

#include "InfoLog.h"
#include "TakeChange.h"
#include "common/Logger.h"
#include "ucc/Messages.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AMetaMessage.h"
#include "ucc/ui/MessageInfo.h"
#include "ucc/ui/TCCCallMessage.h"

namespace UCC::UI {

namespace {

constexpr uint32_t kCallMeta = 1;
constexpr uint32_t kUserStateMessage = 4;

}  // namespace

bool AMessage::sync(const MessageInfo& info) {
  const auto* source = info.message.as<ChatMessage>();
  if (info.kind != MessageInfo::kMessage || kind != MessageInfo::kMessage || !source) {
    LOG_PNC("UCC::UI::AMessage can't sync message type %u (%u)", info.kind, kind);
    return false;
  }
  if (source->sender != authorUID) {
    if (flags & kGuestAuthor)
      LOG_PNC("UCC::UI message modified by different guest (%llu vs %llu)", infolog::ull(authorUID),
              infolog::ull(source->sender));
    else
      LOG_PNC("UCC::UI message modified by different user (%llu vs %llu)", infolog::ull(authorUID),
              infolog::ull(source->sender));
    return false;
  }
  bool changed = take(mdsCode, source->texts[ChatMessage::Text69]);
  changed |= take(mdsInfo, source->texts[ChatMessage::Text70]);
  if (activeAction) {
    LOG_DBG("UCC::UI::AMessage::sync partial ignore message info with active chat action");
    return changed;
  }
  changed |= take(editTs, source->edited);
  changed |= take(text, source->text);
  changed |= take(metaText, source->texts[ChatMessage::Text16]);
  changed |= take(appMeta, source->texts[ChatMessage::Text64]);
  const std::string& data = source->texts[ChatMessage::Text17];
  if (!data.empty())
    changed |= take(userData, data);
  changed |= take(entries, source->items);
  if (changed)
    updateSystemFlag();
  return changed;
}

bool AMessage::updateMDS(const std::string& code, const std::string& info, const MessageTS& time) {
  bool changed = take(mdsCode, code);
  changed |= take(mdsInfo, info);
  if (changed && time.value > editTs.value)
    editTs = time;
  return changed;
}

bool AMessage::applyMDS(const DeliveryStatus& status) { return updateMDS(status.text69, status.text70, status.status); }

void AMessage::updateSystemFlag() {
  if (AMetaMessage::metaKind(metaText) != kCallMeta)
    return;
  const TCCCallMessage call(this, std::string(), std::string());
  flags = call.userState == kUserStateMessage ? (flags & ~kSystem) : (flags | kSystem);
}

}  // namespace UCC::UI
