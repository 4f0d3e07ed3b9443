// Broadcasts between two programs: A, in the real window, uploads a document
// through the share selection's Broadcaster view and the file dialog, by
// keys, waits for the service's conversion and presents it page by page; B,
// headless, follows. A refused file type shows its message beside Upload.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "ProgramDriver.h"
#include "ui/gtk/XdoTool.h"

namespace broadcaster_window_test {

using namespace qrv_program;
using namespace std::chrono_literals;
using uie::gtk::xdotool;

// A document of three pages as the local service's conversion reads it.
const char kPdf[] =
    "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n2 0 obj <</Type /Pages /Count 3>> endobj\n"
    "3 0 obj <</Type /Page>> endobj\n4 0 obj <</Type /Page>> endobj\n5 0 obj <</Type /Page>> endobj\n%%EOF\n";

class BroadcastingWithTwoClients : public MeetingDriver {
 protected:
  void SetUp() override {
    MeetingDriver::SetUp();
    if (HasFatalFailure()) return;
    // The file dialog is a window of its own: a manager gives it the focus.
    ASSERT_EQ(wm_.start(), "");
  }

  void resizeAndCheck(const std::string& name) {
    ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), "1280", "800"}));
    ASSERT_TRUE(waitForTrue("innerWidth === 1280 && innerHeight === 800")) << lastReply_;
    check(name + "-1280x800");
    ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), "800", "600"}));
    ASSERT_TRUE(waitForTrue("innerWidth === 800 && innerHeight === 600")) << lastReply_;
    check(name + "-800x600");
  }

  // Nothing of the Broadcaster view leaves its dialog, and no text of it is
  // cut without an ellipsis.
  void expectNoOverflow(const std::string& name) {
    std::optional<uie::Value> out = eval(
        "const out = [];"
        "const box = document.querySelector('.bc-dialog, #bc-player');"
        "if (box) { const b = box.getBoundingClientRect();"
        "  for (const e of box.querySelectorAll('*')) { const r = e.getBoundingClientRect();"
        "    if (r.width > 0 && (r.left < b.left - 0.5 || r.right > b.right + 0.5)) out.push(e.tagName + '.' + e.className); } }"
        "for (const e of document.querySelectorAll('.bc-name, .bc-details, .bc-player-name, .bc-notice-name')) {"
        "  if (e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).textOverflow !== 'ellipsis') out.push('cut ' + e.className); }"
        "return out.join(' ');");
    ASSERT_TRUE(out) << lastReply_;
    EXPECT_EQ(out->toUtf8(), "") << name;
  }

  // Upload through the file dialog, by keys.
  void uploadByKeys(const fs::path& file) {
    clickOn("#bc-upload");
    ASSERT_NO_FATAL_FAILURE(chooseInFileDialog(file));
  }

  void openBroadcaster() {
    ASSERT_TRUE(waitForTrue("document.getElementById('tool-share') && !document.getElementById('tool-share').disabled"))
        << lastReply_ << log();
    ASSERT_TRUE(waitForTrue("!document.documentElement.dataset.meetingSi2s")) << lastReply_;
    std::this_thread::sleep_for(500ms);
    clickOn("#tool-share");
    // The selection opens on its main view, or on the Broadcaster view it
    // showed last.
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSi2s?.startsWith('start:')")) << lastReply_;
    std::this_thread::sleep_for(300ms);
    if (eval("return document.getElementById('si2s-broadcaster') !== null;")->boolValue()) clickOn("#si2s-broadcaster");
    const bool shown = waitForTrue("document.documentElement.dataset.meetingBroadcasterView !== '' &&"
                                   "document.querySelector('.bc-dialog') !== null");
    if (!shown) snapshot("meeting-broadcaster-not-shown");
    ASSERT_TRUE(shown) << lastReply_;
  }

  // The page's error boxes, if any.
  std::string alerts() {
    std::optional<uie::Value> v =
        eval("return [...document.querySelectorAll('.ueh-alert')].map((e) => e.textContent).join(' | ');");
    return v ? v->toUtf8() : "";
  }

  // The bridge's players' clock: held, freed or moved on.
  bool clock(const std::string& body) {
    return service.admin("POST", "/_admin/conference/broadcast_clock", body).ok();
  }
  // The recording's position at the bridge; nullopt when nothing plays.
  std::optional<int> bridgePosition() {
    std::optional<uie::Value> state =
        uie::parseJson(service.admin("POST", "/_admin/conference/broadcast_clock", "{}").body);
    const uie::Value players = state ? state->getOr("players") : uie::Value();
    if (players.length() == 0) return std::nullopt;
    return static_cast<int>(players.at(0).getOr("position").intReading().value_or(-1));
  }
  // A position as the bar shows it, of the two-minute recording.
  static std::string position(int seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d / 2:00", seconds / 60, seconds % 60);
    return text;
  }

  WindowManager wm_;

  std::string state() {
    std::optional<uie::Value> v = eval("return document.documentElement.dataset.meetingBroadcaster ?? '';");
    return v ? v->toUtf8() : "";
  }
};

// An upload under way shows its bubble over the meeting and can be
// cancelled beside Upload; the bubble goes with it. One that arrives says
// so until its bubble is closed.
TEST_F(BroadcastingWithTwoClients, AnUploadShowsItsBubbleAndCanBeCancelled) {
  const std::string meeting = "meet.quorvane.test/hana.host";
  const fs::path big = root_ / "Long deck.pdf";
  {
    std::ofstream out(big, std::ios::binary);
    out << kPdf << std::string(600000, '\0');
  }
  const fs::path deck = root_ / "Short deck.pdf";
  std::ofstream(deck, std::ios::binary) << kPdf;
  ASSERT_NO_FATAL_FAILURE(joinAsDemoWithComputerAudio(meeting));
  // A minute for the long file.
  ASSERT_TRUE(service.admin("POST", "/_admin/storage/upload_rate", "{\"bytes_per_second\": 10000}").ok());
  ASSERT_NO_FATAL_FAILURE(openBroadcaster());
  ASSERT_NO_FATAL_FAILURE(uploadByKeys(big));
  const std::string uploading = "document.getElementById('bubble-upload')?.getAttribute('aria-busy') === 'true' &&"
                                "document.querySelector('#bubble-upload .bubble-text')?.textContent === 'Uploading your file…'";
  ASSERT_TRUE(waitForTrue(uploading + " && document.getElementById('bc-upload-cancel') !== null")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(resizeAndCheck("meeting-upload-bubble"));
  clickUntil("#bc-upload-cancel", "document.getElementById('bubble-upload') === null");
  ASSERT_TRUE(waitForTrue("document.getElementById('bubble-upload') === null &&"
                          "document.getElementById('bc-upload-cancel') === null &&"
                          "document.getElementById('bc-upload')?.disabled === false")) << lastReply_ << log();
  // At full speed again: the short file arrives and its bubble says so.
  ASSERT_TRUE(service.admin("POST", "/_admin/storage/upload_rate", "{\"bytes_per_second\": 0}").ok());
  ASSERT_NO_FATAL_FAILURE(uploadByKeys(deck));
  ASSERT_TRUE(waitForTrue("document.querySelector('#bubble-upload .bubble-text')?.textContent === "
                          "'Your file has been uploaded.'")) << lastReply_ << log();
  clickUntil("#si2s-cancel", "!document.documentElement.dataset.meetingSi2s");
  ASSERT_TRUE(waitForTrue("!document.documentElement.dataset.meetingSi2s")) << lastReply_;
  check("meeting-upload-done-bubble-800x600");
  clickUntil("#bubble-upload .bubble-close", "document.getElementById('bubble-upload') === null");
  EXPECT_TRUE(waitForTrue("document.getElementById('bubble-upload') === null")) << lastReply_;
  EXPECT_EQ(pageScriptFailure(log()), "");
}

TEST_F(BroadcastingWithTwoClients, AnUploadedDocumentIsPresentedPageByPageAndTheOtherFollows) {
  const std::string meeting = "meet.quorvane.test/hana.host";
  const fs::path deck = root_ / "Quarterly plan.pdf";
  std::ofstream(deck, std::ios::binary) << kPdf;
  const fs::path capitals = root_ / "LOUD.PDF";
  std::ofstream(capitals, std::ios::binary) << kPdf;
  // Two polls of the conversion: half, then done.
  ASSERT_TRUE(service.admin("POST", "/_admin/storage/conversion", "{\"step\": 50}").ok());
  ASSERT_NO_FATAL_FAILURE(joinAsDemoWithComputerAudio(meeting));
  ASSERT_NO_FATAL_FAILURE(startSecond(meeting));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_;
  ASSERT_TRUE(waitForSecondLog("[meeting] Meeting started in", 1)) << secondLog();

  ASSERT_NO_FATAL_FAILURE(openBroadcaster());
  EXPECT_EQ(alerts(), "");
  check("meeting-broadcaster-list-800x600");
  ASSERT_NO_FATAL_FAILURE(expectNoOverflow("the empty list"));

  // A file type the broadcaster does not take is refused beside Upload.
  ASSERT_NO_FATAL_FAILURE(uploadByKeys(capitals));
  ASSERT_TRUE(waitForTrue("document.getElementById('bc-upload-error')?.textContent === "
                          "'This file type cannot be broadcast.'")) << lastReply_ << log();
  check("meeting-broadcaster-refused-800x600");

  // The document: uploading, processing with its progress, then ready.
  ASSERT_NO_FATAL_FAILURE(uploadByKeys(deck));
  ASSERT_TRUE(waitForTrue("document.getElementById('bc-upload-error') === null &&"
                          "[...document.querySelectorAll('.bc-notice')].some((n) => "
                          "n.querySelector('.bc-notice-name')?.textContent === 'Quarterly plan.pdf')"))
      << lastReply_ << log();
  check("meeting-broadcaster-uploading-800x600");
  ASSERT_TRUE(waitForTrue("[...document.querySelectorAll('.bc-notice-status')].some((s) => "
                          "s.textContent === 'Processing 50%')")) << lastReply_ << log();
  ASSERT_TRUE(waitForTrue("(() => { const r = [...document.querySelectorAll('.bc-row')].find((e) => "
                          "e.querySelector('.bc-name')?.textContent === 'Quarterly plan.pdf');"
                          "  return r && !r.querySelector('[data-action=\"bc-start\"]').disabled &&"
                          "    r.querySelector('.bc-details').textContent.endsWith('3 pages'); })()"))
      << lastReply_ << log();
  // Once converted, the document shows its first page's thumbnail, fetched
  // from the storage, in place of the kind's icon.
  ASSERT_TRUE(waitForTrue("(() => { const r = [...document.querySelectorAll('.bc-row')].find((e) => "
                          "e.querySelector('.bc-name')?.textContent === 'Quarterly plan.pdf');"
                          "  const img = r?.querySelector('img.bc-thumbnail');"
                          "  return img && img.complete && img.naturalWidth === 160 && !r.querySelector('.bc-icon'); })()"))
      << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(resizeAndCheck("meeting-broadcaster-ready"));
  ASSERT_NO_FATAL_FAILURE(expectNoOverflow("the ready list"));

  // Start: page 1 of 3; the next page reaches B.
  clickOn(".bc-row [data-action=\"bc-start\"]:not([disabled])");
  ASSERT_TRUE(waitForTrue("document.getElementById('bc-position')?.textContent === 'Page 1 of 3'")) << lastReply_
                                                                                                  << log();
  ASSERT_TRUE(waitForSecondLog("RT_MESSAGE: NOTIFY-PP_READY", 1)) << secondLog();
  ASSERT_NO_FATAL_FAILURE(resizeAndCheck("meeting-broadcaster-presenting"));
  ASSERT_NO_FATAL_FAILURE(expectNoOverflow("the presentation's bar"));
  // A click lost on a busy machine is given again.
  clickUntil("#bc-next", "document.getElementById('bc-position')?.textContent === 'Page 2 of 3'");
  ASSERT_TRUE(waitForTrue("document.getElementById('bc-position')?.textContent === 'Page 2 of 3'")) << lastReply_
                                                                                                  << log();
  ASSERT_TRUE(waitForSecondLog("/pages/2.png?internal=1", 1)) << secondLog();
  EXPECT_TRUE(waitForSecondLog("RT_MESSAGE: NOTIFY-PP_SHOW, ", 2)) << secondLog();
  clickOn("#bc-stop");
  ASSERT_TRUE(waitForTrue("document.getElementById('bc-player') === null")) << lastReply_ << log();
  EXPECT_TRUE(waitForSecondLog("RT_MESSAGE: NOTIFY-PP_STOPPED", 1)) << secondLog();

  // A recording from the Recordings tab: it plays, its position moving with
  // the bridge's clock (held by the test) for A and B; a click on the bar
  // seeks, Pause holds the position, Stop ends it for both. Its password
  // never reaches a log.
  ASSERT_TRUE(clock(R"({"hold": true})"));
  ASSERT_NO_FATAL_FAILURE(openBroadcaster());
  clickOn("#bc-tab-recordings");
  ASSERT_TRUE(waitForTrue("document.getElementById('bc-tab-recordings')?.getAttribute('aria-selected') === 'true' &&"
                          "document.querySelector('.bc-row .bc-name')?.textContent === 'Weekly sync'"))
      << lastReply_ << log();
  clickOn(".bc-row [data-action=\"bc-start\"]:not([disabled])");
  ASSERT_TRUE(waitForTrue("document.getElementById('bc-position')?.textContent === '0:00 / 2:00'")) << lastReply_
                                                                                                  << log();
  ASSERT_TRUE(waitForSecondLog("RT_MESSAGE: NOTIFY-RP_READY", 1)) << secondLog();
  ASSERT_TRUE(clock(R"({"advance": 3})"));
  ASSERT_TRUE(waitForTrue("document.getElementById('bc-position')?.textContent === '0:03 / 2:00' &&"
                          "document.getElementById('bc-state')?.textContent === 'Playing'")) << lastReply_ << log();
  EXPECT_TRUE(waitForSecondLog("RT_MESSAGE: NOTIFY-RP_PROGRESS, 3, ", 1)) << secondLog();
  ASSERT_NO_FATAL_FAILURE(resizeAndCheck("meeting-broadcaster-recording-playing"));
  ASSERT_NO_FATAL_FAILURE(expectNoOverflow("the recording's bar"));

  // A seek by keys: Page Up on the bar moves it a tenth of the recording on.
  ASSERT_TRUE(eval("document.getElementById('bc-seek').focus(); return 0;")) << lastReply_;
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'bc-seek'")) << lastReply_;
  key("Page_Up");
  std::optional<int> sought;
  for (int i = 0; i < 100 && (sought = bridgePosition()).value_or(3) == 3; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(sought && *sought > 3) << sought.value_or(-1) << " " << log();
  // The bar takes the bridge's positions again once a seek has settled.
  const std::string shown = "document.getElementById('bc-position')?.textContent";
  std::optional<int> playedTo;
  bool following = false;
  for (int i = 0; i < 40 && !following; ++i) {
    ASSERT_TRUE(clock(R"({"advance": 1})"));
    playedTo = bridgePosition();
    ASSERT_TRUE(playedTo) << log();
    std::optional<uie::Value> v = waitFor(shown + " === '" + position(*playedTo) + "'", 10);
    following = v && v->boolValue();
  }
  ASSERT_TRUE(following) << lastReply_ << log();
  EXPECT_GT(*playedTo, *sought);
  clickOn("#bc-play[data-action=\"bc-pause\"]");
  ASSERT_TRUE(waitForTrue("document.getElementById('bc-state')?.textContent === 'Paused' &&"
                          "document.querySelector('#bc-play[data-action=\"bc-play\"]') !== null")) << lastReply_;
  ASSERT_TRUE(clock(R"({"advance": 3})"));
  EXPECT_EQ(bridgePosition(), playedTo);
  EXPECT_TRUE(waitForTrue(shown + " === '" + position(*playedTo) + "'")) << lastReply_;
  const size_t stopsBefore = count(secondLog(), "RT_MESSAGE: NOTIFY-RP_STOPPED");
  clickOn("#bc-stop");
  ASSERT_TRUE(waitForTrue("document.getElementById('bc-player') === null")) << lastReply_ << log();
  EXPECT_TRUE(waitForSecondLog("RT_MESSAGE: NOTIFY-RP_STOPPED", stopsBefore + 1)) << secondLog();
  ASSERT_TRUE(clock(R"({"hold": false})"));
  EXPECT_NE(log().find("?pswd=***"), std::string::npos) << log();
  for (const char* secret : {"weekly-9001", "d2Vla2x5LTkwMDE"}) {
    EXPECT_EQ(log().find(secret), std::string::npos) << secret;
    EXPECT_EQ(secondLog().find(secret), std::string::npos) << secret;
  }

  // Share again, the account's storage now full: the view opens again with
  // the document listed, and a new upload is refused beside Upload with the
  // way to more storage.
  ASSERT_TRUE(service
                  .admin("POST", "/_admin/storage/quota",
                         "{\"email\": \"" + std::string(Testing::LocalService::kDemoEmail) +
                             "\", \"max_storage_size\": \"0\"}")
                  .ok());
  ASSERT_NO_FATAL_FAILURE(openBroadcaster());
  clickOn("#bc-tab-files");
  ASSERT_TRUE(waitForTrue("[...document.querySelectorAll('.bc-name')].some((n) => n.textContent === 'Quarterly plan.pdf')"))
      << lastReply_;
  ASSERT_NO_FATAL_FAILURE(uploadByKeys(deck));
  ASSERT_TRUE(waitForTrue("document.getElementById('bc-upload-error')?.textContent.startsWith("
                          "'There is not enough storage space for this file.') &&"
                          "document.getElementById('bc-buy-inline') !== null")) << lastReply_ << log();
  check("meeting-broadcaster-full-800x600");
  ASSERT_NO_FATAL_FAILURE(expectNoOverflow("the full account"));

  EXPECT_EQ(alerts(), "");
  EXPECT_EQ(pageScriptFailure(log()), "");
}

}  // namespace broadcaster_window_test
