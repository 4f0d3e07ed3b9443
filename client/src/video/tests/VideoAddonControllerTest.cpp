// The video-effects add-on controller: effect conversion, who may use
// effects, and the helper's life with the stand-in bg_mask (start, frames,
// crashes and restarts, silence, a helper that never gets ready).
#include <fstream>

#include "AddonFixture.h"
#include "png.h"

namespace addon_test {

using Video::VbAddonErrorCode;
using Video::VideoEffect;

TEST(VideoEffectConversion, EachKindGivesItsNumberImageAndLogName) {
  struct Case {
    VideoEffect effect;
    std::string stored;
    int number;
    std::string image;
    std::string logName;
  } cases[] = {
      {{VideoEffect::None, ""}, "blur", 0, "", "none"},
      {{VideoEffect::Blur, ""}, "", 2, "", "blur"},
      {{VideoEffect::Image, "/pics/a.jpg"}, "", 3, "/pics/a.jpg", "/pics/a.jpg"},
      {{VideoEffect::MaskBackground, ""}, "", 1, "", "mask_bg"},
      {{VideoEffect::MaskForeground, ""}, "", 4, "", "mask_fr"},
      {{VideoEffect::Default, ""}, "blur", 2, "", "blur"},
      {{VideoEffect::Default, ""}, "/pics/b.png", 3, "/pics/b.png", "/pics/b.png"},
      {{VideoEffect::Default, ""}, "none", 0, "", "none"},
      {{VideoEffect::Default, ""}, "", 0, "", "none"},
      {{static_cast<VideoEffect::Kind>(9), "x"}, "blur", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logName + " from " + c.stored);
    auto converted = Video::convertEffect(c.effect, c.stored);
    EXPECT_EQ(converted.parameters.effect, c.number);
    EXPECT_EQ(converted.parameters.background, c.image);
    EXPECT_EQ(converted.parameters.option, 0);
    EXPECT_EQ(converted.logName, c.logName);
  }
  EXPECT_EQ(VideoEffect::fromId("blur").kind, VideoEffect::Blur);
  EXPECT_EQ(VideoEffect::fromId("").kind, VideoEffect::None);
  EXPECT_EQ(VideoEffect::fromId("none").kind, VideoEffect::None);
  EXPECT_EQ(VideoEffect::fromId("/p.png").image, "/p.png");
}

// Shared-memory names are global to the machine: each user's running
// instance (one per runtime folder) names its add-on's memory apart.
TEST(VideoAddonChannel, EachUsersInstanceHasItsOwnChannel) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedValue = saved ? saved : "";
  const auto base = std::filesystem::temp_directory_path() / ("qrv_channel_test_" + std::to_string(::getpid()));
  std::vector<std::string> names;
  for (const char* session : {"a", "b", "a"}) {
    std::filesystem::create_directories(base / session);
    ::setenv("XDG_RUNTIME_DIR", (base / session).c_str(), 1);
    names.push_back(Video::VideoAddonController::instanceChannel());
  }
  if (saved) ::setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(base);

  const std::string prefix = std::string(Video::VideoAddonController::kChannel) + "_" + std::to_string(::geteuid()) + "_";
  for (const std::string& name : names) {
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
    EXPECT_EQ(name.size(), prefix.size() + 8) << name;
  }
  EXPECT_NE(names[0], names[1]);
  EXPECT_EQ(names[0], names[2]);
}

TEST_F(AddonFixture, WhoMayUseEffects) {
  struct Case {
    const char* name;
    bool hardware, account, config, brand, signedInNow, payingNow;
    bool available, accountOk;
    const char* line;
  } cases[] = {
      {"all pass", true, true, true, true, true, true, true, true, nullptr},
      {"hardware", false, true, true, true, true, true, false, true, "[app][addon] hardware restrictions not passed"},
      {"no account controller", true, false, true, true, true, true, false, false, nullptr},
      {"no add-on in the configuration", true, true, false, true, true, true, false, false,
       "[app][addon] no data in config"},
      {"not signed in", true, true, true, true, false, true, false, false, "[app][addon][restrictions] not logged in"},
      {"not paying", true, true, true, true, true, false, false, false, "[app][addon][restrictions] not payments"},
      {"other brand ignores the account", true, true, true, false, false, false, true, true, nullptr},
      {"other brand still needs the configuration", true, true, false, false, true, true, false, false, nullptr},
  };
  make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restrictions->supported = c.hardware;
    hasAccount = c.account, configHasAddon = c.config, mainBrand = c.brand, signedIn = c.signedInNow,
    paying = c.payingNow;
    qrv_test::ScopedCapture log;
    EXPECT_EQ(controller->checkAccountRestrictions(), c.accountOk);
    EXPECT_EQ(controller->isAvailable(), c.available);
    EXPECT_EQ(controller->isSupported(), c.available);
    if (c.line) {
      bool found = false;
      for (auto& m : log->messages()) found |= m == c.line;
      EXPECT_TRUE(found);
    }
  }
}

TEST_F(AddonFixture, UnavailableEffectsStartNothingAndSwitchTheModuleOff) {
  install();
  make();
  configHasAddon = false;
  qrv_test::ScopedCapture log;
  EXPECT_FALSE(controller->setEffect({VideoEffect::Blur, ""}));
  EXPECT_TRUE(log->contains("[app][addon] is not available due to restrictions"));
  configHasAddon = true;
  EXPECT_TRUE(controller->setEffect({VideoEffect::None, ""})) << "off never starts the helper";
  EXPECT_FALSE(log->contains("[addon] try to launch"));
  EXPECT_TRUE(recordedArgs().empty());
  // A module not configured yet refuses the effect without naming a reason:
  // nothing is reported as an add-on failure.
  EXPECT_FALSE(controller->applyEffect({VideoEffect::Blur, ""}));
  EXPECT_TRUE(log->contains("[app][addon] failed to apply effect 'blur'"));
  EXPECT_TRUE(errorList().empty());
}

TEST_F(AddonFixture, BlurAndPicturesComeBackFromTheHelperAndNoneUndoesThem) {
  install();
  // A flat picture: its colour reaches every pixel.
  fs::path picture = folder / "flat.png";
  {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 8;
    image.height = 8;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(8 * 8 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 0, rgb[i + 1] = 0, rgb[i + 2] = 255;
    ASSERT_TRUE(png_image_write_to_file(&image, picture.c_str(), 0, rgb.data(), 0, nullptr));
  }
  make();
  qrv_test::ScopedCapture log;
  EXPECT_TRUE(controller->setEffect({VideoEffect::Blur, ""}));
  CameraFrame f;
  ASSERT_TRUE(framesUntil(f, [](CameraFrame& c) { return c.lumaBlurred(); }));
  EXPECT_EQ(f.pixels[CameraFrame::W * CameraFrame::H], 100) << "blur keeps the chroma";
  EXPECT_TRUE(controller->isRunning());
  EXPECT_EQ(recordedArgs(), std::vector<std::string>{"--shm_name=" + channel + " --create"});
  EXPECT_TRUE(log->contains("[app][addon] init with ipc_id = " + channel));
  EXPECT_TRUE(log->contains("[app][addon] apply effect 'blur'"));

  EXPECT_TRUE(controller->setEffect({VideoEffect::Image, picture.string()}));
  // Pure blue in full-range BT.601: Y 29, U 255, V 107.
  ASSERT_TRUE(framesUntil(f, [](CameraFrame& c) {
    return c.pixels[0] == 29 && c.pixels[CameraFrame::W * CameraFrame::H - 1] == 29;
  }));
  for (int i = 0; i < CameraFrame::W * CameraFrame::H / 4; ++i) {
    ASSERT_EQ(f.pixels[CameraFrame::W * CameraFrame::H + i], 255) << i;
    ASSERT_EQ(f.pixels[CameraFrame::W * CameraFrame::H * 5 / 4 + i], 107) << i;
  }

  EXPECT_TRUE(controller->setEffect({VideoEffect::None, ""}));
  f.reset();
  send(f, 2);
  EXPECT_TRUE(f.untouched());
  EXPECT_TRUE(controller->isRunning()) << "off keeps the helper for the next effect";
  EXPECT_EQ(recordedArgs().size(), 1u);
}

TEST_F(AddonFixture, ACrashingHelperIsRestartedWithoutCreateUntilTheBudgetIsSpent) {
  install("abort_after 5\n");
  make();
  EXPECT_TRUE(controller->setEffect({VideoEffect::Blur, ""}));
  CameraFrame f;
  ASSERT_TRUE(framesUntil(f, [](CameraFrame& c) { return c.lumaBlurred(); }));
  // Each helper answers five frames, then dies; the fifth death ends it.
  ASSERT_TRUE(framesUntil(f, [&](CameraFrame&) { return !errorList().empty(); }));
  EXPECT_EQ(errorList(), std::vector<int>{6});
  auto args = recordedArgs();
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "--shm_name=" + channel + " --create");
  for (size_t i = 1; i < args.size(); ++i) EXPECT_EQ(args[i], "--shm_name=" + channel) << "restart " << i;
  EXPECT_FALSE(controller->isRunning());
  f.reset();
  send(f, 3);
  EXPECT_TRUE(f.untouched()) << "effects are off once the helper is given up";

  // A later choice starts afresh with the full budget.
  fs::remove(folder / "bg_mask.args");
  EXPECT_TRUE(controller->setEffect({VideoEffect::Blur, ""}));
  ASSERT_TRUE(framesUntil(f, [](CameraFrame& c) { return c.lumaBlurred(); }));
  EXPECT_EQ(recordedArgs().front(), "--shm_name=" + channel + " --create");
}

TEST_F(AddonFixture, ASilentHelperLetsFramesPassUntilTheIdleCheckStopsIt) {
  install("stop_answering\n");
  auto env = environment();
  env.idlePeriod = std::chrono::seconds(2);  // a loaded machine may take a second to start it
  make(env);
  qrv_test::ScopedCapture log;
  EXPECT_TRUE(controller->setEffect({VideoEffect::Blur, ""}));
  // The helper runs before the module is connected to it; a frame sent in
  // between passes without an exchange. Once the choice is applied a frame
  // waits for the helper's answer in vain.
  ASSERT_TRUE(waitUntil([&] { return log->contains("[app][addon] apply effect 'blur'"); }));
  CameraFrame f;
  send(f, 1);
  EXPECT_TRUE(f.untouched());
  EXPECT_TRUE(log->contains("[ipc][client] didn't receive the result, skipping the frame"));
  ASSERT_TRUE(waitUntil([&] { return log->contains("[app][addon] stop by idle timeout"); }));
  ASSERT_TRUE(waitUntil([&] { return !controller->isRunning(); }));
  EXPECT_TRUE(errorList().empty());
}

TEST_F(AddonFixture, AHelperThatNeverGetsReadyFails) {
  struct Case {
    const char* script;
    int error;
  } cases[] = {
      {"exit\n", 6},         // it ends before ready: the one launch is spent
      {"never_ready\n", 5},  // it stays unready past the wait
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    install(c.script);
    auto env = environment();
    env.readyTimeout = std::chrono::milliseconds(500);
    make(env);
    EXPECT_TRUE(controller->setEffect({VideoEffect::Blur, ""}));
    ASSERT_TRUE(waitUntil([&] { return !errorList().empty(); }));
    EXPECT_EQ(errorList(), std::vector<int>{c.error});
    EXPECT_FALSE(controller->isRunning());
    dropController();
    std::lock_guard<std::mutex> g(lock);
    errors.clear();
  }
}

// The owner lets go while the worker is still reporting that the helper was
// given up: the controller is gone, with all it holds, once the owner's
// release returns, and never ends later on the worker.
TEST_F(AddonFixture, AnOwnerLettingGoWhileTheWorkerReportsEndsTheControllerAtOnce) {
  install("exit\n");
  make();
  std::weak_ptr<Video::VideoAddonController> gone = controller;
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> heldGone = held;
  std::atomic<bool> reporting{false};
  controller->errorOccurred.connect([&reporting, gone, held](VbAddonErrorCode code) {
    if (code != VbAddonErrorCode::NoMoreLaunchTries) return;
    reporting = true;
    // Keeps the worker here until the owner has let go; bounded, since a
    // worker holding the controller itself would wait for ever.
    for (int i = 0; i < 400 && !gone.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  held.reset();
  EXPECT_TRUE(controller->setEffect({VideoEffect::Blur, ""}));
  ASSERT_TRUE(waitUntil([&] { return reporting.load(); }));
  controller.reset();
  EXPECT_TRUE(gone.expired());
  EXPECT_TRUE(heldGone.expired()) << "the controller's signals outlived its owner's release";
  EXPECT_EQ(errorList(), std::vector<int>{6});
}

// The helper's process runs a while before it is ready; a choice made
// then, at the first start or at a restart after a crash, is taken and is
// the one shown once the helper serves.
TEST_F(AddonFixture, AChoiceMadeWhileTheHelperStartsIsShownOnceItIsReady) {
  install("ready_when bg_mask.go\nabort_after 1\n");
  const fs::path go = folder / "bg_mask.go";
  auto topHalfInverted = [](CameraFrame& c) {
    constexpr int W = CameraFrame::W, H = CameraFrame::H;
    return c.pixels[0] == 255 && c.pixels[W * (H / 2 - 1)] == static_cast<uint8_t>(255 - W * (H / 2 - 1) % 251) &&
           c.pixels[W * H / 2] == static_cast<uint8_t>(W * H / 2 % 251);
  };
  make();
  qrv_test::ScopedCapture log;
  EXPECT_TRUE(controller->setEffect({VideoEffect::Blur, ""}));
  ASSERT_TRUE(waitUntil([&] { return recordedArgs().size() == 1; }));
  EXPECT_TRUE(controller->setEffect({VideoEffect::MaskBackground, ""})) << "a choice while the helper starts";
  std::ofstream{go};
  ASSERT_TRUE(waitUntil([&] { return log->contains("[app][addon] apply effect 'mask_bg'"); }));
  // This helper answers a frame and crashes; the next one waits again, and
  // then stays.
  std::ofstream(folder / "bg_mask.script") << "record_args\nready_when bg_mask.go\n";
  fs::remove(go);
  CameraFrame f;
  ASSERT_TRUE(framesUntil(f, topHalfInverted));
  ASSERT_TRUE(waitUntil([&] { return recordedArgs().size() == 2; }));
  EXPECT_TRUE(controller->setEffect({VideoEffect::Blur, ""})) << "a choice while the helper restarts";
  std::ofstream{go};
  EXPECT_TRUE(framesUntil(f, [](CameraFrame& c) { return c.lumaBlurred(); })) << "the restart shows the newest choice";
  EXPECT_TRUE(errorList().empty());
}

TEST_F(AddonFixture, AMissingProgramIsALaunchFailure) {
  make();
  EXPECT_TRUE(controller->setEffect({VideoEffect::Blur, ""}));
  ASSERT_TRUE(waitUntil([&] { return !errorList().empty(); }));
  EXPECT_EQ(errorList(), std::vector<int>{5});
}

TEST_F(AddonFixture, SignInAndOutSwitchEffectsOff) {
  install();
  boost::signals2::signal<void(bool)> login;
  auto env = environment();
  env.onLoginChanged = [&](std::function<void(bool)> slot) { return login.connect(std::move(slot)); };
  make(env);
  EXPECT_TRUE(controller->setEffect({VideoEffect::Blur, ""}));
  CameraFrame f;
  ASSERT_TRUE(framesUntil(f, [](CameraFrame& c) { return c.lumaBlurred(); }));
  login(false);
  f.reset();
  send(f, 2);
  EXPECT_TRUE(f.untouched());
  EXPECT_EQ(controller->lastEffect().kind, VideoEffect::None);
}

}  // namespace addon_test
