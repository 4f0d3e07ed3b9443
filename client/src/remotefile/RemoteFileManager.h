// Remote files; owns the file-system worker "FSMNGR".
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>

#include "common/Processor.h"
#include "remotefile/RemoteFileInterfaces.h"

namespace RemoteFile {

class RemoteFileManager : public std::enable_shared_from_this<RemoteFileManager>, public IRemoteFileContainer, public IDownloadStatus {
 public:
  void init();
  void start();
  void stop();

 private:
  ASIO::Processor worker_{"FSMNGR"};
};

}  // namespace RemoteFile
