// Contact ordering and chat-information copies beside their yardsticks, in
// one run:
//  - 10,000 display names of mixed scripts (Latin with and without accents,
//    Greek, Cyrillic, CJK, names starting with digits or signs) sorted by
//    the cards' sort key in byte order, beside ICU's root collator
//    (ucol_getSortKey on the UTF-16 form, keys compared with memcmp);
//  - the same names upper-cased with the base library's toUpperUTF8 beside
//    ICU's u_strToUpper on their UTF-16 form (converted before timing, ICU's
//    best case);
//  - a chat information of 10,000 members cloned beside a copy of its
//    std::map<uint64_t, MRSInfo>.
// Goals: sorting and upper-casing at least as fast as ICU; the clone at most
// 1.2 times the map copy. After the table the run counts the names that
// ICU's order places elsewhere than ours (ours is a code-point order of
// upper-cased text, not a linguistic one: accented letters sort after Z,
// scripts in code-point order, signs and digits first).
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "common/RefObj.h"
#include "common/UTF8.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AContact.h"
#include "ucc/ui/UCPChatInfo.h"

namespace {

constexpr size_t kNames = 10000;

const std::vector<std::string>& names() {
  static const std::vector<std::string> list = [] {
    const std::vector<std::string> first = {
        "anna",       "Émile",   "éclair",  "Zoë",     "Øystein",    "Łukasz",  "Ångström", "çelik",
        "José",       "Müller",  "Straße",  "Ωmega",   "αλέξης",     "Σοφία",   "Дмитрий", "ёжик",
        "Юлия",       "李",      "王小明",  "さくら",  "김민준",     "Ahmed",   "ülkü",     "İsmail",
        "Þór",        "ðora",    "Œuvre",   "ñandú",   "Čapek",      "Šárka",   "žofie",    "Brontë"};
    const std::vector<std::string> last = {"Smith", "Åberg", "O'Neil", "de la Cruz", "Δημητρίου", "Иванов",
                                           "田中",  "Nuñez", "Østergaard", "van Dijk", "Ünal", "Łopez"};
    const std::vector<std::string> odd = {"9 lives", "+1 555 0100", "#general", "(work) desk", "007", "_tmp", "@home",
                                          "€uro"};
    std::mt19937 random(20240611);
    std::vector<std::string> out;
    out.reserve(kNames);
    while (out.size() < kNames) {
      const uint32_t pick = random() % 16;
      if (pick == 0) {
        out.push_back(odd[random() % odd.size()] + " " + std::to_string(random() % 1000));
        continue;
      }
      std::string name = first[random() % first.size()];
      if (pick > 3)
        name += " " + last[random() % last.size()];
      if (pick == 5)
        name += " " + std::to_string(random() % 100);
      out.push_back(std::move(name));
    }
    return out;
  }();
  return list;
}

std::u16string utf16(const std::string& text) {
  std::u16string out(text.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &status);
  out.resize(U_SUCCESS(status) ? length : 0);
  return out;
}

const std::vector<std::u16string>& names16() {
  static const std::vector<std::u16string> list = [] {
    std::vector<std::u16string> out;
    for (const std::string& n : names())
      out.push_back(utf16(n));
    return out;
  }();
  return list;
}

// Our order: the cards' sort keys in byte order.
std::vector<uint32_t> ourOrder() {
  const std::vector<std::string>& list = names();
  std::vector<std::string> keys;
  keys.reserve(list.size());
  for (const std::string& n : list)
    keys.push_back(UCC::UI::AContact::sortKeyOf(n));
  std::vector<uint32_t> order(list.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
  return order;
}

struct Collator {
  Collator() {
    UErrorCode status = U_ZERO_ERROR;
    collator = ucol_open("", &status);
    if (U_FAILURE(status))
      collator = nullptr;
  }
  ~Collator() {
    if (collator)
      ucol_close(collator);
  }
  UCollator* collator;
};

// ICU's order: root-collator sort keys of the UTF-16 names, by memcmp.
std::vector<uint32_t> icuOrder(UCollator* collator) {
  const std::vector<std::string>& list = names();
  std::vector<std::vector<uint8_t>> keys(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const std::u16string text = utf16(list[i]);
    const auto* chars = reinterpret_cast<const UChar*>(text.data());
    const int32_t need = ucol_getSortKey(collator, chars, static_cast<int32_t>(text.size()), nullptr, 0);
    keys[i].resize(need);
    ucol_getSortKey(collator, chars, static_cast<int32_t>(text.size()), keys[i].data(), need);
  }
  std::vector<uint32_t> order(list.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const auto& x = keys[a];
    const auto& y = keys[b];
    const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
    return c < 0 || (c == 0 && x.size() < y.size());
  });
  return order;
}

void BM_SortBySortKey(benchmark::State& state) {
  names();
  for (auto _ : state)
    benchmark::DoNotOptimize(ourOrder());
}
BENCHMARK(BM_SortBySortKey)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SortByICUCollator(benchmark::State& state) {
  names();
  Collator c;
  if (!c.collator) {
    state.SkipWithError("no ICU root collator");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(icuOrder(c.collator));
}
BENCHMARK(BM_SortByICUCollator)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_UpperOurs(benchmark::State& state) {
  const std::vector<std::string>& list = names();
  std::string out;
  for (auto _ : state) {
    for (const std::string& n : list) {
      out.clear();
      Utils::toUpperUTF8(out, Utils::StrRef(n));
      benchmark::DoNotOptimize(out.data());
    }
  }
}
BENCHMARK(BM_UpperOurs)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_UpperICU(benchmark::State& state) {
  const std::vector<std::u16string>& list = names16();
  std::u16string out(256, u'\0');
  for (auto _ : state) {
    for (const std::u16string& n : list) {
      UErrorCode status = U_ZERO_ERROR;
      const int32_t length =
          u_strToUpper(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                       reinterpret_cast<const UChar*>(n.data()), static_cast<int32_t>(n.size()), "", &status);
      benchmark::DoNotOptimize(length);
    }
  }
}
BENCHMARK(BM_UpperICU)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

RefObj::Ptr bigChat() {
  auto* info = new UCC::UI::UCPChatInfo(UCC::UserChatID(0x1000000000000001ull, 7, 1001));
  for (uint64_t uid = 1; uid <= kNames; ++uid)
    info->members[uid * 7919] = UCC::MRSInfo{uid << 32, uid};
  info->profile.setTitle("A room", R"({"description":"of many"})");
  info->uuid = "5c1f0a9e-77d2-4b1c-9d0e-1a2b3c4d5e6f";
  return RefObj::Ptr::adopt(info);
}

void BM_CloneChatInfo(benchmark::State& state) {
  RefObj::Ptr master = bigChat();
  for (auto _ : state) {
    RefObj::Ptr copy = RefObj::Ptr::adopt(master.as<UCC::UI::AChatInfo>()->clone());
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_CloneChatInfo)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CopyMemberMap(benchmark::State& state) {
  RefObj::Ptr master = bigChat();
  const std::map<uint64_t, UCC::MRSInfo>& members = master.as<UCC::UI::AChatInfo>()->members;
  for (auto _ : state) {
    std::map<uint64_t, UCC::MRSInfo> copy(members);
    benchmark::DoNotOptimize(copy.size());
  }
}
BENCHMARK(BM_CopyMemberMap)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The names that ICU's order places elsewhere: how many must move to turn
// our order into ICU's (all names but a longest run that both orders keep
// in the same sequence). Equal names keep their input order in both.
size_t placedElsewhere() {
  Collator c;
  if (!c.collator)
    return 0;
  std::vector<uint32_t> ours = ourOrder();
  std::vector<uint32_t> icu = icuOrder(c.collator);
  std::vector<size_t> rank(icu.size());
  for (size_t i = 0; i < icu.size(); ++i)
    rank[icu[i]] = i;
  std::vector<size_t> tails;  // longest increasing run of ICU ranks along our order
  for (uint32_t name : ours) {
    auto at = std::lower_bound(tails.begin(), tails.end(), rank[name]);
    if (at == tails.end())
      tails.push_back(rank[name]);
    else
      *at = rank[name];
  }
  return ours.size() - tails.size();
}

}  // namespace

int main(int argc, char** argv) {
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("ours", "yardstick");
  reporter.printRatio("sort 10,000 names (goal >= 1.0)", "BM_SortBySortKey", "BM_SortByICUCollator");
  reporter.printRatio("upper-case 10,000 names (goal >= 1.0)", "BM_UpperOurs", "BM_UpperICU");
  reporter.printRatio("clone vs map copy (goal >= 0.83)", "BM_CloneChatInfo", "BM_CopyMemberMap");
  std::printf("\nNames ICU's root collation places elsewhere: %zu of %zu\n", placedElsewhere(), names().size());
  return 0;
}
