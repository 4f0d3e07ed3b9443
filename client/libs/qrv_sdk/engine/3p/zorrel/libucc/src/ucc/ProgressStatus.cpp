/*
 * Fills a progress status from the reply to a request. An Ok reply marks it done and may bring a
 * value, an object id and a version; an error reply marks it failed with the server's code and
 * text. Ok entries with other keys are passed over without a log line.
 */
#include "ucc/ProgressStatus.h"

#include "common/Logger.h"
#include "ucp/pkt/SessionPackets.h"

namespace UCC {

using UCP::PKT::KVPacket;

void readOkValues(ProgressStatus& status, const KVPacket& packet, uint64_t owner) {
  KVPacket::Cursor c = packet.cursor();
  readOkValues(status, c, owner);
}

// Starts wherever the caller's cursor stands and leaves it at the end, so entries before it can be
// read separately first.
void readOkValues(ProgressStatus& status, KVPacket::Cursor& c, uint64_t owner) {
  status.state = ProgressStatus::Done;
  for (; KVPacket::hasEntry(c); KVPacket::skipEntry(c)) {
    switch (c.number()) {
      case 1:
        // The type is tested before reading because the value comes in two widths; any other type
        // costs a log line and leaves the fields as they were.
        if (c.entryType() == KVPacket::EntryU64)
          status.value = status.resultId = KVPacket::getU64(c);
        else if (c.entryType() == KVPacket::EntryU32)
          status.value = status.resultId = KVPacket::getU32(c);
        else
          LOG_PNC("UCC:: Unsuported Value type in OK packet (0x%08X)", c.key());
        break;
      case 4:
        if (c.entryType() == KVPacket::EntryU64)
          status.objectId = UserChatID(KVPacket::getU64(c), 0, 0);
        else if (c.entryType() == KVPacket::EntryChatId)
          status.objectId = UserChatID(KVPacket::getChatId(c), owner);
        else
          LOG_PNC("UCC:: Unsuported Object ID type in OK packet (0x%08X)", c.key());
        break;
      case 11:
      case 13: status.version = KVPacket::getU64(c); break;
      case 22:
        // Writes the same field as key 4, so the later entry wins, but only this key also sets the
        // kind.
        status.objectId = UserChatID(KVPacket::getChatId(c), owner);
        status.kind = status.objectId.kind();
        break;
      default: break;
    }
  }
}

void readErrorStatus(ProgressStatus& status, const UCP::PKT::Error& packet) {
  uint32_t code = 0;
  Utils::StrRef text;
  packet.read(code, text);
  status.state = ProgressStatus::Failed;
  status.code = code | ProgressStatus::kServerError;
  status.text = text.str();
}

}  // namespace UCC
