// A 64 MB ".mp4" uploaded to the local service's storage as a broadcast
// resource: (a) through the web-service facade's uploadFile (the broadcaster's
// upload path: the multipart request on the SDK's worker, progress and result
// handed to the UI thread), beside (b) libcurl's multipart POST of the same
// file to the same route with the same token, in the same run. Each iteration
// is one upload from start to the service's answer; the stored file is
// deleted after it, outside the timing. Goal: our time at most curl's (a
// ratio of our time to curl's of at most 1.0).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <glib.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "RequestTestSupport.h"
#include "account/AccountController.h"
#include "application/App.h"
#include "application/MessageWindow.h"
#include "application/TBService.h"
#include "localservice/LocalService.h"
#include "webapi/Service.h"
#include "webservices/ServicesProxy.h"
#include "qrv_test/UiLoop.h"

namespace {

// The fixture writes exactly this many bytes, 67108864, and both benchmarks use it for their
// throughput, so the file's size and the reported rate change together.
constexpr uint64_t kFileSize = 64ull * 1024 * 1024;

// What both benchmarks share. It lives on main's stack, and main fills it from the top down, as
// later parts take their settings from earlier ones: the proxy needs the worker's loop and the
// started service's URL and client credentials.
struct Fixture {
  std::unique_ptr<Testing::LocalService> service;
  std::unique_ptr<Application::MessageWindow> window;
  std::unique_ptr<qrv_test::Worker> worker;
  std::shared_ptr<tb::web::QRV::ServicesProxy> proxy;
  std::unique_ptr<WebAPI::Service> facade;
  std::filesystem::path file;
  std::string token;
};
// Benchmark functions receive nothing but their State, so they reach the fixture through this
// pointer. main sets it before the first pump() and before the benchmarks run.
Fixture* g_fixture = nullptr;

// Drives the UI thread's loop (this thread) until done() holds.
void pump(const std::function<bool()>& done) {
  // The callbacks that set the caller's flag arrive through this loop, so blocking on the flag
  // without running the loop would never end. The day-long limit keeps a slow upload from being
  // cut short.
  qrv_test::blockLoopUntil(qrv_test::contextOf(*g_fixture->window), done, std::chrono::hours(24));
}

// Removes a stored file through the service's own route (untimed).
void deleteStored(const std::string& id) {
  // idIn() gives an empty string when it finds no id, and the URL below would then name no file.
  if (id.empty()) return;
  CURL* curl = curl_easy_init();
  const std::string url = g_fixture->service->webApiUrl() + "api/v4/storage/files/" + id;
  const std::string auth = "Authorization: Bearer " + g_fixture->token;
  curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Without a write callback libcurl prints the answer to stdout, in the middle of the results
  // table. Returning any other count than the one offered would abort the transfer. The plus turns
  // the lambda into a plain function pointer, which the variadic curl_easy_setopt needs.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  curl_easy_perform(curl);
  // libcurl keeps only a pointer to the header list, so it is freed after the request has been
  // performed.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}

// The id in the service's {"file": {"id": "..."}} answer.
std::string idIn(const std::string& body) {
  // For "file": {"id": "ab12"}} the key is at 9, the opening quote of the value at 15 and the
  // closing one at 20, so four characters from 16 are returned. If no opening quote follows, open
  // + 1 wraps to 0 and close may still find a quote, which is why both are tested.
  const auto key = body.find("\"id\"");
  if (key == std::string::npos) return {};
  const auto open = body.find('"', body.find(':', key) + 1);
  const auto close = body.find('"', open + 1);
  return open == std::string::npos || close == std::string::npos ? std::string() : body.substr(open + 1, close - open - 1);
}

void BM_FacadeUploadFile(benchmark::State& state) {
  tb::web::FileResourceUploadParameters parameters;
  parameters.resourceType = "broadcast_resource";
  parameters.path = g_fixture->file.string();
  for (auto _ : state) {
    bool done = false;
    WebAPI::ValueStatus<web::FileResource> result;
    const auto start = std::chrono::steady_clock::now();
    // The result callback writes to this iteration's locals by reference, so the iteration must
    // not end before it has run; the pump below waits for that.
    g_fixture->facade->uploadFile(
        parameters,
        [&](WebAPI::ValueStatus<web::FileResource> r) {
          result = std::move(r);
          done = true;
        },
        [](uint64_t, uint64_t, tb::HTTPRequest::Ptr) {});
    pump([&] { return done; });
    // The clock is read after the pump returns, so handing the result over to this thread counts
    // as part of the upload.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (result.status != WebAPI::Ok || !result.value) {
      state.SkipWithError("the upload failed");
      break;
    }
    deleteStored(result.value->id);
  }
  // Each repetition runs one iteration, so this is 64 MB per repetition, divided by the manual
  // time for the rate.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void BM_CurlMultipartUpload(benchmark::State& state) {
  const std::string url = g_fixture->service->webApiUrl() +
                          "api/v4/storage/upload?resource_type=broadcast_resource&filename=" +
                          g_fixture->file.filename().string();
  const std::string auth = "Authorization: Bearer " + g_fixture->token;
  for (auto _ : state) {
    std::string body;
    // A new handle for each iteration means a new connection too. Handle, headers and form are
    // prepared before the clock starts; reading the file and sending it happen inside
    // curl_easy_perform and are timed.
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
    curl_mime* mime = curl_mime_init(curl);
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, "data");
    curl_mime_filedata(part, g_fixture->file.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) {
      static_cast<std::string*>(out)->append(data, size * n);
      return size * n;
    });
    const auto start = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(curl);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // An HTTP error still yields CURLE_OK, because CURLOPT_FAILONERROR is not set, so the status
    // is checked separately. The search for "file" also protects the substr below, which would
    // throw if given npos.
    if (code != CURLE_OK || status != 200 || body.find("\"file\"") == std::string::npos) {
      const std::string why = "curl's upload failed: " + std::to_string(int(code)) + " HTTP " +
                              std::to_string(status) + " " + body.substr(0, 200);
      state.SkipWithError(why.c_str());
      break;
    }
    // Starting at "file" keeps an "id" that stands earlier in the answer from being taken for the
    // file's.
    deleteStored(idIn(body.substr(body.find("\"file\""))));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

// Ten repetitions of one upload give the ten samples behind the median. The reporter files it
// under function name and arguments alone, so the iteration, repetition and manual-time settings
// do not become part of the name main looks up.
BENCHMARK(BM_FacadeUploadFile)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CurlMultipartUpload)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // Called before the service and the worker exist, since libcurl's global set-up is best done
  // while the process has a single thread.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char folder[] = "/tmp/qrv_broadcaster_upload_bench_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  Fixture fixture;
  g_fixture = &fixture;
  fixture.file = std::filesystem::path(folder) / "town-hall.mp4";
  {
    // An MP4 header, then filler: the service only looks at the first bytes.
    std::ofstream out(fixture.file, std::ios::binary);
    // The length is given because the literal begins with a zero byte, at which a plain C string
    // would end. It is split after \x20 because the f of ftyp would otherwise be read as another
    // hex digit.
    const std::string head("\0\0\0\x20" "ftypisom\0\0\x02\0isomiso2avc1mp41", 32);
    std::string chunk(1 << 20, '\x5a');
    out << head;
    // Counting starts at the header's 32 bytes: 63 full chunks follow, then a last one of 1048544
    // bytes, which makes the total exact. The stream closes with the block, so the file is
    // complete before any upload.
    for (uint64_t written = head.size(); written < kFileSize;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), kFileSize - written));
      out.write(chunk.data(), static_cast<std::streamsize>(n));
      written += n;
    }
  }
  fixture.service = std::make_unique<Testing::LocalService>();
  // Set before start() and inside the temporary folder, so that the final remove_all covers the
  // state as well.
  fixture.service->useStateDir(std::filesystem::path(folder) / "state");
  fixture.service->start();
  // Room for every upload of the run, whatever the demo account's quota.
  fixture.service->admin("POST", "/_admin/storage/quota",
                         std::string("{\"email\": \"") + Testing::LocalService::kDemoEmail +
                             "\", \"max_storage_size\": \"1000000\"}");

  fixture.window = std::make_unique<Application::MessageWindow>();
  fixture.worker = std::make_unique<qrv_test::Worker>();
  fixture.proxy = std::make_shared<tb::web::QRV::ServicesProxy>(fixture.worker->loop());
  if (!fixture.proxy->init({1, fixture.service->webApiUrl(), fixture.service->clientId(),
                            fixture.service->clientSecret()})) {
    std::fprintf(stderr, "the services proxy did not start\n");
    return 1;
  }
  TBService::instance().setServicesProxy(fixture.proxy);
  // The program's application object (its file installs it), whose account
  // takes the token renewals the facade relays.
  Application::Program::instance().controllers.account = std::make_shared<Controllers::AccountController>();
  fixture.facade = std::make_unique<WebAPI::Service>();

  {
    tb::web::AuthorizationParameters p;
    p.userName = Testing::LocalService::kDemoEmail;
    p.password = Testing::LocalService::kDemoPassword;
    bool done = false;
    WebAPI::ValueStatus<tb::web::AccessTokenCache> tokens;
    fixture.facade->authorize(p, [&](WebAPI::ValueStatus<tb::web::AccessTokenCache> r) {
      tokens = std::move(r);
      done = true;
    });
    pump([&] { return done; });
    if (tokens.status != WebAPI::Ok || !tokens.value) {
      std::fprintf(stderr, "signing in failed\n");
      return 1;
    }
    // curl's uploads and the deletions send this token themselves, as a bearer header.
    fixture.token = tokens.value->access_token;
  }

  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("uploadFile", "curl");
  // Prints nothing if either median is 0, as when a command-line filter leaves one benchmark out.
  // The factor here is curl's time over ours, the line after it the inverse: 500 ms against 600 ms
  // shows as 1.20x and then 0.83.
  reporter.printRatio("64 MB .mp4 to the storage", "BM_FacadeUploadFile", "BM_CurlMultipartUpload");
  const double ours = reporter.median("BM_FacadeUploadFile");
  const double curls = reporter.median("BM_CurlMultipartUpload");
  if (ours > 0 && curls > 0) std::printf("our time / curl's: %.2f\n", ours / curls);
  std::printf("goal: our time / curl's at most 1.0\n");

  // Taken down from user to used: the facade goes before the proxy, and the proxy is terminated
  // while the worker whose loop it was given still exists. The fixture's own pointer keeps the
  // proxy alive for terminate() once TBService has let go of it.
  fixture.facade.reset();
  Application::App::instance().controllers.account.reset();
  TBService::instance().setServicesProxy(nullptr);
  fixture.proxy->terminate();
  fixture.worker.reset();
  fixture.service->stop();
  fixture.service.reset();
  std::filesystem::remove_all(folder);
  curl_global_cleanup();
  return 0;
}
