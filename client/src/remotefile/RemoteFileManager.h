// Remote files; owns the file-system worker "FSMNGR".
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <map>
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

  std::shared_ptr<AvatarFile> avatar(uint64_t subscriptionId) override;

  // The avatar picture of a subscription changed (UI thread).
  boost::signals2::signal<void(uint64_t)> avatarChanged;

 private:
  std::map<uint64_t, std::shared_ptr<AvatarFile>> avatars_;
  ASIO::Processor worker_{"FSMNGR"};
};

}  // namespace RemoteFile
