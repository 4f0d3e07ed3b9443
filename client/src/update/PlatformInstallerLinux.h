// The Linux platform installers.
//
// InstallerLinux hands the program's installer to the updater service over
// the AF_UNIX SOCK_SEQPACKET socket "qrv-app-updater-service-io" in
// $XDG_RUNTIME_DIR, and when the service cannot be reached or does not
// confirm with "success", starts the checked installer itself, detached and
// without a shell. AddonInstallerLinux runs the add-on's installer with "/S"
// and "/D=<add-on folder>" on a thread of its own and reports its end.
//
// Threads: InstallerLinux::launch and UpdaterService run synchronously on the
// caller's thread (the UI thread). AddonInstallerLinux emits finished on its
// installer thread; its destructor waits for that thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "update/PlatformInstaller.h"

namespace Update::Platform {

class UpdaterService {
 public:
  // $XDG_RUNTIME_DIR/qrv-app-updater-service-io.
  static std::filesystem::path defaultSocketPath();

  explicit UpdaterService(std::filesystem::path socketPath = defaultSocketPath());

  // The request for one installer: UTF-16LE of the full path, "|", each
  // argument followed by a blank, then the NUL character.
  static std::string buildMessage(const Installer::LaunchParameters& parameters);
  // The reply as UTF-8: UTF-16LE cut at its first NUL.
  static std::string readReply(const std::string& bytes);

  // True when the service confirmed with "success".
  bool request(const Installer::LaunchParameters& parameters);
  // One message and its reply; true when the message was sent and a reply
  // read.
  bool exchange(const std::string& message, std::string& reply);

  // How long a full backlog is waited for.
  std::chrono::milliseconds busyWait{5000};

 private:
  std::filesystem::path socketPath_;
};

// Starts program with args, detached (neither waited for nor ended with the
// client), no shell. False, with error set to errno, when it did not start.
bool spawnDetached(const std::filesystem::path& program, const std::vector<std::string>& args, int& error);

class InstallerLinux : public Installer {
 public:
  bool launch(const LaunchParameters& parameters) override;

  UpdaterService service;
};

class AddonInstallerLinux : public Installer {
 public:
  ~AddonInstallerLinux() override;
  bool launch(const LaunchParameters& parameters) override;

  // The folder the add-on is installed into ("/D=").
  std::filesystem::path addonFolder;

 private:
  void run(LaunchParameters parameters, std::filesystem::path target);

  std::mutex threadLock_;  // guards installThread_ against launch and the destructor
  std::thread installThread_;
};

}  // namespace Update::Platform
