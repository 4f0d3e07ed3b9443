// The page bridge over a real WebKit view (under Xvfb when no display is
// set): the round trip of a page's call to a script object, 1,000 awaited
// calls in a row as the page measures them, and the rate at which a page
// receives posted native UI events (from the first post until the page's
// listener has seen the last one and said so).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "application/MessageWindow.h"
#include "ui/engine/Archive.h"
#include "ui/engine/Binding.h"
#include "ui/engine/EngineSettings.h"
#include "ui/gtk/ControlChannel.h"
#include "ui/gtk/GtkFrontEnd.h"
#include "ui/gtk/GtkPage.h"
#include "ui/pages/UIArchive.h"
#include "qrv_test/UiLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

class BenchRoot : public sciter::om::asset<BenchRoot> {
 public:
  int32_t add(int32_t a, int32_t b) { return a + b; }
  void done() { finished = Clock::now(); ++dones; }
  const uie::Passport* asset_get_passport() const override {
    static const uie::Passport p = uie::PassportBuilder<BenchRoot>("ScriptOM")
                                       .method<&BenchRoot::add>("add")
                                       .method<&BenchRoot::done>("done")
                                       .build();
    return &p;
  }
  Clock::time_point finished;
  int dones = 0;
};

BenchRoot* g_root = nullptr;
std::shared_ptr<uie::gtk::GtkPage> g_page;

template <class P>
bool pump(P pred, std::chrono::seconds limit = std::chrono::seconds(60)) {
  return qrv_test::blockLoopUntil(nullptr, pred, limit);
}

// Runs a function body in the page; its JSON result.
std::string run(const std::string& body) {
  bool done = false;
  std::string out;
  g_page->runScript(body, [&](bool ok, std::string text) {
    out = ok ? text : "error: " + text;
    done = true;
  });
  pump([&] { return done; });
  return out;
}

void BM_PageCallRoundTrip(benchmark::State& state) {
  const int calls = 1000;
  for (auto _ : state) {
    const std::string ms = run(
        "await ScriptOM.add(0, 0); const t0 = performance.now();"
        "for (let i = 0; i < 1000; i++) await ScriptOM.add(i, 1);"
        "return performance.now() - t0;");
    state.SetIterationTime(std::atof(ms.c_str()) / 1000.0);
  }
  // Items are calls: items_per_second is the call rate, its inverse the
  // round trip.
  state.SetItemsProcessed(state.iterations() * calls);
}

void BM_PageEventRate(benchmark::State& state) {
  const int events = static_cast<int>(state.range(0));
  run("window.seen = 0; host.on('bench-change', (d) => { if (++seen === d.last) ScriptOM.done(); });"
      "await ScriptOM.add(0, 0); return 0;");
  for (auto _ : state) {
    run("seen = 0; return 0;");
    const int before = g_root->dones;
    const auto t0 = Clock::now();
    for (int i = 1; i <= events; ++i) {
      uie::Value data = uie::Value::map();
      data.set("index", uie::Value(i));
      data.set("last", uie::Value(events));
      data.set("text", uie::Value("attendee-list-state-change"));
      uie::fireEvent(uie::makeCustomEvent("bench-change", std::move(data)), true);
    }
    pump([&] { return g_root->dones > before; });
    state.SetIterationTime(std::chrono::duration<double>(g_root->finished - t0).count());
  }
  state.SetItemsProcessed(state.iterations() * events);
}

}  // namespace

BENCHMARK(BM_PageCallRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PageEventRate)->Arg(1)->Arg(100)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                               const_cast<char*>("-s"), const_cast<char*>("-screen 0 1280x1024x24")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return 1;
  }
  // What WebKit, GTK and the page powers keep goes to a folder of this run,
  // never into the user's HOME.
  char pattern[] = "/tmp/qrv-bench-XXXXXX";
  const std::string home = ::mkdtemp(pattern) ? pattern : "/tmp";
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
    ::setenv(name, home.c_str(), 1);
  Application::MessageWindow messages;
  uie::setPoster([](std::function<void()> f) { Application::runOnUIThread(std::move(f)); });
  uie::openAppArchive(Controllers::uiArchiveData());
  if (uie::gtk::startFrontEnd() != uie::gtk::FrontEnd::Gtk) return 1;
  g_root = new BenchRoot;
  uie::setGlobalAsset(g_root);

  uie::AssetHolder<sciter::window> window(
      new sciter::window(uie::kWindowTitleBar | uie::kWindowControls));
  window->load("this://app/MainWindow.html");
  window->setState(uie::WindowState::Shown);
  if (!pump([] {
        g_page = uie::gtk::ControlChannel::findWindow("main");
        return g_page && g_page->isLoaded();
      }))
    return 1;

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_page.reset();
  window->setState(uie::WindowState::Closed);
  uie::setGlobalAsset(nullptr);
  std::error_code ignored;
  if (home != "/tmp") std::filesystem::remove_all(home, ignored);
  return 0;
}
