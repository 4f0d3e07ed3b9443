// 49 users' pictures, the most one avatars request names: from the request
// for them until the last avatarChanged, through the remote-file manager's
// avatar task and downloads on the UI thread, beside libcurl's multi
// interface fetching the same 49 URLs into files. The avatars call itself
// is answered in the process (its reply names the 49 URLs), so both sides
// time the same downloads from one loopback server.
// Goal: at most 1.0x the yardstick's time.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "LoopbackHttpServer.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "remotefile/RemoteFileManager.h"
#include "webapi/webdata/AccountRecords.h"

namespace {

namespace fs = std::filesystem;

constexpr int kAvatars = 49;
constexpr size_t kPictureBytes = 6 * 1024;

// Answers every request with the same picture.
class Server {
 public:
  Server() : m_server([this](int c, const std::string&) { reply(c); }) {
    std::string body = "\x89PNG\r\n\x1a\n";
    uint32_t seed = 11;
    while (body.size() < kPictureBytes) {
      seed = seed * 1664525u + 1013904223u;
      body.push_back(static_cast<char>(seed >> 24));
    }
    m_reply = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: image/png\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  std::string base() const { return m_server.base(); }

 private:
  void reply(int c) { qrv_bench::LoopbackHttpServer::sendAll(c, m_reply.data(), m_reply.size()); }

  std::string m_reply;
  qrv_bench::LoopbackHttpServer m_server;
};

// The URLs of a round: new ones each round, so that nothing is known yet.
std::vector<std::string> urlsOf(const Server& server, int round) {
  std::vector<std::string> urls;
  for (int i = 0; i < kAvatars; ++i)
    urls.push_back(server.base() + "/p/r" + std::to_string(round) + "/u" + std::to_string(i) + "/face.png");
  return urls;
}

struct Fixture {
  Fixture() {
    std::string made = (fs::temp_directory_path() / "qrv_avatar_bench_XXXXXX").string();
    if (!mkdtemp(made.data())) std::abort();
    root = made;
    fs::create_directories(root / "curl");
  }
  ~Fixture() { fs::remove_all(root); }

  // A manager of its own for each round, its folders made: its avatar task
  // sends a request at once (the next one would wait a second).
  void startManager() {
    files = std::make_shared<RemoteFile::RemoteFileManager>();
    files->setDataFolder(root / "ours");
    files->setUseStorageClient(false);
    files->setFoldersSink([](const RemoteFile::DataFolders&) {});
    // The avatars call: each id's URL, answered on the UI thread as the web
    // service answers (a message to the UI thread).
    files->setAvatarsQuery([this](const std::vector<std::string>& ids, RemoteFile::RemoteFileManager::AvatarsReply reply) {
      auto answer = std::make_shared<web::SubscriptionsAvatars>();
      queried = std::chrono::steady_clock::now();
      for (size_t i = 0; i < ids.size(); ++i) answer->subscriptions.push_back({ids[i], roundUrls.at(i), false});
      Application::runOnUIThread([reply, answer] { reply(0, answer); });
    });
    boost::signals2::scoped_connection quit = files->foldersReady.connect([] { Application::postQuitMessage(0); });
    files->init();
    files->start();
    Application::runMessageLoop();
    changed = 0;
    changes = files->avatarChanged.connect([this](uint64_t) {
      if (++changed == 1) firstChange = std::chrono::steady_clock::now();
      if (changed == kAvatars) Application::postQuitMessage(0);
    });
  }
  void stopManager() {
    changes.disconnect();
    files->stop();
    files.reset();
    fs::remove_all(root / "ours");
  }

  Application::MessageWindow window;
  fs::path root;
  Server server;
  std::shared_ptr<RemoteFile::RemoteFileManager> files;
  std::vector<std::string> roundUrls;
  int changed = 0;
  std::chrono::steady_clock::time_point queried, firstChange;
  boost::signals2::scoped_connection changes;
};

// Made on first use and never destroyed, so that no round's manager
// outlives it; main removes its folder at the end.
Fixture* g_fixture = nullptr;
Fixture& fixture() {
  if (!g_fixture) g_fixture = new Fixture();
  return *g_fixture;
}

int g_round = 0;

void BM_AvatarTaskAndDownloads(benchmark::State& state) {
  Fixture& f = fixture();
  // Where the time goes: until the avatars call, until the first picture,
  // until the last.
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  double toQuery = 0, toFirst = 0, toLast = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++g_round;
    f.roundUrls = urlsOf(f.server, g_round);
    f.startManager();
    const uint64_t first = static_cast<uint64_t>(g_round) * 1000;
    state.ResumeTiming();
    const auto began = Clock::now();
    // Asked for from within the loop, as a page's request is.
    Application::runOnUIThread([&f, first] {
      for (uint64_t id = first; id < first + kAvatars; ++id) f.files->avatar(id);
    });
    Application::runMessageLoop();
    const auto ended = Clock::now();
    state.PauseTiming();
    toQuery += ms(f.queried - began);
    toFirst += ms(f.firstChange - f.queried);
    toLast += ms(ended - f.firstChange);
    for (uint64_t id = first; id < first + kAvatars; ++id) {
      auto record = f.files->avatar(id);
      if (record->state != RemoteFile::RemoteFileRecord::StateReady || fs::file_size(record->localPath) != kPictureBytes)
        state.SkipWithError("a picture did not arrive whole");
    }
    f.stopManager();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["query_ms"] = toQuery / n;
  state.counters["first_ms"] = toFirst / n;
  state.counters["last_ms"] = toLast / n;
}
BENCHMARK(BM_AvatarTaskAndDownloads)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

size_t toFile(char* data, size_t size, size_t count, void* out) {
  return std::fwrite(data, size, count, static_cast<FILE*>(out)) * size;
}

void BM_CurlMulti(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    ++g_round;
    const std::vector<std::string> urls = urlsOf(f.server, g_round);
    state.ResumeTiming();
    CURLM* multi = curl_multi_init();
    std::vector<CURL*> easies;
    std::vector<FILE*> outs;
    for (int i = 0; i < kAvatars; ++i) {
      CURL* easy = curl_easy_init();
      FILE* out = std::fopen((f.root / "curl" / ("u" + std::to_string(i) + ".png")).c_str(), "wb");
      curl_easy_setopt(easy, CURLOPT_URL, urls[i].c_str());
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, toFile);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, out);
      curl_multi_add_handle(multi, easy);
      easies.push_back(easy);
      outs.push_back(out);
    }
    for (int running = 1; running;) {
      curl_multi_perform(multi, &running);
      if (running) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    bool whole = true;
    for (int i = 0; i < kAvatars; ++i) {
      long code = 0;
      curl_easy_getinfo(easies[i], CURLINFO_RESPONSE_CODE, &code);
      whole = whole && code == 200;
      curl_multi_remove_handle(multi, easies[i]);
      curl_easy_cleanup(easies[i]);
      std::fclose(outs[i]);
    }
    curl_multi_cleanup(multi);
    state.PauseTiming();
    for (int i = 0; i < kAvatars; ++i)
      whole = whole && fs::file_size(f.root / "curl" / ("u" + std::to_string(i) + ".png")) == kPictureBytes;
    if (!whole) state.SkipWithError("a picture did not arrive whole");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CurlMulti)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("ours", "curl multi");
  reporter.printRatio("49 avatars to the last change (goal >= 1.0)", "BM_AvatarTaskAndDownloads", "BM_CurlMulti");
  if (g_fixture) fs::remove_all(g_fixture->root);
  return 0;
}
