// The presentation broadcast of the meeting. For now a skeleton: stopping
// and showing a page are sent; opening a presentation and the state the
// server reports come later, so the queries answer the idle values.
//
// Threads: the operations on the session's worker; the queries on any
// thread (nothing is kept yet).
#pragma once

#include <cstdint>
#include <string>

#include "meetingclient/Types.h"
#include "meetingclient/src/MeetingControllerBase.h"

namespace tb {

class PresentationBroadcastController : public MeetingControllerBase {
 public:
  explicit PresentationBroadcastController(std::shared_ptr<MeetingClient> meetingClient);
  ~PresentationBroadcastController() override;

  // Logs the start; opening is not built yet.
  void startPresentation(const std::string& first, const std::string& second);
  void showPage(const std::string& page);
  void showPresentationPage(const std::string& page) { showPage(page); }
  void stop();

  int32_t state() const { return 0; }
  types::SessionId owner() const { return types::SessionId{0}; }
  std::string url() const { return {}; }
  std::string pageUrl() const { return {}; }

 private:
  void send(const std::string& name, const std::string& parameters);
};

}  // namespace tb
