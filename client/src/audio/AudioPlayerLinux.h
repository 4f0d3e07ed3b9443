// The audio player over a GStreamer playbin with a PulseAudio sink. The
// first play loads the file; a named playout device is resolved then to a
// PulseAudio sink by its description, else to the default playout device of
// the audio devices controller, else pulsesink's own default.
//
// Thread: UI thread only. The pipeline's bus is watched on the UI thread's
// GLib context (the default one), so its events arrive there. A load in the
// background builds and prerolls the pipeline on a thread of its own and
// hands it back through that context.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "audio/AudioPlayer.h"

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

namespace Player {

class AudioPlayerLinux : public Audio::AudioPlayerCommands {
 public:
  AudioPlayerLinux(Audio::AudioPlayerEvents* events, std::string path);
  ~AudioPlayerLinux() override;
  AudioPlayerLinux(const AudioPlayerLinux&) = delete;
  AudioPlayerLinux& operator=(const AudioPlayerLinux&) = delete;

  void play() override;
  void pause() override;
  void stop() override;
  bool isPlaying() override;
  float getPosition() override;
  void setPosition(float seconds) override;
  void setDevice(const std::string& name) override;
  void setLoadInBackground(bool on) override { loadInBackground_ = on; }

  // How a device description becomes a PulseAudio sink name (empty: none
  // has it). The default asks the sound server; tests may replace it.
  using SinkResolver = std::function<std::string(const std::string& description)>;
  static void setSinkResolver(SinkResolver resolver);
  // The description of the default playout device to fall back on.
  static void setDefaultDevice(std::function<std::string()> source);

 private:
  struct BackgroundLoad;
  bool load();
  void startBackgroundLoad();
  void finishBackgroundLoad(GstElement* pipeline);
  void watchBus();
  void report(Audio::PlaybackStatus status);
  void onEndOfStream();
  static int onBusMessage(GstBus* bus, GstMessage* message, void* self);

  Audio::AudioPlayerEvents* events_;
  std::string path_;
  std::string device_;
  bool loaded_ = false;
  bool ready_ = false;
  bool loadInBackground_ = false;
  // The background load under way, and whether a play waits for it.
  std::shared_ptr<BackgroundLoad> loading_;
  bool playWhenLoaded_ = false;
  bool playing_ = false;
  // At the file's start since the load or the last rewind, not played since.
  bool atStart_ = false;
  GstElement* pipeline_ = nullptr;
  unsigned busWatch_ = 0;
};

}  // namespace Player
