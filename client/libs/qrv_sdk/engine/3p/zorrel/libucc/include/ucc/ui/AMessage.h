// One message of a chat's history, as far as the meta records read it.
// Reference counted; lives on the chat client's loop.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/RefObj.h"
#include "ucc/MessageTS.h"

namespace UCC::UI {

// Application data a message holds while it is being sent (at most one,
// freed with the message).
class MsgAppData {
 public:
  virtual ~MsgAppData() = default;
};

// The files of an upload: each file's local path and the path of the
// second file sent with it (its preview; empty when there is none).
class UploaderAppData : public MsgAppData {
 public:
  using Files = std::vector<std::pair<std::string, std::string>>;
  explicit UploaderAppData(Files files) : files(std::move(files)) {}
  const Files files;
};

struct DeliveryStatus;
struct MessageInfo;
class ChatMessageAction;

class AMessage : public RefObj {
 public:
  // Message flags.
  static constexpr uint32_t kOwn = 0x01;
  static constexpr uint32_t kPrivate = 0x02;  // written for one receiver
  static constexpr uint32_t kGuestAuthor = 0x04;
  static constexpr uint32_t kToGuest = 0x08;  // the receiver is a guest (receiverText, also in guestId)
  static constexpr uint32_t kSystem = 0x10;

  AMessage() = default;

  // A process-wide serial number; every message object, a copy too, takes
  // the next one.
  const uint64_t localId = nextLocalId();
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
  // While this client uploads the message's files, an UploaderAppData
  // whose entry i belongs to file i of the attachment meta.
  std::unique_ptr<MsgAppData> appData;
  // Members whose last-read marker is this message.
  uint32_t readers = 0;
  // Reactions by user.
  std::map<uint64_t, uint32_t> emojis;

  // --- Sending and the history's links --------------------------------------
  uint32_t metaKind = 0;  // the meta text's kind (AMetaMessage::Kind)
  std::string altText;
  std::vector<std::array<uint8_t, 16>> entries;
  // The user a private message is written for (0: the chat), or the text
  // identity of the guest it goes to.
  uint64_t receiverUid = 0;
  std::string receiverText;
  // The delivery status: its code and details.
  std::string mdsCode;
  std::string mdsInfo;
  // The stamp the server gave the last send of the message.
  MessageTS serverTs;
  // The send action working on the message; it clears this when it goes.
  ChatMessageAction* activeAction = nullptr;
  // A call message's end-of-call entry, or the entry's call message; both
  // are held by the history, which clears the pair when one leaves it.
  AMessage* link = nullptr;

  // Not yet confirmed by the server: the stamp's high part is all ones.
  bool isPending() const { return ts.high() == 0xFFFFFFFFu; }
  // Sets the meta text and its kind.
  void setMeta(const std::string& meta);
  // Takes a newer server version of the same chat message (the info's
  // protocol message); true when anything changed. Another kind or another
  // author changes nothing; a message a send action works on takes only
  // its delivery status.
  bool sync(const MessageInfo& info);
  // A delivery status: the code and details when they differ; the edit
  // stamp moves to a later time. True when a text changed.
  bool updateMDS(const std::string& code, const std::string& info, const MessageTS& time);
  // The history's name for it.
  bool applyMDS(const DeliveryStatus& status);
  // A call message (meta "TCC") is a system entry unless its user call
  // state is 4.
  void updateSystemFlag();

  // A copy for another list: no reactions, user data or app meta. A
  // subclass copies its own fields as well.
  virtual AMessage* clone() const {
    auto* copy = new AMessage();
    copyInto(*copy);
    return copy;
  }
  // Text messages (kind 3) only: takes each text of the other message that
  // differs; true when anything changed. Another kind is logged and left.
  bool syncPartial(const AMessage& other);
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
  static uint64_t nextLocalId();
  void copyInto(AMessage& copy) const {
    copy.ts = ts;
    copy.editTs = editTs;
    copy.kind = kind;
    copy.flags = flags;
    copy.authorUID = authorUID;
    copy.guestId = guestId;
    copy.authorName = authorName;
    copy.text = text;
    copy.metaText = metaText;
    copy.quotedText = quotedText;
  }
};

// A message made from a history entry: stamp, kind, flags, text and the
// author (the protocol message's sender when there is one).
AMessage* messageFromInfo(const MessageInfo& info);
// The same into a message made by a subclass.
void fillFromInfo(AMessage& message, const MessageInfo& info);
// The edit stamp and the texts of a protocol message or of a composed
// record.
void fillMessageTexts(AMessage& message, const MessageInfo& info);

}  // namespace UCC::UI
