// Chatting in the real window, beside bare yardsticks, in the same run
// (under Xvfb when no display is set).
//
// Opening and reading: the local service seeds a private chat of the demo
// user A with the host account B (an account with team chat) with 10,000
// messages over five days, and B says "The newest of many" last; the second
// account says a line of its own, so that A has another chat to go to
// between rounds. A signs in on its home screen and opens Messages. Each
// round a click on that conversation's row in the chats list runs until its
// newest message is in the list at the view's bottom and two frames have
// gone by (the first screen painted); the other chat is opened between
// rounds. Then Page Up, one key a frame on the focused list, until the
// list holds the conversation's first message at its top (nothing older to
// fetch); the most rows the list held at once are noted, the keys that
// moved the list less than a page, and the PSS of the program's
// processes. The click and the keys are the page's own events, sent by a
// script in the window (the times leave out the X server's delivery, alike
// on both sides).
//
// Their yardstick: a process of the bench's own with a warm WebKitGTK
// window of A's main window's size loads one static HTML file: A's page as
// it drew the conversation (its markup copied out once, scripts left out,
// the style sheets and fonts from the folder the build packs the pages
// from), its list holding all 10,000 messages in the markup of A's rows and
// its day separators. Its script scrolls the list to the bottom on load and
// answers after the same two frames; Page Up there scrolls the list by the
// same amount as A's page does, one key a frame, until its top.
//
// Sending: B, a second program in a window of its own, signed in as the
// host account, shows the same conversation in the active window. (An
// account whose plan has neither team chat nor SMS is taken from Messages
// to Home by the screen controller at its phone's first change after the
// sign-in.)
// --sends N times (50 by default) A's composer takes a line and its Enter
// runs until B's page has the message and two frames have gone by (both
// pages stamp the wall clock, which the two processes share). A message B
// does not show within 30 s is counted as lost, and B, when its page has
// left the conversation, is shown it again before the next. The service's share is the median answer
// of its admin route that stores a message of B's and relays it (what the
// chat server does with A's message, without the client's part). The
// yardstick: a plain Boost.Beast WebSocket echo on the same loopback, a
// round trip of a message of the same size.
//
// The figures are medians and the ratios (goal: at most 1.0; for the send,
// the client's share, without the service's, beside the echo). What the
// programs and the bare side print goes to chat_window_bench-a.txt, -b.txt
// and -bare.txt in the temporary folder.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ProcessHarness.h"
#include "ProgramControl.h"
#include "localservice/LocalService.h"

namespace {

using namespace qrv_bench;

constexpr const char* kBareChatArgument = "--bare-chat";
constexpr double kGoal = 1.0;
constexpr int kSeeded = 10000;
constexpr const char* kNewest = "The newest of many";
constexpr const char* kOther = "A line of another colleague's";

double median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The PSS (kB) of a process and all below it.
long treePss(pid_t root) {
  long total = 0;
  for (int pid : processTree(root)) {
    const std::string text = readFile("/proc/" + std::to_string(pid) + "/smaps_rollup");
    const size_t at = text.find("\nPss:");
    if (at != std::string::npos)
      total += std::atol(text.c_str() + at + 5);
  }
  return total;
}

// ---- The bare side ----

// "open <file>" loads the file into the warm view, "pageup" runs its Page
// Up; the page answers through its title, which goes to stdout.
void bareCommand(WebKitWebView* view, const std::string& command) {
  if (command.rfind("open ", 0) == 0) {
    const std::string uri = "file://" + command.substr(5);
    webkit_web_view_load_uri(view, uri.c_str());
  } else if (command == "pageup") {
    const std::string script = "benchPageUp();";
    webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
}

int bareChatSide(int width, int height) { return runBarePage(width, height, std::string(), bareCommand); }

// What the static page runs: at its bottom once loaded, two frames, then
// "painted"; its Page Up moves the list as A's page does (most of the
// view's height a key), a key a frame, until the top.
constexpr const char* kBareScript = R"JS(
const benchFrame = () => new Promise((r) => requestAnimationFrame(() => r()));
const benchList = () => document.getElementById('message-list');
let benchRun = 0;
window.addEventListener('load', async () => {
  const l = benchList();
  l.scrollTop = l.scrollHeight;
  await benchFrame();
  await benchFrame();
  document.title = `bench painted ${l.querySelectorAll('.message').length} ${++benchRun}`;
});
async function benchPageUp() {
  const l = benchList();
  l.focus();
  let keys = 0;
  while (l.scrollTop > 0) {
    l.scrollTop -= Math.max(1, Math.floor(l.clientHeight * 0.9));
    keys += 1;
    await benchFrame();
  }
  await benchFrame();
  const first = [...l.querySelectorAll('.message-text')].some((e) => e.textContent === 'Message 1');
  document.title = `bench top ${keys} ${first} ${++benchRun}`;
}
)JS";

// ---- The echo ----

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

// Round trips (ms) of `size` bytes through a Boost.Beast WebSocket echo on
// the loopback, its server on a thread of its own.
std::vector<double> echoRoundTrips(int count, size_t size) {
  boost::asio::io_context serverContext;
  tcp::acceptor acceptor(serverContext, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  const unsigned short port = acceptor.local_endpoint().port();
  std::thread server([&] {
    try {
      tcp::socket socket(serverContext);
      acceptor.accept(socket);
      socket.set_option(tcp::no_delay(true));
      websocket::stream<tcp::socket> ws(std::move(socket));
      ws.accept();
      for (;;) {
        beast::flat_buffer buffer;
        ws.read(buffer);
        ws.text(ws.got_text());
        ws.write(buffer.data());
      }
    } catch (const std::exception&) {
    }
  });
  std::vector<double> ms;
  try {
    boost::asio::io_context context;
    tcp::socket socket(context);
    socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    socket.set_option(tcp::no_delay(true));
    websocket::stream<tcp::socket> ws(std::move(socket));
    ws.handshake("127.0.0.1:" + std::to_string(port), "/");
    const std::string message(size, 'm');
    for (int i = 0; i < count + 5; ++i) {
      const auto t0 = Clock::now();
      ws.write(boost::asio::buffer(message));
      beast::flat_buffer buffer;
      ws.read(buffer);
      if (i >= 5)
        ms.push_back(msSince(t0));
    }
    ws.close(websocket::close_code::normal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the echo failed: %s\n", e.what());
  }
  server.join();
  return ms;
}

// ---- The programs ----

// Opens the Messages screen and waits for the chats list to have the row
// whose last line is `lastLine` (or whose chat is `key`); the row's chat
// key, or none.
std::optional<std::string> openMessages(Control& control, const std::string& lastLine, const std::string& key = "") {
  return stringResult(control.call(evalRequest(
      "main", std::string(kFormScriptHelpers) +
                  "const end = performance.now() + 60000;"
                  "while (performance.now() < end) {"
                  "  if (d.screen !== 'messages') {"
                  "    document.querySelector('#sidebar [data-screen=\"messages\"]')?.click();"
                  "  } else {"
                  "    const row = [...document.querySelectorAll('#chat-list .chat-row')].find((r) =>"
                  "      r.dataset.chat === " + quoted(key) + " ||"
                  "      r.querySelector('.chat-last')?.textContent === " + quoted(lastLine) + ");"
                  "    if (row) return row.dataset.chat;"
                  "  }"
                  "  await pause();"
                  "}"
                  "return '';")));
}

// A click on the chat's row until its newest message shows at the list's
// bottom and two frames have gone by; the page's own time (ms) as a text,
// or what the page shows instead.
std::string openRequest(const std::string& chat, const std::string& newest) {
  return evalRequest(
      "main",
      "const frame = () => new Promise((r) => requestAnimationFrame(() => r()));"
      "const row = document.querySelector('#chat-list .chat-row[data-chat=' + " + quoted("\"" + chat + "\"") +
          " + ']');"
      "if (!row) return 'no row';"
      "const shown = () => { const l = document.getElementById('message-list');"
      "  return l && [...l.querySelectorAll('.message-text')].some((e) => e.textContent === " + quoted(newest) + ") &&"
      "    l.scrollHeight - l.scrollTop - l.clientHeight < 8; };"
      "const start = performance.now();"
      "row.click();"
      "const end = start + 60000;"
      "while (!shown() && performance.now() < end) await frame();"
      "if (!shown()) return 'timeout';"
      "await frame(); await frame();"
      "return String(performance.now() - start);");
}

// Page Up on the focused list, a key a frame, until the conversation's first
// message is at its top with nothing older to fetch: "<ms> <keys> <most rows
// held> <keys that moved nothing> <keys that moved less than a page>", or
// "timeout ...". A key that moves nothing before the top is a key lost to
// the fetching of older rows.
std::string pageUpRequest() {
  return evalRequest(
      "main",
      "const frame = () => new Promise((r) => requestAnimationFrame(() => r()));"
      "const l = document.getElementById('message-list');"
      "let most = l.querySelectorAll('.message').length;"
      "const watch = new MutationObserver(() => { most = Math.max(most, l.querySelectorAll('.message').length); });"
      "watch.observe(l, {childList: true});"
      "const atFirst = () => l.dataset.older === 'false' && l.dataset.first === '0' && l.scrollTop === 0 &&"
      "  [...l.querySelectorAll('.message-text')].some((e) => e.textContent === 'Message 1');"
      "l.focus();"
      "const start = performance.now();"
      "const end = start + 240000;"
      "let keys = 0, still = 0, short = 0;"
      "while (!atFirst() && performance.now() < end) {"
      "  const before = l.scrollTop;"
      "  l.dispatchEvent(new KeyboardEvent('keydown', {key: 'PageUp', bubbles: true, cancelable: true}));"
      "  const moved = before - l.scrollTop;"
      "  if (moved <= 0) still += 1;"
      "  else if (moved < Math.floor(l.clientHeight * 0.9)) short += 1;"
      "  keys += 1;"
      "  await frame();"
      "}"
      "const ok = atFirst();"
      "await frame();"
      "watch.disconnect();"
      "return (ok ? '' : 'timeout ') + (performance.now() - start) + ' ' + keys + ' ' + most + ' ' + still + ' ' +"
      "  short;");
}

// A's page copied as it draws the conversation, its list holding all the
// seeded messages in the markup of its rows: the HTML text, the window's
// width and height; none when a row to copy is missing.
struct BarePage {
  std::string html;
  int width = 0, height = 0;
};
std::optional<BarePage> copyPage(Control& control, std::string& answer) {
  answer = control.call(evalRequest(
      "main",
      "const doc = document.documentElement.cloneNode(true);"
      "doc.querySelectorAll('script').forEach((s) => s.remove());"
      "const list = doc.querySelector('#message-list');"
      "const seeded = [...list.querySelectorAll('.message')].filter((r) =>"
      "  /^Message \\d+$/.test(r.querySelector('.message-text')?.textContent ?? ''));"
      // The rows at the newest may all be of one day: then a separator in
      // the markup the page gives one.
      "const separator = list.querySelector('.day-separator')?.outerHTML ??"
      "  '<li class=\"day-separator\" role=\"separator\"><span>Monday</span></li>';"
      "if (seeded.length < 2) return '';"
      "const number = (r) => Number(r.querySelector('.message-text').textContent.slice(8));"
      "const byParity = [0, 1].map((p) => seeded.find((r) => number(r) % 2 === p));"
      "if (!byParity[0] || !byParity[1]) return '';"
      "const templates = byParity.map((r) => ({html: r.outerHTML, n: number(r), index: r.dataset.index}));"
      "const rows = [];"
      "for (let i = 1; i <= " + std::to_string(kSeeded) + "; i += 1) {"
      "  if ((i - 1) % " + std::to_string(kSeeded / 5) + " === 0) rows.push(separator);"
      "  const t = templates[i % 2];"
      "  rows.push(t.html.split('>Message ' + t.n + '<').join('>Message ' + i + '<')"
      "    .split('data-index=\"' + t.index + '\"').join('data-index=\"' + (i - 1) + '\"'));"
      "}"
      "const newest = [...list.querySelectorAll('.message')].find((r) =>"
      "  r.querySelector('.message-text')?.textContent === " + quoted(kNewest) + ");"
      "if (newest) rows.push(newest.outerHTML);"
      // The page takes no markup into its elements: the rows go into the
      // copy's text.
      "list.replaceChildren(document.createComment('bench rows'));"
      "list.removeAttribute('data-count');"
      "doc.querySelectorAll('meta[http-equiv]').forEach((m) => m.remove());"
      "const page = doc.outerHTML.replace('<!--bench rows-->', rows.join(''));"
      "return JSON.stringify({page, size: [innerWidth, innerHeight]});"));
  const auto copied = stringResult(answer);
  rapidjson::Document copy;
  if (copied)
    copy.Parse(copied->c_str());
  if (!copied || !copy.IsObject() || !copy.HasMember("page") || !copy["page"].IsString())
    return std::nullopt;
  BarePage out;
  out.html = copy["page"].GetString();
  out.width = copy["size"][0].GetInt();
  out.height = copy["size"][1].GetInt();
  const std::string base = std::string("<base href=\"file://") + QRV_UI_PAGES + "/\">";
  if (const size_t head = out.html.find("<head>"); head != std::string::npos)
    out.html.insert(head + 6, base);
  const std::string script = std::string("<script>") + kBareScript + "</script>";
  if (const size_t bodyEnd = out.html.rfind("</body>"); bodyEnd != std::string::npos)
    out.html.insert(bodyEnd, script);
  out.html = "<!DOCTYPE html>" + out.html;
  return out;
}

// B's page notes in window.benchSeen, by text, the wall time two frames
// after a message of that text came into its page.
constexpr const char* kWatchScript =
    "const l = document.body;"
    "window.benchSeen = {};"
    "window.benchWanted = new Set();"
    "const frame = () => new Promise((r) => requestAnimationFrame(() => r()));"
    "new MutationObserver(() => {"
    "  for (const e of l.querySelectorAll('.message-text')) {"
    "    const text = e.textContent;"
    "    if (!window.benchWanted.has(text)) continue;"
    "    window.benchWanted.delete(text);"
    "    frame().then(frame).then(() => { window.benchSeen[text] = performance.timeOrigin + performance.now(); });"
    "  }"
    "}).observe(document.body, {childList: true, subtree: true});"
    "return 'watching';";

// Waits on B, at most 30 s, for the text's wall time noted.
std::string seenRequest(const std::string& text) {
  return evalRequest("main",
                     "const end = performance.now() + 30000;"
                     "while (window.benchSeen[" + quoted(text) + "] === undefined && performance.now() < end)"
                     "  await new Promise((r) => setTimeout(r, 2));"
                     "return String(window.benchSeen[" + quoted(text) + "] ?? '');");
}

// A's composer takes the text and its Enter goes: the wall time of the key.
std::string sendRequest(const std::string& text) {
  return evalRequest("main",
                     "const input = document.getElementById('composer-input');"
                     "if (!input || input.disabled) return '';"
                     "input.focus();"
                     "input.value = " + quoted(text) + ";"
                     "input.dispatchEvent(new Event('input', {bubbles: true}));"
                     "const t0 = performance.timeOrigin + performance.now();"
                     "input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true}));"
                     "return String(t0);");
}

struct Program {
  BenchHome home;
  fs::path output;
  pid_t pid = -1;
  Control control;
  Program(const char* prefix, const char* outputName) : home(prefix), output(childOutputFile(outputName)) {}
  bool start(const Testing::LocalService& service) {
    std::vector<std::string> env;
    for (const auto& e : home.env)
      if (e.rfind("QRV_SERVICE_URLS=", 0) != 0)
        env.push_back(e);
    env.push_back("QRV_SERVICE_URLS=" + service.urlsFile().string());
    env.push_back("QRV_UI_CONTROL=" + (home.root() / "control.sock").string());
    pid = spawn({QRV_PROGRAM}, env, -1, output);
    if (pid <= 0 || !control.connect(home.root() / "control.sock"))
      return false;
    // The channel runs scripts once the main page has loaded.
    return waitFor(
        [&] { return control.call(evalRequest("main", "return 1;")).find("\"ok\":true") != std::string::npos; },
        std::chrono::seconds(120), std::chrono::milliseconds(50));
  }
  ~Program() { stop(pid); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::strcmp(argv[1], kBareChatArgument) == 0)
    return bareChatSide(std::atoi(argv[2]), std::atoi(argv[3]));
  int rounds = 5, sends = 50;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0)
      rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--sends") == 0)
      sends = std::max(1, std::atoi(argv[i + 1]));
  }
  ensureDisplay(argc, argv);

  Testing::LocalService service;
  try {
    service.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the local service did not start: %s\n", e.what());
    return 1;
  }
  const auto seeded = service.admin("POST", "/_admin/chat/seed",
                                    "{\"from\": 1003, \"to\": 1001, \"count\": " + std::to_string(kSeeded) + "}");
  if (!seeded.ok() ||
      !service.admin("POST", "/_admin/chat/say", std::string("{\"from\": 1003, \"to\": 1001, \"text\": ") +
                                                     quoted(kNewest) + "}").ok() ||
      !service.admin("POST", "/_admin/chat/say", std::string("{\"from\": 1002, \"to\": 1001, \"text\": ") +
                                                     quoted(kOther) + "}").ok()) {
    std::fprintf(stderr, "the service did not seed the chats (%s)\n", seeded.body.c_str());
    return 1;
  }

  Program a("qrv-chat-bench-a", "chat_window_bench-a.txt");
  Program b("qrv-chat-bench-b", "chat_window_bench-b.txt");
  const fs::path bareOutput = childOutputFile("chat_window_bench-bare.txt");
  std::printf("A's output goes to %s, B's to %s, the bare side's to %s\n", a.output.c_str(), b.output.c_str(),
              bareOutput.c_str());
  PipedSelf bare;
  int status = 1;
  do {
    if (!a.start(service)) {
      std::fprintf(stderr, "A's control channel did not open (its output: %s)\n", a.output.c_str());
      break;
    }
    const auto signedIn = signInOnHome(a.control, Testing::LocalService::kDemoEmail,
                                       Testing::LocalService::kDemoPassword);
    if (signedIn.value_or("") != "in") {
      std::fprintf(stderr, "A did not sign in (%s)\n", signedIn.value_or("no answer").c_str());
      break;
    }
    const auto chat = openMessages(a.control, kNewest);
    const auto other = openMessages(a.control, kOther);
    if (chat.value_or("").empty() || other.value_or("").empty()) {
      std::fprintf(stderr, "A's chats list lacks the seeded or the other chat (output: %s)\n", a.output.c_str());
      break;
    }
    auto open = [&](const std::string& key, const std::string& newest, double* pageMs) -> std::optional<double> {
      const auto t0 = Clock::now();
      const auto answer = stringResult(a.control.call(openRequest(key, newest)));
      const double ms = msSince(t0);
      char* end = nullptr;
      const double page = answer ? std::strtod(answer->c_str(), &end) : 0;
      if (!answer || end == answer->c_str()) {
        std::fprintf(stderr, "A's conversation did not show its newest (%s)\n", answer.value_or("no answer").c_str());
        return std::nullopt;
      }
      if (pageMs)
        *pageMs = page;
      return ms;
    };
    // The first opening (nothing of the chat's history read yet), then the
    // rounds.
    double firstPage = 0;
    const auto firstOurs = open(*chat, kNewest, &firstPage);
    if (!firstOurs)
      break;
    std::string copyAnswer;
    const auto bareCopy = copyPage(a.control, copyAnswer);
    if (!bareCopy) {
      std::fprintf(stderr, "A's conversation could not be copied (%.300s)\n", copyAnswer.c_str());
      break;
    }
    const fs::path pageFile = fs::temp_directory_path() / "chat_window_bench-page.html";
    std::ofstream(pageFile, std::ios::binary) << bareCopy->html;
    std::vector<double> oursMs, oursPageMs;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
      double page = 0;
      const auto away = open(*other, kOther, nullptr);
      const auto back = away ? open(*chat, kNewest, &page) : std::nullopt;
      failed = !back;
      if (back) {
        oursMs.push_back(*back);
        oursPageMs.push_back(page);
      }
    }
    if (failed)
      break;
    // Page Up to the first message.
    const auto t0 = Clock::now();
    const auto paged = stringResult(a.control.call(pageUpRequest()));
    const double pageUpOurs = msSince(t0);
    double pageUpPage = 0;
    int keys = 0, mostRows = 0, stillKeys = 0, shortKeys = 0;
    if (!paged || paged->rfind("timeout", 0) == 0 ||
        std::sscanf(paged->c_str(), "%lf %d %d %d %d", &pageUpPage, &keys, &mostRows, &stillKeys, &shortKeys) != 5) {
      std::fprintf(stderr, "Page Up did not reach the first message (%s)\n", paged.value_or("no answer").c_str());
      break;
    }
    const long pssOurs = treePss(a.pid);

    // The bare window: a first load warms it, then the same rounds.
    if (!bare.start({kBareChatArgument, std::to_string(bareCopy->width), std::to_string(bareCopy->height)},
                    a.home.env, bareOutput)) {
      std::fprintf(stderr, "the bare side did not start (its output: %s)\n", bareOutput.c_str());
      break;
    }
    auto bareOpen = [&]() -> std::optional<double> {
      const auto t0 = Clock::now();
      bare.command("open " + pageFile.string());
      const std::string painted = bare.next();
      const double ms = msSince(t0);
      if (painted.rfind("painted ", 0) != 0) {
        std::fprintf(stderr, "the bare page did not paint (%s; output: %s)\n", painted.c_str(), bareOutput.c_str());
        return std::nullopt;
      }
      return ms;
    };
    const auto firstBare = bareOpen();
    if (!firstBare)
      break;
    std::vector<double> bareMs;
    for (int round = 0; round < rounds && !failed; ++round) {
      const auto ms = bareOpen();
      failed = !ms;
      if (ms)
        bareMs.push_back(*ms);
    }
    if (failed)
      break;
    const auto u0 = Clock::now();
    bare.command("pageup");
    const std::string top = bare.next();
    const double pageUpBare = msSince(u0);
    int bareKeys = 0;
    char bareFirst[8] = {};
    if (std::sscanf(top.c_str(), "top %d %7s", &bareKeys, bareFirst) != 2 || std::strcmp(bareFirst, "true") != 0) {
      std::fprintf(stderr, "the bare page's Page Up did not reach its first message (%s)\n", top.c_str());
      break;
    }
    const long pssBare = treePss(bare.pid);

    const double openRatio = median(bareMs) > 0 ? median(oursMs) / median(bareMs) : 0;
    const double pageUpRatio = pageUpBare > 0 ? pageUpOurs / pageUpBare : 0;
    auto verdict = [](double r) { return r <= kGoal ? "met" : "not met"; };
    std::printf("\nA click on the conversation of %d messages until its first screen is painted, beside a bare "
                "WebKitGTK window loading them as one static HTML file:\n",
                kSeeded);
    std::printf("  first opening: ours %.1f ms (%.1f ms in the page)   bare %.1f ms\n", *firstOurs, firstPage,
                *firstBare);
    std::printf("  again, median of %d: ours %.1f ms (%.1f ms in the page)   bare %.1f ms   %.2fx   goal at most "
                "%.1fx: %s\n",
                rounds, median(oursMs), median(oursPageMs), median(bareMs), openRatio, kGoal, verdict(openRatio));
    std::printf("Page Up, a key a frame, to the first message:\n");
    std::printf("  ours %.1f ms (%d keys, %.1f ms in the page)   bare %.1f ms (%d keys)   %.2fx   goal at most %.1fx: "
                "%s\n",
                pageUpOurs, keys, pageUpPage, pageUpBare, bareKeys, pageUpRatio, kGoal, verdict(pageUpRatio));
    std::printf("  our keys that moved nothing: %d, less than a page: %d\n", stillKeys, shortKeys);
    std::printf("  the most rows our list held at once: %d (the bare page holds %d)\n", mostRows, kSeeded + 1);
    std::printf("  PSS: ours %ld kB (the program and its web processes)   bare %ld kB\n", pssOurs, pssBare);
    std::fflush(stdout);

    // Sending: B shows the conversation and watches it.
    if (!b.start(service)) {
      std::fprintf(stderr, "B's control channel did not open (its output: %s)\n", b.output.c_str());
      break;
    }
    const auto bIn = signInOnHome(b.control, Testing::LocalService::kHostEmail,
                                  Testing::LocalService::kHostPassword);
    const auto bChat = bIn.value_or("") == "in" ? openMessages(b.control, kNewest) : std::nullopt;
    if (bChat.value_or("").empty() || !open(*other, kOther, nullptr) || !open(*chat, kNewest, nullptr)) {
      std::fprintf(stderr, "B did not show the conversation (%s; output: %s)\n", bIn.value_or("no answer").c_str(),
                   b.output.c_str());
      break;
    }
    const auto bOpened = stringResult(b.control.call(openRequest(*bChat, kNewest)));
    if (!bOpened || std::atof(bOpened->c_str()) <= 0 || stringResult(b.control.call(evalRequest("main", kWatchScript))).value_or("") != "watching") {
      std::fprintf(stderr, "B's conversation did not open (%s)\n", bOpened.value_or("no answer").c_str());
      break;
    }
    // B's window is the active one, as for a user reading the chat there.
    {
      const std::string windows = b.control.call("{\"cmd\":\"windows\"}");
      rapidjson::Document d;
      d.Parse(windows.c_str());
      if (d.IsObject() && d.HasMember("result") && d["result"].IsArray())
        for (const auto& w : d["result"].GetArray())
          if (w.HasMember("id") && w["id"].IsString() && std::string(w["id"].GetString()) == "main" &&
              w.HasMember("handle") && w["handle"].IsNumber()) {
            const pid_t tool = spawn({"/usr/bin/xdotool", "windowactivate", "--sync",
                                      std::to_string((unsigned long)w["handle"].GetDouble())},
                                     a.home.env, -1, b.output);
            if (tool > 0)
              ::waitpid(tool, nullptr, 0);
          }
    }
    std::vector<double> sendMs, serviceMs;
    size_t messageSize = 0;
    int reopened = 0, lost = 0;
    for (int i = 0; i < sends + 3 && !failed; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "Bench %03d", i);
      messageSize = std::strlen(text);
      // B shows the conversation at its newest (the page may have gone to
      // another screen meanwhile: it is noted and the chat opened again).
      const auto where = stringResult(b.control.call(evalRequest(
          "main", "window.benchWanted.add(" + quoted(text) + ");"
                  "const l = document.getElementById('message-list');"
                  "return (document.documentElement.dataset.screen ?? '') + ' ' + (l && !l.hidden &&"
                  "  l.scrollHeight - l.scrollTop - l.clientHeight < 8);")));
      if (where.value_or("") != "messages true") {
        std::fprintf(stderr, "before %s B showed %s: the conversation is opened again\n", text,
                     where.value_or("no answer").c_str());
        ++reopened;
        const auto again = openMessages(b.control, "", *bChat).value_or("").empty()
                               ? std::nullopt
                               : stringResult(b.control.call(openRequest(*bChat, kNewest)));
        if (!again || std::atof(again->c_str()) <= 0) {
          std::fprintf(stderr, "B's conversation did not open again (%s)\n", again.value_or("no answer").c_str());
          failed = true;
          break;
        }
      }
      auto seen = std::async(std::launch::async, [&, t = std::string(text)] { return b.control.call(seenRequest(t)); });
      const auto sent = stringResult(a.control.call(sendRequest(text)));
      const std::string seenAnswer = seen.get();
      const auto painted = stringResult(seenAnswer);
      const double t0 = sent ? std::atof(sent->c_str()) : 0, t1 = painted ? std::atof(painted->c_str()) : 0;
      if (t0 <= 0 || t1 <= 0) {
        const char* state = "const l = document.getElementById('message-list'); return JSON.stringify({"
                            "top: l.scrollTop, height: l.scrollHeight, view: l.clientHeight, count: l.dataset.count,"
                            "last: l.dataset.last, texts: [...l.querySelectorAll('.message-text')].slice(-3)"
                            ".map((e) => e.textContent)});";
        if (lost < 3)
          b.control.call("{\"cmd\":\"snapshot\",\"window\":\"main\",\"path\":" +
                       quoted((fs::temp_directory_path() / "chat_window_bench-b.png").string()) + "}");
        std::fprintf(stderr, "B's page: %.600s\n",
                     b.control.call(evalRequest("main", "return (document.documentElement.dataset.screen ?? '') + ' | ' +"
                                                        "document.querySelector('main')?.innerText?.slice(0, 500);"))
                         .c_str());
        std::fprintf(stderr, "B did not paint A's %s (sent %s, seen %.200s; A %s; B %.300s)\n", text,
                     sent.value_or("-").c_str(), seenAnswer.c_str(),
                     stringResult(a.control.call(evalRequest("main", state))).value_or("-").c_str(),
                     b.control.call(evalRequest("main", state)).c_str());
        // A lost message is counted; B is shown the conversation again
        // before the next.
        failed = ++lost > 10;
        continue;
      }
      if (i >= 3)
        sendMs.push_back(t1 - t0);
      // The service's store and relay of a message, by its admin route.
      const auto s0 = Clock::now();
      const auto said = service.admin("POST", "/_admin/chat/say",
                                      std::string("{\"from\": 1003, \"to\": 1001, \"text\": ") + quoted(text) + "}");
      if (i >= 3 && said.ok())
        serviceMs.push_back(msSince(s0));
    }
    if (failed)
      break;
    const auto echoMs = echoRoundTrips(sends, messageSize);
    const double serviceShare = median(serviceMs);
    const double clientShare = median(sendMs) - serviceShare;
    const double sendRatio = median(echoMs) > 0 ? clientShare / median(echoMs) : 0;

    std::printf("A's Enter until B's window paints the message, median of %d, beside a Boost.Beast WebSocket echo "
                "of %zu bytes on the loopback:\n",
                int(sendMs.size()), messageSize);
    std::printf("  ours %.1f ms (min %.1f, max %.1f); the service's store and relay %.1f ms; the clients' share "
                "%.1f ms\n",
                median(sendMs), *std::min_element(sendMs.begin(), sendMs.end()),
                *std::max_element(sendMs.begin(), sendMs.end()), serviceShare, clientShare);
    std::printf("  echo %.3f ms   clients' share %.1fx the echo   goal at most %.1fx: %s\n", median(echoMs),
                sendRatio, kGoal, verdict(sendRatio));
    if (reopened || lost)
      std::printf("  (%d messages lost; B's conversation was opened again %d times: its page had left it)\n", lost,
                  reopened);
    status = 0;
  } while (false);
  return status;
}
