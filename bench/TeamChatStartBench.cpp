// The team chat's start after sign-in against the local service's chat
// server: from the signed-in signal to 30 recent chats placed, each with its
// first history page loaded (presence configuration off), through the
// team-chat controller; beside the chat library's client root made and
// started directly on the same threads, asking for the same recent chats and
// history pages. Goal: at most 1.1 times the library's time.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "BenchRatios.h"
#include "FakeTeamChatNeighbours.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "async/TaskList.h"
#include "common/SOM.h"
#include "localservice/LocalService.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/ChatMessagesManager.h"

namespace {

using Clock = std::chrono::steady_clock;
// Only the library side passes this count on, to loadRecent; the controller side is merely tested
// against it in started().
constexpr uint32_t kChats = 30;

// Borrowed from the unique_ptr in main, which sets it before the benchmarks run, because a
// benchmark function receives nothing but its State.
Testing::LocalService* g_service = nullptr;

// Runs the task list and the UI loop until the condition holds; false after
// a minute.
bool pumpUntil(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    async::task_list::global().step();
    Application::runOnUIThread([] {});
    // The quit is posted before the loop is entered, so runMessageLoop returns instead of waiting
    // for more messages and the condition is tested again.
    Application::postQuitMessage(0);
    Application::runMessageLoop();
  }
  return true;
}

// 30 chats placed, each with its first history page answered.
bool started(UCC::UI::BaseChatsList* list) {
  // A null list is a normal answer while the client or its main persona does not exist yet, so
  // polling may begin right after sign-in.
  if (!list || list->size() < kChats) return false;
  // The walk covers the whole list, not just 30 entries: if a 31st chat is placed, its page must
  // have arrived as well.
  for (UCC::UI::AChat* c = list->first(); c; c = c->next)
    if (c->messages().lastQuantity() != 100 || c->messages().requested() != 0) return false;
  return true;
}

// The library's own client root, its UI side on the same UI loop, asking
// for a placed chat's first history page as the application's lists do.
class DirectList : public UCC::UI::AChatsList {
 public:
  explicit DirectList(UCC::UI::NetClient* net) : UCC::UI::AChatsList(net) {}
  void onChatPlaced(UCC::UI::AChat* chat, int32_t previous) override {
    // Any other previous value asks for nothing. The 100 has to match the quantity started() tests
    // for, or the wait would run to its deadline.
    if (previous == -1) chat->messages().requestHistory(100);
  }

 protected:
  ~DirectList() override = default;
};

// Exists to get DirectList into the library: DirectClient::createPersona makes this persona, whose
// createChatsList makes the list.
class DirectPersona : public UCC::UI::APersona {
 public:
  DirectPersona(UCC::UI::NetClient* net, uint64_t uid) : UCC::UI::APersona(net, uid) {}
  UCC::UI::BaseChatsList* createChatsList() override { return new DirectList(client()); }

 protected:
  ~DirectPersona() override = default;
};

class DirectClient : public UCC::UI::AClient {
 public:
  // Dereferences the thread instance, so main starts that thread before any benchmark runs.
  DirectClient() : UCC::UI::AClient(*Team::TeamClientThread::instance(), 0) {}
  // Closing here, in the most derived destructor, means the overrides below are still in effect
  // during close(); in a base destructor they no longer would be.
  ~DirectClient() override { close(); }
  UCC::UI::APersona* createPersona(uint64_t uid) override { return new DirectPersona(net(), uid); }
  UCC::UI::AConfChatsList* createConfChatsList(UCC::UI::NetClient* client) override {
    return new UCC::UI::AConfChatsList(client);
  }
  void postToUI(std::function<void()> fn) override { Application::runOnUIThread(std::move(fn)); }
  void onStateChanged(uint32_t) override {}
  // Errors are dropped, so a failed connection shows up only as a wait that times out and a
  // skipped benchmark.
  void onError(UCC::Error*) override {}
};

void BM_ControllerStart(benchmark::State& state) {
  for (auto _ : state) {
    auto neighbours = std::make_shared<team_chat_test::FakeNeighbours>();
    neighbours->prefs.presence.load_config = false;
    neighbours->prefs.presence.server.url = g_service->chatUrl();
    auto& identity = neighbours->prefs.identity;
    // The subscription id and the ws token equal the login and password of BM_LibraryClientStart,
    // so both sides sign in as the same user.
    identity.access_token = "at";
    identity.refresh_token = "rt";
    identity.subscription_id = "1001";
    identity.ws_token = "ws-demo-token";
    neighbours->signedInNow = true;
    auto controller = std::make_shared<Controllers::TeamChatController>(team_chat_test::wire(neighbours));
    controller->init();
    // Looked up again at each poll, since the client and its persona may appear only after the
    // sign-in signal.
    auto list = [&]() -> UCC::UI::BaseChatsList* {
      Team::TeamClient* client = controller->teamClient();
      return client && client->mainPersona() ? client->mainPersona()->chatsList() : nullptr;
    };
    // The controller is already built and initialised here, so neither step is counted.
    const auto start = Clock::now();
    neighbours->signedIn(true);
    const bool ok = pumpUntil([&] { return started(list()); });
    // Taken before the teardown below, which therefore stays out of the reported time.
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    controller->releaseClient();
    pumpUntil([] { return true; });
    controller.reset();
    // Tested last, so that a failed round has released its client and controller too.
    if (!ok) return state.SkipWithError("the chats did not arrive");
  }
}

void BM_LibraryClientStart(benchmark::State& state) {
  std::string url = g_service->chatUrl();
  // Without this, a base ending in a slash would give "//4u" once the path is appended below.
  if (!url.empty() && url.back() == '/') url.pop_back();
  for (auto _ : state) {
    const auto start = Clock::now();
    // Construction and init fall inside the timed span. The client is held by a raw pointer and
    // deleted below whether or not the chats arrived.
    auto* client = new DirectClient();
    client->init(0, "", false);
    UCC::ConnectionInfo info;
    info.serverUrl = url + "/4u";
    info.login = "1001";
    info.password = "ws-demo-token";
    info.loginFlag = true;
    info.loginOptions = 3;
    client->start(info, true);
    // The main persona is used without a null test, so this relies on start() having created it by
    // the time it returns.
    client->mainPersona()->chatsList()->loadRecent(kChats);
    const bool ok = pumpUntil([&] { return started(client->mainPersona()->chatsList()); });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    delete client;
    pumpUntil([] { return true; });
    if (!ok) return state.SkipWithError("the chats did not arrive");
  }
}

// Five repetitions of five iterations make 25 starts, each timed by the SetIterationTime call in
// the loop.
BENCHMARK(BM_ControllerStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LibraryClientStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  Utils::SOM::instance().createAll();
  // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char folder[] = "/tmp/qrv_team_chat_start_bench_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::filesystem::path stateDir = folder;
  auto service = std::make_unique<Testing::LocalService>();
  service->useStateDir(stateDir);
  service->start();
  g_service = service.get();
  // The owner is the user both benchmarks sign in as, and 40 chats are asked for so that 30 recent
  // ones can be found.
  if (!service->admin("POST", "/_admin/chat/generate", R"({"users": 20, "chats": 40, "members": 3, "owner": 1001})")
           .ok())
    return 1;
  teamWorkerName = "TEAM";
  Team::TeamClientThread::instance()->start();
  int result = 0;
  {
    // The inner block keeps the window alive through the run and the teardown of the threads, and
    // destroys it before the service stops.
    Application::MessageWindow window;
    qrv_bench::MedianReporter reporter;
    qrv_bench::run(reporter, argc, argv);
    qrv_bench::MedianReporter::printRatioHeader("controller", "library");
    reporter.printRatio("sign-in to 30 chats with their first history", "BM_ControllerStart",
                        "BM_LibraryClientStart");
    // The ratio is the library's time over the controller's, so 1.1 times the time becomes 1 / 1.1
    // = 0.909, shown as 0.91.
    std::printf("goal: the controller at most 1.1 times the library's time (a ratio of at least 0.91x)\n");
    // Order matters: pending calls are dropped first, then the client thread goes, and the
    // dispatcher is destroyed last.
    ThreadDispatcher::dropPending();
    Team::TeamClientThread::destroyInstance();
    ThreadDispatcher::destroy();
  }
  service->stop();
  service.reset();
  // Removed only after the service is stopped and destroyed, as the folder holds its state.
  std::filesystem::remove_all(stateDir);
  return result;
}
