// A persona's first full synchronisation of 10,000 address-book contacts
// (every other one a user's) through a contacts-list subclass on the chat
// loop, until the cards stand in display order, beside an in-memory SQLite
// table indexed on the upper-cased name taking the same rows in one
// transaction and reading them back ordered by it. Goal: at most 1.0x the
// table's time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "TwoLoops.h"
#include "ucc/ui/AContact.h"
#include "ucc/ui/AContactsList.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/ContactInfo.h"

namespace {

// The label that main prints spells out 10,000, so a change here needs one there too.
constexpr int kContacts = 10000;
constexpr uint64_t kMe = 900;

struct Row {
  uint64_t contactId;
  uint64_t userId;
  std::string first;
  std::string last;
};

// Names that do not arrive in their display order.
const std::vector<Row>& rows() {
  // Built on the first call and then kept, so both benchmarks read the same rows in the same
  // order. The fixed seed makes every run repeat them.
  static const std::vector<Row> made = [] {
    static const char* const firsts[] = {"Anna", "boris", "Chen", "dana", "Émile", "Farid", "greta", "Hugo"};
    std::vector<Row> out;
    uint32_t seed = 12345;
    for (int i = 0; i < kContacts; ++i) {
      // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The first step turns
      // 12345 into 3554416254: shifted by 16 and taken modulo 8 that picks index 4, "Émile", and
      // shifted by 8 it gives "Surname84438".
      seed = seed * 1103515245u + 12345u;
      // Ids start at 1. Odd i gets a user id, so contact 2 has user 500001 while contact 1 has 0.
      out.push_back(Row{static_cast<uint64_t>(i + 1), (i % 2) ? static_cast<uint64_t>(500000 + i) : 0,
                        firsts[(seed >> 16) % 8], "Surname" + std::to_string((seed >> 8) % 100000)});
    }
    return out;
  }();
  return made;
}

class BenchContacts : public UCC::UI::AContactsList {
 public:
  explicit BenchContacts(UCC::UI::NetClient* net) : AContactsList(net, 0) {}
};

// Option bit 8 allows contacts on the root's own token.
ucc_ui_test::TwoLoops& loops() {
  // Made once and never deleted, so the login happens a single time and no destructor runs at
  // exit.
  static ucc_ui_test::TwoLoops* l = [] {
    auto* made = new ucc_ui_test::TwoLoops(8);
    made->logIn(kMe);
    made->loop.call([made] { made->client->setOwnUID(kMe); });
    return made;
  }();
  return *l;
}

void BM_ContactsListFullSync(benchmark::State& state) {
  // Fetched before the timed loop, as are the infos below, so neither the login nor filling the
  // cards counts.
  ucc_ui_test::TwoLoops& l = loops();
  std::vector<RefObj::Ptr> infos;
  for (const Row& r : rows()) {
    RefObj::Ptr info = RefObj::Ptr::adopt(new UCC::UI::ContactInfo());
    auto* c = info.as<UCC::UI::ContactInfo>();
    c->contactId = r.contactId;
    c->userId = r.userId;
    c->firstName = r.first;
    c->lastName = r.last;
    infos.push_back(info);
  }
  size_t seen = 0;
  for (auto _ : state) {
    // The lambda writes to locals by reference, and the list it creates also drops its own
    // reference in here, inside the measured time.
    l.loop.call([&] {
      RefObj::Ptr list = RefObj::Ptr::adopt(new BenchContacts(l.net()));
      auto* contacts = list.as<BenchContacts>();
      contacts->setPersona(l.client->mainPersona());
      contacts->startFullSync();
      for (const RefObj::Ptr& info : infos)
        contacts->onContactInfo(info.as<UCC::UI::ContactInfo>());
      contacts->finishSync(1);
      // Walks the cards in list order, as the SELECT does for the table.
      for (size_t i = 0; i < contacts->contacts().size(); ++i)
        seen += contacts->contacts().at(i)->sortKey.size();
      contacts->setPersona(nullptr);
    });
  }
  benchmark::DoNotOptimize(seen);
}
// Wall time is compared, since the work is handed to the loop rather than done directly by the
// benchmark's own code.
BENCHMARK(BM_ContactsListFullSync)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_SQLiteIndexedTable(benchmark::State& state) {
  size_t seen = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    // The index exists before the inserts, so each one maintains it. The closing BEGIN puts them
    // all in one transaction instead of one each.
    sqlite3_exec(db,
                 "CREATE TABLE contacts(contact_id INTEGER PRIMARY KEY, user_id INTEGER, first TEXT, last TEXT, "
                 "sort_key TEXT); CREATE INDEX by_key ON contacts(sort_key); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // ?3 and ?4 are bound once but used twice. SQLite's built-in upper() folds ASCII letters only.
    sqlite3_prepare_v2(db, "INSERT INTO contacts VALUES(?1, ?2, ?3, ?4, upper(?3 || ' ' || ?4))", -1, &insert,
                       nullptr);
    for (const Row& r : rows()) {
      sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(r.contactId));
      sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(r.userId));
      // SQLITE_STATIC makes no copy of the text, which holds because the rows outlive the
      // statement.
      sqlite3_bind_text(insert, 3, r.first.data(), static_cast<int>(r.first.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 4, r.last.data(), static_cast<int>(r.last.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      // A reset keeps the old bindings, so all four are bound anew for every row.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT contact_id, user_id, first, last, sort_key FROM contacts ORDER BY sort_key", -1,
                       &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW)
      seen += static_cast<size_t>(sqlite3_column_bytes(select, 4));
    // Statements must be finalized first, or sqlite3_close refuses with SQLITE_BUSY and leaves the
    // database open.
    sqlite3_finalize(select);
    sqlite3_close(db);
  }
  benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_SQLiteIndexedTable)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("ours", "SQLite");
  // Both names must match the registered functions, and the run has to come first to give the
  // reporter its results.
  reporter.printRatio("a full sync of 10,000 contacts (goal >= 1.0)", "BM_ContactsListFullSync",
                      "BM_SQLiteIndexedTable");
  return 0;
}
