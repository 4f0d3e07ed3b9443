// One message of a chat's history, as far as the meta records read it.
// Reference counted; lives on the chat client's loop.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "ucc/MessageTS.h"

namespace UCC::UI {

// The local paths of one file this client is uploading for a message.
struct UploaderAppData {
  std::string localPath;
  std::string localPreviewPath;
};

class ChatAction;
struct DeliveryStatus;
struct MessageInfo;

class AMessage : public RefObj {
 public:
  // Message flags.
  static constexpr uint32_t kOwn = 0x01;
  static constexpr uint32_t kGuestAuthor = 0x04;
  static constexpr uint32_t kSystem = 0x10;

  AMessage() = default;

  MessageTS ts;
  MessageTS editTs;
  uint32_t kind = 3;  // 1 joined, 2 left, 3 chat message, 4 end of call
  uint32_t flags = 0;
  uint64_t authorUID = 0;
  std::string guestId;     // the author's guest id when a guest wrote it
  std::string authorName;  // the author's display name
  std::string text;
  std::string metaText;
  std::string quotedText;
  std::string userData;
  std::string appMeta;
  // Entry i belongs to file i of the attachment meta; empty when this
  // client is not uploading the message's files.
  std::vector<UploaderAppData> uploadData;
  // Members whose last-read marker is this message.
  uint32_t readers = 0;
  // Reactions by user.
  std::map<uint64_t, uint32_t> emojis;
  // The delivery status: its code and details.
  std::string mdsCode;
  std::string mdsInfo;
  // The protocol message's entries, kept as they came.
  std::vector<std::array<uint32_t, 4>> entries;
  // The chat action sending or editing the message, set and cleared by it.
  ChatAction* activeAction = nullptr;

  // Takes a newer server version of the same chat message (the info's
  // protocol message); true when anything changed. Another kind or another
  // author changes nothing.
  bool sync(const MessageInfo& info);
  // A delivery status: the code and details when they differ; the edit
  // stamp moves to a later time. True when a text changed.
  bool updateMDS(const std::string& code, const std::string& info, const MessageTS& time);
  // The history's name for it.
  bool applyMDS(const DeliveryStatus& status);
  // A call message (meta "TCC") is a system entry unless its user call
  // state is 4.
  void updateSystemFlag();

  // A copy for another list: no reactions, user data or app meta.
  AMessage* clone() const {
    auto* copy = new AMessage();
    copy->ts = ts;
    copy->editTs = editTs;
    copy->kind = kind;
    copy->flags = flags;
    copy->authorUID = authorUID;
    copy->guestId = guestId;
    copy->authorName = authorName;
    copy->text = text;
    copy->metaText = metaText;
    copy->quotedText = quotedText;
    return copy;
  }
  // True when the user's reaction changed.
  bool setEmoji(uint64_t uid, uint32_t code) {
    auto it = emojis.find(uid);
    if (it != emojis.end() && it->second == code)
      return false;
    emojis[uid] = code;
    return true;
  }

 protected:
  ~AMessage() override = default;
};

// A message made from a history entry: stamp, kind, flags, text and the
// author (the protocol message's sender when there is one).
AMessage* messageFromInfo(const MessageInfo& info);

}  // namespace UCC::UI
