#include "apigate/SdkApp.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <string>
#include <vector>

#include "Isolated.h"
#include "qrv_test/LogCapture.h"
#include "apigate/Api.h"
#include "apigate/SdkModule.h"
#include "common/SOM.h"

namespace tb {
namespace {

using qrv_test::ScopedCapture;

// Records its termination in a shared journal.
class RecordingModule : public SdkModule {
 public:
  RecordingModule(std::string name, std::vector<std::pair<std::string, Utils::Version>> libs,
                  std::vector<std::string>* journal)
      : m_name(std::move(name)), m_libs(std::move(libs)), m_journal(journal) {}
  const char* name() const override { return m_name.c_str(); }
  void onSdkTerminate() override {
    m_journal->push_back(m_name);
    SdkModule::onSdkTerminate();
  }
  void registerVersion(Utils::AppVersion& version) override {
    for (auto& [lib, v] : m_libs) version.setLibraryVersion(lib, v);
  }

 private:
  std::string m_name;
  std::vector<std::pair<std::string, Utils::Version>> m_libs;
  std::vector<std::string>* m_journal;
};

// Messages logged after the given count, less the SDK worker's own: its loop
// logs as it starts, which may fall anywhere among the caller's lines.
std::vector<std::string> since(ScopedCapture& log, size_t from) {
  const auto all = log->entries();
  std::vector<std::string> out;
  for (size_t i = from; i < all.size(); ++i)
    if (all[i].formatted.find("SDKIO") == std::string::npos) out.push_back(all[i].message);
  return out;
}

std::string threadOfLine(ScopedCapture& log, const std::string& message) {
  for (auto& e : log->entries())
    if (e.message == message) return e.formatted;
  return {};
}

TEST(SdkAppTest, OwnWorkerStartsOnceAndStopsAtRelease) {
  qrv_test::runIsolated([] {
    ScopedCapture log;
    EXPECT_EQ(SdkApp::instance()->getIOService(), nullptr);
    EXPECT_FALSE(isInitialized());

    ASSERT_TRUE(InitAPI());
    auto msgs = since(log, 0);
    ASSERT_GE(msgs.size(), 4u);
    EXPECT_TRUE(log->contains("[SDK][API] initializing..."));
    EXPECT_TRUE(log->contains("[SDK] Use default io_service"));
    EXPECT_EQ(msgs.back(), "[SDK][API] initialization succeeded");
    bool cpuLine = false;
    for (auto& m : msgs) cpuLine |= m.rfind("[SDK] Launched on CPU Type: ", 0) == 0;
    EXPECT_TRUE(cpuLine);
    EXPECT_TRUE(isInitialized());

    // Work posted to the SDK's loop runs on the thread named "SDKIO".
    boost::asio::io_context* io = SdkApp::instance()->getIOService();
    ASSERT_NE(io, nullptr);
    std::promise<void> ran;
    boost::asio::post(*io, [&] {
      LOG_INF("on the sdk loop");
      ran.set_value();
    });
    ran.get_future().wait();
    EXPECT_NE(threadOfLine(log, "on the sdk loop").find("SDKIO"), std::string::npos);

    // A second start is refused without touching the running SDK.
    size_t before = log->messages().size();
    EXPECT_FALSE(InitAPI());
    auto second = since(log, before);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0], "[SDK][API] initializing...");
    EXPECT_EQ(second[1].rfind("[SDK] Launched on CPU Type: ", 0), 0u);
    EXPECT_EQ(SdkApp::instance()->getIOService(), io);

    // Release stops and joins the worker before it returns.
    before = log->messages().size();
    EXPECT_TRUE(Release());
    auto released = since(log, before);
    EXPECT_EQ(released.front(), "[SDK][API] Releasing");
    EXPECT_NE(threadOfLine(log, "Processor::run - FINISHED.").find("SDKIO"), std::string::npos);
    EXPECT_FALSE(isInitialized());
    EXPECT_EQ(SdkApp::existing(), nullptr);

    // Released for good: a second release and a new start are refused.
    before = log->messages().size();
    EXPECT_FALSE(Release());
    EXPECT_EQ(since(log, before),
              (std::vector<std::string>{"[SDK][API] Releasing", "[SDK] Error: was not initialised yet"}));
    before = log->messages().size();
    EXPECT_FALSE(InitAPI());
    EXPECT_EQ(since(log, before),
              (std::vector<std::string>{
                  "[SDK][API] initializing...",
                  "[SDK][API] Error: SDK API can be initialised once per process execution only"}));
    EXPECT_EQ(SdkApp::instance()->getIOService(), nullptr);
  });
}

TEST(SdkAppTest, ReleaseBeforeInitKeepsTheStartPossible) {
  qrv_test::runIsolated([] {
    ScopedCapture log;
    EXPECT_FALSE(Release());
    EXPECT_TRUE(log->contains("[SDK] Error: was not initialised yet"));
    EXPECT_TRUE(InitAPI());
    EXPECT_TRUE(Release());
  });
}

TEST(SdkAppTest, ApplicationLoopIsUsedAndLeftRunning) {
  qrv_test::runIsolated([] {
    ScopedCapture log;
    boost::asio::io_context appLoop;
    ASSERT_TRUE(InitAPI(&appLoop));
    EXPECT_TRUE(log->contains("[SDK] Use io_service provided by application"));
    EXPECT_FALSE(log->contains("[SDK] Use default io_service"));
    EXPECT_EQ(SdkApp::instance()->getIOService(), &appLoop);
    EXPECT_TRUE(Release());
    EXPECT_FALSE(log->contains("Processor::run - FINISHED."));
    EXPECT_FALSE(appLoop.stopped());
    // The application's loop still runs its work after the release.
    bool ran = false;
    boost::asio::post(appLoop, [&] { ran = true; });
    appLoop.run();
    EXPECT_TRUE(ran);
  });
}

TEST(SdkAppTest, ModulesRegisterVersionsAndTerminateInReverse) {
  qrv_test::runIsolated([] {
    ScopedCapture log;
    ASSERT_TRUE(InitAPI());
    std::vector<std::string> journal;
    using L = std::vector<std::pair<std::string, Utils::Version>>;
    auto screen = std::make_shared<RecordingModule>("screen_capture", L{}, &journal);
    auto meeting = std::make_shared<RecordingModule>(
        "meeting_client",
        L{{"Lib common", {1, 50, 0}}, {"Lib dp", {0, 99, 102}}, {"Lib common", {9, 9, 9}},
          {"Lib node", {0, 99, 102}}},
        &journal);
    auto services =
        std::make_shared<RecordingModule>("qrv_services", L{{"Lib WebServices", {0, 0, 1}}}, &journal);
    screen->registerModule();
    meeting->registerModule();
    services->registerModule();
    EXPECT_TRUE(log->contains("added sdk module - meeting_client"));

    ModuleVersion version = SdkApp::instance()->getVersion();
    EXPECT_EQ(version.name(), "TB_SDK");
    EXPECT_EQ(version, Utils::Version(0, 8, 4));
    std::vector<std::string> names;
    for (auto& [name, v] : version.libraries()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Lib Apigate", "Lib common", "Lib ws2sip", "Lib dp",
                                               "Lib node", "Lib WebServices"}));
    EXPECT_EQ(version.libraries()[2].second, Utils::Version(2, 11, 0));
    EXPECT_EQ(version.libraries()[1].second, Utils::Version(1, 50, 0));  // first one stays

    // A module no shared pointer owns cannot register.
    RecordingModule loose("loose", L{}, &journal);
    EXPECT_THROW(loose.registerModule(), std::bad_weak_ptr);

    size_t before = log->messages().size();
    ASSERT_TRUE(Release());
    EXPECT_EQ(journal, (std::vector<std::string>{"qrv_services", "meeting_client", "screen_capture"}));
    std::vector<std::string> terminateLines;
    for (auto& m : since(log, before))
      if (m.rfind("terminate sdk module - ", 0) == 0) terminateLines.push_back(m);
    EXPECT_EQ(terminateLines,
              (std::vector<std::string>{"terminate sdk module - qrv_services",
                                        "terminate sdk module - meeting_client",
                                        "terminate sdk module - screen_capture"}));
    // The registry's references went with the SDK object.
    EXPECT_EQ(services.use_count(), 1);
  });
}

TEST(SdkAppTest, StaticObjectsLiveFromStartToRelease) {
  qrv_test::runIsolated([] {
    static int live = 0;
    Utils::SOM::instance().addHandler(new Utils::FunctionSOMHandler(
        10, 10, [] { ++live; }, [] { --live; }));
    EXPECT_EQ(live, 0);
    ASSERT_TRUE(InitAPI());
    EXPECT_EQ(live, 1);
    ASSERT_TRUE(Release());
    EXPECT_EQ(live, 0);
  });
}

TEST(SdkAppTest, FunctionModulesTerminateToo) {
  qrv_test::runIsolated([] {
    ASSERT_TRUE(InitAPI());
    int terminated = 0;
    registerModule("video_effect", [&] { ++terminated; });
    ASSERT_TRUE(Release());
    EXPECT_EQ(terminated, 1);
  });
}

}  // namespace
}  // namespace tb
