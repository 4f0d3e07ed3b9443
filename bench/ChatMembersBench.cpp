// A 1,000-member room takes 10,000 live messages, one member's read mark
// after every 100, each member's last-read marker kept by the chat (a)
// beside (b) a sorted vector of the message stamps with one
// std::upper_bound per member per event finding each member's last read
// message. Goal: the chat at least as fast as the vector.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "BenchRatios.h"
#include "common/RefObj.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/NetClient.h"

namespace {

constexpr uint64_t kMe = 77;
constexpr uint32_t kMembers = 1000;
constexpr uint32_t kMessages = 10000;
constexpr uint32_t kMarkEvery = 100;
const UCC::UserChatID kRoom{0x1000000000000001ull, 0x22, kMe};

class Persona : public UCC::UI::APersona {
 public:
  using APersona::APersona;
  UCC::UI::BaseChatsList* createChatsList() override { return nullptr; }
};

uint64_t memberUid(uint32_t i) { return i == 0 ? kMe : 1000 + i; }

// Every member but the writer has read up to the message before the mark.
uint64_t markOf(uint32_t event) { return (event + 1) * 10; }

void BM_ChatMarkers(benchmark::State& state) {
  RefObj::Ptr persona = RefObj::Ptr::adopt(new Persona(nullptr, kMe));
  persona.as<Persona>()->createLists();
  uint64_t marked = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto* info = new UCC::UI::AChatInfo(kRoom, 2);
    for (uint32_t i = 0; i < kMembers; ++i)
      info->members[memberUid(i)] = UCC::MRSInfo();
    RefObj::Ptr hold = RefObj::Ptr::adopt(new UCC::UI::AChat(info, persona.as<Persona>()));
    info->release();
    auto& chat = *hold.as<UCC::UI::AChat>();
    chat.initMembers();
    state.ResumeTiming();
    for (uint32_t e = 0; e < kMessages; ++e) {
      auto* m = new UCC::UI::AMessage();
      m->ts.value = (e + 1) * 10;
      m->authorUID = memberUid(e % kMembers);
      chat.messages().addMessage(m);
      if ((e + 1) % kMarkEvery == 0)
        chat.setMemberMRS(memberUid((e / kMarkEvery * 7 + 1) % kMembers), UCC::MRSInfo{markOf(e), 0});
    }
    marked = 0;
    for (UCC::UI::AMember* m = chat.firstMember(); m; m = m->next)
      marked += m->lrm ? m->lrm->ts.value : 0;
    state.PauseTiming();
    hold.reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(marked);
  state.counters["members_marked_sum"] = static_cast<double>(marked);
}

void BM_SortedVectorUpperBound(benchmark::State& state) {
  uint64_t marked = 0;
  for (auto _ : state) {
    std::vector<uint64_t> stamps;
    stamps.reserve(kMessages);
    std::vector<uint64_t> marks(kMembers, 0);
    std::vector<uint64_t> last(kMembers, 0);
    for (uint32_t e = 0; e < kMessages; ++e) {
      stamps.push_back((e + 1) * 10);
      if ((e + 1) % kMarkEvery == 0)
        marks[(e / kMarkEvery * 7 + 1) % kMembers] = markOf(e);
      for (uint32_t i = 0; i < kMembers; ++i) {
        auto it = std::upper_bound(stamps.begin(), stamps.end(), marks[i]);
        last[i] = it == stamps.begin() ? 0 : *(it - 1);
      }
    }
    marked = 0;
    for (uint64_t v : last)
      marked += v;
    benchmark::DoNotOptimize(marked);
  }
}

BENCHMARK(BM_ChatMarkers)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_SortedVectorUpperBound)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("chat", "vector");
  reporter.printRatio("1,000 members, 10,000 messages (goal >= 1.0)", "BM_ChatMarkers", "BM_SortedVectorUpperBound");
  return 0;
}
