#include "ucc/ui/AMessage.h"

#include <atomic>

#include "InfoLog.h"
#include "TakeChange.h"
#include "common/Logger.h"
#include "ucc/Messages.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AMetaMessage.h"
#include "ucc/ui/MessageInfo.h"
#include "ucc/ui/OutgoingMessage.h"
#include "ucc/ui/TCCCallMessage.h"

namespace UCC::UI {

namespace {

constexpr uint32_t kUserStateMessage = 4;

}  // namespace

void AMessage::setMeta(const std::string& meta) {
  metaText = meta;
  metaKind = meta.empty() ? 0 : AMetaMessage::metaKind(meta);
}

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
  if (metaText != source->texts[ChatMessage::Text16]) {
    setMeta(source->texts[ChatMessage::Text16]);
    changed = true;
  }
  changed |= take(appMeta, source->texts[ChatMessage::Text64]);
  const std::string& data = source->texts[ChatMessage::Text17];
  if (!data.empty())
    changed |= take(userData, data);
  changed |= take(entries, source->attachments);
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
  if (AMetaMessage::metaKind(metaText) != AMetaMessage::kTCC)
    return;
  const TCCCallMessage call(this, std::string(), std::string());
  flags = call.userState == kUserStateMessage ? (flags & ~kSystem) : (flags | kSystem);
}

bool AMessage::syncPartial(const AMessage& other) {
  if (kind != 3 || other.kind != 3) {
    LOG_PNC("UCC::UI::AMessage::syncPartial of kind %u from kind %u ignored", kind, other.kind);
    return false;
  }
  bool changed = false;
  for (auto field : {&AMessage::text, &AMessage::metaText, &AMessage::quotedText, &AMessage::altText}) {
    if (this->*field == other.*field) continue;
    this->*field = other.*field;
    changed = true;
  }
  if (changed) {
    metaKind = other.metaKind;
    if (editTs < other.editTs) editTs = other.editTs;
  }
  return changed;
}

void fillMessageTexts(AMessage& m, const MessageInfo& info) {
  m.editTs = info.ts;
  if (const auto* p = info.message.as<ChatMessage>()) {
    if (!p->edited.isNone())
      m.editTs = p->edited;
    m.text = p->text;
    m.authorName = p->texts[ChatMessage::Text57];
    m.receiverText = p->texts[ChatMessage::TextPairFirst];
    m.altText = p->texts[ChatMessage::TextPairSecond];
    m.userData = p->texts[ChatMessage::Text17];
    m.appMeta = p->texts[ChatMessage::Text64];
    m.mdsCode = p->texts[ChatMessage::Text69];
    m.mdsInfo = p->texts[ChatMessage::Text70];
    m.entries = p->attachments;
    m.setMeta(p->texts[ChatMessage::Text16]);
    // A message of the server naming its receiver: a user (the body's
    // value) or a guest (its id text).
    if (info.kind == MessageInfo::kMessage && p->value != 0)
      m.receiverUid = p->value;
  }
  if (const OutgoingMessage* out = info.outgoing) {
    m.flags |= AMessage::kOwn;
    m.text = out->text;
    m.entries = out->items;
    m.receiverUid = out->authorUID;
    // To a guest: the guest's id text goes out as the receiver text.
    if (!out->guestName.empty())
      m.receiverText = out->guestName;
    m.authorName = info.authorName;
    if (out->quoted()) {
      m.altText = out->quotedText;
      m.setMeta(info.meta);
    }
  }
  if (m.kind == MessageInfo::kMessage && m.receiverUid != 0)
    m.flags |= AMessage::kPrivate;
  if (m.kind == MessageInfo::kMessage && !m.receiverText.empty()) {
    m.flags |= AMessage::kPrivate | AMessage::kToGuest;
    if (m.guestId.empty())
      m.guestId = m.receiverText;
  }
}

uint64_t AMessage::nextLocalId() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace UCC::UI
