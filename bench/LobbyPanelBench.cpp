// How soon a host's participants panel shows 300 people waiting in the
// meeting lobby, beside a bare WebKitGTK page drawing the same rows from one
// JSON, in the same run (under Xvfb when no display is set).
//
// Ours: the client signs in on its home screen as the fixture account whose
// meeting has a lobby and hosts it from the join form (without audio), its
// participants panel open. Each round the local service's admin route adds 300 named legs
// without media to the lobby; the time runs from that request until the
// panel's "Meeting lobby" header reads 300 with the waiting rows in view
// drawn (down to the list's bottom edge, or all 300) and two frames have
// gone by. The legs are dropped between
// rounds and the panel is waited for to be empty of them.
//
// The yardstick: a process of the bench's own with a WebKitGTK window of our
// main window's size shows our main page as our window drew it (its markup
// copied out once, scripts left out, waiting rows and the room kept for rows
// out of view taken away, the style
// sheets and fonts from the folder the build packs the pages from). On a
// line from the bench it reads the 300 names as one JSON and draws the
// header and the rows from the same markup as ours, then waits the same two
// frames.
//
// --rounds N (10 by default) rounds per side, the sides taking turns; the
// figures are the medians and their ratio (goal: at most 1.0), and the
// median of the service's own answer to the admin route, a share of ours
// that the client cannot shorten, and how ours splits at the list's poll
// (the list model rebuilds on its 900 ms period, not on each arrival). What the
// client and the bare side print goes to lobby_panel_bench-client.txt and
// -bare.txt in the temporary folder.
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ProcessHarness.h"
#include "ProgramControl.h"
#include "localservice/LocalService.h"

namespace {

using namespace qrv_bench;

constexpr const char* kBarePanelArgument = "--bare-panel";
constexpr double kGoal = 1.0;
constexpr int kWaiting = 300;
constexpr const char* kHostEmail = "lobby@quorvane.test";
constexpr const char* kHostPassword = "lobby-password";
constexpr const char* kMeeting = "meet.quorvane.test/lou.lobby";

// ---- The bare side ----

// "draw <json file>" draws the rows of the file's names, "clear" takes them
// away; the page answers through its title, which goes to stdout.
void bareCommand(WebKitWebView* view, const std::string& command) {
  std::string script;
  if (command.rfind("draw ", 0) == 0)
    script = "benchDraw(" + readFile(command.substr(5)) + ");";
  else if (command == "clear")
    script = "benchClear();";
  if (!script.empty())
    webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

int barePanelSide(const char* page, int width, int height) {
  return runBarePage(width, height, std::string("file://") + page, bareCommand);
}

// What the bare page runs: the header and rows made from the markup our
// panel drew for its first waiting row, the name and id swapped in.
constexpr const char* kBareScript = R"JS(
const benchFrame = () => new Promise((r) => requestAnimationFrame(() => r()));
const benchEscape = (s) => String(s).replace(/[&<>"']/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;'})[c]);
let benchRun = 0;
async function benchDraw(rows) {
  const t = window.benchTemplate;
  const list = document.getElementById('attendee-list');
  const header = t.header.replace(/(<span class="group-count">)[^<]*(<\/span>)/, `$1${rows.length}$2`);
  const markup = rows.map((r) => t.row.split(t.name).join(benchEscape(r.name))
    .split(`data-attendee="${t.id}"`).join(`data-attendee="${benchEscape(r.id)}"`));
  list.insertAdjacentHTML('afterbegin', header + markup.join(''));
  await benchFrame();
  await benchFrame();
  document.title = `bench drawn ${rows.length} ${++benchRun}`;
}
async function benchClear() {
  document.querySelectorAll('#attendee-list .group-header.waiting, #attendee-list .attendee-row.waiting')
    .forEach((e) => e.remove());
  await benchFrame();
  document.title = `bench cleared ${++benchRun}`;
}
)JS";

double median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs a script in the main window that waits (each frame, up to a minute)
// for `condition`, then two frames more; its answer carries "drawn" or
// "timeout". While it waits it notes in window.benchTimes how long after its
// start the first list change came ("attendee-list-state-change", posted by
// the list's poll once the list has changed) and the rows were drawn.
std::string waitInMain(const std::string& condition) {
  return evalRequest("main",
                     "const frame = () => new Promise((r) => requestAnimationFrame(() => r()));"
                     "const done = () => " + condition + ";"
                     "const start = performance.now();"
                     "let poll = null;"
                     "const onList = () => { if (poll === null) poll = performance.now() - start; };"
                     "host.on('attendee-list-state-change', onList);"
                     "const end = start + 60000;"
                     "while (!done() && performance.now() < end) await frame();"
                     "host.off('attendee-list-state-change', onList);"
                     "if (!done()) return 'timeout';"
                     "await frame(); await frame();"
                     "window.benchTimes ??= {poll, drawn: performance.now() - start};"
                     "return 'drawn';");
}

// The header's count, and the waiting rows drawn from the top of the list
// to its bottom edge (the panel draws the rows in view; all of them when
// they fit).
const std::string kWaitingShown =
    "(() => { const list = document.getElementById('attendee-list');"
    " if (list?.querySelector('.group-header.waiting .group-count')?.textContent !== '" + std::to_string(kWaiting) +
    "') return false;"
    " const rows = list.querySelectorAll('.attendee-row.waiting');"
    " if (rows.length === " + std::to_string(kWaiting) + ") return true;"
    " const last = rows[rows.length - 1];"
    " return Boolean(last) && last.getBoundingClientRect().bottom >= list.getBoundingClientRect().bottom; })()";
const std::string kNoneWaiting = "document.querySelector('#attendee-list .attendee-row.waiting') === null &&"
                                 "document.getElementById('attendee-list') !== null";

// The session ids of the admin route's answer {"legs": [...]}.
std::vector<int> addedLegs(const std::string& body) {
  rapidjson::Document d;
  d.Parse(body.c_str());
  std::vector<int> sids;
  if (d.IsObject() && d.HasMember("legs") && d["legs"].IsArray())
    for (const auto& sid : d["legs"].GetArray())
      if (sid.IsInt())
        sids.push_back(sid.GetInt());
  return sids;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 4 && std::strcmp(argv[1], kBarePanelArgument) == 0)
    return barePanelSide(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  int rounds = 10;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rounds") == 0)
      rounds = std::max(1, std::atoi(argv[i + 1]));
  ensureDisplay(argc, argv);

  Testing::LocalService service;
  try {
    service.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the local service did not start: %s\n", e.what());
    return 1;
  }
  BenchHome home("qrv-lobby-bench");
  const fs::path clientOutput = childOutputFile("lobby_panel_bench-client.txt");
  const fs::path bareOutput = childOutputFile("lobby_panel_bench-bare.txt");
  std::printf("The client's output goes to %s, the bare side's to %s\n", clientOutput.c_str(), bareOutput.c_str());
  const fs::path socket = home.root() / "control.sock";
  std::vector<std::string> env;
  for (const auto& e : home.env)
    if (e.rfind("QRV_SERVICE_URLS=", 0) != 0)
      env.push_back(e);
  env.push_back("QRV_SERVICE_URLS=" + service.urlsFile().string());
  std::vector<std::string> bareEnv = env;
  env.push_back("QRV_UI_CONTROL=" + socket.string());
  const pid_t client = spawn({QRV_PROGRAM}, env, -1, clientOutput);
  PipedSelf bare;
  int status = 1;
  do {
    Control control;
    if (client <= 0 || !control.connect(socket)) {
      std::fprintf(stderr, "the client's control channel did not open (its output: %s)\n", clientOutput.c_str());
      break;
    }
    // The channel runs scripts once the main page has loaded.
    waitFor([&] { return control.call(evalRequest("main", "return 1;")).find("\"ok\":true") != std::string::npos; },
            std::chrono::seconds(120), std::chrono::milliseconds(50));
    // In the meeting as its host, past the lobby's cards without audio,
    // the participants panel open.
    std::optional<std::string> joined;
    for (int attempt = 0; attempt < 8 && joined.value_or("") != "in"; ++attempt)
      joined = stringResult(control.call(evalRequest(
        "main",
        std::string(kFormScriptHelpers) +
        "const end = performance.now() + 15000;"
        "while (performance.now() < end) {"
        "  if (d.meetingState === 'in-meeting') {"
        "    const lobby = d.meetingLobby ?? '';"
        "    if (lobby === '') {"
        "      if (byId('attendee-list')) return 'in';"
        "      byId('tool-participants')?.click();"
        "    } else if (lobby === 'choose-audio-option') {"
        "      document.querySelector('.audio-option:has(input[value=\"pstn\"])')?.click();"
        "      await pause();"
        "      byId('lobby-primary')?.click();"
        "    } else {"
        "      byId('lobby-primary')?.click();"
        "    }"
        "  } else if (window.benchJoinSent) {"
        "  } else if (window.benchLoginSent) {"
        "    if (d.homePage === 'join_meeting' && d.homeBusy === 'false' && byId('join-meeting-id')) {"
        "      window.benchJoinSent = true;"
        "      set('join-meeting-id', " + quoted(kMeeting) + ").form.requestSubmit();"
        "    } else if (d.homePage === 'home') {"
        "      document.querySelector('[data-action=\"join\"]')?.click();"
        "    }"
        "  } else if (byId('login-email')) {"
        "    window.benchLoginSent = true;"
        "    set('login-email', " + quoted(kHostEmail) + ");"
        "    set('login-password', " + quoted(kHostPassword) + ").form.requestSubmit();"
        "  } else {"
        "    document.querySelector('[data-action=\"login\"]')?.click();"
        "  }"
        "  await pause();"
        "}"
        "return (d.meetingState ?? '') + ' ' + (d.meetingLobby ?? '');")));
    if (!joined || *joined != "in") {
      std::fprintf(stderr, "the host did not reach the meeting with its panel open (%s; output: %s)\n",
                   joined ? joined->c_str() : "no answer", clientOutput.c_str());
      break;
    }
    std::string names = "[";
    std::string rows = "[";
    for (int i = 1; i <= kWaiting; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Waiting Guest %03d", i);
      names += std::string(i > 1 ? "," : "") + quoted(name);
      rows += std::string(i > 1 ? "," : "") + "{\"id\":\"" + std::to_string(1000 + i) + "\",\"name\":" + quoted(name) +
              "}";
    }
    names += "]";
    rows += "]";
    const fs::path rowsFile = home.root() / "rows.json";
    std::ofstream(rowsFile, std::ios::binary) << rows;
    const std::string addBody = "{\"names\": " + names + ", \"lobby\": true}";

    std::vector<int> sids;
    auto dropAll = [&]() -> bool {
      for (int sid : sids)
        service.admin("POST", "/_admin/conference/drop", "{\"sid\": " + std::to_string(sid) + "}");
      sids.clear();
      return stringResult(control.call(waitInMain(kNoneWaiting))).value_or("") == "drawn";
    };
    std::vector<double> serviceMs, pollMs, afterPollMs;
    auto ours = [&](std::vector<double>* times) -> bool {
      control.call(evalRequest("main", "window.benchTimes = null; return 1;"));
      control.send(waitInMain(kWaitingShown));
      const auto t0 = Clock::now();
      const auto added = service.admin("POST", "/_admin/conference/legs", addBody);
      const double answered = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      control.drain();
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      sids = addedLegs(added.body);
      if (int(sids.size()) != kWaiting) {
        std::fprintf(stderr, "the service did not add the legs (%d: %s)\n", added.status, added.body.c_str());
        return false;
      }
      // The wait's answer was dropped: the panel is asked again.
      if (stringResult(control.call(waitInMain(kWaitingShown))).value_or("") != "drawn") {
        std::fprintf(stderr, "our panel did not show %d waiting (output: %s)\n", kWaiting, clientOutput.c_str());
        return false;
      }
      if (times) {
        times->push_back(ms);
        serviceMs.push_back(answered);
        // The first wait's own figures (the second one ran after it).
        const auto noted = stringResult(control.call(evalRequest(
            "main", "const t = window.benchTimes; return t && t.poll !== null ? t.poll + ' ' + t.drawn : '';")));
        double poll = 0, drawn = 0;
        if (noted && std::sscanf(noted->c_str(), "%lf %lf", &poll, &drawn) == 2) {
          pollMs.push_back(poll);
          afterPollMs.push_back(drawn - poll);
        }
      }
      return true;
    };

    // A first untimed round; its drawing is what the bare page copies.
    if (!ours(nullptr))
      break;
    const auto copied = stringResult(control.call(evalRequest(
        "main",
        "const doc = document.documentElement.cloneNode(true);"
        "doc.querySelectorAll('script').forEach((s) => s.remove());"
        "const list = doc.querySelector('#attendee-list');"
        "const header = list.querySelector('.group-header.waiting');"
        "const row = list.querySelector('.attendee-row.waiting');"
        "const template = {header: header.outerHTML, row: row.outerHTML, id: row.dataset.attendee,"
        "  name: row.querySelector('.row-name').textContent};"
        // The room kept for the rows out of view goes with them.
        "list.querySelectorAll('.group-header.waiting, .attendee-row.waiting, .list-spacer').forEach((e) => e.remove());"
        "return JSON.stringify({page: doc.outerHTML, template, size: [innerWidth, innerHeight]});")));
    rapidjson::Document copy;
    if (copied)
      copy.Parse(copied->c_str());
    if (!copied || !copy.IsObject() || !copy.HasMember("page") || !copy.HasMember("template")) {
      std::fprintf(stderr, "our main page could not be copied\n");
      break;
    }
    std::string page = copy["page"].GetString();
    const std::string base = std::string("<base href=\"file://") + QRV_UI_PAGES + "/\">";
    if (const size_t head = page.find("<head>"); head != std::string::npos)
      page.insert(head + 6, base);
    const std::string templateJson = [&] {
      const auto& t = copy["template"];
      return "{\"header\":" + quoted(t["header"].GetString()) + ",\"row\":" + quoted(t["row"].GetString()) +
             ",\"id\":" + quoted(t["id"].GetString()) + ",\"name\":" + quoted(t["name"].GetString()) + "}";
    }();
    const std::string script = std::string("<script>window.benchTemplate = ") + templateJson + ";" + kBareScript +
                         "</script>";
    if (const size_t bodyEnd = page.rfind("</body>"); bodyEnd != std::string::npos)
      page.insert(bodyEnd, script);
    const fs::path pageFile = fs::temp_directory_path() / "lobby_panel_bench-page.html";
    std::ofstream(pageFile, std::ios::binary) << "<!DOCTYPE html>" << page;
    const int width = copy["size"][0].GetInt(), height = copy["size"][1].GetInt();
    if (!dropAll()) {
      std::fprintf(stderr, "our panel did not empty\n");
      break;
    }
    if (!bare.start({kBarePanelArgument, pageFile.string(), std::to_string(width), std::to_string(height)}, bareEnv,
                    bareOutput)) {
      std::fprintf(stderr, "the bare side did not start (its output: %s)\n", bareOutput.c_str());
      break;
    }
    auto yardstick = [&](std::vector<double>* times) -> bool {
      const auto t0 = Clock::now();
      bare.command("draw " + rowsFile.string());
      const std::string drawn = bare.next();
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      bare.command("clear");
      const std::string cleared = bare.next();
      if (drawn.rfind("drawn " + std::to_string(kWaiting) + " ", 0) != 0 || cleared.rfind("cleared ", 0) != 0) {
        std::fprintf(stderr, "the bare page did not draw the rows (%s; %s; output: %s)\n", drawn.c_str(),
                     cleared.c_str(), bareOutput.c_str());
        return false;
      }
      if (times)
        times->push_back(ms);
      return true;
    };
    // The bare page loads its style sheets before its first drawing.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (!yardstick(nullptr))
      break;

    std::vector<double> oursMs, bareMs;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
      const bool oursFirst = round % 2 == 0;
      auto one = [&] { return ours(&oursMs) && dropAll(); };
      auto other = [&] { return yardstick(&bareMs); };
      failed = !(oursFirst ? one() && other() : other() && one());
      // What follows the drops (the pages' collections) settles first.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    if (failed)
      break;
    const double ratio = median(bareMs) > 0 ? median(oursMs) / median(bareMs) : 0.0;
    std::printf("\n%d waiting until the host's panel shows them (header and rows drawn), median of %d, beside a bare "
                "WebKitGTK page drawing the same rows from one JSON:\n",
                kWaiting, rounds);
    std::printf("  ours %8.1f ms   bare %8.1f ms   %.2fx   goal at most %.1fx: %s\n", median(oursMs), median(bareMs),
                ratio, kGoal, ratio <= kGoal ? "met" : "not met");
    std::printf("  of ours, the service's answer to the admin route (the legs made and their lines sent): %.1f ms\n",
                median(serviceMs));
    if (!pollMs.empty())
      std::printf("  of ours, until the list's poll (every 900 ms) posts the change: %.1f ms; from there until the rows "
                  "are drawn: %.1f ms (medians of %zu)\n",
                  median(pollMs), median(afterPollMs), pollMs.size());
    status = 0;
  } while (false);
  stop(client);
  return status;
}
