// The presentation broadcast of the meeting: a document kept by the service
// that the conference server opens and shows page by page to every client.
// The controller sends the commands ("PP_OPEN", "PP_SHOW", "PP_STOP"), keeps
// what the server last reported (state, presentation URL, page URL, owner)
// and tells the application's presentation delegate about changes.
//
// Threads: the entry points (through the session) and the server's notices
// both run on the session's worker, so the operations never overlap. The
// queries may come from any thread; the fields sit under m_mutex, which is
// never held while the delegate or the RT channel is called.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "meetingclient/Types.h"
#include "meetingclient/src/MeetingControllerBase.h"

namespace tb {

class PresentationBroadcastController : public MeetingControllerBase,
                                        public std::enable_shared_from_this<PresentationBroadcastController> {
 public:
  struct PresentationParams {
    std::string url;
    std::string id;
    bool open2 = false;  // "PP_OPEN2" instead of "PP_OPEN"
  };

  explicit PresentationBroadcastController(std::shared_ptr<MeetingClient> meetingClient);
  ~PresentationBroadcastController() override;

  void startPresentation(const std::string& url, const std::string& id);
  void start(const PresentationParams& params);
  void showPresentationPage(const std::string& page);
  void showPage(const std::string& page) { showPresentationPage(page); }
  // The state follows the server's "NOTIFY-PP_STOPPED".
  void stop();

  // The server's notices.
  void onCreated(const std::string& url);
  void onReady();
  void onShow(const std::string& page);
  void onFailed(const std::string& command);
  void onStopped();
  void setOwner(types::SessionId id);

  int32_t state() const;
  types::SessionId owner() const;
  std::string url() const;
  std::string pageUrl() const;

  // The open command's parameters: the URL with "?id=" or "&id=" and the id
  // when both are given.
  static std::string openParameters(const std::string& url, const std::string& id);

 private:
  void enter(types::BroadcasterState state);
  void send(const std::string& name, const std::string& parameters);

  mutable std::mutex m_mutex;
  types::BroadcasterState m_state = types::BroadcasterState::Idle;
  std::string m_presentationUrl;
  std::string m_pageUrl;
  types::SessionId m_ownerId{0};
};

}  // namespace tb
