// A brand's start as a cobranded installation makes it: its data from the
// configuration server, then its 2 MB package of 200 files downloaded and
// unpacked into the data folder, through the cobrand task on the UI thread
// and the remote-file manager, beside libcurl fetching the same two replies
// and minizip unpacking the same package. Both from one loopback server.
// Goal: at most 1.0x the yardstick's time.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "LoopbackHttpServer.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "async/TaskList.h"
#include "preferences/Preferences.h"
#include "remotefile/RemoteFileManager.h"
#include "screen/CobrandController.h"
#include "screen/TaskGetCobrandData.h"
#include "ui/UIEvents.h"

namespace {

namespace fs = std::filesystem;

// 200 files of 10 * 1024 bytes make 2,048,000 bytes, the 2 MB of the package before zip overhead.
constexpr int kFiles = 200;
constexpr size_t kFileBytes = 10 * 1024;

// The package: "style.css" and 199 other files of bytes that do not
// compress, 2 MB in all.
std::string makePackage(const fs::path& at) {
  zipFile zip = zipOpen(at.c_str(), APPEND_STATUS_CREATE);
  // The seed is fixed, so each run of the bench packs the same bytes and its times can be compared
  // with another run's.
  uint32_t seed = 7;
  std::vector<char> bytes(kFileBytes);
  for (int i = 0; i < kFiles; ++i) {
    for (char& b : bytes) {
      seed = seed * 1664525u + 1013904223u;
      // The top byte is taken because the low bits of a generator that wraps at 2^32 repeat after
      // short cycles, which deflate could compress.
      b = static_cast<char>(seed >> 24);
    }
    // Entry 0 is the file that both benchmarks look for as proof of unpacking. The rest, from
    // "img/picture1.png" on, sit in a subfolder, so unpacking has to create one as well.
    const std::string name = i == 0 ? "style.css" : "img/picture" + std::to_string(i) + ".png";
    zip_fileinfo info{};
    zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
    zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
    zipCloseFileInZip(zip);
  }
  // Closing writes the zip's central directory, so the file must not be read back before this.
  zipClose(zip, nullptr);
  std::ifstream in(at, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Answers "/cobrand?..." with the brand's data and anything else with the
// package.
class Server {
 public:
  explicit Server(std::string package)
      : m_package(std::move(package)),
        m_server([this](int c, const std::string& head) { reply(c, head); }) {
    // Filled in the body because base() needs the running server. The "resources" link leads back
    // to this same server, and its path has no "/cobrand?", so reply() answers it with the
    // package.
    m_data = R"({"cobrand": {"id": "bench-1", "version": "1", "title": "Bench", "login": true, "resources": ")" +
             base() + R"(/storage/bench.zip"}})";
  }
  std::string base() const { return m_server.base(); }

 private:
  void reply(int c, const std::string& head) {
    // The space before the slash ties the match to the start of the path in the request line: "GET
    // /cobrand?cobrand=bench" matches, "GET /storage/bench.zip" does not.
    const bool data = head.find(" /cobrand?") != std::string::npos;
    const std::string& body = data ? m_data : m_package;
    const std::string reply = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: " +
                              std::string(data ? "application/json" : "application/zip") +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    qrv_bench::LoopbackHttpServer::sendAll(c, reply.data(), reply.size());
  }

  // Both bodies are declared before m_server, whose callback reads them, so they are built before
  // it and destroyed after it.
  std::string m_package;
  std::string m_data;
  qrv_bench::LoopbackHttpServer m_server;
};

struct Fixture {
  Fixture() {
    std::string made = (fs::temp_directory_path() / "qrv_cobrand_bench_XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so it needs the string's own writable
    // buffer.
    if (!mkdtemp(made.data())) std::abort();
    root = made;
    fs::create_directories(root / "ours");
    fs::create_directories(root / "curl");
    // The package is held in memory from here on, so reading it from disk is no part of either
    // side's time.
    server = std::make_unique<Server>(makePackage(root / "made.zip"));
    files = std::make_shared<RemoteFile::RemoteFileManager>();
    files->setDataFolder(root / "ours" / "files");
    files->setUseStorageClient(false);
    files->setFoldersSink([](const RemoteFile::DataFolders&) {});
    // Connected before start() so that the signal cannot be missed. The connection ends with the
    // constructor, so a later foldersReady does not end a benchmark's message loop.
    boost::signals2::scoped_connection quit = files->foldersReady.connect([] { Application::postQuitMessage(0); });
    files->start();
    Application::runMessageLoop();
    // The controller's event ends a round: the brand's style is in use.
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value&) {
      // Other events pass without ending the round. The time is taken before the quit is posted,
      // so the loop's own return is not counted in the last step.
      if (name != "cobrand-style-change") return;
      styled = std::chrono::steady_clock::now();
      Application::postQuitMessage(0);
    });
  }
  ~Fixture() {
    // The sink's lambda holds this fixture, so it is taken away before the members go.
    Controllers::setUIEventSink(nullptr);
    files->stop();
    files.reset();
    fs::remove_all(root);
  }
  // The callbacks capture the fixture and read its members when called, so it must outlive each
  // controller made from this environment.
  Screen::CobrandEnvironment environment() {
    Screen::CobrandEnvironment e;
    e.files = [this] { return files.get(); };
    e.preferences = [this] { return &preferences; };
    e.savePreferences = [] {};
    e.dataFolder = [this] { return root / "ours"; };
    e.configServerUrl = [this] { return server->base(); };
    return e;
  }

  Application::MessageWindow window;
  fs::path root;
  std::unique_ptr<Server> server;
  std::shared_ptr<RemoteFile::RemoteFileManager> files;
  Controllers::Preferences preferences;
  std::chrono::steady_clock::time_point styled;
};

// Built on the first call, which each benchmark makes before its timed loop, then shared by both
// benchmarks and their repetitions.
Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

// The mean milliseconds of each step of a round, as the bench's counters.
struct Steps {
  using Clock = std::chrono::steady_clock;
  static double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
  // Splits a round at its two replies: with times 0, 2, 10 and 25 ms it adds 2, 8 and 15 to the
  // sums.
  void add(Clock::time_point began, Clock::time_point data, Clock::time_point package, Clock::time_point end) {
    toData += ms(data - began);
    toPackage += ms(package - data);
    toEnd += ms(end - package);
  }
  // Call it after the benchmark's loop, since the sums are divided by the iterations that have
  // run.
  void report(benchmark::State& state) const {
    const double n = static_cast<double>(state.iterations());
    state.counters["data_ms"] = toData / n;
    state.counters["package_ms"] = toPackage / n;
    state.counters["end_ms"] = toEnd / n;
  }
  double toData = 0, toPackage = 0, toEnd = 0;
};

void BM_CobrandTask(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path style = f.root / "ours" / "resources" / "cobrand" / "bench" / "style.css";
  // Where the time goes: from the start until each reply has reached the
  // UI thread, and until the style is in use.
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> replies;
  // Declared after `replies`, so it disconnects before the vector its handler writes to is
  // destroyed.
  boost::signals2::scoped_connection noted =
      f.files->rawRequestDone.connect([&replies](std::shared_ptr<RemoteFile::RawRequest>) {
        replies.push_back(Clock::now());
      });
  Steps steps;
  for (auto _ : state) {
    replies.clear();
    const auto began = Clock::now();
    auto cobrand = std::make_shared<Screen::CobrandController>(f.environment());
    cobrand->start("bench");
    // Held here so that its result can still be read once the loop has returned.
    auto task = cobrand->lastTask();
    Application::runMessageLoop();
    const Clock::time_point ended = f.styled;
    state.PauseTiming();
    // Only with exactly two replies is the first the data and the second the package; another
    // count adds nothing to the sums.
    if (replies.size() == 2) steps.add(began, replies[0], replies[1], ended);
    if (!task->ready || !fs::exists(style)) state.SkipWithError("the package was not unpacked");
    // Removed while the clock is stopped, so the next round has to unpack again and the check for
    // the style cannot pass on old files.
    fs::remove_all(f.root / "ours" / "resources");
    state.ResumeTiming();
  }
  steps.report(state);
}
// Wall-clock time, because a round partly waits for replies, which this thread's CPU time would
// leave out.
BENCHMARK(BM_CobrandTask)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

// libcurl may deliver a body in several pieces, hence the append. Returning any other number than
// the bytes given makes it abort the transfer.
size_t toString(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

size_t toFile(char* data, size_t size, size_t count, void* out) {
  // fwrite counts items, so the product is in bytes, as libcurl expects; a short write gives a
  // smaller number and fails the transfer.
  return std::fwrite(data, size, count, static_cast<FILE*>(out)) * size;
}

bool unpackAll(const fs::path& package, const fs::path& into) {
  unzFile zip = unzOpen(package.c_str());
  if (!zip) return false;
  std::vector<char> buffer(1 << 16);
  for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
    char name[512];
    unz_file_info info;
    unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    const fs::path target = into / name;
    // minizip only hands out names and bytes, and fopen creates no folders, so "img" must exist
    // before its first picture is opened.
    fs::create_directories(target.parent_path());
    unzOpenCurrentFile(zip);
    FILE* out = std::fopen(target.c_str(), "wb");
    // A 10 KB entry fits the 64 KB buffer, so one read returns 10240 and the next returns 0, the
    // end of the entry. A negative result is an error and ends the loop too.
    for (int n; (n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0;)
      std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out);
    std::fclose(out);
    unzCloseCurrentFile(zip);
  }
  unzClose(zip);
  return true;
}

void BM_CurlAndMinizip(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path folder = f.root / "curl" / "resources" / "cobrand" / "bench";
  const fs::path package = f.root / "curl" / "bench.zip";
  using Clock = std::chrono::steady_clock;
  Steps steps;
  for (auto _ : state) {
    const auto began = Clock::now();
    std::string data;
    CURL* curl = curl_easy_init();
    // libcurl copies the URL, so the temporary string may end with this statement.
    curl_easy_setopt(curl, CURLOPT_URL, (f.server->base() + "/cobrand?cobrand=bench").c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, toString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &data);
    curl_easy_perform(curl);
    const auto gotData = Clock::now();
    FILE* out = std::fopen(package.c_str(), "wb");
    // The handle keeps its options between transfers, so the URL and both write settings are
    // replaced for the second request.
    curl_easy_setopt(curl, CURLOPT_URL, (f.server->base() + "/storage/bench.zip").c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, toFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
    curl_easy_perform(curl);
    // Flushes what stdio still buffers; unpackAll opens the file by name and needs all of it on
    // disk.
    std::fclose(out);
    curl_easy_cleanup(curl);
    const auto gotPackage = Clock::now();
    fs::create_directories(folder);
    const bool unpacked = unpackAll(package, folder);
    // Deleting the zip still falls inside the timed part of the round.
    fs::remove(package);
    state.PauseTiming();
    steps.add(began, gotData, gotPackage, Clock::now());
    // The brand's id in the first reply and the style on disk show that both transfers and the
    // unpacking took place.
    if (!unpacked || data.find("bench-1") == std::string::npos || !fs::exists(folder / "style.css"))
      state.SkipWithError("the package was not unpacked");
    fs::remove_all(f.root / "curl" / "resources");
    state.ResumeTiming();
  }
  steps.report(state);
}
BENCHMARK(BM_CurlAndMinizip)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Global setup comes before any benchmark uses libcurl or the fixture starts its server.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("ours", "curl+minizip");
  reporter.printRatio("a brand's data and 2 MB package (goal >= 1.0)", "BM_CobrandTask", "BM_CurlAndMinizip");
  return 0;
}
