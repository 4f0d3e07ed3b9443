// What other components see of the remote-file manager.
#pragma once

#include <cstdint>
#include <memory>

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
};

class IDownloadStatus {
 public:
  virtual ~IDownloadStatus() = default;
};

}  // namespace RemoteFile
