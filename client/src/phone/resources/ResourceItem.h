// One line of a phone list: a call-history line (one or more consecutive
// calls), a voicemail or a recording.
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libws2sip/spp/Misc.h"
#include "phone/playback/PlaybackController.h"

namespace SPC {
class AHistory;
}
namespace phone_contacts {
struct PhoneContact;
}

namespace Phone {

// 0 no transcript, 1 available, 2 loading, 3 ready, 4 failed.
struct Transcript {
  int status = 0;
  std::string url;
  std::string text;
};

// What the items reach of the application: the current client's history,
// the playback in progress, the contact a number belongs to, the download
// folder and the URL opener. The phone controller fills it in; tests set
// their own. Unset, an item has no history, playback or contact.
struct ItemContext {
  std::function<SPC::AHistory*()> history;
  std::function<std::shared_ptr<phone_contacts::PhoneContact>(const std::string& number)> contact;
  std::function<std::shared_ptr<Playback::CurrentPlayback>()> currentPlayback;
  std::filesystem::path voicemailFolder;
  std::function<void(const std::string&)> openUrl;
  static ItemContext& instance();
};

class ResourceItem {
 public:
  virtual ~ResourceItem() = default;

  virtual int type() const = 0;
  virtual void deleteItem() = 0;
  virtual int direction() const { return 0; }
  virtual int status() const { return 0; }
  virtual int totalCount() const { return 1; }
  virtual int duration() const { return 0; }
  virtual double currentTime() const { return 0.0; }
  virtual void setCurrentTime(double seconds) { (void)seconds; }
  virtual void download() {}
  virtual std::string url() const { return {}; }
  virtual std::string localPath() { return {}; }
  virtual void setPlaybackStatus(Audio::PlaybackStatus status) { playbackStatus = status; }
  virtual void reserved() {}
  virtual const Transcript* transcript() const { return nullptr; }
  Transcript* transcript() { return const_cast<Transcript*>(std::as_const(*this).transcript()); }

  std::string resourceId;
  std::string phoneNumber;
  std::string remoteName;
  uint32_t startTime = 0;
  std::string primaryIdentifier;
  std::string secondaryIdentifier;
  std::string phoneNumberFormatted;
  bool isNewUI = false;
  bool isNew = false;
  Audio::PlaybackStatus playbackStatus = Audio::None;

 protected:
  // Formats the number and picks the two lines the window shows.
  void updateIdentifiers();
};

class CallHistoryItem : public ResourceItem {
 public:
  explicit CallHistoryItem(const SPP::HistoryItem& record);
  int type() const override { return 1; }
  void deleteItem() override;
  int direction() const override { return direction_; }
  int status() const override { return status_; }
  int totalCount() const override { return totalCount_; }

  int totalCount_ = 1;
  std::vector<uint64_t> callIds;
  uint64_t callId = 0;
  int direction_ = 0;
  int status_ = 0;
};

class PlaybackItem : public ResourceItem {
 public:
  int duration() const override { return duration_; }
  double currentTime() const override;
  void setCurrentTime(double seconds) override;
  void download() override;
  std::string url() const override { return url_; }
  std::string localPath() override;
  void setPlaybackStatus(Audio::PlaybackStatus status) override;

  int duration_ = 0;
  std::string url_;
  std::string localPath_;
  float position = 0.0f;
};

class VoicecMailItem : public PlaybackItem {
 public:
  explicit VoicecMailItem(const SPP::VoiceMail& record);
  int type() const override { return 2; }
  void deleteItem() override;
  const Transcript* transcript() const override { return &transcript_; }

  Transcript transcript_;
};

class RecordingItem : public PlaybackItem {
 public:
  explicit RecordingItem(const SPP::Recording& record);
  int type() const override { return 3; }
  void deleteItem() override;
};

// The file name a media URL is stored under: the item's id made safe, then
// "_" and the URL's last path segment when that is a safe name.
std::string mediaFileName(const std::string& url, const std::string& id);

}  // namespace Phone
