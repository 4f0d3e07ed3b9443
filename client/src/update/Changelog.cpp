#include "update/Changelog.h"

#include <cstdio>

#include "application/MessageWindow.h"
#include "common/Files.h"
#include "common/Logger.h"

namespace Update {

namespace {

const std::string kHeading = "#### Version";

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

Changelog::Changelog(ASIO::EventLoop* worker) : tb::HTTPRequestContainer(worker) {}

Changelog::~Changelog() { dropAll(); }

std::string Changelog::buildUrl(const std::string& changelogDir, const std::string& language) {
  // Nothing is escaped: the folder comes from the configuration as it is.
  if (endsWith(changelogDir, "/nc/get")) return changelogDir + "?changelog=" + language;
  if (language == "en") return changelogDir + "/changelog" + ".txt";
  return changelogDir + "/changelog" + "." + language + ".txt";
}

void Changelog::load(const std::string& changelogDir, const std::string& language,
                     const std::filesystem::path& filePath_) {
  if (busy) return;
  std::string chosen = language;
  if (chosen.empty() && preferredLanguage) chosen = preferredLanguage();
  if (chosen.empty()) chosen = "en";
  tb::HTTPRequest::Params params;
  params.method = "get";
  params.url = buildUrl(changelogDir, chosen);
  filePath = filePath_;
  busy = true;
  if (!start(params).get()) {
    std::weak_ptr<Changelog> weak = weak_from_this();
    Application::runOnUIThread([weak] {
      if (auto self = weak.lock()) self->onResponse(tb::HTTPRequest::Ptr(), false);
    });
  }
}

void Changelog::onRequestDone(const tb::HTTPRequest::Ptr& request) {
  tb::HTTPRequestContainer::onRequestDone(request);
  post(request, true);
}

void Changelog::onRequestFailed(const tb::HTTPRequest::Ptr& request, const std::string& error, int32_t code) {
  tb::HTTPRequestContainer::onRequestFailed(request, error, code);
  post(request, false);
}

void Changelog::post(const tb::HTTPRequest::Ptr& request, bool ok) {
  std::shared_ptr<Changelog> self = weak_from_this().lock();
  if (!self) return;
  Application::runOnUIThread([self, request, ok] { self->onResponse(request, ok); });
}

void Changelog::onResponse(const tb::HTTPRequest::Ptr& request, bool ok) {
  busy = false;
  if (ok && request.get()) {
    std::shared_ptr<tb::HTTPRequest::Response> response = request->getResponse(tb::HTTPRequest::Text);
    changelogText = response ? response->text : std::string();
    // Replaced whole, so that a crash keeps the old cache.
    const std::string path = filePath.string();
    const std::string temporary = path + ".tmp";
    if (FILE* file = Utils::fopen(temporary, "wb")) {
      bool written = std::fwrite(changelogText.data(), 1, changelogText.size(), file) == changelogText.size();
      written = std::fclose(file) == 0 && written;
      if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) Utils::unlink(temporary);
    }
  }
  loaded(ok && request.get());
}

std::string Changelog::versionSection(const std::string& version) const {
  if (version.empty()) return changelogText;
  if (changelogText.empty()) return std::string();
  const size_t heading = changelogText.find(kHeading + " " + version);
  if (heading == std::string::npos) return std::string();
  const size_t lineFeed = changelogText.find('\n', heading);
  // A heading on the last line without a line feed has no notes.
  if (lineFeed == std::string::npos) return std::string();
  const size_t next = changelogText.find(kHeading, lineFeed);
  return changelogText.substr(lineFeed, next == std::string::npos ? std::string::npos : next - lineFeed);
}

std::string Changelog::sectionsAfter(const std::string& version) const {
  if (version.empty()) return changelogText;
  if (changelogText.empty()) return std::string();
  const size_t heading = changelogText.find(kHeading + " " + version);
  if (heading == std::string::npos) return changelogText;
  const size_t lineFeed = changelogText.find('\n', heading);
  if (lineFeed == std::string::npos) return std::string();
  const size_t next = changelogText.find(kHeading, lineFeed);
  if (next == std::string::npos) return std::string();
  return changelogText.substr(next);
}

}  // namespace Update
