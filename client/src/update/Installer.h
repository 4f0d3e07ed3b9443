// Downloads a package into a folder, checks it against its MD5 digest and
// hands it to the platform installer.
//
// Nothing is handed over unchecked: a file is launched only when it matches
// the configuration's digest, or, when the configuration gives none, when
// this object itself downloaded it in this run over https from the update
// host (whose certificate the loader always verifies).
//
// Threads: every member and signal belongs to the UI thread. The downloads
// run on the worker given to the constructor; their reports only post to the
// UI thread, holding a shared reference (nothing is posted once no owner is
// left). installFinished is posted to the UI thread before it is emitted.
// Lifetime: always owned by a shared pointer.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "update/PlatformInstaller.h"
#include "webservices/HTTPRequestContainer.h"

namespace Update {

// The file's MD5 as 32 lower-case hex digits; an unreadable file gives the
// digest of no bytes.
std::string md5OfFile(const std::filesystem::path& path);

// True for a name that stays inside its folder: not empty, no "/", not "."
// or "..".
bool isPlainFileName(const std::string& name);

class InstallerGeneric : public tb::HTTPRequestContainer, public std::enable_shared_from_this<InstallerGeneric> {
 public:
  using LaunchParameters = Platform::Installer::LaunchParameters;

  explicit InstallerGeneric(ASIO::EventLoop* worker);
  ~InstallerGeneric() override;

  void onRequestDone(const tb::HTTPRequest::Ptr& request) override;
  void onRequestFailed(const tb::HTTPRequest::Ptr& request, const std::string& error, int32_t code) override;
  void onProgress(const tb::HTTPRequest::Ptr& request, uint64_t done, uint64_t total) override;

  virtual bool isDownloaded() const;
  virtual bool isInstalled() const { return false; }
  // Starts a download unless one runs (then only the URL is logged).
  virtual void load(const std::string& url, const std::filesystem::path& folder,
                    const std::filesystem::path& fileName);
  virtual bool launch(const LaunchParameters&) { return true; }
  // Stops the download and deletes the file; a pending launch is dropped.
  virtual void cancel();
  virtual void handleProgress(const tb::HTTPRequest::Ptr& request, uint64_t done, uint64_t total);
  virtual void handleFinished(const tb::HTTPRequest::Ptr& request, bool ok);
  virtual bool start(const LaunchParameters&) { return true; }

  boost::signals2::signal<void()> launchStarting;
  boost::signals2::signal<void(bool)> installFinished;
  boost::signals2::signal<void(bool)> downloadFinished;
  boost::signals2::signal<void(uint64_t, uint64_t)> progress;
  boost::signals2::signal<void()> launchFailed;

  std::filesystem::path folder;
  std::filesystem::path fileName;
  bool loading = false;
  bool launching = false;
  bool cancelled = false;
  bool launched = false;
  double progressFraction = 0;
  tb::HTTPRequest::Ptr currentRequest;
  std::vector<std::string> args;
  std::string md5;

  // The host (lower case) of the configured update server; a file that the
  // configuration gives no digest for is only accepted from https there.
  std::string trustedHost;

  // The file at folder/fileName was downloaded by this object in this run
  // from a URL that needs no digest.
  bool isTrustedDownload() const { return downloadedFromTrustedHost(); }

 protected:
  // The file at folder/fileName was downloaded by this object in this run
  // from a URL that needs no digest.
  bool downloadedFromTrustedHost() const;
  bool isTrustedUrl(const std::string& url) const;

 private:
  void post(const tb::HTTPRequest::Ptr& request, bool ok);

  std::string loadingUrl_;
  std::filesystem::path trustedFile_;
};

class Installer : public InstallerGeneric {
 public:
  Installer(ASIO::EventLoop* worker, std::shared_ptr<Platform::Installer> platform);

  bool launch(const LaunchParameters& parameters) override;
  bool start(const LaunchParameters& parameters) override;
  virtual bool onLaunched(const LaunchParameters& parameters);

  std::shared_ptr<Platform::Installer> platform;
  // Asked after the program's installer was handed over, so that it can
  // replace the program; the owner sets it.
  std::function<void()> closeApplication;

 private:
  bool fail();

  boost::signals2::scoped_connection platformFinished_;
};

class AddonInstaller : public Installer {
 public:
  AddonInstaller(ASIO::EventLoop* worker, std::shared_ptr<Platform::Installer> platform);

  // The recorded version is not "0.0.0" and the add-on's program is in its
  // folder.
  bool isInstalled() const override;
  bool onLaunched(const LaunchParameters&) override { return true; }

  std::function<std::string()> installedVersion;  // the recorded text, empty when none
  std::filesystem::path addonFolder;
  std::string programName = "bg_mask";
};

}  // namespace Update
