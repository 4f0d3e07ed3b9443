// The packets a chat handle sends without a request, byte for byte: the
// room's id, its channel and its tag in the header, and each packet's own
// fields and entries.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChatFeed.h"
#include "common/SOM.h"
#include "ucc/Chats.h"
#include "ucc/Client.h"

namespace {

using qrv_test::Feed;
using qrv_test::Pkt;

constexpr uint64_t kHandleRoom = 0x1000000000000002ull;
constexpr uint32_t kHandleTag = 7;

std::string hexBytes(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The golden text without its separators (blanks and bars).
std::string spaced(const std::string& golden) {
  std::string out;
  for (char ch : golden)
    if (ch != ' ' && ch != '|')
      out += ch;
  return out;
}

class ChatHandleBytes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Utils::SOM::instance().createAll(); }
};

TEST_F(ChatHandleBytes, EachOperationWritesItsPacket) {
  struct Case {
    const char* label;
    std::function<void(UCC::BaseChat&)> run;
    const char* bytes;
  };
  // Header: size, flags (the tag in the top byte), type, request id; then
  // the body from offset 16 and the entries.
  const std::vector<Case> cases = {
      {"subscribe", [](UCC::BaseChat& c) { c.subscribeConference(0x1122334455667788ull, true); },
       "30000000 00000000 15000000 00000000 | 0200000000000010 0000000000000000 07000000 01000000 8877665544332211"},
      {"unsubscribe", [](UCC::BaseChat& c) { c.subscribeConference(5, false); },
       "30000000 00000000 15000000 00000000 | 0200000000000010 0000000000000000 07000000 00000000 0500000000000000"},
      {"notice to the chat", [](UCC::BaseChat& c) { c.sendNotification("{}", false, 0); },
       "67000000 00000000 13000000 00000000 | 0200000000000010 0000000000000000 07000000 00000000 0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000 | 0f000001 02 7b7d"},
      {"flagged notice to the own devices", [](UCC::BaseChat& c) { c.sendNotification("ab", true, 1001); },
       "67000000 00000800 13000000 00000000 | 0200000000000010 0000000000000000 07000000 00000000 e903000000000000 000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000 | 0f000001 02 6162"},
      {"read mark", [](UCC::BaseChat& c) { c.sendMRS(UCC::MessageTS(0x0000000500000006ull)); },
       "48000000 00000000 19000000 00000000 | 0200000000000010 0000000000000000 07000000 00000000 0000000000000000 0000000000000000 0600000005000000 0000000000000000"},
      {"session attribute", [](UCC::BaseChat& c) { c.setSessionAttr("s1"); },
       "37000000 00000000 09000000 00000000 | 0000000000000000000000000000000000000000000000000000000000000000 | 25000001 02 7331"},
      {"withdrawn invite", [](UCC::BaseChat& c) { c.withdrawConfInvite(42, "REJECTED"); },
       "6d000000 04000000 14000000 00000000 | 0200000000000010 0000000000000000 07000000 00000000 00000000000000000000000000000000 2a00000000000000 0000000000000000000000000000000000000000000000000000000000000000 | 2d000001 08 52454a4543544544"},
      {"muted", [](UCC::BaseChat& c) { c.sendConfig(true); },
       "40000000 00000000 1e000000 00000000 | 0200000000000010 0000000000000000 07000000 00000000 01000000 01000000 00000000000000000000000000000000"},
      {"not muted", [](UCC::BaseChat& c) { c.sendConfig(false); },
       "40000000 00000000 1e000000 00000000 | 0200000000000010 0000000000000000 07000000 00000000 02000000 01000000 00000000000000000000000000000000"},
  };
  Feed f;
  f.login();
  f.feed(Pkt(13, 0, 0, 48).at64(16, kHandleRoom).at32(32, kHandleTag).at64(40, 1));
  auto client = std::make_unique<UCC::Client>(f.client);
  std::unique_ptr<UCC::BaseChat> handle(client->getChat(UCC::UserChatID(kHandleRoom, 0, 1001)));
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->chatTag(), kHandleTag);
  for (const auto& c : cases) {
    const size_t before = f.stream->sent.size();
    c.run(*handle);
    f.drain();
    EXPECT_EQ(hexBytes(f.stream->sent.substr(before)), spaced(c.bytes)) << c.label;
  }
  EXPECT_EQ(handle->impl().sessionText(), "s1");
  handle.reset();
  client.reset();
  f.drain();
}

}  // namespace
