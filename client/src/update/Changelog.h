// The client's release notes: downloaded from the configuration's
// changelog folder in the user's language, cached in a file, and cut into
// the sections of one version ("#### Version <version>" headings).
//
// Threads: load, the section operations, the members and loaded belong to
// the UI thread; the download runs on the worker given to the constructor
// and only posts its end to the UI thread (nothing once no owner is left).
// Lifetime: always owned by a shared pointer; destruction cancels a download.
#pragma once

#include <boost/signals2/signal.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "webservices/HTTPRequestContainer.h"

namespace Update {

class Changelog : public tb::HTTPRequestContainer, public std::enable_shared_from_this<Changelog> {
 public:
  explicit Changelog(ASIO::EventLoop* worker);
  ~Changelog() override;

  void onRequestDone(const tb::HTTPRequest::Ptr& request) override;
  void onRequestFailed(const tb::HTTPRequest::Ptr& request, const std::string& error, int32_t code) override;
  void onProgress(const tb::HTTPRequest::Ptr&, uint64_t, uint64_t) override {}

  // Starts a download unless one runs. An empty language takes the
  // preference (preferredLanguage), then "en".
  void load(const std::string& changelogDir, const std::string& language, const std::filesystem::path& filePath);
  // The URL load fetches for this folder and language (already chosen).
  static std::string buildUrl(const std::string& changelogDir, const std::string& language);

  // The notes of one version: from the line feed after its heading up to the
  // next heading; the whole text for an empty version, empty when not found.
  std::string versionSection(const std::string& version) const;
  // From the heading after the version's notes to the end.
  std::string sectionsAfter(const std::string& version) const;

  boost::signals2::signal<void(bool)> loaded;
  std::string changelogText;
  std::filesystem::path filePath;
  bool busy = false;

  // The preference "lang" of the section "general"; the owner sets it.
  std::function<std::string()> preferredLanguage;

 private:
  void post(const tb::HTTPRequest::Ptr& request, bool ok);
  void onResponse(const tb::HTTPRequest::Ptr& request, bool ok);
};

}  // namespace Update
