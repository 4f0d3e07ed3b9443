// Downloads 200 MB from a loopback server into a file through the storage
// downloader and through libcurl in one run. Prints both rates
// (bytes_per_second) and each one's growth of the peak resident memory.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "LoopbackHttpServer.h"
#include "common/EventLoop.h"
#include "qrv4d/SCDownloader.h"

namespace {

// 209,715,200 bytes. Both benchmarks compare the finished file with exactly this size.
constexpr uint64_t kBodySize = 200ull * 1024 * 1024;

// Started on first use and shared. Both benchmarks call it before they read the starting memory,
// so its set-up does not count as growth.
qrv_bench::BodyServer& server() {
  static qrv_bench::BodyServer s(kBodySize);
  return s;
}

// The process id keeps two runs at the same time from writing to one file.
std::string target() {
  return (std::filesystem::temp_directory_path() / ("storage-bench-" + std::to_string(getpid()) + ".bin")).string();
}

// VmRSS and VmHWM in kB; writing "5" to clear_refs resets the peak.
long statusKb(const char* field) {
  // The colon makes the whole field name match. stol skips the blanks and stops at the unit, so
  // "VmRSS:   5120 kB" gives 5120. A missing field gives -1.
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_SCDownloader(benchmark::State& state) {
  QRV4D::StorageSettings settings;
  settings.url = server().base();
  const std::string path = target();
  resetPeak();
  const long before = statusKb("VmRSS");
  for (auto _ : state) {
    ASIO::EventLoop loop;
    auto* down = new QRV4D::SCDownloader(loop, settings);
    down->downloadFile(path, "bench");
    // States below Done are still in progress, so the loop ends on success and on failure alike.
    // restart() comes first because a loop that ran out of work would otherwise return from
    // run_one() at once.
    while (down->state() < QRV4D::SCDownloader::Done) {
      loop.m_ioService.restart();
      loop.m_ioService.run_one();
    }
    // The state is tested first, so the file's size is asked for only after a successful download.
    if (down->state() != QRV4D::SCDownloader::Done || std::filesystem::file_size(path) != kBodySize)
      state.SkipWithError("download failed");
    // The handlers still queued after the release run here, while the loop exists.
    down->release();
    loop.m_ioService.restart();
    loop.m_ioService.poll();
    std::filesystem::remove(path);
  }
  state.counters["peak_rss_growth_kB"] = static_cast<double>(statusKb("VmHWM") - before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}

// fwrite counts items, so the product is in bytes. A short write returns less than libcurl
// delivered, which makes the transfer fail.
size_t writeOut(char* data, size_t size, size_t count, void* user) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(user)) * size;
}

void BM_CurlToFile(benchmark::State& state) {
  const std::string url = server().base() + "/files/bench/data";
  const std::string path = target();
  resetPeak();
  const long before = statusKb("VmRSS");
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // A new handle for each round, so no connection is reused from the round before.
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeOut);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    // The downloader's receive buffer.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 32L * 1024);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // Closing flushes stdio's buffer, so it must come before the size check.
    std::fclose(file);
    if (rc != CURLE_OK || std::filesystem::file_size(path) != kBodySize) state.SkipWithError("download failed");
    std::filesystem::remove(path);
  }
  state.counters["peak_rss_growth_kB"] = static_cast<double>(statusKb("VmHWM") - before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}

// Wall time, because much of a download is spent waiting for the socket, which CPU time would not
// show.
BENCHMARK(BM_SCDownloader)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CurlToFile)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
