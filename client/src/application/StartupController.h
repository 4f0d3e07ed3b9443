// The start and stop sequences of the primary instance, and the SDK token.
#pragma once

#include <memory>
#include <string>

#include "common/Version.h"

class SdkToken;
namespace Streams {
class StreamDump;
}

namespace Controllers {

// Thread: UI thread only. start runs before the message loop, stop after it;
// a secondary instance runs neither.
class StartupController : public std::enable_shared_from_this<StartupController> {
 public:
  StartupController();
  ~StartupController();

  void start();
  void stop();

  bool started() const { return started_; }
  bool hasSdkToken() const { return sdkToken_ != nullptr; }
  // Hands the token over (the tear-down destroys it, which stops the SDK).
  std::unique_ptr<SdkToken> takeSdkToken();

 private:
  bool started_ = false;
  std::unique_ptr<SdkToken> sdkToken_;
  // Headless with QRV_STREAM_DUMP: the started streams' pictures as files.
  std::unique_ptr<Streams::StreamDump> streamDump_;
};

// A version-4 UUID from the system's cryptographic generator, as 36 lower-case
// characters (8-4-4-4-12 hexadecimal digits). Throws when the generator fails.
std::string makeInstallationId();

// Starts the crash handler that sits beside the program, with the upload
// URL and token of the service settings; false (logged) when it cannot run.
bool startCrashReporter(const Utils::Version& version, const std::string& installationId);

}  // namespace Controllers
