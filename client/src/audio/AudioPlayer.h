// A player of one sound file: the commands its owner gives and the status
// events it reports back.
//
// Thread: UI thread only; events arrive on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Audio {

// 0 none, 1 error, 2 downloading, 3 playing, 4 paused, 5 complete.
enum PlaybackStatus : int { None = 0, Error = 1, Downloading = 2, Playing = 3, Paused = 4, Complete = 5 };

class AudioPlayerEvents {
 public:
  virtual ~AudioPlayerEvents() = default;
  // A player reports 1 (a command failed), 3 (started), 4 (paused) and 5
  // (stopped, by command or at the end of the file).
  virtual void onStatusChanged(PlaybackStatus status) = 0;
};

class AudioPlayerCommands {
 public:
  virtual ~AudioPlayerCommands() = default;
  // The first play loads the file; a failed load is not tried again.
  virtual void play() = 0;
  // Before the first play: that play loads the file away from the UI thread
  // and returns at once; the sound starts from its beginning once loaded (or
  // reports 1 when it cannot be). A pause or stop before then drops the
  // start. Such a player's sound also stops away from the UI thread when it
  // goes. Players that have nothing slow to load just play.
  virtual void setLoadInBackground(bool /*on*/) {}
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual bool isPlaying() = 0;
  // Seconds; negative before loading.
  virtual float getPosition() = 0;
  virtual void setPosition(float seconds) = 0;
  // A playout device as the audio devices controller names it; empty for the
  // default. Takes effect at the first play.
  virtual void setDevice(const std::string& name) = 0;
};

}  // namespace Audio

namespace Player {

class AudioPlayerWin {
 public:
  using Factory = std::function<std::unique_ptr<Audio::AudioPlayerCommands>(Audio::AudioPlayerEvents* events,
                                                                            const std::string& path)>;
  // A player of the file whose events go to events (not owned; it must
  // outlive the player). The caller owns the player.
  static std::unique_ptr<Audio::AudioPlayerCommands> create(Audio::AudioPlayerEvents* events,
                                                            const std::string& path);
  // Tests put their own players in place; an empty factory restores the
  // real one. Answers the factory that was installed before.
  static Factory setFactory(Factory factory);
};

}  // namespace Player
