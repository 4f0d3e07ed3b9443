// A call from a team chat, from the caller's press until the callee hears
// the caller.
//
// Ours: two Release programs against the local service, A signed in as the
// demo account and B as the host account (both have team chat, so both
// sidebars offer the messages screen), each with its own sound devices on a
// private PulseAudio daemon (null sinks). A steady 1 kHz tone plays into
// A's microphone. A opens its private chat with B on the messages screen
// and presses the conversation header's audio call button; B answers at the
// first ring (a watcher in B's page clicks the banner's Answer the moment it
// shows); the time runs until B's speaker monitor carries A's tone (10 ms
// blocks, Goertzel at the tone's frequency, the onset the first of two
// blocks in a row that carry it). Each call is split into the ring (A's
// press until B's banner shows), B's join (the answer until B's log says
// the session joined) and the first audio (until the tone is heard), and
// reported with and without the ring. The call is then ended through the
// chat service's admin route and both programs leave its meeting.
//
// Beside it, in the same run: two pages of Debian's chromium (headless,
// fake media, the same tone as a file for the fake microphone) served by
// the bench on loopback, signalling through a plain Boost.Beast WebSocket
// relay of the bench; the callee answers at once and an analyser node in its
// page tells the bench when the tone comes in. The time runs from the
// bench's start message to the caller until the callee's message that it
// heard the tone.
//
// Reports the medians of 10 calls (--calls) each side after one call each
// to warm up, and the ratio of ours without the ring to the browsers' (goal:
// at most 1.0). Under Xvfb when no display is set; --keep keeps the
// folders.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ProcessHarness.h"
#include "ProgramControl.h"
#include "qrv_test/PulseDaemon.h"
#include "SignedInPrograms.h"

using namespace qrv_bench;

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

constexpr double kToneHz = 1000;
constexpr int kDemoUser = 1001;
// B: an account with team chat, whose sidebar offers the messages screen.
constexpr int kCalleeUser = 1003;

// ---- The tone into A's microphone ----

// Plays a steady tone into a sink until destroyed.
class TonePlayer {
 public:
  bool start(const std::string& sink, double hz, std::string& error) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    int e = 0;
    m_out = pa_simple_new(nullptr, "chat call bench", PA_STREAM_PLAYBACK, sink.c_str(), "mouth", &spec, nullptr,
                          nullptr, &e);
    if (!m_out) {
      error = pa_strerror(e);
      return false;
    }
    m_thread = std::thread([this, hz] {
      std::vector<int16_t> block(kBlock);
      int64_t n = 0;
      while (!m_stop) {
        for (int16_t& x : block)
          x = int16_t(std::lround(0.3 * 32767 * std::sin(2 * M_PI * hz * double(n++) / kRate)));
        int e = 0;
        if (pa_simple_write(m_out, block.data(), block.size() * sizeof(int16_t), &e) != 0)
          return;
      }
    });
    return true;
  }
  ~TonePlayer() {
    m_stop = true;
    if (m_thread.joinable())
      m_thread.join();
    if (m_out)
      pa_simple_free(m_out);
  }

 private:
  pa_simple* m_out = nullptr;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
};

// The tone as a WAV file for the browsers' fake microphone (48 kHz mono,
// whole periods, so that its loop has no seam).
void writeToneWav(const fs::path& path, double hz, int seconds) {
  const uint32_t rate = 48000, samples = rate * uint32_t(seconds), bytes = samples * 2;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  for (uint32_t i = 0; i < samples; ++i)
    u16(uint16_t(int16_t(std::lround(0.3 * 32767 * std::sin(2 * M_PI * hz * double(i) / rate)))));
}

// ---- The browsers' side: the page and the relay ----

// The page both browsers load (?role=caller or ?role=callee). Messages go
// through the bench's WebSocket relay: the session's offer, answer and
// candidates to the other page, the rest ("ready", "heard", "idle",
// "error") to the bench. The bench sends the caller "start" and both
// "hangup".
constexpr const char* kPage = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>call</title></head><body><script>
const role = new URLSearchParams(location.search).get('role');
const toneHz = TONE_HZ;
const ws = new WebSocket('ws://' + location.host + '/ws?role=' + role);
const send = (m) => ws.send(JSON.stringify(m));
let pc = null, stream = null, ctx = null, timer = null, audio = null, heard = false;
function peer() {
  pc = new RTCPeerConnection({iceServers: []});
  pc.onicecandidate = (e) => { if (e.candidate) send({type: 'candidate', candidate: e.candidate.toJSON()}); };
  return pc;
}
// The remote stream through an analyser: "heard" once the tone's bins
// stand 20 dB above every other bin and above -60 dB.
function listen(remote) {
  audio = new Audio();
  audio.muted = true;
  audio.srcObject = remote;
  audio.play().catch(() => {});
  ctx = new AudioContext();
  const analyser = ctx.createAnalyser();
  analyser.fftSize = 512;
  analyser.smoothingTimeConstant = 0;
  ctx.createMediaStreamSource(remote).connect(analyser);
  const bins = new Float32Array(analyser.frequencyBinCount);
  const k = Math.round(toneHz * analyser.fftSize / ctx.sampleRate);
  timer = setInterval(() => {
    analyser.getFloatFrequencyData(bins);
    const peak = Math.max(bins[k - 1], bins[k], bins[k + 1]);
    let other = -Infinity;
    for (let i = 1; i < bins.length; ++i) if (Math.abs(i - k) > 3) other = Math.max(other, bins[i]);
    if (!heard && peak > -60 && peak > other + 20) {
      heard = true;
      send({type: 'heard'});
    }
  }, 2);
}
async function handle(m) {
  if (m.type === 'start') {
    heard = false;
    stream = await navigator.mediaDevices.getUserMedia(
      {audio: {echoCancellation: false, noiseSuppression: false, autoGainControl: false}});
    peer();
    for (const track of stream.getTracks()) pc.addTrack(track, stream);
    await pc.setLocalDescription(await pc.createOffer());
    send({type: 'offer', sdp: pc.localDescription.sdp});
  } else if (m.type === 'offer') {
    heard = false;
    peer();
    pc.ontrack = (e) => listen(e.streams[0] ?? new MediaStream([e.track]));
    await pc.setRemoteDescription({type: 'offer', sdp: m.sdp});
    await pc.setLocalDescription(await pc.createAnswer());
    send({type: 'answer', sdp: pc.localDescription.sdp});
  } else if (m.type === 'answer') {
    await pc.setRemoteDescription({type: 'answer', sdp: m.sdp});
  } else if (m.type === 'candidate') {
    if (pc) await pc.addIceCandidate(m.candidate);
  } else if (m.type === 'hangup') {
    clearInterval(timer);
    timer = null;
    pc?.close();
    pc = null;
    for (const track of stream?.getTracks() ?? []) track.stop();
    stream = null;
    if (audio) audio.srcObject = null;
    audio = null;
    await ctx?.close();
    ctx = null;
    send({type: 'idle'});
  }
}
// One message after the other: a candidate waits for its description.
let chain = Promise.resolve();
ws.onmessage = (e) => {
  const m = JSON.parse(e.data);
  chain = chain.then(() => handle(m)).catch((err) => send({type: 'error', text: String(err)}));
};
ws.onopen = () => send({type: 'ready'});
</script></body></html>
)html";

// A message's "type", read without a JSON parser (the pages write
// JSON.stringify's compact form).
std::string typeOf(const std::string& message) {
  static const std::regex type(R"re("type":"([a-z]+)")re");
  std::smatch m;
  return std::regex_search(message, m, type) ? m[1].str() : "";
}

// Serves the page over HTTP and relays WebSocket messages between the two
// roles, one thread per connection. What is not the session's signalling
// is queued for the bench.
class PageRelay {
 public:
  explicit PageRelay(std::string page)
      : m_page(std::move(page)), m_acceptor(m_io, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    m_port = m_acceptor.local_endpoint().port();
    m_accepting = std::thread([this] { acceptLoop(); });
  }
  ~PageRelay() {
    m_stop = true;
    boost::system::error_code ec;
    // Wakes the accept with a connection of its own.
    tcp::socket wake(m_io);
    wake.connect({boost::asio::ip::make_address("127.0.0.1"), m_port}, ec);
    m_accepting.join();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (int fd : m_live)
        ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : m_serving)
      t.join();
  }
  PageRelay(const PageRelay&) = delete;
  PageRelay& operator=(const PageRelay&) = delete;

  std::string url(const std::string& role) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/?role=" + role;
  }
  bool send(const std::string& role, const std::string& text) {
    std::shared_ptr<Peer> peer;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      const auto it = m_peers.find(role);
      if (it == m_peers.end())
        return false;
      peer = it->second;
    }
    return peer->write(text);
  }
  // The next message for the bench, within the limit: role and text.
  std::optional<std::pair<std::string, std::string>> next(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_arrived.wait_for(lock, limit, [&] { return !m_queue.empty(); }))
      return std::nullopt;
    auto front = m_queue.front();
    m_queue.pop_front();
    return front;
  }
  // Waits for a message of that type from that role, dropping others;
  // an "error" from either page ends the wait (printed).
  bool waitFor(const std::string& role, const std::string& type, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      const auto message = next(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
      if (!message)
        return false;
      const std::string got = typeOf(message->second);
      if (got == "error") {
        std::fprintf(stderr, "browsers: the %s page: %s\n", message->first.c_str(), message->second.c_str());
        return false;
      }
      if (message->first == role && got == type)
        return true;
    }
    return false;
  }

 private:
  struct Peer {
    explicit Peer(tcp::socket socket) : ws(std::move(socket)) {}
    websocket::stream<tcp::socket> ws;
    std::mutex writing;
    bool write(const std::string& text) {
      std::lock_guard<std::mutex> lock(writing);
      boost::system::error_code ec;
      ws.text(true);
      ws.write(boost::asio::buffer(text), ec);
      return !ec;
    }
  };

  void acceptLoop() {
    while (!m_stop) {
      boost::system::error_code ec;
      tcp::socket socket(m_io);
      m_acceptor.accept(socket, ec);
      if (ec || m_stop)
        return;
      std::lock_guard<std::mutex> lock(m_mutex);
      m_live.insert(socket.native_handle());
      m_serving.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
    }
  }

  // Closes a connection that serve() ends, under the lock that the
  // destructor's shutdowns take, so that they never reach a number the
  // system has given to another file.
  void closeLive(tcp::socket& socket) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_live.erase(socket.native_handle());
    boost::system::error_code ec;
    socket.close(ec);
  }

  void serve(tcp::socket socket) {
    serveOn(socket);
    if (socket.is_open())
      closeLive(socket);
  }

  void serveOn(tcp::socket& socket) {
    boost::system::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::read(socket, buffer, request, ec);
    if (ec)
      return;
    if (!websocket::is_upgrade(request)) {
      http::response<http::string_body> response{http::status::ok, request.version()};
      response.set(http::field::content_type, "text/html; charset=utf-8");
      response.keep_alive(false);
      response.body() = request.target().starts_with("/?role=") ? m_page : std::string();
      if (response.body().empty())
        response.result(http::status::not_found);
      response.prepare_payload();
      http::write(socket, response, ec);
      socket.shutdown(tcp::socket::shutdown_both, ec);
      return;
    }
    const std::string target(request.target());
    const std::string role = target.substr(target.find("role=") == std::string::npos ? target.size()
                                                                                      : target.find("role=") + 5);
    if (role != "caller" && role != "callee")
      return;
    auto peer = std::make_shared<Peer>(std::move(socket));
    peer->ws.accept(request, ec);
    if (ec) {
      closeLive(peer->ws.next_layer());
      return;
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_peers[role] = peer;
    }
    const std::string other = role == "caller" ? "callee" : "caller";
    for (;;) {
      beast::flat_buffer message;
      peer->ws.read(message, ec);
      if (ec)
        break;
      std::string text = beast::buffers_to_string(message.data());
      const std::string type = typeOf(text);
      if (type == "offer" || type == "answer" || type == "candidate") {
        send(other, text);
        continue;
      }
      std::lock_guard<std::mutex> lock(m_mutex);
      m_queue.emplace_back(role, std::move(text));
      m_arrived.notify_all();
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_peers[role] == peer)
        m_peers.erase(role);
    }
    closeLive(peer->ws.next_layer());
  }

  std::string m_page;
  boost::asio::io_context m_io;
  tcp::acceptor m_acceptor;
  unsigned short m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_accepting;
  std::vector<std::thread> m_serving;
  std::set<int> m_live;  // the connections' sockets
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::map<std::string, std::shared_ptr<Peer>> m_peers;
  std::deque<std::pair<std::string, std::string>> m_queue;
};

// The browser of a role: Debian's chromium, headless, with a private
// profile, fake media (the tone file as the microphone) and media prompts
// answered yes. As root it must run without its sandbox.
pid_t startBrowser(const BenchHome& home, const PageRelay& relay, const std::string& role, const fs::path& tone) {
  std::vector<std::string> args = {"/usr/bin/chromium",
                                   "--headless",
                                   "--user-data-dir=" + (home.root() / ("browser-" + role)).string(),
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--password-store=basic",
                                   "--use-fake-ui-for-media-stream",
                                   "--use-fake-device-for-media-stream",
                                   "--use-file-for-fake-audio-capture=" + tone.string(),
                                   "--autoplay-policy=no-user-gesture-required",
                                   relay.url(role)};
  if (::geteuid() == 0)
    args.insert(args.begin() + 1, "--no-sandbox");
  return spawn(args, home.env, -1, home.root() / ("browser-" + role + ".txt"));
}

// The browsers' calls: the times in ms from the start message to the
// callee's "heard"; none when a call did not come through.
std::vector<double> browserCalls(PageRelay& relay, int calls, int warmup) {
  std::vector<double> ms;
  for (int i = 0; i < calls + warmup; ++i) {
    const int64_t started = nowMicros();
    if (!relay.send("caller", R"({"type":"start"})")) {
      std::fprintf(stderr, "browsers: the caller's page is gone\n");
      return {};
    }
    if (!relay.waitFor("callee", "heard", std::chrono::seconds(30))) {
      std::fprintf(stderr, "browsers: call %d: the callee did not hear the tone\n", i + 1);
      return {};
    }
    const double took = double(nowMicros() - started) / 1000;
    std::fprintf(stderr, "browsers: call %d: %.1f ms\n", i + 1, took);
    if (i >= warmup)
      ms.push_back(took);
    relay.send("caller", R"({"type":"hangup"})");
    relay.send("callee", R"({"type":"hangup"})");
    // Both pages idle again, in either order.
    int idle = 0;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (idle < 2 && Clock::now() < end)
      if (const auto m = relay.next(std::chrono::milliseconds(500)); m && typeOf(m->second) == "idle")
        ++idle;
    if (idle < 2) {
      std::fprintf(stderr, "browsers: call %d did not end\n", i + 1);
      return {};
    }
  }
  return ms;
}

// ---- Ours ----

// Where a call of ours went, in ms from A's press: B's banner shown (and
// answered at once), B's session joined, the tone heard on B's speaker.
struct OurCall {
  double rang = -1, joined = -1, heard = -1;
};

// The messages screen with the private chat with that name open, the
// header's audio call offered: "ready", or what the page shows instead.
std::string openChatScript(const std::string& name) {
  return "const name = " + quoted(name) + ";"
    "const pause = () => new Promise((r) => setTimeout(r, 50));"
    "const end = performance.now() + 60000;"
    "const call = () => document.querySelector('#call-buttons [data-action=\"audio-call\"]');"
    "while (performance.now() < end) {"
    "  if (document.documentElement.dataset.screen !== 'messages') {"
    "    document.querySelector('#sidebar [data-screen=\"messages\"]')?.click();"
    "  } else {"
    "    const row = [...document.querySelectorAll('#chat-list .chat-row')]"
    "      .find((r) => r.querySelector('.chat-name')?.textContent === name);"
    "    if (row && row.getAttribute('aria-selected') === 'true' && call()) return 'ready';"
    "    if (row && row.getAttribute('aria-selected') !== 'true') row.click();"
    "  }"
    "  await pause();"
    "}"
    "return 'screen ' + document.documentElement.dataset.screen + ', chats: ' +"
    "  [...document.querySelectorAll('#chat-list .chat-name')].map((e) => e.textContent).join(', ') +"
    "  ', call buttons: ' + (document.getElementById('call-buttons')?.innerHTML ?? 'none');";
}

// B's watcher: the moment the banner shows a chat call's Answer it notes
// the time (wall ms) and clicks it.
constexpr const char* kAnswerAtOnceScript =
    "window.benchRang = null;"
    "window.benchRingWatch?.disconnect();"
    "const look = () => {"
    "  const answer = document.querySelector('.incoming-banner:not([hidden]) [data-action=\"answer\"]');"
    "  if (!answer || window.benchRang !== null) return;"
    "  window.benchRang = performance.timeOrigin + performance.now();"
    "  answer.click();"
    "};"
    "window.benchRingWatch = new MutationObserver(look);"
    "window.benchRingWatch.observe(document.body, {childList: true, subtree: true, attributes: true,"
    "  attributeFilter: ['hidden']});"
    "look();"
    "return window.benchRang === null ? 'watching' : 'a banner already shows';";

// A's press on the header's audio call: its time (wall ms), or why not.
constexpr const char* kPressCallScript =
    "const call = document.querySelector('#call-buttons [data-action=\"audio-call\"]');"
    "if (!call) return 'no call button';"
    "const at = performance.timeOrigin + performance.now();"
    "call.click();"
    "return String(at);";

constexpr const char* kLeftMeetingScript =
    "const end = performance.now() + 30000;"
    "while (performance.now() < end) {"
    "  if (document.documentElement.dataset.screen !== 'meeting') return 'left';"
    "  await new Promise((r) => setTimeout(r, 50));"
    "}"
    "return 'still in the meeting';";

double parsed(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end && end != text.c_str() ? v : -1;
}

// The chat service's running call that A started: its id, or empty.
std::string runningCallOfA(const BenchHome& home) {
  const auto state = adminPost(home, "/_admin/chat/state", "");
  if (!state)
    return "";
  std::smatch call;
  static const std::regex started("\"call_id\": *([0-9]+)[^}]*\"starter\": *" + std::to_string(kDemoUser) + "\\b");
  return std::regex_search(*state, call, started) ? call[1].str() : "";
}

std::vector<OurCall> ourCalls(const BenchHome& home, Program& a, Program& b, Ear& ear, int calls, int warmup) {
  std::vector<OurCall> out;
  // The wall clock (page and log times) less the monotonic one (the ear's).
  const double wallLessMono = wallMsNow() - double(nowMicros()) / 1000;
  // B's chat client is connected once B's list shows the chat: an invite
  // sent before that would not reach it.
  const std::string bReady = answerOf(b.control, "main", openChatScript("Dana Demo"));
  if (bReady != "ready") {
    std::fprintf(stderr, "ours: B's chat with A is not ready (%s)\n", bReady.c_str());
    return {};
  }
  const std::string openChatWithB = openChatScript("Hana Host");
  for (int i = 0; i < calls + warmup; ++i) {
    const std::string ready = answerOf(a.control, "main", openChatWithB);
    if (ready != "ready") {
      std::fprintf(stderr, "ours: call %d: A's chat with B is not ready (%s)\n", i + 1, ready.c_str());
      return {};
    }
    if (!ear.quietWithin(std::chrono::seconds(10))) {
      std::fprintf(stderr, "ours: call %d: B's speaker does not fall quiet\n", i + 1);
      return {};
    }
    const std::string watching = answerOf(b.control, "main", kAnswerAtOnceScript);
    if (watching != "watching") {
      std::fprintf(stderr, "ours: call %d: B's watcher: %s\n", i + 1, watching.c_str());
      return {};
    }
    const double pressedWall = parsed(answerOf(a.control, "main", kPressCallScript));
    if (pressedWall < 0) {
      std::fprintf(stderr, "ours: call %d: A's press failed\n", i + 1);
      return {};
    }
    const int64_t pressedMono = int64_t((pressedWall - wallLessMono) * 1000);
    const int64_t heard = ear.onsetAfter(pressedMono, std::chrono::seconds(60));
    double rangWall = -1;
    waitFor([&] { return (rangWall = parsed(answerOf(b.control, "main", "return String(window.benchRang ?? '');"))) > 0; },
            std::chrono::seconds(5), std::chrono::milliseconds(20));
    if (heard < 0) {
      std::fprintf(stderr, "ours: call %d: B did not hear A (%s; logs: %s, %s)\n", i + 1,
                   rangWall < 0 ? "no banner showed at B" : "B answered", a.log().c_str(), b.log().c_str());
      return {};
    }
    OurCall call;
    call.heard = double(heard) / 1000 + wallLessMono - pressedWall;
    call.rang = rangWall < 0 ? -1 : rangWall - pressedWall;
    const double joinedWall = lineAfter(readFile(b.log()), std::max(rangWall, pressedWall), "[meeting] session joined.");
    call.joined = joinedWall < 0 ? -1 : joinedWall - pressedWall;
    std::fprintf(stderr, "ours: call %d: %.1f ms (rang %.1f, B joined %.1f)\n", i + 1, call.heard, call.rang,
                 call.joined);
    if (i >= warmup)
      out.push_back(call);
    // The chat service ends the call; both leave its meeting.
    std::string id;
    waitFor([&] { return !(id = runningCallOfA(home)).empty(); }, std::chrono::seconds(10));
    if (id.empty() || !adminPost(home, "/_admin/chat/call/end", "{\"call_id\": " + id + "}")) {
      std::fprintf(stderr, "ours: call %d: the chat service did not end it (call id '%s')\n", i + 1, id.c_str());
      return {};
    }
    const std::string aLeft = answerOf(a.control, "main", kLeftMeetingScript);
    const std::string bLeft = answerOf(b.control, "main", kLeftMeetingScript);
    if (aLeft != "left" || bLeft != "left") {
      std::fprintf(stderr, "ours: call %d did not end: A %s, B %s\n", i + 1, aLeft.c_str(), bLeft.c_str());
      return {};
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 10;
  const int warmup = 1;
  bool keep = false;
  for (int i = 1; i < argc; ++i)
    keep = keep || std::strcmp(argv[i], "--keep") == 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--calls") == 0)
      calls = std::max(1, std::atoi(argv[i + 1]));
  ensureDisplay(argc, argv);

  // The browsers' sound goes to "spare".
  qrv_test::PulseDaemon pulse(twoProgramSinks(), 0);
  if (!pulse.error().empty()) {
    std::fprintf(stderr, "no sound server: %s\n", pulse.error().c_str());
    return 1;
  }
  BenchHome home("qrv-chat-call-bench");
  std::printf("A chat call until the callee hears the caller's %.0f Hz, B answering at the first ring; %d calls each "
              "side after %d to warm up\n",
              kToneHz, calls, warmup);

  // The browsers first.
  std::vector<double> browsers;
  {
    const fs::path tone = home.root() / "tone.wav";
    writeToneWav(tone, kToneHz, 10);
    std::string page = kPage;
    page.replace(page.find("TONE_HZ"), 7, std::to_string(int(kToneHz)));
    PageRelay relay(page);
    const pid_t caller = startBrowser(home, relay, "caller", tone);
    const pid_t callee = startBrowser(home, relay, "callee", tone);
    bool callerReady = false, calleeReady = false;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!(callerReady && calleeReady) && Clock::now() < end)
      if (const auto m = relay.next(std::chrono::milliseconds(500)); m && typeOf(m->second) == "ready")
        (m->first == "caller" ? callerReady : calleeReady) = true;
    if (callerReady && calleeReady)
      browsers = browserCalls(relay, calls, warmup);
    else
      std::fprintf(stderr, "browsers: the pages did not connect (outputs in %s)\n", home.root().c_str());
    stop(caller);
    stop(callee);
  }

  std::vector<OurCall> ours;
  std::string error;
  Ear ear(kToneHz);
  TonePlayer mouth;
  if (!ear.start("b_out.monitor", error) || !mouth.start("a_in", kToneHz, error)) {
    std::fprintf(stderr, "the sound server: %s\n", error.c_str());
  } else if (home.startService(QRV_SOURCE_DIR, home.root() / "service.txt")) {
    // Their private chat, made by a message of B's.
    if (!adminPost(home, "/_admin/chat/say",
                   "{\"from\": " + std::to_string(kCalleeUser) + ", \"to\": " + std::to_string(kDemoUser) +
                       ", \"text\": \"Call me\"}"))
      std::fprintf(stderr, "the chat service made no chat of A and B (%s)\n",
                   readFile(home.root() / "curl.txt").c_str());
    Program a, b;
    if (startProgram(a, home, home.root(), "AIn-Mic", "AOut") &&
        startProgram(b, home, home.root() / "b", "BIn-Mic", "BOut")) {
      const auto aIn = signInOnHome(a.control, "demo@quorvane.test", "demo-password");
      const auto bIn = signInOnHome(b.control, "host@quorvane.test", "host-password");
      if (aIn == std::optional<std::string>("in") && bIn == std::optional<std::string>("in"))
        ours = ourCalls(home, a, b, ear, calls, warmup);
      else
        std::fprintf(stderr, "sign-in: A %s, B %s (logs: %s, %s)\n", aIn.value_or("no answer").c_str(),
                     bIn.value_or("no answer").c_str(), a.log().c_str(), b.log().c_str());
    }
    stop(a.pid);
    stop(b.pid);
  }

  std::printf("\n");
  report("Browsers (chromium, Beast relay)", browsers);
  std::vector<double> total, ring, join, audio, withoutRing;
  for (const OurCall& c : ours) {
    total.push_back(c.heard);
    const bool whole = c.rang >= 0 && c.joined >= c.rang && c.heard >= c.joined;
    ring.push_back(whole ? c.rang : -1);
    join.push_back(whole ? c.joined - c.rang : -1);
    audio.push_back(whole ? c.heard - c.joined : -1);
    withoutRing.push_back(c.rang >= 0 ? c.heard - c.rang : -1);
  }
  report("Quorvane chat call (service, bridge)", total);
  int status = 0;
  if (!ours.empty()) {
    std::printf("  ring        (A's press to B's banner): median %.1f ms\n", medianOf(ring));
    std::printf("  B's join    (answer to \"[meeting] session joined.\"): median %.1f ms\n", medianOf(join));
    std::printf("  first audio (to A's tone heard at B): median %.1f ms\n", medianOf(audio));
    std::printf("  without the ring: median %.1f ms\n", medianOf(withoutRing));
  }
  if (!browsers.empty() && !ours.empty())
    std::printf("Ratio Quorvane without the ring / browsers: %.2f (goal: at most 1.0); with the ring: %.2f\n",
                medianOf(withoutRing) / medianOf(browsers), medianOf(total) / medianOf(browsers));
  else
    status = 1;
  if (keep) {
    const fs::path kept = fs::temp_directory_path() / ("chat-call-bench-kept-" + std::to_string(::getpid()));
    // Files and folders only: the control sockets would stop a plain copy.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home.root(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const fs::path to = kept / fs::relative(it->path(), home.root());
      if (it->is_directory(ec))
        fs::create_directories(to, ec);
      else if (it->is_regular_file(ec))
        fs::copy_file(it->path(), to, ec);
      ec.clear();
    }
    std::printf("Kept: %s\n", kept.c_str());
  }
  return status;
}
