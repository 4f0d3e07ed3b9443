// Fetches a brand's data from the configuration server and, when the stored
// id or version differ or the unpacked style sheet is missing, downloads and
// unpacks the brand's package into the data folder.
//
// Thread: UI thread only. Made by the cobrand controller for each start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "async/Job.h"
#include "screen/CobrandData.h"

namespace Controllers {
struct Preferences;
}
namespace RemoteFile {
class IRemoteFileContainer;
struct RawRequest;
}  // namespace RemoteFile

namespace Screen {

// What the task reaches outside itself; the defaults are the application's.
struct CobrandEnvironment {
  std::function<RemoteFile::IRemoteFileContainer*()> files;
  std::function<Controllers::Preferences*()> preferences;
  std::function<void()> savePreferences;
  std::function<std::filesystem::path()> dataFolder;
  // The configuration server's base URL, without a trailing "/".
  std::function<std::string()> configServerUrl;

  static CobrandEnvironment application();
};

class TaskGetCobrandData : public async::task<TaskGetCobrandData> {
 public:
  static constexpr int32_t StateStart = 0;
  static constexpr int32_t StateWaitData = 30;
  static constexpr int32_t StateWaitPackage = 50;
  static constexpr int32_t StateFinished = -1;

  // `previous`, when given, is a task of the same controller that must end
  // before this one touches the package path.
  TaskGetCobrandData(std::string brand, CobrandEnvironment environment, std::shared_ptr<async::job> previous = {});

  int32_t state = StateStart;
  std::string brand;
  std::shared_ptr<RemoteFile::RawRequest> request;
  std::filesystem::path packagePath;
  CobrandData data;
  std::filesystem::path stylePath;
  bool ready = false;
  // Called once, on the step that ends the task, whatever its outcome.
  std::function<void(TaskGetCobrandData&)> onFinished;

  bool step() override;

 protected:
  void run() override;
  // While a request runs only its end gives the task work: the request's
  // end steps the task at once instead of waiting for the list's next pass.
  async::TickMs dueAtWhileRunning() const override;

 private:
  bool startData();
  bool startPackage();
  bool unpack();
  void forgetVersion();
  bool requestRunning() const;
  bool startRequest(RemoteFile::IRemoteFileContainer* files);
  std::filesystem::path brandFolder() const;

  CobrandEnvironment environment_;
  std::shared_ptr<async::job> previous_;
  boost::signals2::scoped_connection requestDone_;
};

}  // namespace Screen
