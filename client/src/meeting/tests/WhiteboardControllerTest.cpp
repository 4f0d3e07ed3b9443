// The whiteboard of a running conference over the SDK's own painters and a
// fake screen-sharing feature: the painter handed over, colours, tools and
// permissions, the commands carried out or sent to the presenter, and a
// picture saved to the file the user picked.
#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FakeScreenSharingFeature.h"
#include "MeetingFixture.h"
#include "application/MessageWindow.h"
#include "libglintor/WhiteBoardPainter.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/WhiteboardController.h"
#include "ui/engine/FileTokens.h"
#include "ui/engine/Behavior.h"
#include "ui/engine/Image.h"
#include "uiwindows/UIWhiteboard.h"
#include "meeting/screensharing/DirectorController.h"
#include "qrv_test/UiLoop.h"

namespace qrv_test {
namespace {

using Meeting::WhiteboardController;
using Action = tb::types::WhiteboardAction;

// Stands in for the session that a meeting runs on. The id is read at the time of each
// getSessionId() call, so enter() can change self between meetings while the same object, with the
// same logs in feature, serves the whole test.
class BoardSession : public FakeSession {
 public:
  tb::meeting::MeetingScreenSharingFeature* screenSharingFeature() override { return &feature; }
  tb::types::SessionId getSessionId() override { return {self}; }
  FakeScreenSharingFeature feature;
  uint32_t self = 42;
};

// One picture at a time, made at once when asked.
class PictureProvider : public Meeting::IWhiteboardSnapshotProvider {
 public:
  void createWhiteboardSnapshot() override {
    ++asked;
    // With answerAtOnce off the request stays open until the test calls publishSnapshot() itself,
    // which leaves room to send a second request while the first still waits.
    if (answerAtOnce) publishSnapshot(picture);
  }
  WhiteboardSnapshot picture;
  bool answerAtOnce = true;
  int asked = 0;
};

// Base for tests that need a board inside a running meeting. The usual order is enter(), then
// handOver() of a painter, then calls on the controller. A test that enters twice calls hungUp()
// and runs the loop in between, so that the first meeting has ended.
class WhiteboardControllerTest : public MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    // Assigned after the base SetUp(), so that whatever session the base puts there is replaced.
    // WhiteboardBehaviorTest replaces it once more in the same way.
    session = boardSession;
  }

  // Enters a meeting as session self (host or not) with attendee 43, who
  // presents; answers the whiteboard controller.
  std::shared_ptr<WhiteboardController> enter(uint32_t self, bool host) {
    // Drops the attendees of an earlier enter() in the same test; otherwise the old self would
    // still be listed beside the new one.
    attendeeSdk->attendees.clear();
    boardSession->self = self;
    auto own = attendeeSdk->add(self);
    own->setSelf(true);
    if (host) own->setRole(tb::types::CallRole::Moderator);
    attendeeSdk->add(43);
    // Set before joining, so the presenter is already known when the sharing controller is looked
    // up. It stays 43 even where the test later hands over a local painter.
    feature().presenterId = tb::types::SessionId{43};
    meeting->joinPeerMeeting(Meeting::PeerMeeting{"+15550100", "123456"});
    runFor(130);
    joined();
    runFor(400);
    sharing = Meeting::currentScreenSharingController();
    // An EXPECT, because ASSERT macros return without a value and cannot stand in a function that
    // returns one. On failure the caller gets null and stops at its own ASSERT_TRUE(board).
    EXPECT_TRUE(sharing);
    return sharing ? sharing->whiteboardController() : nullptr;
  }

  // 64 by 48 pixels are enough for stroke(), which runs from (5, 5) to (30, 20).
  static RefObj::Ptr localPainter() { return RefObj::Ptr::adopt(new WhiteBoard::LocalPainter(1, 42, 64, 48, 0)); }
  static RefObj::Ptr remotePainter() { return RefObj::Ptr::adopt(new WhiteBoard::RemotePainter(1, 42, 64, 48)); }
  // Gives a bare pointer for calls on the painter; the RefObj::Ptr must outlive its use.
  static WhiteBoard::Painter* of(const RefObj::Ptr& p) { return p.as<WhiteBoard::Painter>(); }

  void handOver(const RefObj::Ptr& painter) {
    sharingSays([&](auto* d) { d->onWhiteboardPainterReady(painter); });
  }
  // Counts since the last events.clear(), so a test clears the list just before the step it
  // measures.
  int boardEvents() const {
    return int(std::count(events.begin(), events.end(), "meeting-screensharing-whiteboard-change"));
  }
  // Pixels of the board that are not transparent.
  static int drawnPixels(WhiteBoard::Painter* p) {
    int n = 0;
    // The top byte is alpha, so an opaque black pixel 0xFF000000 counts as drawn and 0 does not.
    for (uint32_t px : p->copyImage()) n += (px >> 24) != 0;
    return n;
  }
  // Draws with whatever tool and colour the painter has at that moment. finishItem() closes the
  // item, which the tests need before they undo it or draw the next one.
  static void stroke(WhiteBoard::Painter* p) {
    p->startItem(5, 5);
    p->moveItem(30, 20);
    p->finishItem();
  }
  // Runs what was posted to the UI thread.
  void drain() { qrv_test::drainLoop(nullptr, 100); }

  // Reaches the feature of boardSession even in WhiteboardBehaviorTest, where the session in use
  // is directorSession. Those tests must set presenterId on directorSession->feature as well.
  FakeScreenSharingFeature& feature() { return boardSession->feature; }

  std::shared_ptr<BoardSession> boardSession = std::make_shared<BoardSession>();
  std::shared_ptr<Meeting::ScreenSharingController> sharing;
};

// Each row is a meeting of its own. Sessions 128 and 1 get the same colour and 127 another, so a
// watcher's colour follows from its session id and can repeat.
TEST_F(WhiteboardControllerTest, PresenterAndWatcherTakeTheirPainterAndColour) {
  struct Case {
    const char* label;
    uint32_t self;
    bool local;
    std::string color;
    uint32_t painterColour;
  };
  // The last column is the colour text read as hex digits: "#2773a7" becomes 0x2773A7.
  const Case cases[] = {
      {"presenter", 42, true, "#2773a7", 0x2773A7},
      {"watcher with session 128", 128, false, "#336699", 0x336699},
      {"watcher with session 1", 1, false, "#336699", 0x336699},
      {"watcher with session 127", 127, false, "#003366", 0x003366},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto board = enter(c.self, false);
    ASSERT_TRUE(board);
    RefObj::Ptr painter = c.local ? localPainter() : remotePainter();
    // The presenter's board gets a stroke before it is handed over. Without the ASSERT a painter
    // that drew nothing would let the later check for a cleared board pass for no reason.
    if (c.local) {
      stroke(of(painter));
      ASSERT_GT(drawnPixels(of(painter)), 0);
    }
    events.clear();
    handOver(painter);
    // The feature names 43 as presenter in all four rows, yet presenting is expected with the
    // local painter alone.
    EXPECT_EQ(board->state().presenting, c.local);
    EXPECT_EQ(board->state().color, c.color);
    EXPECT_EQ(of(painter)->colour(), c.painterColour);
    EXPECT_TRUE(board->state().visible == c.local) << "a watcher draws only when allowed";
    if (c.local) {
      EXPECT_EQ(drawnPixels(of(painter)), 0) << "the presenter's board is cleared";
      // Taking over a board sends one "remote drawing not allowed", so a new presenter starts with
      // watchers locked out.
      EXPECT_EQ(feature().remoteAllowedSent, std::vector<bool>{false});
    }
    // At least one and not exactly one, because taking a painter changes several parts of the
    // state.
    EXPECT_GE(boardEvents(), 1);
    // The same painter again changes nothing and tells no one.
    events.clear();
    handOver(painter);
    EXPECT_EQ(boardEvents(), 0);
    // An empty painter ends drawing.
    handOver(RefObj::Ptr());
    EXPECT_FALSE(board->state().visible);
    EXPECT_FALSE(board->state().presenting);
    EXPECT_FALSE(board->hasPainter());
    // Ends this row's meeting and lets it wind down before the next row joins.
    hungUp();
    runFor(400);
    feature().remoteAllowedSent.clear();
  }
}

// The state keeps what the caller gave, while the painter gets a value it can use; the two may
// differ for unreadable colours and unknown tools.
TEST_F(WhiteboardControllerTest, ColourTextsAndTools) {
  auto board = enter(42, true);
  ASSERT_TRUE(board);
  // Without a painter a tool is not taken.
  board->setTool(WhiteboardController::Eraser);
  EXPECT_EQ(board->state().tool, WhiteboardController::None);
  RefObj::Ptr painter = localPainter();
  handOver(painter);

  struct ColourCase {
    const char* text;
    uint32_t value;
  };
  // The presenter starts with "#2773a7".
  EXPECT_EQ(of(painter)->colour(), 0x2773A7u);
  // Text without "#" or without digits gives the painter 0, but the state still holds the text as
  // given. Each row differs from the one before, and the first from the starting colour, so each
  // is expected to report one change.
  const ColourCase colours[] = {{"#FF5050", 0xFF5050}, {"2773a7", 0}, {"#", 0}, {"#2773a7", 0x2773A7}};
  for (const ColourCase& c : colours) {
    SCOPED_TRACE(c.text);
    events.clear();
    board->setColor(c.text, true);
    EXPECT_EQ(of(painter)->colour(), c.value);
    EXPECT_EQ(board->state().color, c.text);
    EXPECT_EQ(boardEvents(), 1);
    board->setColor(c.text, true);
    EXPECT_EQ(boardEvents(), 1) << "the same text again is no change";
  }

  struct ToolCase {
    int32_t tool;
    uint32_t painterTool;
  };
  // Tools 1 to 3 pass through unchanged; 0 and the unknown 7 put the painter on 1 while the state
  // keeps 0 or 7. No row repeats the tool before it, and 7 must stay last because the check after
  // the loop sets it again.
  const ToolCase tools[] = {{2, 2}, {3, 3}, {1, 1}, {0, 1}, {7, 1}};
  for (const ToolCase& t : tools) {
    SCOPED_TRACE(t.tool);
    board->setTool(t.tool);
    EXPECT_EQ(board->state().tool, t.tool);
    EXPECT_EQ(of(painter)->tool(), t.painterTool);
  }
  events.clear();
  board->setTool(7);
  EXPECT_EQ(boardEvents(), 0) << "the current tool again";

  // A tool parked for a dialog comes back.
  board->setTool(WhiteboardController::Pen);
  // Parking moves Pen into savedTool() and leaves None in the state. The painter then shows 1, as
  // in the table's row for tool 0. Restoring puts Pen back and empties the saved slot to 0.
  board->saveTool();
  EXPECT_EQ(board->state().tool, WhiteboardController::None);
  EXPECT_EQ(of(painter)->tool(), 1u);
  board->restoreTool();
  EXPECT_EQ(board->state().tool, WhiteboardController::Pen);
  EXPECT_EQ(board->savedTool(), 0);
}

// The same controller calls take two routes: a watcher's become requests addressed to session 43,
// a presenter's act on its own painter. Requests arriving from the SDK are tried on both sides.
TEST_F(WhiteboardControllerTest, CommandsOnTheBoardOrSentToThePresenter) {
  // A watcher asks the presenter; its own painter is left alone.
  auto board = enter(44, false);
  ASSERT_TRUE(board);
  RefObj::Ptr watcherPainter = remotePainter();
  handOver(watcherPainter);
  // Handing over the painter may have logged calls of its own; the comparison below is with the
  // whole list.
  feature().calls.clear();
  board->erase(true);
  board->deleteArrows(true);
  board->setPresentingAnnotationsAllowed(true);
  board->setPresentingAnnotationsAllowed(false);
  // Each entry is the call, the presenter's session id and the action number. In call order erase
  // gives 3, deleteArrows 2, allowing annotations 1 and forbidding them 0.
  EXPECT_EQ(feature().calls, (std::vector<std::string>{"requestWhiteboardAction 43 3", "requestWhiteboardAction 43 2",
                                                       "requestWhiteboardAction 43 1", "requestWhiteboardAction 43 0"}));
  // What a watcher's request does on the presenter's side: only a presenter acts.
  sharingSays([](auto* d) { d->onWhiteboardAction(Action::AllowRemoteDrawing); });
  EXPECT_FALSE(board->state().presentingAnnotationsAllowed);
  hungUp();
  runFor(400);

  board = enter(42, false);
  ASSERT_TRUE(board);
  RefObj::Ptr painter = localPainter();
  handOver(painter);
  stroke(of(painter));
  ASSERT_GT(drawnPixels(of(painter)), 0);
  // Drops the false that the handover sent, so that the list below holds just the answer to the
  // request.
  feature().remoteAllowedSent.clear();
  sharingSays([](auto* d) { d->onWhiteboardAction(Action::AllowRemoteDrawing); });
  EXPECT_TRUE(board->state().presentingAnnotationsAllowed);
  EXPECT_EQ(feature().remoteAllowedSent, std::vector<bool>{true});
  sharingSays([](auto* d) { d->onWhiteboardAction(Action::ClearAll); });
  EXPECT_EQ(drawnPixels(of(painter)), 0) << "action 3 clears the board";
  // Undo takes the presenter's last stroke back.
  stroke(of(painter));
  // The board was cleared a moment ago, so the new stroke is all there is on it and undoing it
  // must leave no drawn pixel.
  board->undo();
  EXPECT_EQ(drawnPixels(of(painter)), 0);
  // The same erase(true) made a watcher send "requestWhiteboardAction 43 3"; here the list must
  // stay empty.
  feature().calls.clear();
  board->erase(true);
  EXPECT_TRUE(feature().calls.empty()) << "a presenter clears by itself";
}

// First a watcher, whose access comes and goes with the presenter's permission, then a presenter,
// who has the host controls from the start.
TEST_F(WhiteboardControllerTest, PermissionsToolbarAndSize) {
  auto board = enter(44, false);
  ASSERT_TRUE(board);
  RefObj::Ptr painter = remotePainter();
  handOver(painter);
  EXPECT_FALSE(board->state().visible);
  EXPECT_FALSE(board->state().hostControls);
  sharingSays([](auto* d) { d->onRemoteWhiteboardAllowed(true); });
  EXPECT_TRUE(board->state().visible);
  // Chosen while drawing is allowed, so that the None expected after the withdrawal is a real
  // reset and not just the starting value.
  board->setTool(WhiteboardController::Pen);
  sharingSays([](auto* d) { d->onRemoteWhiteboardAllowed(false); });
  EXPECT_FALSE(board->state().visible);
  EXPECT_EQ(board->state().tool, WhiteboardController::None) << "drawing closed: the tool goes back to none";

  events.clear();
  board->showToolbar(true);
  EXPECT_TRUE(board->state().toolbarVisible);
  EXPECT_EQ(boardEvents(), 1);

  // Sizes: zero or unchanged sizes are ignored; the SDK hears of it only
  // while the whiteboard itself is presented.
  struct SizeCase {
    int32_t w, h;
    bool stored;
  };
  // The order matters. The second row is ignored because 640 by 480 is already the current size,
  // the third changes it, and the fourth repeats the third.
  const SizeCase sizes[] = {{0, 480, false}, {640, 480, false}, {800, 600, true}, {800, 600, false}};
  for (const SizeCase& s : sizes) {
    events.clear();
    board->setSize(s.w, s.h);
    EXPECT_EQ(boardEvents(), s.stored ? 1 : 0) << s.w << "x" << s.h;
  }
  EXPECT_EQ(board->whiteboardWidth(), 800);
  // The new size was stored and reported to listeners, but as nobody presents the whiteboard here
  // the SDK was told nothing.
  EXPECT_TRUE(feature().whiteboardSizes.empty());
  hungUp();
  runFor(400);

  board = enter(42, false);
  ASSERT_TRUE(board);
  RefObj::Ptr local = localPainter();
  handOver(local);
  EXPECT_TRUE(board->state().hostControls) << "the presenter controls";
  events.clear();
  board->showToolbar(true);
  EXPECT_FALSE(board->state().toolbarVisible) << "a presenter's toolbar is not switched";
  EXPECT_EQ(boardEvents(), 0);
  // Both steps come before setSize(): the choice to present the whiteboard and the SDK's word that
  // media started. The list then holds 1024 by 768 alone, because the watcher's sizes were not
  // passed on.
  sharing->startPresenting(Meeting::ScreenSharingController::PresentingWhiteboard, false);
  sharingSays([](auto* d) { d->onScreenSharingMediaStarted(); });
  board->setSize(1024, 768);
  EXPECT_EQ(feature().whiteboardSizes, (std::vector<std::pair<int32_t, int32_t>>{{1024, 768}}));
}

// Follows a picture from the provider to the file: the request, the answer posted to the UI
// thread, the question for a file name, and fileNameReady(), which writes it. The later parts
// cover a name that is no token and a picture that failed.
TEST_F(WhiteboardControllerTest, SavedPictureIsTheBoardInTheChosenFormat) {
  Application::MessageWindow window;
  auto board = enter(42, false);
  ASSERT_TRUE(board);
  PictureProvider provider;
  // No provider is registered yet, so the request ends in a log line.
  board->requestSnapshot();
  EXPECT_EQ(logged("[WhiteboardController] no image providers yet"), 1);

  // A 3x2 picture with a pixel of its own at each place.
  provider.picture.width = 3;
  provider.picture.height = 2;
  // Four bytes per pixel with alpha 255. Pixel 0 is 0, 200, 17 and pixel 5 is 200, 50, 22, so
  // swapped rows, columns or channels would show up in the comparison of the PNG.
  for (int i = 0; i < 6; ++i)
    for (uint8_t b : {uint8_t(40 * i), uint8_t(200 - 30 * i), uint8_t(17 + i), uint8_t(255)})
      provider.picture.pixels.push_back(b);
  // 3 * 2 pixels of 4 bytes; it has to agree with the width, height and pixels set above.
  provider.picture.size = 24;
  board->registerImageProvider(&provider);
  board->registerImageProvider(&provider);
  // Registered twice but logged once: a provider already known is not added again.
  EXPECT_EQ(logged("[WhiteboardController] image provider"), 1);

  // The process id keeps test runs at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("qrv-board-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  struct Case {
    const char* name;
    const char* extension;
    bool png;
  };
  // The last column says which signature the written file must start with. The extension text
  // "JPG" is expected to give PNG bytes, and "jpeg" JPEG bytes.
  const Case cases[] = {{"board.png", "png", true}, {"board.JPG", "JPG", true}, {"board.jpeg", "jpeg", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider.answerAtOnce = false;
    provider.asked = 0;
    board->requestSnapshot();
    board->requestSnapshot();
    EXPECT_EQ(provider.asked, 1) << "one request runs at a time";
    events.clear();
    // Answers the open request by hand. The picture is posted to the UI thread and not taken at
    // once, so it must not be pending until drain() has run.
    provider.publishSnapshot(provider.picture);
    EXPECT_FALSE(board->hasPendingSnapshot()) << "the picture comes on the UI thread's turn";
    drain();
    ASSERT_TRUE(board->hasPendingSnapshot());
    EXPECT_EQ(std::count(events.begin(), events.end(), "request-file-name"), 1);

    const std::string path = (folder / c.name).string();
    // The path goes in as a token from tokenFor(), which stands for a file the user picked. The
    // plain path text is refused further down.
    board->fileNameReady(uie::files::tokenFor(path), c.extension);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Also guards the reads of bytes[0] and bytes[1] below. A PNG starts with 0x89 'P', a JPEG
    // with 0xFF 0xD8.
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes[0] == 0x89 && bytes[1] == 'P', c.png);
    EXPECT_EQ(bytes[0] == 0xFF && bytes[1] == 0xD8, !c.png);
    auto image = uie::Image::decode(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 3u);
    EXPECT_EQ(image->height(), 2u);
    // JPEG is lossy, so its pixels may differ from the source; for that row just the signature and
    // the size are checked.
    if (c.png) {
      EXPECT_EQ(image->pixels(), provider.picture.pixels) << "a PNG keeps every pixel";
    }
    // Nothing waits any more.
    board->fileNameReady(uie::files::tokenFor(path), c.extension);
    // At least one, as the log keeps the lines from earlier rows.
    EXPECT_GE(logged("[WhiteboardController] failed to capture whiteboard image"), 1);
  }

  // A page's own path text names no file; the picture stays for a real choice.
  provider.answerAtOnce = true;
  board->requestSnapshot();
  drain();
  const std::string madeUp = (folder / "made-up.png").string();
  board->fileNameReady(madeUp, "png");
  EXPECT_EQ(logged("[WhiteboardController] no file selected"), 1);
  board->fileNameReady("", "png");
  EXPECT_FALSE(std::filesystem::exists(madeUp));
  // A refused name must not use up the picture, or the user could not choose again.
  EXPECT_TRUE(board->hasPendingSnapshot());

  // A failed picture is reported and nothing is asked of the page.
  board->fileNameReady(uie::files::tokenFor(madeUp), "png");
  // The waiting picture was written just above, so the next request starts with nothing pending.
  // An empty picture is how the provider reports that it failed.
  provider.picture = {};
  events.clear();
  board->requestSnapshot();
  drain();
  EXPECT_EQ(logged("[WhiteboardController] failed to get whiteboard snapshot from provider"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "request-file-name"), 0);
  // The provider is a local declared after the board and so goes first; it is taken out before
  // that. The second call finds nothing to remove and logs its address.
  board->unregisterImageProvider(&provider);
  board->unregisterImageProvider(&provider);
  EXPECT_EQ(logged("[WhiteboardController] no 0x"), 1);
  // With the error code, a folder that cannot be removed does not throw out of the test.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// The remote-control sends, kept as text.
class DirectorFeature : public FakeScreenSharingFeature {
 public:
  // Written as receiver, text in quotes, code, down or up, an optional "repeat", then modifiers:
  // "key 43 'a' 0 down 0".
  void sendDirectorKeyboardData(SessionId to, const std::string& text, int32_t code, bool down, bool repeat,
                                uint32_t mods) override {
    sent.push_back("key " + std::to_string(to.value) + " '" + text + "' " + std::to_string(code) + (down ? " down" : " up") +
                   (repeat ? " repeat" : "") + " " + std::to_string(mods));
  }
  // Written as receiver, action, button, clicks, point, modifiers: "mouse 43 1 0 1 800,450 1" is
  // action 1 with button 0, one click, at (800, 450) with modifiers 1.
  void sendDirectorMouseData(SessionId to, int32_t action, int32_t button, int32_t clicks, int32_t x, int32_t y,
                             uint32_t mods) override {
    sent.push_back("mouse " + std::to_string(to.value) + " " + std::to_string(action) + " " + std::to_string(button) +
                   " " + std::to_string(clicks) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                   std::to_string(mods));
  }
  std::vector<std::string> sent;
};

// Checks the arithmetic alone, without a meeting: refit() derives scale and picture from box and
// frame, and map() turns a point in the element into one on the board.
TEST(WhiteboardFitTest, LetterboxAndBoardPoints) {
  sciter::WhiteboardFit fit;
  fit.box = {0, 0, 800, 600};
  fit.frame = {0, 0, 1600, 900};
  fit.hasFrame = true;
  // The smaller ratio wins: 800 / 1600 = 0.5 against 600 / 900 = 0.67. The picture is then 800 by
  // 450, and the 150 rows left over are split into bars of 75.
  fit.refit();
  EXPECT_DOUBLE_EQ(fit.scale, 0.5);
  EXPECT_EQ(fit.picture, (tb::types::Rect{0, 75, 800, 450}));
  struct Case {
    int32_t x, y;
    bool on;
    int32_t bx, by;
  };
  // (400, 300) gives 400 / 0.5 = 800 and (300 - 75) / 0.5 = 450. Row 20 lies in the upper bar. The
  // far edges still count as on the picture: (800, 525) maps to (1600, 900), while 801 is outside.
  const Case cases[] = {{400, 300, true, 800, 450}, {400, 20, false, 0, 0}, {0, 75, true, 0, 0},
                        {800, 525, true, 1600, 900}, {801, 300, false, 0, 0}};
  for (const Case& c : cases) {
    int32_t bx = 0, by = 0;
    EXPECT_EQ(fit.map(c.x, c.y, bx, by), c.on) << c.x << "," << c.y;
    if (c.on) {
      EXPECT_EQ(std::make_pair(bx, by), std::make_pair(c.bx, c.by)) << c.x << "," << c.y;
    }
  }
  // A frame on a part of the board, in a taller box: bars above and below.
  fit.box = {10, 20, 400, 400};
  fit.frame = {100, 50, 800, 600};
  // 400 / 800 = 0.5 is the smaller ratio again, so the picture is 400 by 300 and its top is 20 +
  // (400 - 300) / 2 = 70.
  fit.refit();
  EXPECT_DOUBLE_EQ(fit.scale, 0.5);
  EXPECT_EQ(fit.picture, (tb::types::Rect{10, 70, 400, 300}));
  int32_t bx = 0, by = 0;
  // Points count from the box's own corner, so the box origin (10, 20) plays no part: 200 / 0.5 +
  // 100 = 500, and (200 - 50) / 0.5 + 50 = 350, where 50 is the bar above and the frame's offset
  // is added last.
  ASSERT_TRUE(fit.map(200, 200, bx, by));
  EXPECT_EQ(std::make_pair(bx, by), std::make_pair(500, 350));
  // No frame, or one without area: one to one, and nothing divides by zero.
  for (tb::types::Rect frame : {tb::types::Rect{0, 0, 0, 0}, tb::types::Rect{0, 0, 1600, 0}}) {
    sciter::WhiteboardFit none;
    none.box = {0, 0, 800, 600};
    none.picture = none.box;
    none.frame = frame;
    none.hasFrame = true;
    none.refit();
    EXPECT_DOUBLE_EQ(none.scale, 1.0);
    ASSERT_TRUE(none.map(300, 200, bx, by));
    EXPECT_EQ(std::make_pair(bx, by), std::make_pair(300, 200));
  }
}

// Drives the element itself with mouse and key events instead of calling the controller. It swaps
// in a session whose feature records remote-control sends and a director whose role can be set.
class WhiteboardBehaviorTest : public WhiteboardControllerTest {
 protected:
  // A director whose role the test sets, as the bridge's promotion would.
  class SettableDirector : public Director::DirectorController {
   public:
    void become(State role) {
      // The role is stored before listeners are told, so they read the new one.
      state = role;
      notifyStateChanged();
    }
  };
  void SetUp() override {
    // Set before the base SetUp(), so that a director created from then on is a SettableDirector.
    // The cast in the remote-control test relies on it.
    Director::DirectorController::setMaker([] { return std::make_shared<SettableDirector>(); });
    WhiteboardControllerTest::SetUp();
    session = directorSession;
  }
  void TearDown() override {
    WhiteboardControllerTest::TearDown();
    // The maker is static and would carry over into other tests. It is cleared last, after the
    // meeting has been torn down.
    Director::DirectorController::setMaker(nullptr);
  }
  // Overrides the feature but not getSessionId(), so the id given to enter() reaches these tests
  // through the attendee list.
  class DirectorSession : public FakeSession {
   public:
    tb::meeting::MeetingScreenSharingFeature* screenSharingFeature() override { return &feature; }
    DirectorFeature feature;
  };
  // The element showing the board, with its behaviour.
  sciter::UIWhiteboard* attach(const char* stream = nullptr) {
    // Replaces the element of an earlier attach(), so callers must go on with the newly returned
    // behaviour.
    element = uie::Element::create("img");
    if (stream) element->setAttribute("src", stream);
    auto* behavior = static_cast<sciter::UIWhiteboard*>(uie::attachBehaviorByName(element.get(), "whiteboard"));
    if (!behavior) return nullptr;
    behavior->reportScreenPosition(0, 0, 800, 600);
    // Together these give the layout of the fit test: an 800 by 600 box, a 1600 by 900 frame, half
    // size, and bars of 75 rows. Stream 500 is the board's frame, and it does not count once src
    // names another stream.
    behavior->onFrameGeometry(500, 1600, 900, {0, 0, 1600, 900});
    return behavior;
  }
  bool mouse(uint32_t cmd, int x, int y, uint32_t buttons, uint32_t alt = 0) {
    uie::MouseParams p;
    p.cmd = cmd;
    p.pos = {x, y};
    p.buttonState = buttons;
    p.altState = alt;
    return uie::dispatchMouse(element.get(), p);
  }
  bool key(uint32_t cmd, uint32_t code, uint32_t alt = 0) {
    uie::KeyParams p;
    // The phase bit is combined with the command, so the key arrives as a sinking event. The
    // result tells whether it was handled, not whether something was sent.
    p.cmd = cmd | uie::kPhaseSinking;
    p.keyCode = code;
    p.altState = alt;
    return uie::dispatchKey(element.get(), p);
  }
  static uint32_t pixel(WhiteBoard::Painter* p, int x, int y) {
    int32_t w = 0;
    // copyImage() fills in w, so it must run before the index is computed. The point has to lie on
    // the board; it is not checked here.
    auto px = p->copyImage(&w);
    return px[size_t(y) * w + x];
  }

  std::shared_ptr<DirectorSession> directorSession = std::make_shared<DirectorSession>();
  std::shared_ptr<uie::Element> element;
};

TEST_F(WhiteboardBehaviorTest, StrokesReachThePainterInBoardPoints) {
  auto board = enter(42, false);
  ASSERT_TRUE(board);
  // As large as the frame reported in attach(), so mapped points are also the painter's pixels:
  // element (400, 300) is pixel (800, 450).
  RefObj::Ptr painter = RefObj::Ptr::adopt(new WhiteBoard::LocalPainter(1, 42, 1600, 900, 0));
  sharingSays([&](auto* d) { d->onWhiteboardPainterReady(painter); });
  // After the handover, since a tool is not taken without a painter.
  board->setTool(WhiteboardController::Pen);
  auto* behavior = attach();
  ASSERT_TRUE(behavior);
  auto* p = of(painter);

  EXPECT_FALSE(mouse(uie::kMouseDown, 400, 300, uie::kPropButton)) << "the right button alone draws nothing";
  EXPECT_FALSE(mouse(uie::kMouseDown, 400, 20, uie::kMainButton)) << "off the picture";
  EXPECT_TRUE(mouse(uie::kMouseDown, 400, 300, uie::kMainButton));
  // The capture lasts from the press to the release, so the element keeps getting the moves of a
  // stroke.
  EXPECT_TRUE(element->hasCapture());
  EXPECT_TRUE(mouse(uie::kMouseMove, 500, 300, uie::kMainButton));
  EXPECT_TRUE(mouse(uie::kMouseUp, 500, 300, uie::kMainButton));
  EXPECT_FALSE(element->hasCapture());
  EXPECT_NE(pixel(p, 900, 450) >> 24, 0u) << "the stroke runs from (800, 450) to (1000, 450) on the board";
  // 150 rows above the stroke, so it must stay untouched.
  EXPECT_EQ(pixel(p, 900, 300) >> 24, 0u);
  EXPECT_EQ(pixel(p, 900, 450) & 0xFFFFFF, 0x2773A7u);

  // A detach during a stroke ends it at its last point, not at the origin.
  board->undo();
  // The next stroke starts at the same point but runs left, to (600, 450), so the old one has to
  // be gone first.
  ASSERT_EQ(pixel(p, 900, 450) >> 24, 0u);
  EXPECT_TRUE(mouse(uie::kMouseDown, 400, 300, uie::kMainButton));
  EXPECT_TRUE(mouse(uie::kMouseMove, 300, 300, uie::kMainButton));
  // Lets go of the element between press and release, which detaches the behaviour in the middle
  // of a stroke.
  element.reset();
  EXPECT_NE(pixel(p, 700, 450) >> 24, 0u);
  // (200, 112) lies on the straight line from the stroke's start to the origin: 200 * 450 / 800 =
  // 112.5.
  EXPECT_EQ(pixel(p, 200, 112) >> 24, 0u) << "no line towards (0, 0)";
  EXPECT_TRUE(p->startItem(10, 10)) << "the painter took the next stroke";
  p->finishItem();
}

TEST_F(WhiteboardBehaviorTest, RemoteControlSendsMouseAndKeysToThePresenter) {
  auto board = enter(44, false);
  ASSERT_TRUE(board);
  auto& sent = directorSession->feature.sent;
  // The meeting here runs on directorSession, so the presenter that enter() set on the other
  // feature has to be set on this one too.
  directorSession->feature.presenterId = tb::types::SessionId{43};
  auto* behavior = attach();
  ASSERT_TRUE(behavior);
  EXPECT_FALSE(key(uie::kKeyDown, 67, uie::kControlKey)) << "no remote control: keys stay here";
  // The role change alone must switch remote control on and give the element the focus, without
  // which keys would not reach it.
  std::static_pointer_cast<SettableDirector>(sharing->director())->become(Director::DirectorController::director);
  EXPECT_TRUE(behavior->remoteControl());
  EXPECT_TRUE(element->hasFocus());

  // Ctrl+C at key down, as a press and a release with Control and the edit bit.
  EXPECT_TRUE(key(uie::kKeyDown, 67, uie::kControlKey));
  // Handled but adds nothing, as the release already went out with the press.
  EXPECT_TRUE(key(uie::kKeyUp, 67, uie::kControlKey));
  // A plain letter at its character and its key up.
  EXPECT_FALSE(key(uie::kKeyDown, 65));
  EXPECT_FALSE(key(uie::kKeyChar, 'a'));
  // The key up carries just code 65, yet the release sent repeats 'a', the text that came with the
  // character event. These three events count as not handled even though two of them send.
  EXPECT_FALSE(key(uie::kKeyUp, 65));
  // Escape, a key without a character; Shift alone is not sent.
  EXPECT_TRUE(key(uie::kKeyDown, 256));
  EXPECT_FALSE(key(uie::kKeyDown, 16, uie::kShiftKey));
  // Key 67 goes out as 8 and 256 as 53, both with empty text; the letter goes as text with code 0.
  // Seven events give six entries.
  EXPECT_EQ(sent, (std::vector<std::string>{"key 43 '' 8 down 18", "key 43 '' 8 up 18", "key 43 'a' 0 down 0",
                                            "key 43 'a' 0 up 0", "key 43 '' 53 down 0", "key 43 '' 53 up 0"}));

  sent.clear();
  // Element points are doubled and lose the bar: (400, 300) becomes (800, 450), and 402 and 404
  // become 804 and 808. A move with the main button down is action 3, one without buttons action
  // 0, a release action 2, and a double click is a press with two clicks.
  EXPECT_TRUE(mouse(uie::kMouseDown, 400, 300, uie::kMainButton, uie::kShiftKey));
  EXPECT_TRUE(mouse(uie::kMouseMove, 402, 300, uie::kMainButton));
  EXPECT_TRUE(mouse(uie::kMouseMove, 404, 300, 0));
  EXPECT_TRUE(mouse(uie::kMouseUp, 404, 300, uie::kPropButton));
  EXPECT_TRUE(mouse(uie::kMouseDoubleClick, 404, 300, uie::kMainButton));
  EXPECT_TRUE(mouse(uie::kMouseMove, 404, 10, 0)) << "off the picture: handled, nothing sent";
  EXPECT_EQ(sent, (std::vector<std::string>{"mouse 43 1 0 1 800,450 1", "mouse 43 3 0 1 804,450 0",
                                            "mouse 43 0 0 0 808,450 0", "mouse 43 2 1 1 808,450 0",
                                            "mouse 43 1 0 2 808,450 0"}));

  // On the watched screen the points are the presenter's: its frame is
  // monitor-sized and shows one window at (100, 50), 800 by 600, in the
  // 800 by 600 element one to one; the board's frame plays no part.
  sent.clear();
  // A new element showing stream 300 while the director role is still in force, so remote control
  // is on from the start. The frame of stream 500 that attach() reports must not be used for it.
  behavior = attach("300");
  ASSERT_TRUE(behavior);
  EXPECT_TRUE(mouse(uie::kMouseMove, 10, 10, 0)) << "no picture of the screen yet: handled, nothing sent";
  // The visible part fills the box at scale 1, so (400, 300) becomes (100 + 400, 50 + 300) = (500,
  // 350).
  behavior->onFrameGeometry(300, 1920, 1080, {100, 50, 800, 600});
  EXPECT_TRUE(mouse(uie::kMouseDown, 400, 300, uie::kMainButton));
  EXPECT_TRUE(mouse(uie::kMouseUp, 400, 300, uie::kMainButton));
  // The whole 1600 by 1200 screen is now in view at 800 / 1600 = 0.5, so the same element point
  // becomes (800, 600).
  behavior->onFrameGeometry(300, 1600, 1200, {0, 0, 1600, 1200});
  EXPECT_TRUE(mouse(uie::kMouseMove, 400, 300, 0)) << "the whole monitor, at half its size";
  EXPECT_EQ(sent, (std::vector<std::string>{"mouse 43 1 0 1 500,350 0", "mouse 43 2 0 1 500,350 0",
                                            "mouse 43 0 0 0 800,600 0"}));
}

}  // namespace
}  // namespace qrv_test
