// What other components see of the remote-file manager.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <string>

namespace RemoteFile {

// The avatar picture of one subscription.
struct AvatarFile {
  uint64_t subscriptionId = 0;
  // The signed-in account's own avatar.
  bool ownAccount = false;
};

class IRemoteFileContainer {
 public:
  virtual ~IRemoteFileContainer() = default;

  // The entry of the subscription, made when there is none. UI thread only.
  virtual std::shared_ptr<AvatarFile> avatar(uint64_t subscriptionId) = 0;

  // Emitted on the UI thread.
  // The avatar picture of a subscription changed.
  boost::signals2::signal<void(uint64_t)> avatarChanged;
  // An attachment was made, updated, finished or failed.
  boost::signals2::signal<void(const std::string&)> attachmentChanged;
  // A download's throttled fraction.
  boost::signals2::signal<void(const std::string&, double)> attachmentProgress;
};

class IDownloadStatus {
 public:
  virtual ~IDownloadStatus() = default;
};

}  // namespace RemoteFile
