// What other components see of the remote-file manager.
#pragma once

namespace RemoteFile {

class IRemoteFileContainer {
 public:
  virtual ~IRemoteFileContainer() = default;
};

class IDownloadStatus {
 public:
  virtual ~IDownloadStatus() = default;
};

}  // namespace RemoteFile
