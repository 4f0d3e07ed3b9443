// The eight kinds of popup after a meeting, in the order the chooser asks
// them, and the task that fetches the recording's link.
//
// Thread: UI thread only.
// Lifetime: shared; the session's queue, an open box's answer handler or a
// completion callback holds a popup. A popup reaches its session through a
// plain pointer: the session outlives its popups' use of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "async/Job.h"
#include "meeting/postmeeting/PostMeetingPopupController.h"

namespace WebAPI {
class TaskWSCall_getRecording;
class TaskWSCall_getShortURL;
}  // namespace WebAPI

namespace Meeting {

// True: this build's brand identifier is "qrv".
bool isQrvBuild();

// The link to a recording: up to 5 attempts to fetch it, a pause between
// two, then a short link for it (the long one when shortening fails).
class TaskGetRecordingURL : public async::task<TaskGetRecordingURL> {
 public:
  explicit TaskGetRecordingURL(uint32_t recordingId);
  ~TaskGetRecordingURL();

  async::TickMs nextAttemptAt = 0;
  uint32_t attempts = 0;
  bool shortened = false;
  bool cancelled = false;
  uint32_t recordingId;
  std::string url;

 protected:
  void run() override;
  async::TickMs dueAtWhileRunning() const override;

 private:
  std::shared_ptr<WebAPI::TaskWSCall_getRecording> recording_;
  std::shared_ptr<WebAPI::TaskWSCall_getShortURL> shortUrl_;
};

class PostMeetingPopupBase : public IPostMeetingPopup {
 protected:
  explicit PostMeetingPopupBase(IPostMeetingPopupControl* control)
      : control(control), session(control->lifetime()) {}
  // A box's answer, run only while the session lives (a box may outlive its
  // session: the upload's end ends a survey's session under its box) and
  // keeping the session alive until the answer has returned.
  template <class F>
  std::function<void(const std::string&)> whileSessionLives(F answer) const {
    return [s = session, answer](const std::string& text) {
      if (auto keep = s.lock()) answer(text);
    };
  }
  IPostMeetingPopupControl* control;
  std::weak_ptr<void> session;
};

class RecordingReadyPopup : public PostMeetingPopupBase,
                            public std::enable_shared_from_this<RecordingReadyPopup> {
 public:
  explicit RecordingReadyPopup(IPostMeetingPopupControl* control) : PostMeetingPopupBase(control) {}
  bool shouldShow(const MeetingEndInfo& info) override;
  void show() override;
  const std::string& url() const { return recordingUrl; }

  uint32_t recordingId = 0;
  std::string recordingUrl;
  std::shared_ptr<TaskGetRecordingURL> task;
};

class LimitedUpgradePopup : public PostMeetingPopupBase,
                            public std::enable_shared_from_this<LimitedUpgradePopup> {
 public:
  LimitedUpgradePopup(IPostMeetingPopupControl* control, bool isHost, bool signedIn)
      : PostMeetingPopupBase(control), isHost(isHost), signedIn(signedIn) {}
  bool shouldShow(const MeetingEndInfo& info) override;
  void show() override;

  bool isHost;
  bool signedIn;
};

class MeetingEndedPopup : public PostMeetingPopupBase, public std::enable_shared_from_this<MeetingEndedPopup> {
 public:
  MeetingEndedPopup(IPostMeetingPopupControl* control, SessionRequest joinRequest)
      : PostMeetingPopupBase(control), joinRequest(std::move(joinRequest)) {}
  bool shouldShow(const MeetingEndInfo& info) override;
  void show() override;
  bool isAbnormal() const { return abnormal; }

  SessionRequest joinRequest;
  bool abnormal = false;
  std::string message;
};

class AdsPopup : public PostMeetingPopupBase, public std::enable_shared_from_this<AdsPopup> {
 public:
  AdsPopup(IPostMeetingPopupControl* control, std::vector<PopupEntry> entries)
      : PostMeetingPopupBase(control), entries(std::move(entries)) {}
  bool shouldShow(const MeetingEndInfo&) override { return true; }
  void show() override;

  std::vector<PopupEntry> entries;
};

class SignupPopup : public PostMeetingPopupBase, public std::enable_shared_from_this<SignupPopup> {
 public:
  SignupPopup(IPostMeetingPopupControl* control, std::vector<PopupEntry> entries, const MeetingEndInfo& info);
  bool shouldShow(const MeetingEndInfo&) override { return true; }
  void show() override;

  std::vector<PopupEntry> entries;
  std::string email;
};

class LowARPUPopup : public PostMeetingPopupBase, public std::enable_shared_from_this<LowARPUPopup> {
 public:
  LowARPUPopup(IPostMeetingPopupControl* control, bool isHost) : PostMeetingPopupBase(control), isHost(isHost) {}
  bool shouldShow(const MeetingEndInfo& info) override;
  void show() override;

  bool isHost;
};

class UnloggedPopup : public PostMeetingPopupBase, public std::enable_shared_from_this<UnloggedPopup> {
 public:
  UnloggedPopup(IPostMeetingPopupControl* control, bool isHost) : PostMeetingPopupBase(control), isHost(isHost) {}
  bool shouldShow(const MeetingEndInfo& info) override;
  void show() override;

  uint32_t conferenceId = 0;
  uint64_t referenceNumber = 0;
  bool isHost;
};

class SurveyPopup : public PostMeetingPopupBase, public std::enable_shared_from_this<SurveyPopup> {
 public:
  SurveyPopup(IPostMeetingPopupControl* control, bool isHost) : PostMeetingPopupBase(control), isHost(isHost) {}
  bool shouldShow(const MeetingEndInfo& info) override;
  void show() override;
  IPostMeetingPopupControl* popupControl() const { return control; }

  bool isHost;
  uint32_t conferenceId = 0;
  uint32_t callId = 0;
  uint64_t referenceNumber = 0;

 private:
  void answer(const std::string& answer);
  void answerFeedbackBox(const std::string& answer);
};

// The chooser: asks the kinds in order (the popup service in between) and
// queues the first that applies.
class TaskGetPostMeetingPopupToShow : public async::task<TaskGetPostMeetingPopupToShow>,
                                      public std::enable_shared_from_this<TaskGetPostMeetingPopupToShow> {
 public:
  TaskGetPostMeetingPopupToShow(MeetingEndInfo info, IPostMeetingPopupControl* control);
  ~TaskGetPostMeetingPopupToShow();

 protected:
  void run() override;

 private:
  bool offerServicePopup();
  // The popup service answered, in a form it can be read in, that it has
  // nothing to show after this meeting.
  bool serviceHasNothing_ = false;
  void offer(std::shared_ptr<IPostMeetingPopup> popup);

  MeetingEndInfo info_;
  IPostMeetingPopupControl* control_;
  std::shared_ptr<class TaskRequestPopup> request_;
  std::shared_ptr<MeetingEndedPopup> endedPopup_;
  std::shared_ptr<IPostMeetingPopup> popup_;
};

// "%Y-%b-%d" in the C locale, and its reading; false for another text.
std::string feedbackDateText(std::time_t when);
bool readFeedbackDate(const std::string& text, std::time_t& when);
// Whether the contribution offer after a thumb up is due: no charged item
// and the last offer never made or at least 3 whole days before now.
bool contributionOfferDue(bool hasChargedItem, const std::string& shownDate, std::time_t now);

}  // namespace Meeting
