// The client's remote configuration: one fetch of "<configServerUrl>/config?"
// with a query action, and the record of what the replies said. Each field
// keeps what the latest reply that carried its key said; a failed fetch
// leaves the record untouched.
//
// Threads: request, the record, inFlight and both signals belong to the UI
// thread. The HTTP request runs on the worker given to the constructor; its
// reports only hand the reply to the UI thread (Application::runOnUIThread),
// which is the one synchronisation of the record.
// Lifetime: always owned by a shared pointer (create()). A reply that
// arrives after the last owner let go posts nothing; destruction cancels a
// fetch still running.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Version.h"
#include "webservices/HTTPRequestContainer.h"

namespace Update {

class WebConfig : public tb::HTTPRequestContainer, public std::enable_shared_from_this<WebConfig> {
 public:
  struct Package {
    std::string force;
    std::string hash;  // MD5 of the installer, 32 lower-case hex digits
    std::string installer;
    std::string installer_url;
    std::string min_version;
    std::string version;
  };
  struct VersionRule {
    std::string force;
    std::string value;
  };
  struct Recording {
    std::string base_url;
    std::string player_url;
  };
  struct Server {
    std::string host;
    uint32_t port = 0;
    std::string ssl_domain;
    std::string url;
  };
  struct Addon {
    std::string client_min_version;
    std::string hash;         // MD5 of the installer, when the server sends one
    std::string images_hash;  // MD5 of the picture archive, when the server sends one
    std::string id;
    std::string images;
    std::string installer;
    std::string installer_url;
    std::string version_force;
    std::string version_value;
  };
  struct Voip {
    std::vector<std::string> baseURLs;
    std::vector<std::string> gateway;
  };
  struct AlertButton {
    std::string action;
    std::string text;
    bool is_default = false;
  };
  struct Alert {
    std::string caption;
    std::string text;
    // No reply sets it; copies of the record carry it.
    bool show = true;
    std::vector<AlertButton> buttons;
  };
  struct Data {
    std::string action;
    std::string request;
    Package package;
    VersionRule outlook;
    Recording recording;
    Server server;
    std::vector<Addon> addons;
    std::string changelog_dir;
    std::string url;
    std::string sagacor_url;
    Voip voip;
    Alert alert;
  };

  // What a fetch says of this system and where it goes. The owner fills it
  // from the service settings and the program's version.
  struct Environment {
    std::string configServerUrl;  // base URL, "/config?" is appended
    Utils::Version osVersion;     // the kernel release's first three numbers
    Utils::Version programVersion;
    std::string systemName = "Linux";
    std::string systemPlatform = "linux";
  };

  // worker runs the fetches and must outlive the object.
  static std::shared_ptr<WebConfig> create(ASIO::EventLoop* worker, Environment environment);
  ~WebConfig() override;

  // UI thread. Starts a fetch unless one is in flight (then nothing is sent
  // or emitted). An empty buildVersion sends the program's own version.
  void request(const std::string& action, bool disableUpdate, const std::string& buildVersion);

  // The URL a fetch with these arguments goes to.
  std::string buildUrl(const std::string& action, bool disableUpdate, const std::string& buildVersion) const;

  // The first add-on whose id is exactly "video_effects", or an empty entry.
  Addon videoEffectsAddon() const;

  // Reads a reply body into data (lists are appended to). A file name
  // (package.installer, an add-on's installer) that is not a plain name is
  // read as empty, with a WRN line. False, with a FLT
  // line, on a syntax error (data untouched) or a value of the wrong kind
  // (keys read before it keep their new values).
  static bool parse(std::string_view body, Data& data);
  // Whether a configuration's action offers an update: "update_available" or
  // "update", exactly.
  static bool hasUpdate(const std::string& action) { return action == "update_available" || action == "update"; }

  boost::signals2::signal<void()> requestStarted;
  boost::signals2::signal<void(bool ok)> requestFinished;
  Data data;
  bool inFlight = false;
  // The "action" of the latest reply that was read, empty when it carried
  // none; unlike data.action it never keeps an earlier reply's verdict.
  std::string lastReplyAction;
  // The address the latest reply that was read answered, and when it was
  // read (the task library's clock): whether a verdict just read still
  // holds for the same question. A join's check that takes the verdict
  // clears the address: a reply stands for one more check only.
  std::string lastReplyUrl;
  uint64_t lastReplyAt = 0;

  // Tests: when set, a fetch hands its URL here instead of sending it and
  // ends only through deliverReply.
  std::function<void(const std::string& url)> sendHook;
  // Ends the fetch in flight as if its reply had arrived (ok) with this body,
  // or as failed.
  void deliverReply(bool ok, std::string_view body);

  void onRequestDone(const tb::HTTPRequest::Ptr& request) override;
  void onRequestFailed(const tb::HTTPRequest::Ptr& request, const std::string& error,
                       int32_t code) override;
  void onProgress(const tb::HTTPRequest::Ptr&, uint64_t, uint64_t) override {}

 private:
  WebConfig(ASIO::EventLoop* worker, Environment environment);
  void post(const tb::HTTPRequest::Ptr& request, bool ok);
  void onResponse(const tb::HTTPRequest::Ptr& request, bool ok);

  const Environment m_environment;
  std::string m_inFlightUrl;
};

}  // namespace Update
