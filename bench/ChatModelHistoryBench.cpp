// One chat's history of 10,000 messages loaded as the client loads it:
// 1,000 live messages, 200 of the user's own sent and then confirmed, and
// 176 pages of 50 older ones from history requests, each message made from
// its protocol record; then the unread count and 1,000 lookups by stamp
// (a), beside (b) an in-memory SQLite table of the same rows (no index)
// filled in the same order and read back ORDER BY the stamp with every
// column into strings. Goal: the history at least as fast as the query.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "common/RefObj.h"
#include "ucc/Messages.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/OutgoingMessage.h"

namespace {

constexpr uint64_t kMe = 77;
constexpr uint64_t kPeer = 78;
constexpr uint32_t kLive = 1000;
constexpr uint32_t kSent = 200;
constexpr uint32_t kPage = 50;
constexpr uint32_t kPages = 176;  // 8,800 older ones
constexpr uint32_t kLookups = 1000;
const UCC::UserChatID kRoom{0x1000000000000001ull, 0x22, kMe};

class Persona : public UCC::UI::APersona {
 public:
  using APersona::APersona;
  UCC::UI::BaseChatsList* createChatsList() override { return nullptr; }
};

// The stamp of message i of the final history, oldest first: seconds from
// 1,000,000 on, one message a second.
uint64_t stampOf(uint32_t i) { return (static_cast<uint64_t>(1000000 + i) << 32) | 1; }
std::string textOf(uint32_t i) { return "message number " + std::to_string(i) + " of the history"; }

struct Row {
  uint64_t stamp;
  uint64_t sender;
  std::string text;
};

// The rows in the order they arrive: live, sent, then the pages, newest
// page first, each page oldest first.
std::vector<Row> arrivals() {
  std::vector<Row> out;
  const uint32_t older = kPages * kPage;
  for (uint32_t i = 0; i < kLive + kSent; ++i)
    out.push_back({stampOf(older + i), i < kLive ? kPeer : kMe, textOf(older + i)});
  for (uint32_t p = 0; p < kPages; ++p)
    for (uint32_t k = 0; k < kPage; ++k) {
      const uint32_t i = older - (p + 1) * kPage + k;
      out.push_back({stampOf(i), i % 3 == 0 ? kMe : kPeer, textOf(i)});
    }
  return out;
}

UCC::UI::MessageInfo entryOf(const Row& r) {
  auto* m = new UCC::ChatMessage();
  m->stamp = r.stamp;
  m->edited = r.stamp;
  m->sender = r.sender;
  m->own = r.sender == kMe;
  m->text = r.text;
  UCC::UI::MessageInfo entry;
  entry.chat = kRoom;
  entry.ts = r.stamp;
  entry.message = RefObj::Ptr::adopt(m);
  return entry;
}

void BM_ChatHistory(benchmark::State& state) {
  RefObj::Ptr persona = RefObj::Ptr::adopt(new Persona(nullptr, kMe));
  persona.as<Persona>()->createLists();
  const std::vector<Row> rows = arrivals();
  uint64_t found = 0;
  uint32_t unread = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto* info = new UCC::UI::AChatInfo(kRoom, 2);
    info->members[kMe] = UCC::MRSInfo();
    info->members[kPeer] = UCC::MRSInfo();
    RefObj::Ptr hold = RefObj::Ptr::adopt(new UCC::UI::AChat(info, persona.as<Persona>()));
    info->release();
    auto& chat = *hold.as<UCC::UI::AChat>();
    chat.initMembers();
    auto& history = chat.messages();
    // The protocol records come made by the protocol client.
    std::vector<UCC::UI::MessageInfo> entries;
    entries.reserve(rows.size());
    for (const Row& row : rows)
      entries.push_back(entryOf(row));
    state.ResumeTiming();
    size_t r = 0;
    for (; r < kLive; ++r)
      history.addMessage(entries[r], false, false);
    std::vector<RefObj::Ptr> sent;
    for (uint32_t s = 0; s < kSent; ++s) {
      UCC::UI::OutgoingMessage out;
      out.text = rows[r + s].text;
      chat.sendMessage(out);
      sent.push_back(out.createdMessage);
    }
    for (uint32_t s = 0; s < kSent; ++s, ++r)
      history.approveMessage(sent[s].as<UCC::UI::AMessage>(), rows[r].stamp);
    for (; r < rows.size(); ++r)
      history.addMessage(entries[r], true, false);
    history.setMRS(UCC::MRSInfo{stampOf(kPages * kPage / 2), 0});
    unread = history.unreadCount();
    found = 0;
    for (uint32_t k = 0; k < kLookups; ++k)
      found += history.findMessage(stampOf((k * 7919) % rows.size())) != nullptr;
    benchmark::DoNotOptimize(found);
    state.PauseTiming();
    hold = RefObj::Ptr();
    entries.clear();
    state.ResumeTiming();
  }
  state.counters["unread"] = unread;
  state.counters["found"] = static_cast<double>(found);
}

void BM_SQLiteOrderByStamp(benchmark::State& state) {
  const std::vector<Row> rows = arrivals();
  size_t bytes = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE messages (stamp INTEGER, sender INTEGER, edited INTEGER, text TEXT)", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO messages VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    for (const Row& r : rows) {
      sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(r.stamp));
      sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(r.sender));
      sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(r.stamp));
      sqlite3_bind_text(insert, 4, r.text.data(), static_cast<int>(r.text.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT stamp, sender, edited, text FROM messages ORDER BY stamp", -1, &query, nullptr);
    std::vector<std::string> columns(4);
    bytes = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
      for (int c = 0; c < 4; ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query, c));
        columns[static_cast<size_t>(c)].assign(text ? text : "");
        bytes += columns[static_cast<size_t>(c)].size();
      }
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_ChatHistory)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_SQLiteOrderByStamp)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("history", "sqlite");
  reporter.printRatio("10,000 messages (goal >= 1.0)", "BM_ChatHistory", "BM_SQLiteOrderByStamp");
  return 0;
}
