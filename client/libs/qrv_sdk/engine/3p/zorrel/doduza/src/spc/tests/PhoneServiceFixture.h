// A fixture for tests against the local phone service: the phone library's
// worker, the service, its admin routes and the demo account's settings.
#pragma once

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Processor.h"
#include "localservice/LocalService.h"
#include "spc/AClient.h"
#include "spc/Connector.h"
#include "spc/NetClient.h"

namespace spc_test {

class PhoneServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    processor.start();
    processor.waitStarted();
  }
  // Fixtures release their clients before calling this.
  void TearDown() override {
    if (service) {
      EXPECT_EQ(service->stop(), 0);
    }
  }

  void startService(std::vector<std::string> args = {}) {
    service = std::make_unique<Testing::LocalService>(Testing::LocalServiceOptions{std::move(args)});
    service->start();
  }
  std::string admin(const std::string& route, const std::string& body = "{}") {
    return service->admin("POST", "/_admin/phone/" + route, body).body;
  }
  std::string stateText() { return service->admin("GET", "/_admin/phone/state").body; }
  rapidjson::Document state() {
    rapidjson::Document doc;
    doc.Parse(stateText().c_str());
    return doc;
  }
  // The demo account's subscription, registering the given number.
  static SPC::AClient::ConnectSettings demoSettings(const std::string& url, const std::string& phone) {
    SPC::AClient::ConnectSettings s;
    s.url = url;
    s.app = "quorvane";
    s.phone = phone;
    s.myName = "Demo";
    s.subscriptionId = "1001";
    s.subscriptionToken = "ws-demo-token";
    return s;
  }

  // The client's lost connections resume after a tenth of a second: for
  // tests about what a resumption does, not when it starts.
  void resumeSoon(SPC::NetClient& net) {
    std::promise<void> done;
    processor.post([&] {
      net.connector().setResumeDelayMs(100);
      done.set_value();
    });
    done.get_future().wait();
  }

  ASIO::Processor processor{"PHONE"};
  std::unique_ptr<Testing::LocalService> service;
};

}  // namespace spc_test
