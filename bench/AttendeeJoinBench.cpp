// 1,000 "NOTIFY-JOIN" lines (a third of them telephone legs bundled with a
// computer connection by a shared audio key) through the meeting client's
// real-time path: split into lines and tokens, converted, the identity rules
// applied, filed by the attendees manager and placed into bundles, reported
// to do-nothing delegates. Beside it, the same records inserted into a
// std::map by session id. No log handler is installed, as in a client whose
// log mask leaves the real-time lines out.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "BenchRatios.h"
#include "meetingclient/Notifications.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/RTNotificationsController.h"

namespace {

constexpr uint32_t kJoins = 1000;

// Ids 1000 and up; every third one a telephone leg keyed to the computer
// connection before it.
std::string joinLine(uint32_t i) {
  uint32_t id = 1000 + i;
  bool phone = i % 3 == 2;
  int32_t key = i % 3 == 0 ? 0 : static_cast<int32_t>(i / 3 + 1);
  std::string name = "\"'Attendee " + std::to_string(i / 3) + "'\"";
  std::string number = phone ? "+1555010" + std::to_string(1000 + i) : "user" + std::to_string(i) + "@example.test";
  return "NOTIFY-JOIN " + std::to_string(id) + (phone ? " audio" : " audio,video:p") + (phone ? " PSTN " : " Private ") +
         std::to_string(key) + " Speaker False False False False False False False False " + std::to_string(i) +
         " id-" + std::to_string(id) + " " + number + " " + name + " x x " + std::to_string(40000 + i) + " False 0";
}

struct Client {
  boost::asio::io_context io;
  std::shared_ptr<tb::MeetingClient> client;
  tb::AttendeeNotificationsNullDelegate attendees;
  tb::BundledAttendeeNotificationsNullDelegate bundled;
  std::string text;
  Client() {
    client = std::make_shared<tb::MeetingClient>(io);
    client->createControllers();
    client->setAttendeeNotificationsDelegate(&attendees);
    client->setBundledAttendeeNotificationsDelegate(&bundled);
    onLoop([&] { client->getRTNotificationsController()->handleMessage("NOTIFY-VERSION 4.0.188"); });
    for (uint32_t i = 0; i < kJoins; ++i) text += joinLine(i) + "\r\n";
  }
  ~Client() {
    onLoop([&] { client->cleanupSessionState(); });
  }
  template <class F>
  void onLoop(F&& f) {
    boost::asio::post(io, f);
    io.restart();
    io.run();
  }
};

void BM_RTJoins(benchmark::State& state) {
  Client c;
  auto manager = c.client->getAttendeesManager();
  for (auto _ : state) {
    c.onLoop([&] { c.client->getRTNotificationsController()->handleMessage(c.text); });
    state.PauseTiming();
    if (manager->getAttendeesCount(-2) != static_cast<int32_t>(kJoins)) state.SkipWithError("joins lost");
    manager->clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kJoins);
}

void BM_MapInsert(benchmark::State& state) {
  // The records the RT path builds, made beforehand.
  std::vector<tb::MeetingAttendee> records;
  records.reserve(kJoins);
  for (uint32_t i = 0; i < kJoins; ++i) {
    bool phone = i % 3 == 2;
    records.emplace_back(tb::types::SessionId{1000 + i}, "'Attendee " + std::to_string(i / 3) + "'",
                         tb::types::CallRole::Speaker, tb::types::AudioKey{i % 3 == 0 ? 0 : int32_t(i / 3 + 1)},
                         phone ? 2 : 0, phone ? 1u : 17u, "number", "id", static_cast<int32_t>(i), false,
                         tb::types::MutePolicy::None, tb::types::MutePolicy::None, tb::types::MutePolicy::None,
                         40000 + i, 0);
  }
  for (auto _ : state) {
    std::map<uint32_t, tb::MeetingAttendee> map;
    for (const auto& r : records) map.emplace(r.getSessionId().value, r);
    benchmark::DoNotOptimize(map);
  }
  state.SetItemsProcessed(state.iterations() * kJoins);
}

}  // namespace

BENCHMARK(BM_RTJoins)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MapInsert)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("RT joins", "std::map");
  reporter.printRatio("1,000 NOTIFY-JOIN lines", "BM_RTJoins", "BM_MapInsert");
  return 0;
}
