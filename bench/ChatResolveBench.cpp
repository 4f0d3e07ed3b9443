// A resolve reply of 10,000 users and 1,000 chats of 100 members decoded by
// the resolve request's readers into chat and user records, beside a loop
// that walks the same bytes itself (memcpy of each entry's value) into
// std::maps of the same fields. Goal: the readers at most 1.5 times the
// loop (a ratio of at least 0.67 in the table).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/UCPResolveRequest.h"
#include "ucc/ui/UCPUserInfo.h"
#include "ucp/pkt/KVPacket.h"
#include "ucp/pkt/SessionPackets.h"

namespace {

using UCP::PKT::KVPacket;

constexpr int kUsers = 10000;
constexpr int kChats = 1000;
constexpr int kMembers = 100;

// The constructor writes 10,000 user records and then 1,000 chat records, each closed by a group
// end. BM_MemcpyLoop tells them apart by how they open, a user with a number and a chat with its
// id, so those entries must stay first in their groups.
class Reply : public KVPacket {
 public:
  Reply() : KVPacket(UCP::PKT::TypeOk, 0, 4 << 20) {
    for (int u = 0; u < kUsers; ++u) {
      putU64(0x41, 500000 + u);
      const std::string n = std::to_string(u);
      putString(3, "First" + n + " Last" + n);
      putString(8, "First" + n);
      putString(9, "Last" + n);
      putString(0x0A, "gen" + n + "@example.test");
      putString(0x43, "{}");
      putGroupEnd();
    }
    // One buffer serves all the chats, 24 bytes a member and so 2,400 in all. For each chat only
    // the first eight bytes of an entry, the user id, are rewritten; the other 16 stay zero.
    std::string members(kMembers * 24, '\0');
    for (int c = 0; c < kChats; ++c) {
      putChatId(0x16, {0x1000000000000000ull, static_cast<uint64_t>(c + 1)});
      putU64(0x0D, 1);
      putU64(0x0B, 1000 + c);
      putString(0x0E, "Room " + std::to_string(c + 1));
      for (int m = 0; m < kMembers; ++m) {
        // Neighbouring chats share one member: chat 0 takes users 0 to 99, chat 1 users 99 to 198.
        // The remainder keeps the ids among the users written above, so chat 101 takes user 9,999
        // and then 0 to 98.
        const uint64_t uid = 500000 + (c * (kMembers - 1) + m) % kUsers;
        std::memcpy(&members[m * 24], &uid, 8);
      }
      putString(0x32, members.data(), static_cast<uint32_t>(members.size()));
      putGroupEnd();
    }
  }
};

const Reply& reply() {
  static const Reply r;
  return r;
}

void BM_Readers(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<UCC::UI::ChatInfoData> chats;
    std::vector<UCC::UI::ResolveUserRecord> users;
    chats.reserve(kChats);
    users.reserve(kUsers);
    KVPacket::Cursor c = reply().cursor();
    // The loop never moves the cursor itself, so each reader has to leave it behind the record it
    // read. Entry 0x16 opens a chat; whatever else stands at the start of a record is read as a
    // user.
    while (KVPacket::hasEntry(c)) {
      if (c.number() == 0x16) {
        chats.emplace_back();
        uint64_t la = 0;
        UCC::UI::readResolveChatRecord(c, 1001, nullptr, chats.back(), la);
      } else {
        users.emplace_back();
        UCC::UI::readResolveUserRecord(c, users.back());
      }
    }
    benchmark::DoNotOptimize(chats.data());
    benchmark::DoNotOptimize(users.data());
  }
}
BENCHMARK(BM_Readers)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The yardstick: the same walk with no checks beyond the bounds, each
// value copied out with memcpy into maps keyed by entry number.
struct PlainChat {
  uint64_t high = 0, low = 0;
  std::map<uint32_t, uint64_t> numbers;
  std::map<uint32_t, std::string> texts;
  std::map<uint64_t, std::pair<uint64_t, uint64_t>> members;
};
struct PlainUser {
  std::map<uint32_t, uint64_t> numbers;
  std::map<uint32_t, std::string> texts;
};

void BM_MemcpyLoop(benchmark::State& state) {
  const uint8_t* begin = reply().data() + reply().entryOffset();
  const uint8_t* end = reply().data() + reply().size();
  for (auto _ : state) {
    std::vector<PlainChat> chats;
    std::vector<PlainUser> users;
    chats.reserve(kChats);
    users.reserve(kUsers);
    PlainChat* chat = nullptr;
    PlainUser* user = nullptr;
    for (const uint8_t* p = begin; p + 4 <= end;) {
      uint32_t key;
      std::memcpy(&key, p, 4);
      p += 4;
      // The top byte of a key is the type of the value, the low 24 bits the number of the entry:
      // 0x05000041 gives type 5, number 0x41.
      const uint32_t type = key >> 24, number = key & 0xFFFFFF;
      if (type == 0) {
        chat = nullptr;
        user = nullptr;
        continue;
      }
      if (type == 6) {
        chats.emplace_back();
        chat = &chats.back();
        std::memcpy(&chat->high, p, 8);
        std::memcpy(&chat->low, p + 8, 8);
        p += 16;
      } else if (type == 5) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        p += 8;
        // A number met while no record is open starts a user and is then stored as that user's
        // first field. Type 0 above closes the record, which is what makes the next number start a
        // new one.
        if (!chat && !user) {
          users.emplace_back();
          user = &users.back();
        }
        (chat ? chat->numbers : user->numbers)[number] = v;
      } else if (type == 1 || type == 2) {
        // Type 1 has a one-byte length, type 2 a four-byte one that replaces the byte read first.
        // The 2,400 bytes of members need the wide form, since one byte ends at 255.
        uint32_t n = *p;
        if (type == 2)
          std::memcpy(&n, p, 4);
        p += type == 1 ? 1 : 4;
        if (chat && number == 0x32) {
          for (uint32_t i = 0; i + 24 <= n; i += 24) {
            uint64_t id, a, b;
            std::memcpy(&id, p + i, 8);
            std::memcpy(&a, p + i + 8, 8);
            std::memcpy(&b, p + i + 16, 8);
            chat->members[id] = {a, b};
          }
        } else {
          (chat ? chat->texts : user->texts)[number].assign(reinterpret_cast<const char*>(p), n);
        }
        p += n;
      } else {
        p += 4;
      }
    }
    benchmark::DoNotOptimize(chats.data());
    benchmark::DoNotOptimize(users.data());
  }
}
BENCHMARK(BM_MemcpyLoop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("ours", "yardstick");
  reporter.printRatio("decode resolve reply (goal >= 0.67)", "BM_Readers", "BM_MemcpyLoop");
  return 0;
}
