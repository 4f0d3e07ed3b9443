// The team-chat client's event forwarding and its chats list: 10,000 events
// to two observers through the client (the observer set's lock and the text
// copies) beside the same calls made directly on the observers (goal: at
// most 2x); re-sorting 1,000 chats by title and searching them by text
// beside std::sort and a search over precomputed lower-case keys (goal: at
// least 1.0x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchRatios.h"
#include "application/ProcessValues.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/TeamClient.h"
#include "ucc/ui/AChatInfo.h"

namespace {

constexpr int kEvents = 10000;
constexpr int kChats = 1000;
constexpr uint64_t kMe = 77;

struct Counter : Team::TeamClientListener {
  void onChatsLoadFailed(int32_t code, const std::string& text) override {
    count += static_cast<uint64_t>(code) + text.size();
  }
  uint64_t count = 0;
};

// One client with two observers and a persona's list of 1,000 group chats
// with titles like "Team 0417 Alice".
struct Setup {
  Setup() {
    teamWorkerName = "TEAM";
    client = new Team::TeamClient();
    client->init(kMe, "", false);
    client->addObserver(&observers[0]);
    client->addObserver(&observers[1]);
    static const char* const names[] = {"Alice", "bob", "Carol", "dave", "Erin", "frank", "Grace", "heidi"};
    for (int i = 0; i < kChats; ++i) {
      auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(0x1000000000000001ull, 1000 + i, kMe), 2);
      char title[64];
      std::snprintf(title, sizeof title, "Team %04d %s", (i * 7919) % kChats, names[i % 8]);
      info->profile.title = title;
      info->la = 1000 + static_cast<uint64_t>((i * 104729) % kChats);
      list().applyChatInfo(info);
      info->release();
    }
    list().setComparators(Team::isTitleAfter, Team::isTitleBefore);
    for (UCC::UI::AChat* c = list().first(); c; c = c->next)
      keys.emplace_back(Team::lowerCase(static_cast<Team::TeamChat*>(c)->name().main), c);
  }
  Team::TeamChatList& list() { return *static_cast<Team::TeamChatList*>(client->mainChatList()); }

  Team::TeamClient* client;
  Counter observers[2];
  std::vector<std::pair<std::string, UCC::UI::AChat*>> keys;
};

Setup& setup() {
  static Setup s;
  return s;
}

const std::string kText = "the recent chats could not be loaded";

void BM_ClientEvents(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    for (int i = 0; i < kEvents; ++i) s.client->onChatsLoadFailed(i, kText);
    benchmark::DoNotOptimize(s.observers[0].count);
  }
}
BENCHMARK(BM_ClientEvents)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_DirectCalls(benchmark::State& state) {
  Setup& s = setup();
  Team::ITeamClientNotifications* targets[2] = {&s.observers[0], &s.observers[1]};
  benchmark::DoNotOptimize(targets);
  for (auto _ : state) {
    for (int i = 0; i < kEvents; ++i)
      for (Team::ITeamClientNotifications* t : targets) t->onChatsLoadFailed(i, kText);
    benchmark::DoNotOptimize(s.observers[0].count);
  }
}
BENCHMARK(BM_DirectCalls)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_ListResort(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    s.list().resort(false);
    benchmark::DoNotOptimize(s.list().first());
  }
}
BENCHMARK(BM_ListResort)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_SortKeys(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    auto keys = s.keys;
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(keys.data());
  }
}
BENCHMARK(BM_SortKeys)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_FindByText(benchmark::State& state) {
  Setup& s = setup();
  std::vector<Team::TeamChat*> found;
  for (auto _ : state) {
    found.clear();
    s.list().findByText("ALI", false, found);
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(BM_FindByText)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_SearchKeys(benchmark::State& state) {
  Setup& s = setup();
  std::vector<UCC::UI::AChat*> found;
  for (auto _ : state) {
    found.clear();
    const std::string q = Team::lowerCase("ALI");
    for (const auto& [key, chat] : s.keys)
      if (key.find(q) != std::string::npos) found.push_back(chat);
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(BM_SearchKeys)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("ours", "yardstick");
  reporter.printRatio("10,000 events to two observers (goal >= 0.5)", "BM_ClientEvents", "BM_DirectCalls");
  reporter.printRatio("resort of 1,000 chats by title (goal >= 1.0)", "BM_ListResort", "BM_SortKeys");
  reporter.printRatio("findByText over 1,000 chats (goal >= 1.0)", "BM_FindByText", "BM_SearchKeys");
  return 0;
}
