// The phone sounds (ringing, ringback, connection, start and end of a
// conversation, error) and the twelve dial-pad tones.
//
// Thread: UI thread only.
#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "audio/AudioPlayer.h"

namespace Phone {

// The file of a phone sound (kRingingSound ... in Calls.h), or none.
std::optional<std::string> phoneSoundFile(int soundId);
// The file of a dial-pad key ("0" to "9", "#", "*"), or none.
std::optional<std::string> dialpadKeyFile(const std::string& key);
// Where a phone sound is played from: the override folder's file when the
// override folder is set and holds it, else the resources folder's.
std::filesystem::path phoneSoundPath(const std::filesystem::path& overrideFolder,
                                     const std::filesystem::path& resourcesFolder, const std::string& file);

// One phone sound, played once or in a loop; the destructor stops it. The
// sound loads in the background and starts from its beginning once loaded.
class RingingTonePlayer : public Audio::AudioPlayerEvents {
 public:
  RingingTonePlayer(std::string path, bool loop);
  ~RingingTonePlayer() override;

  void setDevice(const std::string& name) { player_->setDevice(name); }
  void play() { player_->play(); }
  void onStatusChanged(Audio::PlaybackStatus status) override;

  const std::string& path() const { return path_; }
  bool loop() const { return loop_; }

 private:
  std::string path_;
  bool loop_;
  bool stopped_ = false;
  std::unique_ptr<Audio::AudioPlayerCommands> player_;
};

// One player per key; one key plays at a time and the keys pressed meanwhile
// wait in order.
class DialpadTonesPlayer : public Audio::AudioPlayerEvents {
 public:
  ~DialpadTonesPlayer() override;
  // Makes the twelve players over the resources folder's files.
  void load(const std::filesystem::path& resourcesFolder);
  void play(const std::string& key);
  void onStatusChanged(Audio::PlaybackStatus status) override;

 private:
  std::shared_ptr<Audio::AudioPlayerCommands> current_;
  std::map<std::string, std::shared_ptr<Audio::AudioPlayerCommands>> players_;
  std::deque<std::string> queue_;
};

}  // namespace Phone
