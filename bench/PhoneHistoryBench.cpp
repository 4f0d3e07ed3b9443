// An account's call history of 5,000 rows: loadCalls(5,000) until
// HISTORY-LOAD-STATUS with every call in the call-history store's lines,
// (a) from the local service's phone service, (b) from a plain Boost.Asio
// peer (Beast's WebSocket) that replays the frames the service sent (the
// client's own share of the work), beside (c) a plain SQLite query of the
// same rows of the same file, every column read into a string. Each run of
// (a) and (b) starts from a new registered client with empty lists; only the
// load is timed. Goal: the client's share at most 2x the query (the wire is
// XML text).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>

#include "BenchRatios.h"
#include "application/MessageWindow.h"
#include "common/Processor.h"
#include "localservice/LocalService.h"
#include "phone/PhoneClient.h"
#include "phone/resources/ResourceStore.h"
#include "qrv_test/UiLoop.h"

namespace {

using boost::asio::ip::tcp;
namespace websocket = boost::beast::websocket;

constexpr uint32_t kCalls = 5000;
const char* const kSub = "1001";
const char* const kToken = "ws-demo-token";
const char* const kPhone = "12125550143";
const char* const kColumns =
    "id, mtime, new, dir, status, start_time, answer_ms, stop_ms, local, remote, remote_name, destination";

// --- the stored history -------------------------------------------------------

struct Fixture {
  std::filesystem::path state;
  std::unique_ptr<Testing::LocalService> service;
  // The service's frames: the answer to the hello, to the register, and to
  // a HISTORY-LOAD of kCalls from 0 (up to its HISTORY-LOAD-STATUS).
  std::vector<std::string> welcome, registered, history;
  size_t historyBytes = 0;
};
Fixture* g_fixture = nullptr;

void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
    sqlite3_free(error);
    std::exit(1);
  }
}

// The demo account's history becomes kCalls rows, written while the service
// is stopped: calls a minute apart, two in a row with one number (so the
// store shows about 2,500 lines), incoming and outgoing, some missed and new.
void seed(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: cannot open %s\n", file.c_str());
    std::exit(1);
  }
  exec(db, "BEGIN");
  exec(db, "DELETE FROM phone_history WHERE sub = '1001'");
  sqlite3_stmt* insert = nullptr;
  const std::string sql =
      std::string("INSERT INTO phone_history (sub, ") + kColumns + ") VALUES ('1001',?,?,?,?,?,?,?,?,?,?,?,?)";
  sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr);
  const int64_t newest = 1700000000;
  for (uint32_t i = 0; i < kCalls; ++i) {
    const uint32_t group = i / 2;
    const bool incoming = group % 3 == 0;
    const bool missed = incoming && group % 2 == 1;
    const int64_t start = newest - int64_t{i} * 60;
    char remote[16], name[32];
    std::snprintf(remote, sizeof remote, "1555%07u", 100000 + group % 997);
    std::snprintf(name, sizeof name, "Caller %u", group % 997);
    int c = 1;
    sqlite3_bind_int64(insert, c++, 200000 + i);
    sqlite3_bind_int64(insert, c++, start * 1000);
    sqlite3_bind_int(insert, c++, missed && group % 5 == 1 ? 1 : 0);
    sqlite3_bind_text(insert, c++, incoming ? "in" : "out", -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, c++, missed ? 3 : 4);
    sqlite3_bind_int64(insert, c++, start);
    sqlite3_bind_int(insert, c++, missed ? 0 : 900 + static_cast<int>(i % 700));
    sqlite3_bind_int(insert, c++, missed ? 0 : 20000 + static_cast<int>(i % 9000) * 10);
    sqlite3_bind_text(insert, c++, kPhone, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, c++, remote, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, c++, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, c++, "", -1, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec(db, "COMMIT");
  sqlite3_close(db);
}

// --- frames ---------------------------------------------------------------------

// `frame` with its numbering replaced: id and ack of the sender's session.
std::string renumbered(const std::string& frame, uint32_t id, uint32_t ack) {
  const size_t body = frame.find('>');
  return "<frame id=\"" + std::to_string(id) + "\" ack=\"" + std::to_string(ack) + "\">" + frame.substr(body + 1);
}

// The id of a numbered frame, 0 for anything else.
uint32_t frameId(const std::string& text) {
  if (text.compare(0, 7, "<frame ") != 0) return 0;
  const size_t at = text.find("id=\"");
  return at == std::string::npos ? 0 : static_cast<uint32_t>(std::strtoul(text.c_str() + at + 4, nullptr, 10));
}

using Socket = websocket::stream<tcp::socket>;

std::string readText(Socket& ws) {
  boost::beast::flat_buffer buffer;
  ws.read(buffer);
  return boost::beast::buffers_to_string(buffer.data());
}

// Sends one numbered frame to the service and keeps its answer frames up
// to the one that holds `last`.
bool exchange(Socket& ws, uint32_t id, const std::string& command, const char* last,
              std::vector<std::string>& answer, uint32_t& lastIn) {
  ws.write(boost::asio::buffer("<frame id=\"" + std::to_string(id) + "\" ack=\"" + std::to_string(lastIn) + "\">" +
                               command + "</frame>"));
  for (;;) {
    std::string text = readText(ws);
    const uint32_t in = frameId(text);
    if (in == 0) continue;  // acknowledgements
    lastIn = in;
    const bool done = text.find(last) != std::string::npos;
    answer.push_back(std::move(text));
    if (done) return true;
    if (answer.size() > 10000) return false;
  }
}

// What the service sends a plain client that says hello, registers and
// loads kCalls calls.
bool captureService(const std::string& url, Fixture& f) {
  try {
    boost::asio::io_context io;
    Socket ws(io);
    ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"),
                             Testing::LocalService::portOf("http" + url.substr(url.find(':')))});
    ws.handshake("127.0.0.1", "/spm/");
    ws.text(true);
    uint32_t lastIn = 0;
    return exchange(ws, 1,
                    std::string("<hello subscriptionId=\"") + kSub + "\" subscriptionToken=\"" + kToken + "\" />",
                    "<welcome", f.welcome, lastIn) &&
           exchange(ws, 2, std::string("<register phone=\"") + kPhone + "\" />", "<ready", f.registered, lastIn) &&
           exchange(ws, 3, "<history-load from=\"0\" limit=\"" + std::to_string(kCalls) + "\" />",
                    "<history-load-status", f.history, lastIn);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "capture: %s\n", e.what());
    return false;
  }
}

// --- the replaying peer -----------------------------------------------------------

// Accepts clients one after another and answers each as the service did:
// the captured welcome to a hello, the register's answer to a register, the
// captured history frames to a HISTORY-LOAD, and an acknowledgement to an
// acknowledgement; every frame numbered for the client's session.
class ReplayPeer {
 public:
  explicit ReplayPeer(const Fixture& f)
      : m_fixture(f), m_acceptor(m_io, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    m_thread = std::thread([this] { serve(); });
  }
  ~ReplayPeer() {
    // A connection that says nothing wakes the accepting thread.
    m_stopping = true;
    boost::system::error_code ignored;
    boost::asio::io_context io;
    tcp::socket wake(io);
    wake.connect(m_acceptor.local_endpoint(), ignored);
    wake.close(ignored);
    m_thread.join();
  }
  std::string url() const {
    return "ws://127.0.0.1:" + std::to_string(m_acceptor.local_endpoint().port()) + "/spm/";
  }

 private:
  void serve() {
    while (!m_stopping) {
      try {
        Socket ws(m_io);
        m_acceptor.accept(ws.next_layer());
        ws.next_layer().set_option(tcp::no_delay(true));
        ws.accept();
        ws.text(true);
        // One WebSocket frame per XFL frame, as the service sends them.
        ws.auto_fragment(false);
        session(ws);
      } catch (const std::exception&) {
      }
    }
  }

  void session(Socket& ws) {
    uint32_t lastOut = 0, lastIn = 0;
    auto send = [&](const std::vector<std::string>& frames) {
      for (const std::string& frame : frames) ws.write(boost::asio::buffer(renumbered(frame, ++lastOut, lastIn)));
    };
    for (;;) {
      const std::string text = readText(ws);
      if (text.compare(0, 4, "<ack") == 0) {
        ws.write(boost::asio::buffer("<ack lrfId=\"" + std::to_string(lastIn) + "\" />"));
        continue;
      }
      const uint32_t id = frameId(text);
      if (id <= lastIn) continue;
      lastIn = id;
      if (text.find("<hello") != std::string::npos) send(m_fixture.welcome);
      if (text.find("<register") != std::string::npos) send(m_fixture.registered);
      if (text.find("<history-load") != std::string::npos) send(m_fixture.history);
      if (text.find("<bye") != std::string::npos) return;
    }
  }

  const Fixture& m_fixture;
  boost::asio::io_context m_io;
  tcp::acceptor m_acceptor;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

// --- the client ---------------------------------------------------------------------

// The UI thread of the bench: the application's message window on the
// bench's thread, which runs what the client posts while the bench waits.
class UiLoop {
 public:
  UiLoop() : m_context(static_cast<GMainContext*>(m_window.context())) {
    // Wakes the loop now and then to look at the time limit.
    m_tick = g_timeout_add(100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  }
  ~UiLoop() { g_source_remove(m_tick); }

  bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return qrv_test::blockLoopUntil(m_context, done, limit);
  }

 private:
  Application::MessageWindow m_window;
  GMainContext* m_context;
  guint m_tick = 0;
};

// The calls that the store's lines stand for.
size_t storedCalls(const Phone::CallHistory& store) {
  size_t n = 0;
  for (const auto& line : store.items()) n += static_cast<size_t>(line->totalCount());
  return n;
}

// A registered client with empty lists and a call-history store attached.
struct BenchClient {
  BenchClient(ASIO::Processor& worker, UiLoop& ui, const std::string& url) : ui(ui) {
    client = std::make_shared<Phone::PhoneClient>(worker);
    client->createComponents();
    Phone::History* h = client->history;
    h->loadCallsOnConnect = h->loadVoiceMailsOnConnect = h->loadRecordingsOnConnect = false;
    store->attach(client);
    SPC::AClient::ConnectSettings s;
    s.url = url;
    s.app = "quorvane";
    s.phone = kPhone;
    s.myName = "Demo";
    s.subscriptionId = kSub;
    s.subscriptionToken = kToken;
    client->connect(s, false);
    ready = ui.runUntil([&] { return client->history->isConnected(); });
  }
  ~BenchClient() {
    store->attach(nullptr);
    client.reset();
  }
  // One whole load; false when the store does not hold every call.
  bool load() {
    Phone::History* h = client->history;
    h->loadCalls(kCalls);
    return ui.runUntil([&] { return h->historyComplete(); }) && h->items().size() == kCalls &&
           storedCalls(*store) == kCalls;
  }

  UiLoop& ui;
  std::shared_ptr<Phone::PhoneClient> client;
  std::shared_ptr<Phone::CallHistory> store = std::make_shared<Phone::CallHistory>();
  bool ready = false;
};

double processCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void runLoads(benchmark::State& state, const std::string& url) {
  ASIO::Processor worker("PHONE");
  worker.start();
  worker.waitStarted();
  UiLoop ui;
  size_t lines = 0;
  double cpuMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<BenchClient>(worker, ui, url);
    if (!c->ready) return state.SkipWithError("no registration");
    state.ResumeTiming();
    const double cpuBefore = processCpuMs();
    const bool whole = c->load();
    cpuMs += processCpuMs() - cpuBefore;
    state.PauseTiming();
    if (!whole) return state.SkipWithError("history incomplete");
    lines = c->store->size();
    c.reset();
    state.ResumeTiming();
  }
  worker.stop(true);
  state.counters["lines"] = static_cast<double>(lines);
  // CPU time of all the bench's threads (client, UI loop, peer) per load.
  state.counters["process_cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCalls));
}

// --- the benchmarks -----------------------------------------------------------------

void BM_FromLocalService(benchmark::State& state) { runLoads(state, g_fixture->service->phoneUrl()); }

void BM_ClientShareFromReplay(benchmark::State& state) {
  ReplayPeer peer(*g_fixture);
  runLoads(state, peer.url());
}

void BM_SqliteQuery(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2((g_fixture->state / "chat.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const std::string sql = std::string("SELECT ") + kColumns +
                          " FROM phone_history WHERE sub = '1001' ORDER BY mtime DESC LIMIT " + std::to_string(kCalls);
  for (auto _ : state) {
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr);
    std::vector<std::vector<std::string>> rows;
    while (sqlite3_step(query) == SQLITE_ROW) {
      std::vector<std::string> row;
      row.reserve(12);
      for (int i = 0; i < 12; ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query, i));
        row.emplace_back(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(query, i)));
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(query);
    if (rows.size() != kCalls) return state.SkipWithError("rows missing");
    benchmark::DoNotOptimize(rows.data());
  }
  sqlite3_close(db);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCalls));
}

BENCHMARK(BM_FromLocalService)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ClientShareFromReplay)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SqliteQuery)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  Fixture fixture;
  char folder[] = "/tmp/qrv_phone_bench_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  fixture.state = folder;
  // A first run makes the store; the rows go in while it is stopped.
  fixture.service = std::make_unique<Testing::LocalService>();
  fixture.service->useStateDir(fixture.state);
  fixture.service->start();
  fixture.service->stop();
  seed(fixture.state / "chat.sqlite");
  fixture.service->start();
  if (!captureService(fixture.service->phoneUrl(), fixture)) {
    std::fprintf(stderr, "the service's history could not be captured\n");
    return 1;
  }
  for (const std::string& frame : fixture.history) fixture.historyBytes += frame.size();
  std::printf("%u calls; the service's history answer is %zu frames, %zu bytes of XML\n", kCalls,
              fixture.history.size(), fixture.historyBytes);
  g_fixture = &fixture;

  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("client", "reference");
  reporter.printRatio("client share vs SQLite query", "BM_ClientShareFromReplay", "BM_SqliteQuery");
  reporter.printRatio("local service vs SQLite query", "BM_FromLocalService", "BM_SqliteQuery");
  std::printf("goal: the client's share at least 0.5x the query (at most 2x its time)\n");

  fixture.service->stop();
  fixture.service.reset();
  std::filesystem::remove_all(fixture.state);
  return 0;
}
