// Chat ids in their stored form and as chat keys (both come back from files
// and pages), and telephone numbers turned into user ids.
//
// Input: the text. Checks that whatever a text reads as writes back to a
// text that reads as the same id.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/Fail.h"
#include "support/QuietLog.h"
#include "ucc/PhoneNumberUID.h"
#include "ucc/UserChatID.h"

namespace fuzz_chat_ids {

using Fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const UCC::UserChatID stored(text);
  if (UCC::UserChatID(stored.storedForm()) != stored) fail("a stored form did not read back");
  if (stored.storedForm().size() != 48) fail("a stored form of another length");

  const uint64_t owner = size;
  const UCC::UserChatID keyed = UCC::UserChatID::fromChatKey(text, owner);
  const std::string key = keyed.chatKey();
  // A key of zeros names no chat (high and low parts zero), which has no key.
  if (!keyed.isNull() && UCC::UserChatID::fromChatKey(key, owner) != keyed) fail("a chat key did not read back");
  if (keyed.isNull() && !key.empty()) fail("no chat with a key");
  if (!key.empty() && key.size() != 32) fail("a chat key of another length");
  volatile size_t keep = stored.logText().size() + keyed.logText().size();
  (void)keep;

  const uint64_t uid = UCC::phoneNumberToUID(text.data(), text.size());
  if (((uid >> 56) & 0x01) == 0) fail("a phone-number user id without its mark");
  std::string number;
  UCC::uidToPhoneNumber(uid, number);
  // A number that fits 56 bits comes back to the same user id.
  if ((uid >> 56) == 0x01 && UCC::phoneNumberToUID(number) != uid) fail("a phone number did not read back");
  return 0;
}

}  // namespace fuzz_chat_ids
