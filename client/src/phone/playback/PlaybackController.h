// Playback of voicemails and recordings: one item at a time, its file
// downloaded once into the voicemail folder and then played by the audio
// player, every status change reported to the phone lists.
// Thread: UI thread, except the web requests' reports, which arrive on the
// phone worker and are posted on to the UI thread.
#pragma once

#include <boost/signals2/signal.hpp>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "audio/AudioPlayer.h"
#include "webservices/HTTPRequestContainer.h"

namespace ASIO {
class Processor;
}
namespace Phone {
class ResourceItem;
}

namespace Playback {

// What the playback items read and move while they play.
class CurrentPlayback {
 public:
  virtual ~CurrentPlayback() = default;
  virtual double position() const = 0;
  virtual void seek(double seconds) = 0;
};

// The controller as one playback sees it.
class IDownloads {
 public:
  virtual ~IDownloads() = default;
  // 0 the file is present, 1 its download is running, 2 it must be
  // downloaded.
  virtual int checkFile(const std::shared_ptr<Phone::ResourceItem>& item) = 0;
  virtual void download(const std::shared_ptr<Phone::ResourceItem>& item) = 0;
};

// One item's file played, or downloaded first.
class Playback : public Audio::AudioPlayerCommands, public Audio::AudioPlayerEvents, public CurrentPlayback {
 public:
  Playback(std::shared_ptr<Phone::ResourceItem> item, IDownloads* downloads, Audio::AudioPlayerEvents* listener);
  ~Playback() override;

  void play() override;
  void pause() override;
  void stop() override;
  bool isPlaying() override;
  double position() const override;
  void seek(double seconds) override;
  void setOutputDevice(const std::string& name);
  void onDownloadFinished(bool success);

  // The player's commands under their player names.
  float getPosition() override { return static_cast<float>(position()); }
  void setPosition(float seconds) override { seek(seconds); }
  void setDevice(const std::string& name) override { setOutputDevice(name); }

  void onStatusChanged(Audio::PlaybackStatus status) override;

  const std::shared_ptr<Phone::ResourceItem>& item() const { return item_; }

 private:
  enum Pending { NoCommand = 0, PauseCommand = 1, StopCommand = 2 };
  void makePlayer();

  std::shared_ptr<Phone::ResourceItem> item_;
  IDownloads* downloads_;
  Audio::AudioPlayerEvents* listener_;
  std::unique_ptr<Audio::AudioPlayerCommands> player_;
  int pending_ = NoCommand;
};

class PlaybackController : public std::enable_shared_from_this<PlaybackController>,
                           public Audio::AudioPlayerEvents,
                           public IDownloads,
                           public tb::HTTPRequestContainer {
 public:
  // The web requests run on worker.
  explicit PlaybackController(ASIO::Processor& worker);
  ~PlaybackController() override;

  // Plays the item from the position (seconds); always true.
  bool play(const std::shared_ptr<Phone::ResourceItem>& item, double position);
  int checkFile(const std::shared_ptr<Phone::ResourceItem>& item) override;
  void download(const std::shared_ptr<Phone::ResourceItem>& item) override;
  std::shared_ptr<Playback> currentPlayback() const { return current_; }
  void onDownloadFinished(const tb::HTTPRequest::Ptr& request, bool success);
  void onStatusChanged(Audio::PlaybackStatus status) override;

  // A text request (a transcript) that is not a file download: done gets
  // the reply text, or nothing when the request failed. False when it did
  // not start.
  using TextDone = std::function<void(const std::string* text)>;
  bool fetchText(const std::string& url, TextDone done);

  void onRequestDone(const tb::HTTPRequest::Ptr& request) override;
  void onRequestFailed(const tb::HTTPRequest::Ptr& request, const std::string& error, int32_t code) override;
  void onProgress(const tb::HTTPRequest::Ptr&, uint64_t, uint64_t) override {}

  // The name a download is written under until it has arrived whole.
  static std::string temporaryPath(const std::string& localPath) { return localPath + ".download"; }

  boost::signals2::signal<void(const std::shared_ptr<Phone::ResourceItem>&, Audio::PlaybackStatus)> statusChanged;

 private:
  void onRequestEnded(const tb::HTTPRequest::Ptr& request, bool success);
  void onTextFinished(const tb::HTTPRequest::Ptr& request, bool success);
  // Moves a finished download to the item's file; false when the reply was
  // an error or the file cannot be put in place. A failed download leaves
  // no file behind.
  bool settleFile(const tb::HTTPRequest::Ptr& request, bool success);

  std::map<std::string, std::shared_ptr<Phone::ResourceItem>> pending_;
  std::shared_ptr<Playback> current_;
  // Transcript requests by request address, with their URL (UI thread).
  std::map<const void*, std::pair<std::string, TextDone>> texts_;
};

}  // namespace Playback
