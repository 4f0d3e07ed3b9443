#include "ucc/ui/AMessage.h"

#include "ucc/Messages.h"
#include "ucc/ui/AMetaMessage.h"
#include "ucc/ui/MessageInfo.h"
#include "ucc/ui/OutgoingMessage.h"

namespace UCC::UI {

void AMessage::setMeta(const std::string& meta) {
  metaText = meta;
  metaKind = meta.empty() ? 0 : AMetaMessage::metaKind(meta);
}

bool AMessage::update(const AMessage& other) {
  bool changed = false;
  auto take = [&changed](auto& mine, const auto& theirs) {
    if (mine != theirs) {
      mine = theirs;
      changed = true;
    }
  };
  if (!other.userData.empty())
    take(userData, other.userData);
  take(mdsCode, other.mdsCode);
  take(mdsInfo, other.mdsInfo);
  if (activeAction)
    return changed;
  take(editTs, other.editTs);
  take(text, other.text);
  if (metaText != other.metaText) {
    setMeta(other.metaText);
    changed = true;
  }
  take(appMeta, other.appMeta);
  take(entries, other.entries);
  return changed;
}

bool AMessage::updateMDS(const std::string& code, const std::string& info, MessageTS time) {
  if (code == mdsCode && info == mdsInfo)
    return false;
  mdsCode = code;
  mdsInfo = info;
  if (time.value > editTs.value)
    editTs = time;
  return true;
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
  }
  if (const OutgoingMessage* out = info.outgoing) {
    m.flags |= AMessage::kOwn;
    m.text = out->text;
    m.entries = out->items;
    m.receiverUid = out->authorUID;
    m.authorName = info.authorName;
    if (out->quoted())
      m.altText = out->quotedText;
  }
}

}  // namespace UCC::UI
