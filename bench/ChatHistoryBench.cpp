// One chat's history of 10,000 messages: from the history request to its
// final Ok with every message handed to the listener, (a) from the local
// service's chat server, (b) from a plain Boost.Asio peer that replays the
// bytes the service sent (the client's own share of the work), beside (c) a
// plain SQLite query of the same rows of the same file, every column read
// into a string. Goal: the client's share at least as fast as the query.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatios.h"
#include "common/Processor.h"
#include "common/SOM.h"
#include "localservice/LocalService.h"
#include "ucc/Client.h"
#include "ucc/tests/SilentListener.h"
#include "ucc/Messages.h"
#include "ucc/ProgressStatus.h"

namespace {

using boost::asio::ip::tcp;

constexpr uint32_t kMessages = 10000;
constexpr uint64_t kDemo = 1001, kSecond = 1002;

// Counts the messages of a history request and wakes the waiter at its end.
class CountingListener : public qrv_test::SilentListener {
 public:
  void uccStateChanged(uint32_t state) override {
    std::lock_guard<std::mutex> guard(lock);
    this->state = state;
    changed.notify_all();
  }
  void uccChatMessage(uint32_t, UCC::ChatMessage*& m) override {
    messages.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(m->text.size(), std::memory_order_relaxed);
  }
  void uccHistoryProgress(uint32_t, uint32_t cookie, uint32_t, const UCC::ProgressStatus& s) override {
    if (s.state == UCC::ProgressStatus::Item) return;
    std::lock_guard<std::mutex> guard(lock);
    finished = cookie;
    changed.notify_all();
  }
  // The client lives as long as the bench: the listener is not deleted.
  void release() override {}

  bool waitState(uint32_t wanted) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(30), [&] { return state == wanted; });
  }
  bool waitFinished(uint32_t cookie) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(120), [&] { return finished == cookie; });
  }

  std::mutex lock;
  std::condition_variable changed;
  uint32_t state = 0;
  uint32_t finished = 0;
  std::atomic<uint32_t> messages{0};
  std::atomic<uint64_t> bytes{0};
};

// A connected client of the demo account.
struct BenchClient {
  explicit BenchClient(const std::string& url) : processor("UCCBENCH") {
    processor.start();
    processor.waitStarted();
    client = new UCC::Client(processor, &listener, {});
    UCC::ConnectionInfo info;
    info.serverUrl = url;
    info.login = "1001";
    info.password = "ws-demo-token";
    client->setConnectionInfo(info);
    ready = listener.waitState(5);
  }
  ~BenchClient() {
    client->close();
    listener.waitState(0);
    client->release();
    processor.stop(true);
  }
  // One whole history; false when it did not bring every message.
  bool history() {
    listener.messages = 0;
    const UCC::UserChatID chat = UCC::UserChatID::privateChat(kDemo, kSecond);
    const uint32_t cookie = client->requestHistory(0, chat.high, chat.low, 0, kMessages, 0);
    return listener.waitFinished(cookie) && listener.messages == kMessages;
  }

  ASIO::Processor processor;
  CountingListener listener;
  UCC::Client* client = nullptr;
  bool ready = false;
};

// --- the stored chat ------------------------------------------------------

struct Fixture {
  std::filesystem::path state;
  std::unique_ptr<Testing::LocalService> service;
  std::string capture;  // the service's bytes after the upgrade: login replies, then the history reply
  size_t historyAt = 0;  // where the history reply starts in capture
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

// 10,000 messages of the private chat of 1001 and 1002, as the chat server
// stores them, written while the service is stopped.
void seed(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  exec(db, "BEGIN");
  exec(db, "INSERT OR IGNORE INTO chats VALUES (1001, 1002, 1, 0, '', '', '', 4294967296)");
  exec(db, "INSERT OR IGNORE INTO members VALUES (1001, 1002, 1001, 0, 0, 0)");
  exec(db, "INSERT OR IGNORE INTO members VALUES (1001, 1002, 1002, 0, 0, 0)");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO messages VALUES (1001, 1002, ?, ?, 0, ?, ?)", -1, &insert, nullptr);
  const int64_t base = int64_t{1700000000} << 32;
  for (uint32_t i = 0; i < kMessages; ++i) {
    char text[96];
    const int n = std::snprintf(text, sizeof text, "message %u of the history, a line of ordinary chat text", i);
    std::string entries(5, '\0');
    const uint32_t key = 1u << 24 | 15;
    std::memcpy(entries.data(), &key, 4);
    entries[4] = static_cast<char>(n);
    entries.append(text, static_cast<size_t>(n));
    sqlite3_bind_int64(insert, 1, base + i + 1);
    sqlite3_bind_int64(insert, 2, static_cast<int64_t>(i % 2 ? kSecond : kDemo));
    sqlite3_bind_text(insert, 3, text, n, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 4, entries.data(), static_cast<int>(entries.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec(db, "COMMIT");
  sqlite3_close(db);
}

uint32_t u32At(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

// What the service sends a plain client that logs in and asks for the whole
// history: read with blocking Boost.Asio calls up to the history's final Ok.
bool captureService(const std::string& url, Fixture& f) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  const auto port = static_cast<unsigned short>(std::stoi(url.substr(url.rfind(':') + 1)));
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  const std::string upgrade =
      "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nHost: x\r\n"
      "Sec-WebSocket-Key: cXJ2LWNoYXQtY2xpZW50IQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  boost::asio::write(socket, boost::asio::buffer(upgrade));
  boost::asio::streambuf head;
  boost::asio::read_until(socket, head, "\r\n\r\n");
  std::string rest(boost::asio::buffers_begin(head.data()), boost::asio::buffers_end(head.data()));
  rest = rest.substr(rest.find("\r\n\r\n") + 4);

  auto packet = [](uint32_t type, uint32_t id, const std::string& body) {
    std::string out(16, '\0');
    const uint32_t words[4] = {static_cast<uint32_t>(16 + body.size()), 0, type, id};
    std::memcpy(out.data(), words, 16);
    return out + body;
  };
  auto str = [](uint32_t key, const std::string& s) {
    std::string out(4, '\0');
    const uint32_t k = 1u << 24 | key;
    std::memcpy(out.data(), &k, 4);
    return out + static_cast<char>(s.size()) + s;
  };
  std::string login(8, '\0');
  const uint32_t word = 0x0001000D;
  std::memcpy(login.data(), &word, 4);
  login += str(6, "1001") + str(7, "ws-demo-token");
  boost::asio::write(socket, boost::asio::buffer(packet(5, 1, login)));

  // Packets until one matches.
  std::string got = rest;
  size_t at = 0;
  auto until = [&](auto match) {
    for (;;) {
      while (got.size() - at >= 16 && got.size() - at >= u32At(got, at)) {
        const size_t start = at;
        at += u32At(got, at);
        if (match(start)) return true;
      }
      char buffer[65536];
      boost::system::error_code ec;
      const size_t n = socket.read_some(boost::asio::buffer(buffer), ec);
      if (ec) return false;
      got.append(buffer, n);
    }
  };
  if (!until([&](size_t p) { return u32At(got, p + 8) == 1 && (u32At(got, p + 4) & 2); })) return false;
  f.historyAt = at;
  std::string history(16, '\0');
  history[0] = 1;  // kind 1
  const uint32_t chatKey = 6u << 24 | 22, countKey = 3u << 24 | 21;
  const uint64_t high = kDemo, low = kSecond;
  history.append(reinterpret_cast<const char*>(&chatKey), 4);
  history.append(reinterpret_cast<const char*>(&high), 8);
  history.append(reinterpret_cast<const char*>(&low), 8);
  history.append(reinterpret_cast<const char*>(&countKey), 4);
  history.append(reinterpret_cast<const char*>(&kMessages), 4);
  boost::asio::write(socket, boost::asio::buffer(packet(24, 2, history)));
  if (!until([&](size_t p) { return u32At(got, p + 8) == 1 && u32At(got, p + 12) == 2; })) return false;
  got.resize(at);
  f.capture = got;
  return true;
}

// --- the replaying peer -----------------------------------------------------

// Accepts the client, answers the upgrade and the login with the service's
// bytes, then answers every history request with the service's reply under
// the request's id.
class ReplayPeer {
 public:
  explicit ReplayPeer(const Fixture& f) : m_acceptor(m_io, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    m_login = f.capture.substr(0, f.historyAt);
    m_reply = f.capture.substr(f.historyAt);
    for (size_t at = 0; at + 16 <= m_reply.size(); at += u32At(m_reply, at)) m_ids.push_back(at + 12);
    m_thread = std::thread([this] { serve(); });
  }
  ~ReplayPeer() {
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    m_io.stop();
    m_thread.join();
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(m_acceptor.local_endpoint().port()) + "/"; }

 private:
  void serve() {
    try {
      tcp::socket socket(m_io);
      m_acceptor.accept(socket);
      socket.set_option(tcp::no_delay(true));
      boost::asio::streambuf in;
      boost::asio::read_until(socket, in, "\r\n\r\n");
      in.consume(in.size());
      const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n";
      boost::asio::write(socket, boost::asio::buffer(answer));
      std::string buffer;
      auto next = [&](std::string& packet) {
        while (buffer.size() < 16 || buffer.size() < u32At(buffer, 0)) {
          char chunk[65536];
          const size_t n = socket.read_some(boost::asio::buffer(chunk));
          buffer.append(chunk, n);
        }
        packet = buffer.substr(0, u32At(buffer, 0));
        buffer.erase(0, packet.size());
      };
      std::string packet;
      for (;;) {
        next(packet);
        const uint32_t type = u32At(packet, 8), id = u32At(packet, 12);
        if (type == 5) {
          std::string login = m_login;
          for (size_t at = 0; at + 16 <= login.size(); at += u32At(login, at))
            if (u32At(login, at + 4) & 1) std::memcpy(login.data() + at + 12, &id, 4);
          boost::asio::write(socket, boost::asio::buffer(login));
        } else if (type == 24) {
          for (size_t at : m_ids) std::memcpy(m_reply.data() + at, &id, 4);
          boost::asio::write(socket, boost::asio::buffer(m_reply));
        } else if (type == 8) {
          return;
        }
      }
    } catch (const std::exception&) {
    }
  }

  boost::asio::io_context m_io;
  tcp::acceptor m_acceptor;
  std::string m_login, m_reply;
  std::vector<size_t> m_ids;
  std::thread m_thread;
};

// --- the benchmarks -----------------------------------------------------------

void BM_FromLocalService(benchmark::State& state) {
  BenchClient c(g_fixture->service->chatUrl());
  if (!c.ready) return state.SkipWithError("no login");
  for (auto _ : state)
    if (!c.history()) return state.SkipWithError("history incomplete");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMessages));
}

void BM_ClientShareFromReplay(benchmark::State& state) {
  ReplayPeer peer(*g_fixture);
  BenchClient c(peer.url());
  if (!c.ready) return state.SkipWithError("no login");
  for (auto _ : state)
    if (!c.history()) return state.SkipWithError("history incomplete");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMessages));
}

void BM_SqliteQuery(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2((g_fixture->state / "chat.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  for (auto _ : state) {
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT high, low, stamp, sender, edited, text, entries FROM messages"
                       " WHERE high = 1001 AND low = 1002 ORDER BY stamp",
                       -1, &query, nullptr);
    std::vector<std::vector<std::string>> rows;
    while (sqlite3_step(query) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < 7; ++i) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(query, i));
        row.emplace_back(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(query, i)));
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(query);
    if (rows.size() != kMessages) return state.SkipWithError("rows missing");
    benchmark::DoNotOptimize(rows.data());
  }
  sqlite3_close(db);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMessages));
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
  Utils::SOM::instance().createAll();
  Fixture fixture;
  char folder[] = "/tmp/qrv_chat_bench_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  fixture.state = folder;
  // A first run makes the store; the messages go in while it is stopped.
  fixture.service = std::make_unique<Testing::LocalService>();
  fixture.service->useStateDir(fixture.state);
  fixture.service->start();
  fixture.service->stop();
  seed(fixture.state / "chat.sqlite");
  fixture.service->start();
  if (!captureService(fixture.service->chatUrl(), fixture)) {
    std::fprintf(stderr, "the service's history could not be captured\n");
    return 1;
  }
  std::printf("%u messages; the service's history reply is %zu bytes\n", kMessages,
              fixture.capture.size() - fixture.historyAt);
  g_fixture = &fixture;

  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("client", "reference");
  reporter.printRatio("client share vs SQLite query", "BM_ClientShareFromReplay", "BM_SqliteQuery");
  reporter.printRatio("local service vs SQLite query", "BM_FromLocalService", "BM_SqliteQuery");
  std::printf("goal: the client's share at least 1.0x the query\n");

  fixture.service->stop();
  fixture.service.reset();
  std::filesystem::remove_all(fixture.state);
  return 0;
}
