// The driver of the program with real windows, for the window tests: it
// starts Quorvane under the tests' Xvfb with the test control channel and a
// private sound server, drives its pages through the channel and through real
// X input, reads its log and waits for its exit; beside it a second, headless
// instance for meetings of two, the window manager, tones found by frequency
// and regions of the screen as the X server shows them.
//
// Threads: the test's thread only.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "localservice/LocalService.h"
#include "qrv_test/FaultLines.h"
#include "qrv_test/PulseDaemon.h"
#include "ui/engine/Value.h"

namespace uie {
class Image;
}

struct _XDisplay;

namespace qrv_program {

namespace fs = std::filesystem;

// Starts `program` with these arguments (the program's own name first) and
// environment; -1 when it cannot be started.
pid_t spawnProgram(const std::string& program, std::vector<std::string> args, std::vector<std::string> env);

// A main-window script: from now on, window.audioAsked names the lobby card
// that waited for the user's choice (its primary button enabled: the audio
// question, or the camera card after it), empty while none has.
// kAudioQuestionSeen reads it ("page reloaded" when the watch is gone).
inline constexpr const char* kWatchForTheAudioQuestion =
    "window.audioAsked = ''; clearInterval(window.audioWatch);"
    "window.audioWatch = setInterval(() => {"
    "  const card = document.querySelector('.lobby-card:has(#lobby-primary:not([disabled]))');"
    "  if (card && !window.audioAsked) window.audioAsked = card.dataset.panel || '?';"
    "}, 10);"
    "return 0;";
inline constexpr const char* kAudioQuestionSeen =
    "return window.audioWatch === undefined ? 'page reloaded' : window.audioAsked;";

// Snapshots stay beside the test for whoever looks at the pages.
std::string keptSnapshot(const std::string& name);

// The first line of a program's log that tells of a page script that
// failed, and what follows it; empty when none did. A script cut short
// because its window closed is no failure (the program says so at EVT).
std::string pageScriptFailure(const std::string& log);

// The whole file, empty when it cannot be read. Logs and pictures are read
// many times a run: the stream's buffer is taken at once, not character by
// character.
std::string fileText(const fs::path& path);
std::vector<uint8_t> fileBytes(const fs::path& path);
// The program's own time of the log line that holds the position `at` of a
// log's text: its stamp ("[2026-12-31 04:22:47.410] ...", the local time), in
// milliseconds on a scale of its own; nothing when the line carries no
// stamp. For how long the program took between two of its lines, whatever
// the test's own waits.
std::optional<long long> logLineTime(const std::string& log, size_t at);
// The same stamp read as the local time it is, in milliseconds since the
// epoch: to set against a page's Date.now().
std::optional<long long> localLogLineTime(const std::string& log, size_t at);
// At most 16 colours in the picture.
bool looksBlank(const uie::Image& image);

// What the user does to a window: a real click and real keys, through XTest
// (GTK ignores events sent to a window).
class XUser {
 public:
  XUser();
  ~XUser();
  XUser(const XUser&) = delete;
  XUser& operator=(const XUser&) = delete;
  explicit operator bool() const { return display_ != nullptr; }

  // Clicks at (x, y) of the window's client area, the button held down
  // for `hold` (a person's click lasts about a tenth of a second or more);
  // nothing when the window has gone.
  void click(unsigned long window, int x, int y, std::chrono::milliseconds hold = std::chrono::milliseconds(0));
  // Whether (x, y) of the window's client area shows that window: no other
  // top-level window stands over it there.
  bool showsAt(unsigned long window, int x, int y);
  // What stands topmost at (x, y) of the window's client area, for a
  // failure's report: its id, name and kind.
  std::string topAt(unsigned long window, int x, int y);
  // The tooltips on the screen (mapped windows of the tooltip kind), each
  // as its place and size; empty when none shows.
  std::vector<std::string> tooltipsShown();
  // Presses and releases the key of that key symbol (XK_...).
  void key(unsigned long keysym);
  void resize(unsigned long window, unsigned width, unsigned height);

 private:
  _XDisplay* display_;
};

// A window manager (openbox) on the tests' display, so that windows are
// found and placed the way a desktop does it; stopped with the object.
class WindowManager {
 public:
  WindowManager() = default;
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  // Starts it and waits until it has taken the display; an error, empty
  // when it runs.
  std::string start();

 private:
  pid_t pid_ = -1;
  fs::path folder_;
};

// A tone played into one sink while another's monitor is recorded: the
// recording's strength at the tone's frequency and at the other test tone's,
// found by frequency (Goertzel), so that levels the voice engine changes do
// not matter. The first second is left out: the sound takes a while to cross
// the meeting.
struct ToneHeard {
  double atTone = 0;
  double atOther = 0;
};
double goertzel(const std::vector<int16_t>& samples, double hz, int rate);
ToneHeard playAndListen(const std::string& sink, double hz, const std::string& monitor, double otherHz);
// A tone that must come through: played on, for at most 12 s, while the
// path is still starting (a participant who just joined, or just unmuted,
// on a busy machine), so the check waits on the sound itself. The last 1.5 s
// heard are weighed each quarter of a second, and the tone stops once
// `enough` holds for them: what they held.
ToneHeard listenUntil(const std::string& sink, double hz, const std::string& monitor, double otherHz,
                      const std::function<bool(const ToneHeard&)>& enough);
// Until the tone stands out: 100 times the other, and above 1000.
ToneHeard listenUntilHeard(const std::string& sink, double hz, const std::string& monitor, double otherHz);

// A sink's monitor recorded in the background, from construction until
// take(), at kRate, mono.
class MonitorRecording {
 public:
  static constexpr int kRate = 16000;
  explicit MonitorRecording(const std::string& monitor);
  ~MonitorRecording();
  MonitorRecording(const MonitorRecording&) = delete;
  MonitorRecording& operator=(const MonitorRecording&) = delete;
  // Stops and hands over what was heard; empty (with a failure added) when
  // the monitor could not be recorded.
  std::vector<int16_t> take();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A 16-bit PCM WAV file's first channel and its rate; nullopt for anything
// else.
struct Sound {
  std::vector<int16_t> samples;
  int rate = 0;
};
std::optional<Sound> readWav(const std::string& bytes);

// Where a recording's sounding stretch (leading and trailing quiet left
// out) lies in a sound: the offset, in seconds of the sound, at which the
// loudness of the two over 10 ms frames goes together best, and how well
// (Pearson's r, -1 to 1). Loudness in decibels, so that levels do not matter;
// `heard` holds no sound: {-1, 0}.
struct SoundMatch {
  double at = -1;
  double correlation = 0;
  double seconds = 0;  // the length of the sounding stretch
};
SoundMatch findInSound(const std::vector<int16_t>& heard, int heardRate, const Sound& sound);

// A region of the screen as the X server shows it (the native video is
// drawn there, not into the page's snapshot): the pixels of a rectangle of
// a window's client area, as red, green, blue.
struct ScreenRegion {
  int width = 0, height = 0;
  std::vector<std::array<int, 3>> pixels;

  // Nothing when the rectangle reaches past the screen or the window has
  // gone.
  static std::optional<ScreenRegion> grab(unsigned long window, int x, int y, int w, int h);
  size_t colours() const;
  // The mean of one channel (0 red, 1 green, 2 blue).
  double mean(int channel) const;
  // The share of pixels that differ from another grab of the same region.
  double changedFrom(const ScreenRegion& other) const;
  // Writes it as a PNG file (to look at what the screen showed); whether
  // it could.
  bool save(const std::string& pngPath) const;
};

// A rectangle of a window's client area: x, y, width, height.
using Rect = std::array<int, 4>;
std::optional<Rect> overlapOf(const Rect& a, const Rect& b);

// What one run holds: the test's folder, the program, its sound server, the
// local service and the second instance of a meeting of two. A test's own,
// or its whole suite's when the suite's tests are chapters of one run.
struct ProgramRun {
  fs::path root;
  std::string program = QRV_PROGRAM;
  std::string socket;
  std::vector<std::string> env;
  pid_t pid = -1;
  std::unique_ptr<qrv_test::PulseDaemon> pulse;
  Testing::LocalService service;
  unsigned long window = 0;
  pid_t second = -1;
  fs::path secondHome;
  bool secondWindowed = false;
  std::string secondSocket;
  std::vector<std::string> secondMedia{"audio"};
  // Whether the folder, the sound server and the service are there.
  bool setUp = false;

  // Ends the programs, removes the folder, stops the sound server and the
  // service.
  void release();
};

// One program in its real main window, with a private sound server and,
// when the fixture asks for it, the local service.
//
// A suite whose program is slow to reach the state its tests start from
// runs its tests as chapters of one run (ChaptersOf below): the first
// chapter sets up, the others find the program as the one before left it;
// the run ends with the suite.
class ProgramDriver : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Whether this test is a chapter of its suite's run, and whether SetUp
  // has just set up that run (the first chapter) rather than found it.
  bool chapter() const { return chapter_; }
  bool freshRun() const { return freshRun_; }
  // Whether the program started last is still there.
  bool programRuns();
  // Called by the suite: its tests share one run from now on, and the run
  // ends.
  static void beginSuiteRun();
  static void endSuiteRun();

  // What the CLIPBOARD selection of the test's X server holds (Debian's
  // xclip asks its owner); empty when nobody owns it.
  static std::string readClipboard();
  // Presses the keys (X keysyms) in order and releases them in reverse on
  // the "Xvfb keyboard" device, as a user's keyboard does; false without
  // that device.
  static bool keyboardKeys(const std::vector<unsigned long>& keysyms);

  // Whether the program finds a sound server; without one it has no
  // microphone and no speaker.
  virtual bool soundServer() const { return true; }
  // The sound server's sinks, each with its microphone; the first is the
  // default.
  virtual std::vector<qrv_test::PulseDaemon::Sink> soundDevices() const { return {{"speaker", "Speaker"}}; }
  // Whether `service` runs for the test, its address handed to the program.
  virtual bool usesLocalService() const { return false; }
  // Whether the service offers the video-effects add-on, its installer
  // carrying the stand-in helper.
  virtual bool offersEffectsAddon() const { return false; }
  // Whether the service offers an installer for the version it announces,
  // which installs into updateRoot() (below the test's folder).
  virtual bool offersInstaller() const { return false; }
  fs::path updateRoot() const { return root_ / "update-root"; }
  // The folder of the fixture files the service starts from (made below
  // the test's folder by a suite that changes them); empty: its own.
  virtual fs::path serviceFixtures() { return {}; }

  // The program: its start, another start with these arguments (as a user
  // or a link would run it; its exit status), its stop by SIGTERM (its exit
  // status) and its exit status once it has ended by itself, or nothing.
  void start();
  // What the program writes to its standard output and error goes to this
  // file from the next start() on (the terminal a user starts it from).
  void captureOutputIn(const fs::path& file) { output_ = file; }
  int runAgain(std::vector<std::string> args);
  int stop();
  std::optional<int> ended(std::chrono::seconds limit);
  // Runs the program from a folder of the test's, whose "locale" holds the
  // test catalogues as well as the English one: the program looks for its
  // catalogues beside itself.
  void installWithTestCatalogues();
  std::string log() const;
  std::string preferencesBytes() const;

  // One request over the control socket; empty when the program does not
  // listen (yet).
  std::string control(const std::string& request);
  // Runs the body as an async function in the main window's page: its
  // result, nothing when it failed (the reply is in lastReply_).
  std::optional<uie::Value> eval(const std::string& body);
  // A script run in another window of a program (its window id, else its
  // page's address) over that control socket (empty: this program's), as
  // eval; that window's X11 id, 0 while it is not open; and a real click on
  // the middle of an element of it once the element stands still.
  std::optional<uie::Value> evalIn(const std::string& window, const std::string& body, const std::string& socket = "");
  unsigned long windowHandleIn(const std::string& window, const std::string& socket = "");
  void clickIn(const std::string& window, const std::string& selector, const std::string& socket = "");
  // clickUntil in that window: clicked again, up to three times, while the
  // condition has not come within 5 s and the element is still there.
  void clickInUntil(const std::string& window, const std::string& selector, const std::string& condition);
  // A condition polled in the page of the window with that id every 50 ms
  // for at most 10 s.
  bool trueIn(const std::string& windowId, const std::string& condition);
  // That window at that size, snapshotted and kept beside the test: not
  // blank, nothing past the window, nothing clipped; `scroller` is the
  // element that may scroll (up and down only, when mayScroll).
  void snapshotWindow(const std::string& windowId, const std::string& scroller, unsigned long handle, int width,
                      int height, const std::string& name, bool mayScroll);
  // Waits until the main window's page has loaded.
  bool mainPageComplete();
  // The X11 window id of the window with that id, 0 when it is not open.
  unsigned long windowHandle(const std::string& id);
  // What the window manager sends when the user clicks a window's close
  // button.
  static bool askToClose(unsigned long window);

  // The page's state for a failure's report: the root's data and what has
  // the focus.
  std::string pageState();
  // Polls the condition in the page every 50 ms, for at most steps polls.
  std::optional<uie::Value> waitFor(const std::string& condition, int steps = 400);
  bool waitForTrue(const std::string& condition);

  // Starts the program, waits for that page of the home screen and sets the
  // window to its smallest size, 800 by 600.
  void open(const std::string& page);
  // The id (or the single sign-on or action name) of the focused element.
  std::string focused();
  // Real keys through xdotool, into the window that has the focus.
  void key(const std::string& name);
  void type(const std::string& text);
  // Clicks the middle of the element once it has stood still for a frame with
  // nothing over it (a closing menu, a moving layout), or after a second of
  // frames in any case: a click sent while the page still moves lands beside
  // its element on a busy machine. Returns once the page has taken the
  // click, so that keys sent next reach what the click focused; a click it
  // did not take is reported on stderr with what stood over the point (or
  // that the point lay past the page's edge) and the tooltips shown.
  void clickOn(const std::string& selector, std::chrono::milliseconds hold = std::chrono::milliseconds(0));
  // Clicks the element until the condition holds: on a busy machine a click
  // can be lost, so it is clicked again, up to three times, while the
  // condition has not come within 5 s and the element is still on the page.
  // The caller then waits for the condition as usual.
  void clickUntil(const std::string& selector, const std::string& condition);
  // Opens a screen from the sidebar ("home", "phone", "messages", ...) and
  // waits until the page shows it.
  void openScreen(const std::string& screen);
  // The account signed in (or none) has no messages: the sidebar offers
  // home, contacts and phone only, and a native change to the messages
  // screen stays home.
  void expectNoMessagesScreen();
  // Names the file in the program's open ("Open File") or save ("Save File")
  // dialog by keys: the location (or name) field takes the path, Enter
  // chooses it; the keys then go to the main window again.
  void chooseInFileDialog(const std::filesystem::path& file, const std::string& title = "Open File");
  // Takes what the save dialog offers (its folder and suggested name) with
  // Enter alone.
  void acceptSaveDialog();
  // That no tooltip comes up for two seconds, as after a click that took
  // its control away (a native tooltip could come a moment after the click
  // and stay); empty, else what showed.
  static std::string tooltipStaysAway();
  // Sets the window's size and waits until the page has it.
  void resizeTo(int width, int height);
  // Raises the window and gives it the keyboard (another program's window
  // may stand over it).
  static void activate(unsigned long window);

  // The rectangle of the first element the selector names in the main
  // window's page, in whole pixels; none while it has no box.
  std::optional<Rect> rectOf(const std::string& selector);
  // The same in the page of another window of this program (its window id).
  std::optional<Rect> rectIn(const std::string& window, const std::string& selector);
  // Whether the screen shows the page in that rectangle of the main window:
  // a root grab against the page's own snapshot (which holds no native
  // video), leaving out the rectangles given (the page's own pictures in
  // it). An error, empty when they agree.
  std::string screenShowsPage(const Rect& rect, const std::vector<Rect>& leaveOut = {});
  // The same for another window of the program (its window id).
  std::string screenShowsPageIn(const std::string& windowId, const Rect& rect, const std::vector<Rect>& leaveOut = {});
  // A condition (for waitForTrue) that the user's picture the selector
  // names has loaded whole: the local service's 32x32 avatar fixture.
  static std::string avatarFixtureLoaded(const std::string& img);
  // Whether the screen shows that fixture's pixels (red 40 throughout, green
  // and blue ramps) in the middle of the picture the selector names, within
  // 2 s; *seen says what it showed.
  bool screenShowsAvatarFixture(const std::string& img, std::string* seen);

  // The snapshot of this state, kept beside the test, and the checks every
  // state passes: not blank, nothing past the window, nothing scrolls.
  void snapshot(const std::string& name);
  // The snapshot and, on the meeting screen, no toolbar, panel or lobby
  // card element past its box, the card inside the window, long names
  // ellipsised.
  void check(const std::string& name);
  // On the lobby's audio choice with computer audio selected: chooses it,
  // then joins from the camera card.
  void joinWithComputerAudio();
  // An error line's text, whether it is shown inside the window right under
  // the element named, and tied to the field.
  void expectErrorUnder(const std::string& errorId, const std::string& anchorSelector, const std::string& text);

  // The run: the suite's while its chapters run, else the test's own.
  std::shared_ptr<ProgramRun> run_ = suiteRun_ ? suiteRun_ : std::make_shared<ProgramRun>();
  bool chapter_ = run_ == suiteRun_;
  bool freshRun_ = false;
  fs::path& root_ = run_->root;
  std::string& program_ = run_->program;
  std::string& socket_ = run_->socket;
  std::vector<std::string>& env_ = run_->env;
  pid_t& pid_ = run_->pid;
  std::string lastReply_;
  fs::path output_;
  std::unique_ptr<qrv_test::PulseDaemon>& pulse_ = run_->pulse;
  Testing::LocalService& service = run_->service;
  // The main window, once open() has found it.
  unsigned long& window = run_->window;

 private:
  static inline std::shared_ptr<ProgramRun> suiteRun_;
};

// A suite of chapters: its tests, in the order written, share one run of
// the fixture `Driver`; each chapter brings the program back to where it
// starts from (see ProgramDriver), so that one chapter's failure is its
// own and the next still runs.
template <class Driver>
class ChaptersOf : public Driver {
 public:
  static void SetUpTestSuite() { ProgramDriver::beginSuiteRun(); }
  static void TearDownTestSuite() { ProgramDriver::endSuiteRun(); }
};

// A meeting of two: A, the program in its window, and B, a headless instance
// joined from its command line; each has its own microphone and speaker on
// the one sound server.
class MeetingDriver : public ProgramDriver {
 protected:
  std::vector<qrv_test::PulseDaemon::Sink> soundDevices() const override {
    return {{"a_in", "Mouth_A"}, {"a_out", "Ear_A"}, {"b_in", "Mouth_B"}, {"b_out", "Ear_B"}};
  }
  bool usesLocalService() const override { return true; }

  // The preferences an instance starts with: its own pair of devices (by
  // the names the program lists them with), no level changes by the voice
  // engine.
  static void writeAudioPreferences(const fs::path& dataHome, const std::string& who);
  // B, with secondMedia_ and these further environment entries (with no
  // meeting: started on its home screen, joining nothing); with
  // secondWindowed_ in a window of its own (on the display a DISPLAY entry
  // names, else on A's), driven through its own control channel.
  void startSecond(const std::string& meeting, const std::vector<std::string>& extraEnv = {});
  // A script run in B's main window (as eval), and B's main window.
  std::optional<uie::Value> evalSecond(const std::string& body);
  // Polls a condition in B's main window every 50 ms, for at most 20 s.
  bool waitForSecondTrue(const std::string& condition);
  unsigned long secondWindow();
  // Ends B with that signal; its exit status, or -1 when it is still there
  // after a minute (it is killed then).
  int endSecond(int signal);
  std::string secondLog() const;
  bool waitForSecondLog(const std::string& text, size_t times) const;

  // Both speak at once and each must hear the other (as listenUntilHeard):
  // B's 1 kHz on A's speaker, A's 700 Hz on B's. What A heard, what B heard.
  static std::pair<ToneHeard, ToneHeard> listenBothWays();

  static size_t count(const std::string& text, const std::string& what);
  // The log's lines at a fault level (PNC, FLT) beyond those a sign-in, a
  // guest in a meeting's chat, a meeting with peers and what else the test
  // did (also) give
  // (qrv_test/FaultLines.h), one per line.
  static std::string faultLines(const std::string& log,
                                std::initializer_list<const qrv_test::ExpectedFaults*> also = {});

  // How many NOTIFY-MUTE lines B has logged for that session with that
  // muted flag ("RT_MESSAGE: NOTIFY-MUTE, <self policy>, <policy>, <Q&A
  // policy>, <muted>, <session id>, ").
  size_t mutesSeenBySecond(int sid, bool muted) const;
  bool waitForMutesSeenBySecond(int sid, bool muted, size_t times) const;

  // The bridge's legs of the one conference, by name: {session id, muted, ended}.
  struct Leg {
    int sid = 0;
    bool muted = false;
    bool ended = false;
  };
  std::optional<Leg> leg(const std::string& name);
  // Waits for the named leg to be there.
  std::optional<Leg> waitForLeg(const std::string& name);
  // Whether a row of the attendee panel shows that attendee muted.
  std::string rowMuted(const std::string& name);

  // Signs in by keys on the home screen and waits for the account's name.
  void signInAs(const std::string& email, const std::string& password, const std::string& name);
  // Signs in as the demo user by keys on the home screen.
  void signInAsDemo();
  // Fills in the home screen's join form by keys and sends it.
  void sendJoinForm(const std::string& meeting);
  // Signs in as the demo user on the home screen, joins the meeting from
  // there as "Dana Demo" and waits for the lobby's audio choice on the card
  // that stays once the session has joined; snapshot names the home's
  // snapshot, none when empty.
  void signInAndJoin(const std::string& meeting, const std::string& snapshotName);
  // A in the meeting with computer audio, unmuted: its preferences, its
  // start, the demo user's sign-in and the join from the home screen.
  void joinAsDemoWithComputerAudio(const std::string& meeting);

  pid_t& second_ = run_->second;
  fs::path& secondHome_ = run_->secondHome;
  bool& secondWindowed_ = run_->secondWindowed;
  std::string& secondSocket_ = run_->secondSocket;
  // What B starts on joining.
  std::vector<std::string>& secondMedia_ = run_->secondMedia;
};

}  // namespace qrv_program
