// A chat's pending message and the SMS that may confirm it, without a
// network client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spc/AChatList.h"

namespace {

SPP::SMSMessage echo(const std::string& remote, const std::string& text, int32_t direction) {
  SPP::SMSMessage s;
  s.id = "sms-9";
  s.remote = remote;
  s.text = text;
  s.direction = direction;
  s.status = 2;
  s.startTime = 3000;
  return s;
}

TEST(SmsChat, OnlyAnOutgoingSmsOfTheSameDigitsAndTextConfirmsThePendingMessage) {
  struct Row {
    const char* label;
    SPP::SMSMessage update;
    bool confirms;
  };
  const Row rows[] = {
      {"the same number written otherwise", echo("1 (212) 555 0100", "see you", 2), true},
      {"a text one character off", echo("+1 212-555-0100", "see you!", 2), false},
      {"an incoming message", echo("+1 212-555-0100", "see you", 1), false},
  };
  for (const Row& r : rows) {
    SPC::AChatList list(nullptr);
    SPC::AChat* chat = list.addChat("12125550100", 0);
    SPP::SMSMessage older = echo("12125550100", "earlier", 1);
    older.id = "sms-1";
    older.startTime = 1000;
    list.onSMS(older);
    SPC::AChat::Message* pending = chat->sendSMS("see you");
    const uint32_t sequence = pending->sequence;
    list.onSMS(r.update);
    EXPECT_EQ(chat->messageCount(), r.confirms ? 2u : 3u) << r.label;
    EXPECT_EQ(pending->isPending(), !r.confirms) << r.label;
    if (r.confirms) {
      EXPECT_EQ(pending->sms.id, "sms-9");
      EXPECT_EQ(pending->sequence, sequence) << "the message stays the same one";
      EXPECT_EQ(chat->lastTime(), 3000u);
    }
    if (!r.confirms) {
      EXPECT_EQ(chat->lastMessage(), pending) << "the pending message stays last; the new one sorts by its time";
    }
  }
}

}  // namespace
