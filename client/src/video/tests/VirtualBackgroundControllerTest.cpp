// Virtual backgrounds over a real add-on controller: the picture list, the
// user's own pictures, the choice and its preference, the installation's
// progress and failures, the add-on's errors and the black preview, and a
// choice reaching the camera's frames through the stand-in helper.
#include <deque>
#include <fstream>
#include <functional>

#include "AddonFixture.h"
#include "video/VirtualBackgroundController.h"

namespace addon_test {

using Video::VirtualBackgroundController;

// Runs a VirtualBackgroundController against an add-on controller from the base fixture, with the
// rest of its surroundings replaced by lambdas that read and write the fixture's own members. A
// test flips a flag such as installed, or fires one of the signals, and then reads the result from
// state() and from the recorded installs, cancels and stored ids. Work meant for the UI thread
// waits in a locked queue until pump() runs it, so a test decides when it happens and can check
// the state before and after. Pictures are files in a temporary folder, set up before the list is
// built or refreshed.
class BackgroundsTest : public AddonFixture {
 protected:
  void SetUp() override {
    AddonFixture::SetUp();
    pictures = folder / "virtual_backgrounds";
    fs::create_directories(pictures / "default");
  }
  // The controller goes first: its environment holds lambdas that capture this fixture and hand
  // out the base's add-on controller, so it must not outlive either.
  void TearDown() override {
    backgrounds.reset();
    AddonFixture::TearDown();
  }

  // The flags are captured through this and not copied, so a test can change installed or busy
  // after makeBackgrounds() and the next call sees the new value.
  VirtualBackgroundController::Environment vbEnvironment() {
    VirtualBackgroundController::Environment env;
    env.addon = [this] { return controller; };
    env.hasUpdateManager = [] { return true; };
    env.isInstalled = [this] { return installed; };
    env.installerBusy = [this] { return busy; };
    // Counts the request and reports success, but installs nothing. A test plays the rest itself
    // by calling onAddonInstalled() or onAddonDownloaded().
    env.updateAddon = [this] {
      ++installs;
      return true;
    };
    env.cancelInstall = [this] { ++cancels; };
    env.folder = [this] { return pictures; };
    env.storeEffectId = [this](const std::string& id) { stored.push_back(id); };
    // The prefix marks text that went through translation, so an expected message shows whether it
    // was translated.
    env.translate = [](const std::string& text) { return "T:" + text; };
    // May be called from the add-on's threads, hence the lock. Nothing runs here; the work waits
    // for pump().
    env.postToUi = [this](std::function<void()> work) {
      std::lock_guard<std::mutex> g(queueLock);
      queue.push_back(std::move(work));
    };
    env.settingsShown = [this] { return settingsShown; };
    env.captureStarted = [this] { return captureStarted; };
    // Returns at once, so code that pauses through this hook costs the tests no time.
    env.pause50ms = [] {};
    // Ties the controller's three handlers to the fixture's signals. Firing a signal runs the
    // handler on the test's own thread before the call returns, so no pump() is needed to deliver
    // it.
    env.connectStreams = [this](std::function<void(int32_t)> started, std::function<void(int32_t)> stopped,
                                std::function<void(int32_t, bool)> black) {
      return std::vector<boost::signals2::connection>{streamStarted.connect(started), streamStopped.connect(stopped),
                                                      blackScreen.connect(black)};
    };
    return env;
  }
  // Keeps an add-on controller that already exists, so a test may prepare one first. A second call
  // replaces only the background controller, which acts as a new run over the same folder.
  void makeBackgrounds() {
    if (!controller) make();
    backgrounds = std::make_shared<VirtualBackgroundController>(vbEnvironment());
    backgrounds->subscribe();
  }
  // Runs what the add-on's threads handed to the UI thread.
  void pump() {
    for (;;) {
      std::function<void()> work;
      {
        // Held only while one item is taken out. The work runs unlocked because it may post more
        // work, and locking this non-recursive mutex twice on one thread would deadlock. Work
        // posted meanwhile is run by the same loop.
        std::lock_guard<std::mutex> g(queueLock);
        if (queue.empty()) return;
        work = std::move(queue.front());
        queue.pop_front();
      }
      work();
    }
  }
  // The temporary stream is closed at the end of the statement, so the file is on disk when this
  // returns. The content is no real image; these tests need only the name.
  void picture(const fs::path& file) { std::ofstream(file) << "x"; }
  // Sorted by name, so the comparison does not depend on list order. Tests about order read the
  // tiles directly.
  std::vector<std::string> tileNames(bool custom) {
    std::vector<std::string> out;
    for (auto& t : backgrounds->state().tiles)
      if (t.isCustom == custom) out.push_back(fs::path(t.effect).filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path pictures;
  std::shared_ptr<VirtualBackgroundController> backgrounds;
  bool installed = true, busy = false, settingsShown = true, captureStarted = true;
  int installs = 0, cancels = 0;
  // Each id handed over to be saved as the preference, oldest first; back() is the latest.
  std::vector<std::string> stored;
  std::mutex queueLock;
  std::deque<std::function<void()>> queue;
  boost::signals2::signal<void(int32_t)> streamStarted, streamStopped;
  boost::signals2::signal<void(int32_t, bool)> blackScreen;
};

TEST_F(BackgroundsTest, BuiltInPicturesComeFirstAndAtMostFiveOwnOnesAreListed) {
  picture(pictures / "default" / "sea.jpg");
  // An extension in capitals counts as a picture too.
  picture(pictures / "default" / "hills.PNG");
  picture(pictures / "default" / "notes.txt");
  // A directory named like a picture must not be listed.
  fs::create_directories(pictures / "default" / "sub.png");
  for (int i = 1; i <= 7; ++i) picture(pictures / ("own" + std::to_string(i) + (i % 2 ? ".jpeg" : ".png")));
  picture(pictures / "readme.md");
  makeBackgrounds();
  backgrounds->updateVirtualBackgroundList();
  const auto& tiles = backgrounds->state().tiles;
  // Two built-in pictures plus five of the seven own ones; the text files and the directory are
  // left out.
  ASSERT_EQ(tiles.size(), 7u);
  EXPECT_FALSE(tiles[0].isCustom);
  EXPECT_FALSE(tiles[1].isCustom);
  EXPECT_EQ(tileNames(false), (std::vector<std::string>{"hills.PNG", "sea.jpg"}));
  EXPECT_EQ(tileNames(true).size(), 5u);
  // With two built-in tiles in front, index 2 is the first own picture. Its path serves both as
  // the effect id and as the image to show.
  EXPECT_EQ(tiles[2].effect, tiles[2].img_url);
  EXPECT_TRUE(backgrounds->state().disabled_custom);
  EXPECT_TRUE(backgrounds->state().ready);

  // Removing one lists the sixth and stays full; at four the limit lifts.
  backgrounds->removeCustomVirtualBackground(tiles[2].effect);
  EXPECT_EQ(tileNames(true).size(), 5u);
  EXPECT_TRUE(backgrounds->state().disabled_custom);
  // Seven files less one leaves six. These two removals leave five, then four, the first count
  // below the limit. The last tile is looked up anew each time because the list changes.
  for (int n = 0; n < 2; ++n) backgrounds->removeCustomVirtualBackground(backgrounds->state().tiles.back().effect);
  EXPECT_EQ(tileNames(true).size(), 4u);
  EXPECT_FALSE(backgrounds->state().disabled_custom);
  EXPECT_EQ(tileNames(false).size(), 2u) << "built-in pictures are not removed";
  // The front tile is a built-in one, so the request must change nothing.
  backgrounds->removeCustomVirtualBackground(backgrounds->state().tiles.front().effect);
  EXPECT_EQ(tileNames(false).size(), 2u);
}

TEST_F(BackgroundsTest, OwnPicturesAreCopiedUnderTheHashOfTheirName) {
  // The directory plays no part in the name and the extension is kept, which is why two files
  // called beach.png in different folders share one copy.
  EXPECT_EQ(VirtualBackgroundController::customFileName("/any/where/beach.png"), "1803914189.png");
  fs::create_directories(folder / "a");
  fs::create_directories(folder / "b");
  std::ofstream(folder / "a" / "beach.png") << "first";
  std::ofstream(folder / "b" / "beach.png") << "second";
  std::ofstream(folder / "a" / "notes.txt") << "text";
  makeBackgrounds();
  backgrounds->addCustomVirtualBackground(folder / "a" / "beach.png");
  backgrounds->addCustomVirtualBackground(folder / "a" / "beach.png");
  EXPECT_EQ(tileNames(true), std::vector<std::string>{"1803914189.png"});
  backgrounds->addCustomVirtualBackground(folder / "b" / "beach.png");
  EXPECT_EQ(tileNames(true), std::vector<std::string>{"1803914189.png"});
  std::ifstream in(pictures / "1803914189.png");
  std::string content;
  in >> content;
  EXPECT_EQ(content, "second") << "the same name replaces the earlier copy";
  EXPECT_TRUE(backgrounds->state().ui_started);
  EXPECT_EQ(backgrounds->state().selected, "none") << "a new picture is not chosen by itself";

  // Capturing starts only now, so messages from the successful additions above are not searched.
  qrv_test::ScopedCapture log(Log::INF);
  backgrounds->addCustomVirtualBackground(folder / "a" / "missing.png");
  backgrounds->addCustomVirtualBackground(folder / "a" / "notes.txt");
  bool failed = false;
  // rfind with position 0 matches only at the start of the message, so this is a prefix test.
  for (auto& m : log->messages()) failed |= m.rfind("[addCustomVirtualBackground] copy custom image failed: ", 0) == 0;
  EXPECT_TRUE(failed);
  EXPECT_EQ(tileNames(true).size(), 1u);
}

// The user's own pictures are listed in the order they were added, each
// with a number that stays while pictures are added and removed beside it;
// a new one takes the lowest number free. Five are listed at most: the
// first five added.
TEST_F(BackgroundsTest, OwnPicturesKeepTheirNumbersAsOthersComeAndGo) {
  picture(pictures / "default" / "sea.jpg");
  // Added in this order (their copies' times), which their names do not follow.
  const auto now = fs::file_time_type::clock::now();
  // Counts down, so each file is one second newer than the one before: c.png is 60 seconds old,
  // a.png 59, b.jpg 58. Explicit times are needed because files written this quickly could share
  // one.
  int age = 60;
  auto added = [&](const std::string& name) {
    picture(pictures / name);
    fs::last_write_time(pictures / name, now - std::chrono::seconds(age--));
  };
  added("c.png");
  added("a.png");
  added("b.jpg");
  makeBackgrounds();
  backgrounds->updateVirtualBackgroundList();
  // Name and number of each tile, in list order.
  auto listed = [this] {
    std::vector<std::string> out;
    for (auto& t : backgrounds->state().tiles)
      out.push_back(fs::path(t.effect).filename().string() + ":" + std::to_string(t.number));
    return out;
  };
  using Names = std::vector<std::string>;
  // Built-in pictures carry number 0; own ones count from 1.
  EXPECT_EQ(listed(), (Names{"sea.jpg:0", "c.png:1", "a.png:2", "b.jpg:3"}));

  // The steps run in order on one controller, and each starts from the list the previous one left.
  struct Step {
    const char* what;
    std::function<void()> change;
    Names expected;
  } steps[] = {
      {"the middle one removed: the others keep theirs",
       [&] { backgrounds->removeCustomVirtualBackground((pictures / "a.png").string()); },
       {"sea.jpg:0", "c.png:1", "b.jpg:3"}},
      {"a new one takes the number left free",
       [&] {
         std::ofstream(folder / "0.png") << "x";
         backgrounds->addCustomVirtualBackground(folder / "0.png");
       },
       {"sea.jpg:0", "c.png:1", VirtualBackgroundController::customFileName("0.png") + ":2", "b.jpg:3"}},
      {"the first removed, two more added: 1, then 4",
       [&] {
         // This frees number 1 while 2 and 3 stay taken. z.png is a second older than y.png, so it
         // gets 1 and y.png gets 4.
         backgrounds->removeCustomVirtualBackground((pictures / "c.png").string());
         added("z.png");
         added("y.png");
         backgrounds->updateVirtualBackgroundList();
       },
       {"sea.jpg:0", "z.png:1", VirtualBackgroundController::customFileName("0.png") + ":2", "b.jpg:3", "y.png:4"}},
      {"the same picture added again keeps its number",
       [&] { backgrounds->addCustomVirtualBackground(folder / "0.png"); },
       {"sea.jpg:0", "z.png:1", VirtualBackgroundController::customFileName("0.png") + ":2", "b.jpg:3", "y.png:4"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(listed(), step.expected);
  }

  // A sixth and a seventh put into the folder later: the first five added
  // stay listed.
  for (const char* name : {"x.png", "w.png"}) {
    picture(pictures / name);
    // After five uses age stands at 55, so x.png is dated 55 seconds ahead and w.png 56. Both are
    // newer than the rest, and x.png comes before w.png.
    fs::last_write_time(pictures / name, now + std::chrono::seconds(age++));
  }
  backgrounds->updateVirtualBackgroundList();
  // One built-in picture and five own ones. The fifth place went to x.png, so w.png is not listed.
  EXPECT_EQ(listed().size(), 6u);
  EXPECT_EQ(listed().back(), "x.png:5");

  // Another run lists them by the order they were added, numbered afresh.
  makeBackgrounds();
  backgrounds->updateVirtualBackgroundList();
  // The new controller does not know the old numbers and goes by file time: b.jpg, z.png and y.png
  // were dated in the past, the copy of 0.png was made during the test, and x.png lies ahead.
  EXPECT_EQ(listed(), (Names{"sea.jpg:0", "b.jpg:1", "z.png:2", "y.png:3",
                             VirtualBackgroundController::customFileName("0.png") + ":4", "x.png:5"}));
}

TEST_F(BackgroundsTest, RemovingTheChosenPictureFallsBackToBlur) {
  install();
  picture(pictures / "mine.png");
  picture(pictures / "other.png");
  makeBackgrounds();
  backgrounds->updateVirtualBackgroundList();
  std::string mine = (pictures / "mine.png").string(), other = (pictures / "other.png").string();
  backgrounds->selectVirtualBackground(mine);
  EXPECT_EQ(backgrounds->state().selected, mine);
  // Removing a picture that is not chosen must leave the choice alone.
  backgrounds->removeCustomVirtualBackground(other);
  EXPECT_EQ(backgrounds->state().selected, mine);
  backgrounds->removeCustomVirtualBackground(mine);
  EXPECT_EQ(backgrounds->state().selected, "blur");
  EXPECT_EQ(stored.back(), "blur");
}

TEST_F(BackgroundsTest, ProgressRunsFromOneAndStopsAtAHundred) {
  makeBackgrounds();
  struct Case {
    // Progress is one more than the percentage, capped at 100: 50 of 100 gives 51, and 100 of 100
    // would give 101 but stays at 100. A total of zero must not be divided by: nothing received
    // gives 1, anything received gives 100.
    uint64_t received, total;
    int32_t progress;
  } cases[] = {{0, 0, 1}, {0, 100, 1}, {50, 100, 51}, {99, 100, 100}, {100, 100, 100}, {5, 0, 100}};
  for (const Case& c : cases) {
    backgrounds->onInstallProgress(c.received, c.total);
    EXPECT_EQ(backgrounds->state().install_progress, c.progress) << c.received << "/" << c.total;
  }
  backgrounds->cancelInstall();
  EXPECT_EQ(cancels, 1);
  // A report that arrives after the cancel must be ignored, or the bar would come back.
  backgrounds->onInstallProgress(50, 100);
  EXPECT_EQ(backgrounds->state().install_progress, 0) << "a cancelled install shows no progress";
  EXPECT_EQ(backgrounds->state().selected, "none");
}

TEST_F(BackgroundsTest, AddOnErrorsShowTheirTextAndGivingUpSwitchesEffectsOff) {
  makeBackgrounds();
  struct Case {
    Video::VbAddonErrorCode code;
    int32_t error;
    std::string message;
    std::string selected;
  } cases[] = {
      {Video::VbAddonErrorCode::SharedMemoryNotFound, 0, "", "blur"},
      {Video::VbAddonErrorCode::InitFailed, 0, "", "blur"},
      {Video::VbAddonErrorCode::VersionMismatch, 2, std::string("T:") + VirtualBackgroundController::kReinstallText,
       "blur"},
      {Video::VbAddonErrorCode::LaunchFailed, 2, std::string("T:") + VirtualBackgroundController::kReinstallText,
       "blur"},
      {Video::VbAddonErrorCode::NoMoreLaunchTries, 1, std::string("T:") + VirtualBackgroundController::kCantLaunchText,
       "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    // Hiding the settings clears the error of the previous case, and start() brings back the
    // choice that giving up switches to none.
    backgrounds->onSettingsHidden();
    backgrounds->start("blur");
    // Emptied after start(), so only what the error itself stores is compared.
    stored.clear();
    backgrounds->onAddonError(c.code);
    EXPECT_EQ(backgrounds->state().error, c.error);
    EXPECT_EQ(backgrounds->errorMessage(), c.message);
    EXPECT_EQ(backgrounds->state().selected, c.selected);
    if (c.selected == "none") {
      EXPECT_EQ(stored, std::vector<std::string>{"none"});
    }
  }
  // Reported on the add-on's threads, handled on the UI thread.
  backgrounds->onSettingsHidden();
  controller->errorOccurred(Video::VbAddonErrorCode::LaunchFailed);
  // The signal has only queued the handling, so the error shows after pump() and not before.
  EXPECT_EQ(backgrounds->state().error, 0);
  pump();
  EXPECT_EQ(backgrounds->state().error, 2);
}

TEST_F(BackgroundsTest, ABlackPreviewWithAPictureChosenIsAnEffectFailure) {
  install();
  picture(pictures / "mine.png");
  makeBackgrounds();
  std::string mine = (pictures / "mine.png").string();
  // The first row meets every condition; each later row breaks exactly one, so a failing row names
  // the condition that was not checked.
  struct Case {
    const char* name;
    bool streaming, shown, capture, on;
    int32_t number;
    bool fails;
  } cases[] = {
      {"all hold", true, true, true, true, 256, true},
      {"other stream", true, true, true, true, 1, false},
      {"not streaming", false, true, true, true, 256, false},
      {"settings hidden", true, false, true, true, 256, false},
      {"no capture", true, true, false, true, 256, false},
      {"screen not black", true, true, true, false, 256, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backgrounds->onSettingsHidden();
    // Chosen again for every row, because a detected failure resets the choice to none.
    backgrounds->selectVirtualBackground(mine);
    if (c.streaming) {
      streamStarted(256);
    } else {
      streamStopped(256);
    }
    settingsShown = c.shown, captureStarted = c.capture;
    blackScreen(c.number, c.on);
    EXPECT_EQ(backgrounds->state().error, c.fails ? 4 : 0);
    EXPECT_EQ(backgrounds->state().selected, c.fails ? "none" : mine);
  }
  backgrounds->onSettingsHidden();
  backgrounds->selectVirtualBackground("none");
  streamStarted(256);
  // Every condition of the failing row is restored, so the missing effect is the only reason left
  // for no error.
  settingsShown = captureStarted = true;
  blackScreen(256, true);
  EXPECT_EQ(backgrounds->state().error, 0) << "nothing to fail with no effect";
}

TEST_F(BackgroundsTest, AChoiceWithoutTheAddOnInstallsItAndAFailedInstallOffersAReinstall) {
  installed = false;
  makeBackgrounds();
  backgrounds->selectVirtualBackground("none");
  // Without this an install request could still be waiting in the queue, and a count of zero would
  // prove nothing.
  pump();
  EXPECT_EQ(installs, 0) << "no effect needs no add-on";

  backgrounds->selectVirtualBackground("blur");
  pump();
  EXPECT_EQ(installs, 1);
  EXPECT_EQ(backgrounds->state().selected, "blur");
  EXPECT_EQ(stored.back(), "blur");
  EXPECT_TRUE(backgrounds->state().disabled);
  // Progress starts at 1 before any bytes are reported.
  EXPECT_EQ(backgrounds->state().install_progress, 1);

  backgrounds->onAddonInstalled(false);
  EXPECT_EQ(backgrounds->state().error, 2);
  // Expected without the T: prefix, unlike the add-on errors, whose text is translated.
  EXPECT_EQ(backgrounds->errorMessage(), VirtualBackgroundController::kReinstallText);
  EXPECT_EQ(cancels, 1);

  backgrounds->reinstallAddon();
  pump();
  EXPECT_EQ(backgrounds->state().error, 0);
  EXPECT_EQ(installs, 2);
  // A successful download alone ends the installing state here; onAddonInstalled() is not called
  // again.
  backgrounds->onAddonDownloaded(true);
  EXPECT_FALSE(backgrounds->state().disabled);
  EXPECT_EQ(backgrounds->state().install_progress, 0);
}

TEST_F(BackgroundsTest, TheChoiceReachesTheCameraOnceInstalledAndNoneUndoesIt) {
  installed = false;
  makeBackgrounds();
  backgrounds->start("blur");
  EXPECT_EQ(backgrounds->state().selected, "blur");
  // The effect is set on the add-on controller even though the add-on is not installed yet.
  EXPECT_EQ(controller->lastEffect().kind, Video::VideoEffect::Blur) << "the stored choice is read back";

  backgrounds->selectVirtualBackground("blur");
  pump();
  ASSERT_EQ(installs, 1);
  install();  // what the installer puts in the add-on folder
  installed = true;
  // Comes after the files are in place and installed is true, because from here on the controller
  // applies the choice for real.
  backgrounds->onAddonInstalled(true);
  CameraFrame f;
  ASSERT_TRUE(framesUntil(f, [](CameraFrame& c) { return c.lumaBlurred(); }));
  EXPECT_EQ(backgrounds->state().selected, "blur");
  EXPECT_FALSE(backgrounds->state().disabled);

  backgrounds->selectVirtualBackground("none");
  // Clears the blurred result, so the check below judges only what the next frame brings.
  f.reset();
  send(f, 9);
  EXPECT_TRUE(f.untouched());
  EXPECT_EQ(stored.back(), "none");
  // The choice takes effect on frames at once, but ui_started is checked only after the queued
  // work has run.
  pump();
  EXPECT_FALSE(backgrounds->state().ui_started) << "effects stopped";

  std::string id;
  // Hands the current choice back through its argument.
  backgrounds->stop(id);
  EXPECT_EQ(id, "none");
  EXPECT_FALSE(backgrounds->state().ready);
}

TEST_F(BackgroundsTest, ShowingTheSettingsReappliesTheChoiceOnlyOnceEffectsAreWanted) {
  install();
  makeBackgrounds();
  backgrounds->start("blur");
  backgrounds->onSettingsShown();
  EXPECT_FALSE(controller->isRunning()) << "not wanted yet";
  EXPECT_EQ(backgrounds->state().selected, "blur");
  EXPECT_TRUE(backgrounds->state().visible);
  EXPECT_FALSE(backgrounds->state().disabled);

  // The only change between the two showings, and so what lets the second one start the helper.
  backgrounds->setUiStarted(true);
  backgrounds->onSettingsShown();
  CameraFrame f;
  ASSERT_TRUE(framesUntil(f, [](CameraFrame& c) { return c.lumaBlurred(); }));

  // Effects no longer allowed: the next showing switches them off.
  configHasAddon = false;
  backgrounds->onSettingsShown();
  EXPECT_EQ(backgrounds->state().selected, "blur") << "ready is gone, so the choice is left alone";
  EXPECT_TRUE(backgrounds->state().not_supported);
  EXPECT_FALSE(backgrounds->state().visible);
  backgrounds->updateSupportState();
  EXPECT_TRUE(backgrounds->state().disabled);
}

}  // namespace addon_test
