#include "teamchat/TaskGetPresenceConfig.h"

#include <utility>

#include "common/Logger.h"
#include "preferences/Preferences.h"
#include "update/WebConfig.h"

namespace Team {

TaskGetPresenceConfig::TaskGetPresenceConfig(std::shared_ptr<Update::WebConfig> config,
                                             Controllers::Preferences* preferences)
    : config_(std::move(config)), preferences_(preferences) {}

TaskGetPresenceConfig::~TaskGetPresenceConfig() = default;

void TaskGetPresenceConfig::run() {
  inStep_ = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inStep_};
  BOOST_ASIO_CORO_REENTER(this) {
    if (!config_) {
      LOG_WRN("[team] No remote configuration");
      return;
    }
    connection_ = config_->requestFinished.connect([this](bool ok) { onLoaded(ok); });
    LOG_EVT("[team] Load presence config");
    config_->request("presence", false, "");
    while (!done_) BOOST_ASIO_CORO_YIELD;
    LOG_EVT("[team] Config loaded");
    connection_.disconnect();
    config_.reset();
  }
}

void TaskGetPresenceConfig::onLoaded(bool ok) {
  done_ = true;
  if (ok && preferences_) {
    const Update::WebConfig::Data& data = config_->data;
    auto& presence = preferences_->presence;
    presence.recording.base_url = data.recording.base_url;
    presence.recording.player_url = data.recording.player_url;
    presence.server.host = data.server.host;
    presence.server.port = data.server.port;
    presence.server.ssl_domain = data.server.ssl_domain;
    presence.server.url = data.server.url;
  }
  loaded_ = ok;
  // A report that arrives inside the task's own step is seen by that step.
  if (!inStep_) step();
}

}  // namespace Team
