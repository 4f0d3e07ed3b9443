#include "update/Installer.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "application/MessageWindow.h"
#include "common/Logger.h"
#include "common/Version.h"
#include "ncrypt/Hash.h"

namespace Update {

namespace {

std::string quotedPath(const std::filesystem::path& path) {
  std::ostringstream out;
  out << path;  // double quotes, '&' before an embedded quote or '&'
  return out.str();
}

// Scheme and host of an absolute URL, both lower case; empty when there is
// none or the authority carries user information.
void schemeAndHost(const std::string& url, std::string& scheme, std::string& host) {
  scheme.clear();
  host.clear();
  const size_t colon = url.find("://");
  if (colon == std::string::npos) return;
  const size_t begin = colon + 3;
  const size_t end = url.find_first_of("/?#", begin);
  std::string authority = url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  if (authority.find('@') != std::string::npos) return;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return;
    authority.resize(close + 1);
  } else if (const size_t port = authority.find(':'); port != std::string::npos) {
    authority.resize(port);
  }
  auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  scheme = lower(url.substr(0, colon));
  host = lower(authority);
}

}  // namespace

std::string md5OfFile(const std::filesystem::path& path) {
  // Read in blocks: a package can be far larger than is worth holding at once.
  NCrypt::MD5Hash hash;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(64 * 1024);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (in.gcount() > 0) hash.update(block.data(), static_cast<size_t>(in.gcount()));
  }
  uint8_t digest[NCrypt::MD5Hash::kDigestSize];
  hash.getValue(digest);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

InstallerGeneric::InstallerGeneric(ASIO::EventLoop* worker) : tb::HTTPRequestContainer(worker) {}

InstallerGeneric::~InstallerGeneric() { dropAll(); }

void InstallerGeneric::onRequestDone(const tb::HTTPRequest::Ptr& request) {
  tb::HTTPRequestContainer::onRequestDone(request);
  post(request, true);
}

void InstallerGeneric::onRequestFailed(const tb::HTTPRequest::Ptr& request, const std::string& error,
                                       int32_t code) {
  tb::HTTPRequestContainer::onRequestFailed(request, error, code);
  post(request, false);
}

void InstallerGeneric::onProgress(const tb::HTTPRequest::Ptr& request, uint64_t done, uint64_t total) {
  std::shared_ptr<InstallerGeneric> self = weak_from_this().lock();
  if (!self) return;
  Application::runOnUIThread([self, request, done, total] { self->handleProgress(request, done, total); });
}

void InstallerGeneric::post(const tb::HTTPRequest::Ptr& request, bool ok) {
  std::shared_ptr<InstallerGeneric> self = weak_from_this().lock();
  if (!self) return;
  Application::runOnUIThread([self, request, ok] { self->handleFinished(request, ok); });
}

bool InstallerGeneric::isDownloaded() const {
  std::error_code error;
  return std::filesystem::exists(folder / fileName, error);
}

void InstallerGeneric::load(const std::string& url, const std::filesystem::path& folder_,
                            const std::filesystem::path& fileName_) {
  LOG_INF("[installer] load %s", url.c_str());
  if (loading) return;
  currentRequest = tb::HTTPRequest::Ptr();
  folder = folder_;
  fileName = fileName_;
  tb::HTTPRequest::Params params;
  params.method = "get";
  params.url = url;
  params.outputFile = (folder / fileName).string();
  params.downloadProgress = true;
  params.resultType = tb::HTTPRequest::File;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  loading = true;
  cancelled = false;
  progressFraction = 0;
  loadingUrl_ = url;
  if (trustedFile_ == folder / fileName) trustedFile_.clear();
  currentRequest = tb::HTTPRequestContainer::start(params);
  if (!currentRequest.get()) {
    // Not made or not started (logged by the container): it ends as a failed
    // download, on the UI thread, like any other.
    std::weak_ptr<InstallerGeneric> weak = weak_from_this();
    Application::runOnUIThread([weak] {
      if (auto self = weak.lock()) self->handleFinished(tb::HTTPRequest::Ptr(), false);
    });
  }
  progress(0, 0);
}

void InstallerGeneric::handleProgress(const tb::HTTPRequest::Ptr& request, uint64_t done, uint64_t total) {
  if (!loading || request.get() != currentRequest.get()) return;
  progressFraction = total ? static_cast<double>(done) / static_cast<double>(total) : 0;
  progress(done, total);
}

void InstallerGeneric::handleFinished(const tb::HTTPRequest::Ptr& request, bool ok) {
  // A report of a request that was cancelled or replaced is stale.
  if (!loading || request.get() != currentRequest.get()) return;
  loading = false;
  if (ok) {
    // Writes the body to the file; the reply's text is then its MD5.
    std::shared_ptr<tb::HTTPRequest::Response> response = request->getResponse(tb::HTTPRequest::File);
    ok = response && response->type == tb::HTTPRequest::File;
    if (!ok) LOG_WRN("[installer] Cannot store the download: %s", response ? response->text.c_str() : "");
  }
  progressFraction = ok ? 1 : 0;
  if (ok && isTrustedUrl(loadingUrl_)) trustedFile_ = folder / fileName;
  if (launching) {
    if (!ok || cancelled) {
      launching = false;
    } else {
      LaunchParameters parameters;
      parameters.folder = folder;
      parameters.fileName = fileName;
      parameters.args = args;
      parameters.md5 = md5;
      parameters.async = false;
      start(parameters);
    }
  }
  downloadFinished(ok);
}

void InstallerGeneric::cancel() {
  launching = false;
  cancelled = true;
  loading = false;
  progressFraction = 0;
  if (currentRequest.get()) currentRequest->cancel();
  if (folder.empty() || fileName.empty()) return;
  const std::filesystem::path file = folder / fileName;
  if (trustedFile_ == file) trustedFile_.clear();
  std::filesystem::remove(file.string() + ".part");
  std::filesystem::remove(file);  // a missing file is no error; others throw
}

bool InstallerGeneric::isTrustedUrl(const std::string& url) const {
  std::string scheme, host;
  schemeAndHost(url, scheme, host);
  return scheme == "https" && !host.empty() && host == trustedHost;
}

bool InstallerGeneric::downloadedFromTrustedHost() const {
  return !trustedFile_.empty() && trustedFile_ == folder / fileName;
}

Installer::Installer(ASIO::EventLoop* worker, std::shared_ptr<Platform::Installer> platform_)
    : InstallerGeneric(worker), platform(std::move(platform_)) {
  if (!platform) return;
  // finished may come from the platform's own thread: listeners get it on the
  // UI thread.
  platformFinished_ = platform->finished.connect([this](bool ok) {
    std::weak_ptr<InstallerGeneric> weak = weak_from_this();
    Application::runOnUIThread([weak, ok] {
      if (auto self = weak.lock()) self->installFinished(ok);
    });
  });
}

bool Installer::launch(const LaunchParameters& parameters) {
  LOG_INF("[installer] launch %s", quotedPath(parameters.fileName).c_str());
  if (launching) {
    LOG_FLT("[installer] Already launching");
    return false;
  }
  return start(parameters);
}

bool Installer::fail() {
  launchFailed();
  launching = false;
  return false;
}

bool Installer::start(const LaunchParameters& parameters) {
  LOG_INF("[installer] start %s", quotedPath(parameters.fileName).c_str());
  if (parameters.folder.empty() || parameters.fileName.empty() ||
      !isPlainFileName(parameters.fileName.string())) {
    LOG_FLT("[installer] Directory or file name is empty");
    return fail();
  }
  launching = true;
  launched = false;
  folder = parameters.folder;
  fileName = parameters.fileName;
  args = parameters.args;
  md5 = parameters.md5;
  const std::filesystem::path file = folder / fileName;
  std::error_code error;
  const bool exists = std::filesystem::is_regular_file(file, error);

  bool passes = false;
  std::string actual;
  if (!md5.empty()) {
    actual = md5OfFile(file);
    passes = exists && md5 == actual;
  } else {
    // No digest to check against: only what this object fetched over https
    // from the update host in this run is accepted.
    passes = exists && downloadedFromTrustedHost();
    if (!passes && (parameters.url.empty() || !isTrustedUrl(parameters.url))) {
      LOG_FLT("[installer] Refused %s: no MD5 given and not downloaded over https from the update host",
              quotedPath(fileName).c_str());
      return fail();
    }
  }

  if (passes) {
    launchStarting();
    if (platform && platform->launch(parameters)) {
      launching = false;
      launched = true;
      onLaunched(parameters);
      return true;
    }
    LOG_FLT("[installer] Failed to exec installer");
    return fail();
  }
  if (!parameters.url.empty()) {
    load(parameters.url, folder, fileName);
    return false;
  }
  LOG_FLT("[installer] Invalid MD5 hash - given: %s actual: %s", md5.c_str(), actual.c_str());
  std::filesystem::remove(file, error);
  return fail();
}

bool Installer::onLaunched(const LaunchParameters&) {
  if (closeApplication) closeApplication();
  return true;
}

AddonInstaller::AddonInstaller(ASIO::EventLoop* worker, std::shared_ptr<Platform::Installer> platform_)
    : Installer(worker, std::move(platform_)) {}

bool AddonInstaller::isInstalled() const {
  const std::string text = installedVersion ? installedVersion() : std::string();
  if (text.empty()) return false;
  // A version that does not read counts as 0.0.0: nothing installed.
  Utils::Version version;
  try {
    version.parse(text);
  } catch (const std::exception&) {
    return false;
  }
  if (version == Utils::Version()) return false;
  std::error_code error;
  if (addonFolder.empty() || !std::filesystem::is_directory(addonFolder, error)) return false;
  return std::filesystem::exists(addonFolder / programName, error);
}

}  // namespace Update
