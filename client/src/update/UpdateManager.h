// The update manager; owns the worker "UPDATE".
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>
#include <string>
#include <vector>

#include "common/Processor.h"
#include "update/WebConfig.h"

namespace Update {

class UpdateManager : public std::enable_shared_from_this<UpdateManager> {
 public:
  ~UpdateManager();

  void init();
  void start();
  void stop();

  // Where the remote configuration is fetched from and what it is told of
  // this system; the application sets it before the first use.
  void setWebConfigEnvironment(WebConfig::Environment environment) { webConfigEnvironment_ = std::move(environment); }
  // The remote configuration, made on first use and shared by its readers.
  std::shared_ptr<WebConfig> webConfig();
  // Updates are switched off while the marker file "disable_update" exists
  // in the program's folder.
  bool disableUpdate() const;

  // Downloads and runs the update with the program arguments.
  void installUpdate(const std::vector<std::string>& arguments);
  std::vector<std::vector<std::string>> installRequests;

  // What the installer does now.
  struct InstallerProgress {
    bool downloading = false;
    bool launching = false;
    double fraction = 0;  // 0 to 1, while downloading
  };
  InstallerProgress installerProgress() const { return progress_; }
  void setInstallerProgress(const InstallerProgress& progress) { progress_ = progress; }

  // An update check ended (true: it reached the server).
  boost::signals2::signal<void(bool)> updateCheckFinished;
  // The downloaded update file is damaged or not for this version.
  boost::signals2::signal<void()> updateFileDamaged;

 private:
  void stopWorker();

  ASIO::Processor worker_{"UPDATE"};
  WebConfig::Environment webConfigEnvironment_;
  std::shared_ptr<WebConfig> webConfig_;
  bool workerStarted_ = false;
  InstallerProgress progress_;
};

}  // namespace Update
