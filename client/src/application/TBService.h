// The process-wide holder of the SDK and of the SDK modules the application
// uses, and the token whose life is the SDK's running time.
#pragma once

#include <memory>

namespace boost::asio {
class io_context;
}
namespace tb::capture {
class ScreenCapture;
}
namespace tb::meeting {
class MeetingClient;
class MeetingSession;
}  // namespace tb::meeting
namespace tb::web::QRV {
class ServicesProxy;
}

namespace Application {
class App;
}

// Thread: start, stop and meetingSession on the UI thread; the references it
// hands out may be used on any thread as far as the SDK allows.
class TBService {
 public:
  static TBService& instance();

  // False when the SDK cannot be initialised; nothing changes then.
  bool start();
  // Drops the module references (the web-services proxy stays until exit),
  // releases the SDK and logs "Trelbix API stopped", also when never started.
  bool stop();
  // The meeting session, starting the meeting client when needed; empty
  // without a meeting client.
  std::shared_ptr<tb::meeting::MeetingSession> meetingSession();
  // The meeting session while it reports itself started; otherwise empty.
  // Every lookup of a running meeting's SDK features starts here.
  std::shared_ptr<tb::meeting::MeetingSession> activeMeetingSession();

  // The event loop of the SDK's worker, where the meeting client's lobby and
  // the VoIP service run; null without a meeting client.
  boost::asio::io_context* ioService() const;
  std::shared_ptr<tb::meeting::MeetingClient> meetingClient() const { return meetingClient_; }
  std::shared_ptr<tb::capture::ScreenCapture> screenCapture() const { return screenCapture_; }
  std::shared_ptr<tb::web::QRV::ServicesProxy> servicesProxy() const { return servicesProxy_; }
  bool started() const { return started_; }
  // Tests: report the SDK as started (or stopped) without starting it.
  void setStarted(bool started) { started_ = started; }
  // Tests: the proxy the web-service facade uses, without starting the SDK.
  void setServicesProxy(std::shared_ptr<tb::web::QRV::ServicesProxy> proxy) { servicesProxy_ = std::move(proxy); }
  // Tests: the screen-capture module handed out, without starting the SDK.
  void setScreenCapture(std::shared_ptr<tb::capture::ScreenCapture> capture) { screenCapture_ = std::move(capture); }

 private:
  TBService() = default;

  bool started_ = false;
  std::shared_ptr<tb::meeting::MeetingClient> meetingClient_;
  std::shared_ptr<tb::capture::ScreenCapture> screenCapture_;
  std::shared_ptr<tb::meeting::MeetingSession> meetingSession_;
  std::shared_ptr<tb::web::QRV::ServicesProxy> servicesProxy_;
};

// Building it starts the SDK, installs the application's notification
// adaptors and initialises, starts and configures the meeting client;
// destroying it stops the SDK. UI thread.
class SdkToken {
 public:
  explicit SdkToken(Application::App& app);
  ~SdkToken();
  SdkToken(const SdkToken&) = delete;
  SdkToken& operator=(const SdkToken&) = delete;
};
