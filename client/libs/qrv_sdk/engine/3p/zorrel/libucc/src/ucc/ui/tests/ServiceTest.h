// A test of the object model against the local service, on the test clock:
// the service runs in a state folder of its own for each test, the model's
// two loops are made by the test (loops), and everything is stopped and
// removed afterwards in that order.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "TwoLoops.h"
#include "common/SOM.h"
#include "localservice/LocalService.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/UIClock.h"

namespace ucc_ui_test {

class ServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Utils::SOM::instance().createAll(); }
  void SetUp() override {
    UCC::UI::UIClock::setManual(true);
    char folder[] = "/tmp/qrv_ui_service_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir = folder;
    service = std::make_unique<Testing::LocalService>();
    service->useStateDir(dir / "state");
    service->start();
  }
  void TearDown() override {
    beforeStop();
    loops.reset();
    service->stop();
    service.reset();
    std::filesystem::remove_all(dir);
    UCC::UI::UIClock::setManual(false);
  }
  // What the test holds on the chat loop is let go here, before the loops end.
  virtual void beforeStop() {}

  // Loops with the real protocol client and the default resolvers.
  static std::unique_ptr<TwoLoops> realLoops() {
    return std::make_unique<TwoLoops>(0, true,
                                      [](UCC::UI::NetClient* net) { return new UCC::UI::DefaultResolver(net); });
  }
  TestClient& client() { return *loops->client; }
  void onLoop(const std::function<void()>& fn) { loops->loop.call(fn); }

  std::filesystem::path dir;
  std::unique_ptr<Testing::LocalService> service;
  std::unique_ptr<TwoLoops> loops;
};

}  // namespace ucc_ui_test
