// Downloads 100 MB from a local server through the HTTP loader and through
// libcurl in one run; both rates are printed as bytes_per_second, then the
// medians of 5 runs and their ratio. libcurl's write callback appends to a
// string reserved for the whole body beforehand, so that it copies each byte
// once, as the loader's own reads land in its buffer.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatios.h"
#include "LoopbackHttpServer.h"
#include "common/EventLoop.h"
#include "common/HTTPLoader.h"

namespace {

constexpr uint64_t kBodySize = 100ull * 1024 * 1024;

qrv_bench::BodyServer& server() {
  static qrv_bench::BodyServer s(kBodySize);
  return s;
}

class BenchLoader : public ASIO::HTTPLoader {
 public:
  explicit BenchLoader(ASIO::EventLoop& loop) : HTTPLoader(loop, nullptr, 64 * 1024) {}
};

void BM_HTTPLoader(benchmark::State& state) {
  const std::string url = server().base() + "/body";
  for (auto _ : state) {
    ASIO::EventLoop loop;
    auto* loader = new BenchLoader(loop);
    loader->setURL(url);
    loader->run();
    while (loader->getState() < 100) {
      loop.m_ioService.restart();
      loop.m_ioService.run_one();
    }
    if (loader->getState() != 102 || loader->getReadBuffer().size() != kBodySize)
      state.SkipWithError("download failed");
    loader->release();
    loop.m_ioService.restart();
    loop.m_ioService.poll();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}

size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

void BM_Curl(benchmark::State& state) {
  const std::string url = server().base() + "/body";
  for (auto _ : state) {
    std::string body;
    body.reserve(kBodySize);
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // The same read block as the loader's.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 64L * 1024);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK || body.size() != kBodySize) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}

BENCHMARK(BM_HTTPLoader)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Curl)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("HTTP loader", "libcurl");
  reporter.printRatio("100 MB over loopback", "BM_HTTPLoader", "BM_Curl");
  return 0;
}
