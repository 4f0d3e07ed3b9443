// A phone call, measured two ways; --part 1 or 2 runs one of them.
//
// (1) From Call pressed to the far party's tone on the caller's speaker.
// Ours: the Release program, signed in as the demo account against the local
// service, dials the service's fixture number 15550100 from its phone screen
// (the page's Call pressed through the control channel); the service's far
// leg answers at once with 700 Hz (the bench sets the service's answer delay
// to 0). Beside it, in the same run and on the
// same sound server: a plain SIP call on loopback, a registrar and proxy
// between two user agents, B answering at once with the same tone, A's sound
// through ALSA's PulseAudio plug-in. One detector for both: a PulseAudio
// client recording A's speaker monitor in 10 ms blocks, the tone's onset the
// first of two blocks in a row that carry it.
//
// Reports the median of 20 calls (--calls) each way, their ratio (goal: at
// most 1.0), and ours split by the program's log: the update check (Call
// pressed to the configuration read), the service's answer (to the call
// created), the meeting join (to the call's session joined) and the first
// audio (to the tone heard). --gap-ms waits that long after each of our calls
// has ended before the next (0: at once).
//
// (2) Mouth to ear of a call between two accounts: A (demo) dials B's
// (second's) number, B answers in its incoming-call window, and once both
// show the call connected, 30 clicks (--clicks) played into A's microphone
// are timed on B's speaker; beside it, first, the mouth-to-ear bench's
// GStreamer pipeline on the same devices. Reports both medians and their
// ratio (goal: at most 1.0).
//
// Runs on a private PulseAudio daemon with null sinks, under Xvfb when no
// display is set; starts the local service, the programs, the registrar and
// the user agents itself. --keep keeps their folders.
#include <netinet/in.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ClickProbe.h"
#include "ProcessHarness.h"
#include "qrv_test/PulseDaemon.h"
#include "ProgramControl.h"
#include "SignedInPrograms.h"

using namespace qrv_bench;

namespace {

constexpr double kFarHz = 700;


int freePort(int type) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// Four ports in a row free for TCP and UDP: a user agent's SIP (UDP and
// TCP), its SIP over TLS (the next one) and its control port.
int freeRun() {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int base = freePort(SOCK_DGRAM);
    bool free = base > 0 && base < 65000;
    for (int p = base; free && p < base + 4; ++p) {
      for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
        const int fd = ::socket(AF_INET, type, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(p));
        free = free && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
      }
    }
    if (free)
      return base;
  }
  return 0;
}


// ---- The plain SIP call ----

// A user agent's control connection: netstring-framed JSON commands, and
// the events it sends meanwhile.
class AgentControl {
 public:
  bool connect(int port) {
    return waitFor(
        [&] {
          m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          sockaddr_in addr{};
          addr.sin_family = AF_INET;
          addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          addr.sin_port = htons(uint16_t(port));
          if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return true;
          ::close(m_fd);
          m_fd = -1;
          return false;
        },
        std::chrono::seconds(20));
  }
  ~AgentControl() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  bool command(const std::string& name, const std::string& params) {
    const std::string json = "{\"command\":" + quoted(name) + ",\"params\":" + quoted(params) + ",\"token\":\"b\"}";
    const std::string frame = std::to_string(json.size()) + ":" + json + ",";
    return ::write(m_fd, frame.data(), frame.size()) == ssize_t(frame.size());
  }
  // Reads until an event of that type came, within the limit.
  bool waitEvent(const std::string& type, std::chrono::milliseconds limit) {
    const std::string key = "\"type\":\"" + type + "\"";
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      const size_t at = m_buffer.find(key);
      if (at != std::string::npos) {
        m_buffer.erase(0, at + key.size());
        return true;
      }
      timeval tv{0, 50000};
      ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      char chunk[8192];
      const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
      if (n > 0)
        m_buffer.append(chunk, size_t(n));
      else if (n == 0)
        return false;
    }
    return false;
  }

 private:
  int m_fd = -1;
  std::string m_buffer;
};

struct SipSide {
  pid_t registrar = -1, a = -1, b = -1;
  int aControl = 0;
  std::string bUri;
};

// The registrar and proxy, and the two agents registered with it.
bool startSip(const fs::path& dir, SipSide& side, const std::vector<std::string>& baseEnv) {
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  const int proxy = freePort(SOCK_DGRAM);
  const std::string proxyAt = "127.0.0.1:" + std::to_string(proxy);
  writeText(dir / "registrar.cfg",
            "#!KAMAILIO\n"
            "debug=1\nlog_stderror=yes\nfork=yes\nchildren=2\n"
            "listen=udp:" + proxyAt + "\n"
            "loadmodule \"tm.so\"\nloadmodule \"sl.so\"\nloadmodule \"rr.so\"\nloadmodule \"pv.so\"\n"
            "loadmodule \"maxfwd.so\"\nloadmodule \"usrloc.so\"\nloadmodule \"registrar.so\"\n"
            "loadmodule \"siputils.so\"\nloadmodule \"textops.so\"\n"
            "request_route {\n"
            "  if (!mf_process_maxfwd_header(\"10\")) { sl_send_reply(\"483\", \"Too Many Hops\"); exit; }\n"
            "  if (is_method(\"REGISTER\")) { save(\"location\"); exit; }\n"
            "  if (has_totag()) { if (loose_route()) { t_relay(); exit; } if (is_method(\"ACK\")) { t_relay(); } exit; }\n"
            "  if (is_method(\"INVITE\")) record_route();\n"
            "  if (!lookup(\"location\")) { sl_send_reply(\"404\", \"Not Found\"); exit; }\n"
            "  t_relay();\n"
            "}\n");
  side.registrar = spawn({"/usr/sbin/kamailio", "-f", (dir / "registrar.cfg").string(), "-DD", "-E", "-m", "32", "-M",
                          "4", "-w", dir.string()},
                         baseEnv, -1, dir / "registrar.txt");
  // A: its speaker and microphone through ALSA's PulseAudio plug-in. B: the
  // far party's tone, answering at once; what it hears goes to the spare sink.
  struct Agent {
    const char* name;
    const char* source;
    const char* sink;
    const char* answer;
    int port;
  } agents[] = {{"a", "alsa,pulse", "a_out", "", 0}, {"b", "ausine,700", "spare", ";answermode=auto", 0}};
  for (Agent& agent : agents) {
    agent.port = freeRun();
    if (!agent.port)
      return false;
    const fs::path home = dir / agent.name;
    writeText(home / "config",
              "sip_listen 127.0.0.1:" + std::to_string(agent.port) + "\n"
              "net_interface 127.0.0.1\n"
              "audio_player alsa,pulse\n"
              "audio_source " + agent.source + "\n"
              "audio_alert alsa,pulse\n"
              "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\n"
              "module_path /usr/lib/baresip/modules\n"
              "module g711.so\nmodule alsa.so\nmodule ausine.so\nmodule account.so\n"
              "module_app menu.so\nmodule_app ctrl_tcp.so\n"
              "ctrl_tcp_listen 127.0.0.1:" + std::to_string(agent.port + 3) + "\n");
    writeText(home / "accounts", std::string("<sip:") + agent.name + "@127.0.0.1>;outbound=\"sip:" + proxyAt +
                                     "\";regint=600;audio_codecs=PCMU" + agent.answer + "\n");
    std::vector<std::string> env = baseEnv;
    env.push_back(std::string("PULSE_SINK=") + agent.sink);
    env.push_back("PULSE_SOURCE=a_in_mic");
    const pid_t pid = spawn({"/usr/bin/baresip", "-f", home.string()}, env, -1, dir / (std::string(agent.name) + ".txt"));
    (agent.name[0] == 'a' ? side.a : side.b) = pid;
  }
  side.aControl = agents[0].port + 3;
  side.bUri = "sip:b@" + proxyAt;
  for (const char* name : {"a", "b"})
    if (!waitFor([&] { return readFile(dir / (std::string(name) + ".txt")).find("[1 binding]") != std::string::npos; },
                 std::chrono::seconds(20))) {
      std::fprintf(stderr, "SIP: %s did not register (%s)\n", name, (dir / (std::string(name) + ".txt")).c_str());
      return false;
    }
  return true;
}

std::vector<double> sipCalls(const SipSide& side, Ear& ear, int calls, int warmup) {
  std::vector<double> ms;
  AgentControl control;
  if (!control.connect(side.aControl)) {
    std::fprintf(stderr, "SIP: no control connection to A\n");
    return ms;
  }
  for (int i = 0; i < calls + warmup; ++i) {
    if (!ear.quietWithin(std::chrono::seconds(5))) {
      std::fprintf(stderr, "SIP: the tone stays on after hang-up\n");
      return {};
    }
    const int64_t pressed = nowMicros();
    control.command("dial", side.bUri);
    const int64_t heard = ear.onsetAfter(pressed, std::chrono::seconds(10));
    if (heard < 0) {
      std::fprintf(stderr, "SIP: call %d: no tone\n", i + 1);
      return {};
    }
    std::fprintf(stderr, "SIP: call %d: %.1f ms\n", i + 1, double(heard - pressed) / 1000);
    if (i >= warmup)
      ms.push_back(double(heard - pressed) / 1000);
    control.command("hangup", "");
    control.waitEvent("CALL_CLOSED", std::chrono::seconds(5));
  }
  return ms;
}

// ---- Ours ----


// Where a call of ours went, in milliseconds from Call pressed.
struct OurCall {
  double total = 0;
  double placed = -1, established = -1, joined = -1;
};

// The log lines that close each stretch of a call.
constexpr const char* kPlacedLine = "[meeting] Config loaded.";
constexpr const char* kEstablishedLine = "[phone] Outgoing call created.";
constexpr const char* kJoinedLine = "[meeting] session joined.";

// A script that types the number into the dial pad's field by keys (the
// last call's number stays there, and is taken away first) until Call is
// enabled: "ready", or what the page shows instead.
std::string dialScript(const std::string& number) {
  return std::string(kFormScriptHelpers) +
         "const press = (el, key) => el.dispatchEvent(new KeyboardEvent('keydown', {key, bubbles: true,"
         "  cancelable: true}));"
         "const number = " + quoted(number) + ";"
         "const end = performance.now() + 60000;"
         "while (performance.now() < end) {"
         "  document.querySelector('[data-action=\"close-post-call\"]')?.click();"
         "  const field = byId('phone-number');"
         "  const call = document.querySelector('[data-action=\"call\"]');"
         "  if (field) {"
         "    const digits = field.value.replace(/\\D/g, '');"
         "    if (digits === number && call && !call.disabled) return 'ready';"
         "    if (digits !== '' && digits !== number) press(field, 'Backspace');"
         "    else if (digits === '') for (const k of number) press(field, k);"
         "  }"
         "  await pause();"
         "}"
         "const call = document.querySelector('[data-action=\"call\"]');"
         "return 'not ready: ' + (byId('phone-number')?.value ?? 'no field') + ' ' + (call ? call.disabled : 'no Call');";
}


// When Call was pressed: on the monotonic clock (us) and the wall clock (ms).
struct Pressed {
  int64_t micros = 0;
  double wallMs = 0;
};

// Presses Call until the call's panel shows, at most three times: a press
// soon after the sign-in may go unheard. The press that placed the call.
std::optional<Pressed> pressCall(Control& control) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Pressed pressed{nowMicros(), wallMsNow()};
    const std::string placed = answerOf(
        control, "main",
        "document.querySelector('[data-action=\"call\"]')?.click();"
        "const end = performance.now() + 3000;"
        "while (performance.now() < end) {"
        "  if (document.querySelector('.call-panel')) return 'placed';"
        "  await new Promise((r) => setTimeout(r, 20));"
        "}"
        "const call = document.querySelector('[data-action=\"call\"]');"
        "return 'Call ' + (call ? (call.disabled ? 'disabled' : 'enabled') : 'missing') + ', modal layer ' +"
        "  (document.getElementById('modal-layer')?.hidden === false ? 'shown' : 'hidden') + ', screen ' +"
        "  document.documentElement.dataset.screen;");
    if (placed == "placed") return pressed;
    std::fprintf(stderr, "Call pressed, no call placed (%s)\n", placed.c_str());
  }
  return std::nullopt;
}

std::vector<OurCall> ourCalls(BenchHome& home, Control& control, Ear& ear, int calls, int warmup,
                             std::chrono::milliseconds gap) {
  std::vector<OurCall> out;
  const std::string script = dialScript("15550100");
  for (int i = 0; i < calls + warmup; ++i) {
    if (!ear.quietWithin(std::chrono::seconds(10))) {
      std::fprintf(stderr, "ours: the tone stays on after hang-up\n");
      return {};
    }
    const auto ready = stringResult(control.call(evalRequest("main", script)));
    if (!ready || *ready != "ready") {
      std::fprintf(stderr, "ours: call %d: the dial pad is not ready (%s)\n", i + 1, ready ? ready->c_str() : "");
      return {};
    }
    // The keys' sounds over before Call is pressed.
    if (!ear.quietWithin(std::chrono::seconds(10))) {
      std::fprintf(stderr, "ours: call %d: the speaker does not fall quiet\n", i + 1);
      return {};
    }
    const std::optional<Pressed> press = pressCall(control);
    if (!press) {
      std::fprintf(stderr, "ours: call %d: Call places no call (log: %s)\n", i + 1, home.programLog().c_str());
      return {};
    }
    const double pressedWall = press->wallMs;
    const int64_t pressed = press->micros;
    const int64_t heard = ear.onsetAfter(pressed, std::chrono::seconds(30));
    if (heard < 0) {
      const auto shown = stringResult(control.call(evalRequest(
          "main", "return (document.querySelector('.phone-call-area')?.outerHTML ?? 'no call area') + ' ' +"
                  "JSON.stringify(await (await ScriptOM.phone).getState());")));
      std::fprintf(stderr, "ours: call %d: no tone (log: %s; the page: %s)\n", i + 1, home.programLog().c_str(),
                   shown ? shown->c_str() : "no answer");
      return {};
    }
    OurCall call;
    call.total = double(heard - pressed) / 1000;
    const std::string log = readFile(home.programLog());
    auto since = [&](const char* text) {
      const double at = lineAfter(log, pressedWall, text);
      return at < 0 ? -1 : at - pressedWall;
    };
    call.placed = since(kPlacedLine);
    call.established = since(kEstablishedLine);
    call.joined = since(kJoinedLine);
    std::fprintf(stderr, "ours: call %d: %.1f ms (configuration %.1f, created %.1f, joined %.1f)\n", i + 1, call.total,
                 call.placed, call.established, call.joined);
    if (i >= warmup)
      out.push_back(call);
    const auto hungUp = stringResult(control.call(evalRequest(
        "main", std::string(kFormScriptHelpers) +
                    "document.querySelector('[data-action=\"hangup\"]')?.click();"
                    "const end = performance.now() + 30000;"
                    "while (performance.now() < end) {"
                    "  if (document.querySelector('.call-panel.post-call') || byId('phone-number')) return 'ended';"
                    "  await pause();"
                    "}"
                    "return 'still on';")));
    if (!hungUp || *hungUp != "ended") {
      std::fprintf(stderr, "ours: call %d did not end\n", i + 1);
      return {};
    }
    // The next call waits for the service to have closed this one's session.
    const size_t ended = size_t(i + 1);
    if (!waitFor(
            [&] {
              const std::string now = readFile(home.programLog());
              size_t n = 0;
              for (size_t at = now.find("[meeting][phone] Session ended."); at != std::string::npos;
                   at = now.find("[meeting][phone] Session ended.", at + 1))
                ++n;
              return n >= ended;
            },
            std::chrono::seconds(30))) {
      std::fprintf(stderr, "ours: call %d: its session did not end\n", i + 1);
      return {};
    }
    std::this_thread::sleep_for(gap);
  }
  return out;
}

bool signIn(Control& control, const std::string& email, const std::string& password) {
  const auto signedIn = signInOnHome(control, email, password);
  if (!signedIn || *signedIn != "in")
    return false;
  // The phone ready, its screen shown.
  const auto phone = stringResult(control.call(evalRequest(
      "main", std::string(kFormScriptHelpers) +
                  "const end = performance.now() + 60000;"
                  "while (performance.now() < end) {"
                  "  if ((await (await ScriptOM.phone).getState())?.ready === true) break;"
                  "  await pause();"
                  "}"
                  "document.querySelector('#sidebar [data-screen=\"phone\"]')?.click();"
                  "while (performance.now() < end) {"
                  "  if (byId('phone-number')) return 'phone';"
                  "  await pause();"
                  "}"
                  "return 'no phone';")));
  return phone && *phone == "phone";
}

// The local service's callee of a fixture number answers after a delay of
// its settings (0.3 s by default); here at once, as the plain SIP call's B
// does. Through the service's admin route; false when it refused.
bool answerAtOnce(const BenchHome& home) {
  return adminPost(home, "/_admin/phone/settings", "{\"answer_delay\": 0}").has_value();
}

// ---- Mouth to ear of a call between two accounts ----


// The call's page shows it connected ("phone-call-start" came), within a
// minute: "connected", or the page's call area.
constexpr const char* kConnectedScript =
    "const end = performance.now() + 60000;"
    "while (performance.now() < end) {"
    "  if (document.querySelector('.call-panel')?.dataset.stage === 'connected') return 'connected';"
    "  await new Promise((r) => setTimeout(r, 50));"
    "}"
    "return document.querySelector('.phone-call-area')?.outerHTML ?? 'no call area';";

constexpr const char* kIncomingWindow = "this://app/phone/incoming-call-window/incoming-call-window.html";

// A (signed in, on the phone screen) calls B, which signs in as the second
// account and answers the ringing call; once both show the call
// connected, the clicks played into A's microphone are timed on B's speaker.
// The latencies in ms; none when the call did not connect.
std::vector<double> callMouthToEar(const BenchHome& bench, Program& a, qrv_bench_clicks::Probe& probe, int clicks,
                                   int warmup, std::chrono::milliseconds interval, std::chrono::milliseconds limit) {
  Program b;
  std::vector<double> ms;
  if (!startProgram(b, bench, bench.root() / "b", "BIn-Mic", "BOut")) return ms;
  if (!signIn(b.control, "second@quorvane.test", "second-password")) {
    std::fprintf(stderr, "B did not sign in with its phone ready (log: %s)\n", b.log().c_str());
    stop(b.pid);
    return ms;
  }
  const std::string number = answerOf(
      b.control, "main", "return ((await (await ScriptOM.phone).getState())?.number ?? '').replace(/\\D/g, '');");
  std::string failure;
  const std::string ready = answerOf(a.control, "main", dialScript(number));
  if (ready != "ready") failure = "A's dial pad is not ready (" + ready + ")";
  if (failure.empty() && !pressCall(a.control)) failure = "A's Call places no call";
  // B answers where the call shows: the banner over its main window (the
  // program in front), else its incoming-call window.
  if (failure.empty() &&
      !waitFor(
          [&] {
            return answerOf(b.control, "main",
                            "const answer = document.querySelector('.incoming-banner:not([hidden]) "
                            "[data-action=\"answer\"]');"
                            "if (!answer) return 'no Answer'; answer.click(); return 'answered';") == "answered" ||
                   answerOf(b.control, kIncomingWindow,
                            "const answer = document.querySelector('[data-action=\"answer\"]');"
                            "if (!answer) return 'no Answer'; answer.click(); return 'answered';") == "answered";
          },
          std::chrono::seconds(60), std::chrono::milliseconds(100)))
    failure = "B found no Answer to click";
  if (failure.empty()) {
    const std::string atA = answerOf(a.control, "main", kConnectedScript);
    const std::string atB = answerOf(b.control, "main", kConnectedScript);
    if (atA != "connected" || atB != "connected") failure = "the call did not connect: A " + atA + "; B " + atB;
  }
  if (failure.empty()) {
    ms = probe.measure("a_in", "b_out", clicks, warmup, interval, limit);
    if (ms.empty()) failure = "no click came through the call";
    a.control.call(evalRequest("main", "document.querySelector('[data-action=\"hangup\"]')?.click(); return 0;"));
  }
  if (!failure.empty())
    std::fprintf(stderr, "the call between two accounts: %s (logs: %s, %s)\n", failure.c_str(), a.log().c_str(),
                 b.log().c_str());
  stop(b.pid);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 20;
  int warmup = 2;
  int clicks = 30;
  int clickWarmup = 3;
  auto interval = std::chrono::milliseconds(700);
  int part = 0;  // both
  bool keep = false;
  // Ours: the wait after a call's session has ended before the next call.
  std::chrono::milliseconds gap{0};
  for (int i = 1; i < argc; ++i)
    keep = keep || std::strcmp(argv[i], "--keep") == 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--calls") == 0)
      calls = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--gap-ms") == 0)
      gap = std::chrono::milliseconds(std::max(0, std::atoi(argv[i + 1])));
    else if (std::strcmp(argv[i], "--clicks") == 0)
      clicks = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--part") == 0)
      part = std::atoi(argv[i + 1]);
  if (part != 0 && part != 1 && part != 2) {
    std::fprintf(stderr, "--part takes 1 (call set-up) or 2 (mouth to ear)\n");
    return 2;
  }
  const bool setUp = part != 2, mouthToEar = part != 1;
  const std::chrono::milliseconds clickLimit = std::chrono::seconds(60) + interval * (clicks + clickWarmup) * 3;
  ensureDisplay(argc, argv);

  // B's agent plays what it hears into "spare".
  qrv_test::PulseDaemon pulse(twoProgramSinks(), 0);
  if (!pulse.error().empty()) {
    std::fprintf(stderr, "no sound server: %s\n", pulse.error().c_str());
    return 1;
  }
  BenchHome home("qrv-phone-call-bench");
  Ear ear(kFarHz);
  std::string error;
  if (setUp && !ear.start("a_out.monitor", error)) {
    std::fprintf(stderr, "recording a_out.monitor: %s\n", error.c_str());
    return 1;
  }
  qrv_bench_clicks::Probe probe;
  if (mouthToEar && !probe.connect(error)) {
    std::fprintf(stderr, "the click probe cannot reach the sound server: %s\n", error.c_str());
    return 1;
  }
  if (setUp)
    std::printf("(1) Call pressed to the far party's %.0f Hz on A's speaker (a_out), %d calls each way, ours %lld ms "
                "after the last call's end\n",
                kFarHz, calls, static_cast<long long>(gap.count()));
  if (mouthToEar)
    std::printf("(2) Mouth to ear: %d clicks every %lld ms from A's microphone (a_in) to B's speaker (b_out), a "
                "call from A (demo) to B (second) beside the mouth-to-ear GStreamer pipeline\n",
                clicks, static_cast<long long>(interval.count()));

  // The yardsticks first, while the devices are free.
  std::vector<double> sip;
  if (setUp) {
    SipSide side;
    if (startSip(home.root() / "sip", side, home.env))
      sip = sipCalls(side, ear, calls, warmup);
    stop(side.a);
    stop(side.b);
    stop(side.registrar);
  }
  std::vector<double> pipeline;
  if (mouthToEar) {
    const std::string port = std::to_string(freePort(SOCK_DGRAM));
    const pid_t receiver =
        spawn(qrv_bench_clicks::gstReceiver(port, "b_out"), home.env, -1, home.root() / "gst-receiver.txt");
    const pid_t sender =
        spawn(qrv_bench_clicks::gstSender(port, "a_in_mic"), home.env, -1, home.root() / "gst-sender.txt");
    pipeline = probe.measure("a_in", "b_out", clicks, clickWarmup, interval, clickLimit);
    stop(sender);
    stop(receiver);
    if (pipeline.empty())
      std::fprintf(stderr, "GStreamer: no click came through (%s%s)\n",
                   readFile(home.root() / "gst-sender.txt").c_str(), readFile(home.root() / "gst-receiver.txt").c_str());
  }

  std::vector<OurCall> ours;
  std::vector<double> call;
  if (home.startService(QRV_SOURCE_DIR, home.root() / "service.txt")) {
    if (setUp && !answerAtOnce(home))
      std::fprintf(stderr, "the service's callee keeps its answer delay (%s)\n",
                   readFile(home.root() / "curl.txt").c_str());
    Program a;
    if (!startProgram(a, home, home.root(), "AIn-Mic", "AOut")) {
    } else if (!signIn(a.control, "demo@quorvane.test", "demo-password")) {
      std::fprintf(stderr, "the program did not sign in with its phone ready (log: %s)\n", a.log().c_str());
    } else {
      if (setUp)
        ours = ourCalls(home, a.control, ear, calls, warmup, gap);
      if (mouthToEar)
        call = callMouthToEar(home, a, probe, clicks, clickWarmup, interval, clickLimit);
    }
    stop(a.pid);
  }

  int status = 0;
  std::printf("\n");
  if (setUp) {
    report("(1) Plain SIP call (registrar, two agents)", sip);
    // Each call's stretches, then their medians.
    std::vector<double> total, check, answer, join, audio;
    for (const OurCall& c : ours) {
      total.push_back(c.total);
      const bool whole = c.placed >= 0 && c.established >= c.placed && c.joined >= c.established;
      check.push_back(whole ? c.placed : -1);
      answer.push_back(whole ? c.established - c.placed : -1);
      join.push_back(whole ? c.joined - c.established : -1);
      audio.push_back(whole ? c.total - c.joined : -1);
    }
    report("(1) Quorvane (service, meeting session)", total);
    if (!ours.empty()) {
      std::printf("  update check   (pressed to \"%s\"): median %.1f ms\n", kPlacedLine, medianOf(check));
      std::printf("  service answer (to \"%s\"): median %.1f ms\n", kEstablishedLine, medianOf(answer));
      std::printf("  meeting join   (to \"%s\"): median %.1f ms\n", kJoinedLine, medianOf(join));
      std::printf("  first audio    (to the tone heard): median %.1f ms\n", medianOf(audio));
    }
    if (!sip.empty() && !total.empty())
      std::printf("(1) Ratio Quorvane / plain SIP: %.2f (goal: at most 1.0)\n", medianOf(total) / medianOf(sip));
    else
      status = 1;
  }
  if (mouthToEar) {
    report("(2) GStreamer (Opus 20 ms, jitter 40 ms)", pipeline, "clicks");
    report("(2) Quorvane call A -> B (two accounts)", call, "clicks");
    if (!pipeline.empty() && !call.empty())
      std::printf("(2) Ratio Quorvane / GStreamer: %.2f (goal: at most 1.0)\n", medianOf(call) / medianOf(pipeline));
    else
      status = 1;
  }
  if (keep) {
    std::printf("Kept: %s\n", home.root().c_str());
    // The home's destructor removes it: copy it aside first.
    const fs::path kept = fs::temp_directory_path() / ("phone-call-bench-kept-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::copy(home.root(), kept, fs::copy_options::recursive, ec);
    std::printf("Copied to %s\n", kept.c_str());
  }
  return status;
}
