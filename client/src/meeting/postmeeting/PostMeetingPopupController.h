// The popups after a meeting: one session per ended conference chooses at
// most one popup (a recording link, an upgrade offer, an ended message, a
// promotion, a low-revenue offer, a sign-up or contribution offer, a short
// survey), shows it as the main window's modal box and keeps the state the
// popup pages read ("pmp-state-change"). The session is registered with the
// screen controller from its start until its popup is answered.
//
// Thread: UI thread only.
// Lifetime: shared; the screen controller's registration, the chooser's
// completion and the popups' answer handlers hold it.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "meeting/MeetingTypes.h"
#include "meeting/postmeeting/PopupRecords.h"
#include "ui/WithStateChangedSignal.h"

namespace Tools {

// The survey's feedback form as the page sends it.
struct FeedbackAnswer {
  std::string thumb;
  std::string missingFeatures;
  std::string additionalComment;
  bool issueAudioNotHearMe = false;
  bool issueAudioNotHearOthers = false;
  bool issueAudioPoorQuality = false;
  bool issueVideoNotSeeMe = false;
  bool issueVideoNotSeeOthers = false;
  bool issueVideoPoorQuality = false;
  uint32_t conferenceId = 0;
  uint32_t callId = 0;
};

}  // namespace Tools

namespace Meeting {

class IConference;
class RecordingReadyPopup;
class SurveyPopup;

// What the ending conference hands the session.
struct MeetingEndInfo {
  SessionRequest joinRequest;
  bool switchingMeetings = false;  // stopped to enter another meeting
  bool noPopups = false;           // stopped with flag 0x20
  bool windowGoing = false;        // stopped to hide the window or close the program
  bool stoppedByUser = false;      // stopped through the meeting controller
  int32_t reason = 0;              // 1 no reason, 2 empty reason text, 3 reason text
  std::string reasonText;          // lower-cased; reason 3 only
  std::string popupServiceUrl;     // empty: the popup service is not asked
  uint32_t recordingId = 0;        // the recording this client started; 0 none
  int32_t role = 0;                // 1 host, 129 co-host, 130 panelist, else participant
  uint32_t attendeeCount = 0;
  std::shared_ptr<IConference> conference;
};
using MeetingSummary = MeetingEndInfo;

struct PostMeetingPopupState {
  std::string recordingUrl;
  bool recordingUrlError = false;
  PopupContent content;
  bool busy = false;
};

class IPostMeetingPopup {
 public:
  // Whether the popup applies to the ended meeting; may copy values of it
  // and update the popup's counter in the preferences.
  virtual bool shouldShow(const MeetingEndInfo& info) = 0;
  virtual void show() = 0;
  virtual ~IPostMeetingPopup() = default;
};

// What the popups ask of their session.
class IPostMeetingPopupControl {
 public:
  virtual ~IPostMeetingPopupControl() = default;
  // The session was dismissed: its chooser stops where it waits.
  virtual bool dismissed() const { return false; }
  // The shown popup was answered: the next one, or the end of the session.
  virtual void showNext() = 0;
  virtual void setState(const PostMeetingPopupState& state) = 0;
  virtual void openContributionPage(uint32_t conferenceId, uint64_t referenceNumber) = 0;
  virtual void addPopup(std::shared_ptr<IPostMeetingPopup> popup) = 0;
  virtual bool hasPopups() const = 0;
  virtual void setRecordingPopup(std::shared_ptr<RecordingReadyPopup> popup) = 0;
  virtual void setSurveyPopup(std::shared_ptr<SurveyPopup> popup) = 0;
  // Opens an address in the user's browser.
  virtual void openUrl(const std::string& url) = 0;
  // Expires when the session goes.
  virtual std::weak_ptr<void> lifetime() = 0;
};

// What the popup pages reach through the script object.
class IPostMeetingPopupController {
 public:
  virtual ~IPostMeetingPopupController() = default;
  virtual void copyRecordingURL() = 0;
  virtual PostMeetingPopupState getState() const = 0;
  virtual void sendPositiveFeedback() = 0;
  virtual void sendNegativeFeedback(Tools::FeedbackAnswer answer) = 0;
};

// What leaves the session for the desktop; tests put recorders here.
struct PostMeetingPopupActions {
  std::function<void(const std::string& text)> copyToClipboard;
  // Seconds since the epoch; the survey's contribution offer compares days.
  std::function<std::time_t()> now;
  // The pause between two attempts to fetch the recording.
  uint32_t recordingRetryMs = 1900;
  // Told of every session's start, before it looks at anything.
  std::function<void(const MeetingEndInfo& info)> started;
};
PostMeetingPopupActions& postMeetingPopupActions();

class PostMeetingPopupController : public IPostMeetingPopupController,
                                   public std::enable_shared_from_this<PostMeetingPopupController>,
                                   public ::Controllers::WithStateChangedSignal,
                                   public IPostMeetingPopupControl {
 public:
  explicit PostMeetingPopupController(MeetingEndInfo info);
  ~PostMeetingPopupController() override;

  // Registers the session and starts the chooser, unless another session is
  // registered ("[pmp] Pending PMP"), the end asks for no popups, or the
  // settings dialog or the problem-report window is open.
  void start();
  // Whether the session still runs: what waits for the popups after a
  // meeting waits while it does.
  bool shown() const;
  // Ends the session at once: what the user does next (another meeting,
  // hiding the window, closing the program) never waits for its answer.
  // A box it put up is taken down, answered with "cancel".
  void dismiss();
  bool dismissed() const override { return dismissed_; }

  const MeetingEndInfo& endInfo() const { return info_; }
  const MeetingEndInfo& summary() const { return info_; }

  // IPostMeetingPopupController
  void copyRecordingURL() override;
  PostMeetingPopupState getState() const override { return state_; }
  void sendPositiveFeedback() override;
  void sendNegativeFeedback(Tools::FeedbackAnswer answer) override;

  // IPostMeetingPopupControl
  void showNext() override;
  void setState(const PostMeetingPopupState& state) override;
  void openContributionPage(uint32_t conferenceId, uint64_t referenceNumber) override;
  void addPopup(std::shared_ptr<IPostMeetingPopup> popup) override;
  bool hasPopups() const override { return !queue_.empty(); }
  void setRecordingPopup(std::shared_ptr<RecordingReadyPopup> popup) override;
  void setSurveyPopup(std::shared_ptr<SurveyPopup> popup) override;
  void openUrl(const std::string& url) override;
  std::weak_ptr<void> lifetime() override { return weak_from_this(); }

  // The survey's answers that end the session with no upload running (the
  // contribution offer after a thumb up, the thank-you box): they end it
  // unless an upload runs, whose completion ends it instead.
  void endUnlessUploading();

 private:
  void chooserFinished();
  void endSession();
  void startFeedback(Tools::FeedbackAnswer answer, bool positive);

  MeetingEndInfo info_;
  PostMeetingPopupState state_;
  std::list<std::shared_ptr<IPostMeetingPopup>> queue_;
  std::shared_ptr<RecordingReadyPopup> recordingPopup_;
  std::shared_ptr<SurveyPopup> surveyPopup_;
  bool uploading_ = false;
  bool uploadDone_ = false;
  // One of the session's popups has put its box up and not been answered.
  bool boxUp_ = false;
  bool dismissed_ = false;
};

// The session registered with the screen controller now; null when none.
std::shared_ptr<PostMeetingPopupController> currentPostMeetingPopupController();
// Dismisses the registered session, if any.
void dismissPostMeetingPopups();

}  // namespace Meeting
