// The phone service's SMS chat commands in any order and with any fields:
// every chat keeps its messages sorted by start time, and there is one
// chat per number's digits.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "libws2sip/spp/Misc.h"
#include "spc/AChatList.h"
#include "support/QuietLog.h"

namespace fuzz_spc_sms {

// The input read as small choices; zero once used up.
class Choices {
 public:
  // Only the pointer is kept, so the input must outlive this object.
  Choices(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool more() const { return m_pos < m_size; }
  uint8_t next() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  // N comes from the array itself, so the index stays in range; once the input is used up, the
  // first entry is picked.
  template <size_t N>
  const char* pick(const char* const (&pool)[N]) { return pool[next() % N]; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// The first two entries share their digits, as do the next two, and so do the fifth and the last,
// so different spellings must meet in one chat. The empty text, "+" and "abc" have no digits at
// all.
const char* const kRemotes[] = {"12125550100", "+1 (212) 555-0100", "+44 20 7946 0000", "442079460000",
                                "15550111", "", "+", "abc", "1-555-0111"};
const char* const kIds[] = {"", "sms-1", "sms-2", "sms-3", "sms-4", "sms-5"};
const char* const kTexts[] = {"", "hi", "hello", "hi!"};

void check(const SPC::AChatList& list) {
  std::set<std::string> numbers;
  size_t chats = 0;
  for (SPC::AChat* c = list.firstChat(); c; c = c->next) {
    ++chats;
    if (!numbers.insert(c->number()).second)
      abort();  // two chats for one number
    // Lookup must lead back to this very object, not merely to some chat with that number.
    if (list.findChat(c->number()) != c)
      abort();
    uint32_t last = 0;
    for (SPC::AChat::Message* m = c->firstMessage(); m; m = m->next) {
      // Equal start times pass, so 2, 2, 5 is in order and 5, 2 aborts.
      if (m->sms.startTime < last)
        abort();  // out of start-time order
      last = m->sms.startTime;
      if (m->next && m->next->prev != m)
        abort();
    }
  }
  // The count the list keeps must match the chats reached by walking the links.
  if (chats != list.chatCount())
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  Choices in(data, size);
  SPC::AChatList list(nullptr);
  while (in.more()) {
    const uint8_t op = in.next() % 8;
    // Remote and time are read for every command, even those that ignore them, so each command
    // starts with the same three bytes: 11, 10, 9 gives op 3, the second remote and time 1.
    const std::string remote = in.pick(kRemotes);
    const uint32_t time = in.next() % 8;
    switch (op) {
      case 0:
      case 1:
      case 2: {
        SPP::SMSMessage sms;
        sms.id = in.pick(kIds);
        sms.remote = remote;
        sms.local = in.next() & 1 ? "12125550143" : "";
        sms.text = in.pick(kTexts);
        sms.direction = in.next() % 3;
        sms.status = in.next() % 8;
        sms.startTime = time;
        // Drawn apart from startTime, so a message may stop before it starts.
        sms.stopTime = in.next() % 4;
        sms.isNew = in.next() & 1;
        if (in.next() & 1)
          sms.media.push_back("http://x/a.png");
        list.onSMS(sms);
        break;
      }
      case 3: list.onChat(remote, time); break;
      case 4: list.chatListEnd(time, time); break;
      case 5: list.onChatHistoryEnd(remote, time, time); break;
      case 6: list.startHistorySync(); break;
      default: list.loadRecent(50); break;
    }
    check(list);
  }
  return 0;
}

}  // namespace fuzz_spc_sms
