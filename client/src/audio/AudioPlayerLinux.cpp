#include "audio/AudioPlayerLinux.h"

#include <gst/gst.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "common/Logger.h"

namespace Player {

namespace {

AudioPlayerLinux::SinkResolver& sinkResolver() {
  static AudioPlayerLinux::SinkResolver resolver;
  return resolver;
}

std::function<std::string()>& defaultDevice() {
  static std::function<std::string()> source;
  return source;
}

AudioPlayerWin::Factory& factory() {
  static AudioPlayerWin::Factory f;
  return f;
}

// GStreamer starts with the first player, not with the program.
void initGStreamer() {
  static std::once_flag once;
  std::call_once(once, [] {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
      LOG_FLT("[player] GStreamer did not start: %s", error ? error->message : "");
      if (error) g_error_free(error);
    }
  });
}

// The PulseAudio sink whose description is the given text, through the
// sound server's device provider; empty when none has it.
// One provider for the process, started on first use: it follows the sound
// server's sinks itself, where a probe of a stopped provider would connect
// to the server (and leave a little of that connection behind) every time.
GstDeviceProvider* pulseProvider() {
  static GstDeviceProvider* provider = [] {
    GstDeviceProvider* p = gst_device_provider_factory_get_by_name("pulsedeviceprovider");
    if (p && !gst_device_provider_start(p)) {
      gst_object_unref(p);
      p = nullptr;
    }
    return p;
  }();
  return provider;
}

std::string pulseSinkOf(const std::string& description) {
  GstDeviceProvider* provider = pulseProvider();
  if (!provider) return {};
  std::string name;
  GList* devices = gst_device_provider_get_devices(provider);
  for (GList* it = devices; it && name.empty(); it = it->next) {
    GstDevice* device = GST_DEVICE(it->data);
    if (!gst_device_has_classes(device, "Audio/Sink")) continue;
    gchar* display = gst_device_get_display_name(device);
    if (display && description == display) {
      GstStructure* properties = gst_device_get_properties(device);
      if (properties) {
        const gchar* sink = gst_structure_get_string(properties, "device.name");
        if (sink) name = sink;
        gst_structure_free(properties);
      }
      if (name.empty() && g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
        gchar* internal = nullptr;
        g_object_get(device, "internal-name", &internal, nullptr);
        if (internal) name = internal;
        g_free(internal);
      }
    }
    g_free(display);
  }
  g_list_free_full(devices, gst_object_unref);
  return name;
}

std::string resolveSink(const std::string& description) {
  if (description.empty()) return {};
  return sinkResolver() ? sinkResolver()(description) : pulseSinkOf(description);
}

// What a load reads of the player and its settings, taken on the UI thread
// (the default device comes from the audio devices controller).
struct LoadRequest {
  const void* player = nullptr;
  std::string path;
  std::string device;
  std::string fallback;  // the default playout device, for a device that is not found
};

LoadRequest loadRequest(const void* player, const std::string& path, const std::string& device) {
  return {player, path, device, !device.empty() && defaultDevice() ? defaultDevice()() : std::string()};
}

void releasePipeline(GstElement* pipeline) {
  if (!pipeline) return;
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

// The playbin of the file into its PulseAudio sink, prerolled (paused at the
// file's start); null when the file cannot be played, logged. Any thread.
GstElement* prerolledPipeline(const LoadRequest& request) {
  initGStreamer();
  LOG_DBG("[%p] AudioPlayer Load %s", request.player, request.device.c_str());
  std::error_code error;
  const std::filesystem::path file(request.path);
  if (!std::filesystem::is_regular_file(file, error)) {
    LOG_FLT("[%p] AudioPlayer render file error: no file %s", request.player, request.path.c_str());
    return nullptr;
  }
  GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
  GstElement* sink = gst_element_factory_make("pulsesink", nullptr);
  if (!pipeline || !sink) {
    LOG_FLT("[%p] AudioPlayer loading error: no playbin or pulsesink", request.player);
    if (sink) gst_object_unref(sink);
    if (pipeline) gst_object_unref(pipeline);
    return nullptr;
  }
  std::string sinkName = resolveSink(request.device);
  if (sinkName.empty() && !request.device.empty()) {
    LOG_EVT("[player] Requested device not found. Using default.");
    sinkName = resolveSink(request.fallback);
  }
  if (!sinkName.empty()) g_object_set(sink, "device", sinkName.c_str(), nullptr);
  // The sound files are tones and speech: no picture, no subtitles.
  g_object_set(pipeline, "audio-sink", sink, nullptr);
  gchar* uri = gst_filename_to_uri(std::filesystem::absolute(file, error).c_str(), nullptr);
  g_object_set(pipeline, "uri", uri, nullptr);
  g_free(uri);
  // Prerolling tells whether the file can be played at all.
  if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
      gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND) == GST_STATE_CHANGE_FAILURE) {
    LOG_FLT("[%p] AudioPlayer render file error: %s", request.player, request.path.c_str());
    releasePipeline(pipeline);
    return nullptr;
  }
  LOG_DBG("[%p] AudioPlayer loaded", request.player);
  return pipeline;
}

}  // namespace

std::unique_ptr<Audio::AudioPlayerCommands> AudioPlayerWin::create(Audio::AudioPlayerEvents* events,
                                                                   const std::string& path) {
  if (factory()) return factory()(events, path);
  return std::make_unique<AudioPlayerLinux>(events, path);
}

AudioPlayerWin::Factory AudioPlayerWin::setFactory(Factory f) { return std::exchange(factory(), std::move(f)); }

void AudioPlayerLinux::setSinkResolver(SinkResolver resolver) { sinkResolver() = std::move(resolver); }
void AudioPlayerLinux::setDefaultDevice(std::function<std::string()> source) { defaultDevice() = std::move(source); }

// The load's thread and the UI thread share this: the thread leaves the
// pipeline here, the UI thread hands it to the player, or releases it when
// the player went meanwhile.
struct AudioPlayerLinux::BackgroundLoad {
  std::atomic<bool> abandoned{false};
  AudioPlayerLinux* player = nullptr;  // UI thread only; null once the player went
  GstElement* pipeline = nullptr;      // set by the load's thread before it hands over
};

AudioPlayerLinux::AudioPlayerLinux(Audio::AudioPlayerEvents* events, std::string path)
    : events_(events), path_(std::move(path)) {
  LOG_DBG("[%p] AudioPlayer constructor", static_cast<void*>(this));
}

AudioPlayerLinux::~AudioPlayerLinux() {
  LOG_DBG("[%p] AudioPlayer destructor", static_cast<void*>(this));
  if (loading_) {
    loading_->abandoned = true;
    loading_->player = nullptr;
  }
  if (busWatch_) g_source_remove(busWatch_);
  // A player that loads in the background stops there too: closing the
  // sound server's stream would hold the UI thread as long as opening it.
  if (loadInBackground_ && pipeline_)
    std::thread([pipeline = pipeline_] { releasePipeline(pipeline); }).detach();
  else
    releasePipeline(pipeline_);
}

void AudioPlayerLinux::report(Audio::PlaybackStatus status) {
  if (events_) events_->onStatusChanged(status);
}

bool AudioPlayerLinux::load() {
  pipeline_ = prerolledPipeline(loadRequest(this, path_, device_));
  if (!pipeline_) return false;
  watchBus();
  atStart_ = true;
  return true;
}

void AudioPlayerLinux::watchBus() {
  GstBus* bus = gst_element_get_bus(pipeline_);
  busWatch_ = gst_bus_add_watch(bus, reinterpret_cast<GstBusFunc>(&AudioPlayerLinux::onBusMessage), this);
  gst_object_unref(bus);
}

void AudioPlayerLinux::startBackgroundLoad() {
  loading_ = std::make_shared<BackgroundLoad>();
  loading_->player = this;
  std::thread([load = loading_, request = loadRequest(this, path_, device_)] {
    GstElement* pipeline = prerolledPipeline(request);
    if (load->abandoned) {
      releasePipeline(pipeline);
      return;
    }
    load->pipeline = pipeline;
    // Back on the UI thread's context, never on this thread: an idle source
    // of that context, not g_main_context_invoke, which may call at once.
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          const auto& handed = *static_cast<std::shared_ptr<BackgroundLoad>*>(data);
          if (handed->player)
            handed->player->finishBackgroundLoad(std::exchange(handed->pipeline, nullptr));
          else
            releasePipeline(std::exchange(handed->pipeline, nullptr));
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<BackgroundLoad>(load),
        [](gpointer data) { delete static_cast<std::shared_ptr<BackgroundLoad>*>(data); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  }).detach();
}

void AudioPlayerLinux::finishBackgroundLoad(GstElement* pipeline) {
  loading_.reset();
  pipeline_ = pipeline;
  ready_ = pipeline_ != nullptr;
  if (ready_) {
    watchBus();
    atStart_ = true;
  }
  if (std::exchange(playWhenLoaded_, false)) play();
}

void AudioPlayerLinux::play() {
  if (!loaded_) {
    loaded_ = true;
    if (loadInBackground_) startBackgroundLoad();
    else ready_ = load();
  }
  if (loading_) {
    playWhenLoaded_ = true;
    return;
  }
  if (!ready_) {
    LOG_FLT("[%p] AudioPlayer play error ready %d", static_cast<void*>(this), ready_ ? 1 : 0);
    report(Audio::Error);
    return;
  }
  const bool wasPlaying = playing_;
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    report(Audio::Error);
    return;
  }
  playing_ = true;
  atStart_ = false;
  if (!wasPlaying) report(Audio::Playing);
}

void AudioPlayerLinux::pause() {
  if (loading_) {
    playWhenLoaded_ = false;
    report(Audio::Paused);
    return;
  }
  if (!ready_ || gst_element_set_state(pipeline_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    LOG_FLT("[%p] AudioPlayer pause error ready %d", static_cast<void*>(this), ready_ ? 1 : 0);
    report(Audio::Error);
    return;
  }
  playing_ = false;
  report(Audio::Paused);
}

void AudioPlayerLinux::stop() {
  if (loading_) {
    playWhenLoaded_ = false;
    report(Audio::Complete);
    return;
  }
  if (!ready_ || gst_element_set_state(pipeline_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    LOG_FLT("[%p] AudioPlayer stop error ready %d", static_cast<void*>(this), ready_ ? 1 : 0);
    report(Audio::Error);
    return;
  }
  playing_ = false;
  report(Audio::Complete);
}

bool AudioPlayerLinux::isPlaying() { return loaded_ && ready_ && playing_; }

float AudioPlayerLinux::getPosition() {
  gint64 position = 0;
  if (!ready_ || !gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position)) return -0.0000001f;
  return static_cast<float>(static_cast<double>(position) / GST_SECOND);
}

void AudioPlayerLinux::setPosition(float seconds) {
  if (!ready_) return;
  // Rewinding what has not played since its rewind would only flush the
  // sink a second time, which delays the next start.
  if (seconds <= 0 && atStart_) return;
  atStart_ = seconds <= 0;
  gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                          static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                          static_cast<gint64>(static_cast<double>(seconds) * GST_SECOND));
}

void AudioPlayerLinux::setDevice(const std::string& name) { device_ = name; }

void AudioPlayerLinux::onEndOfStream() {
  LOG_DBG("[%p] AudioPlayer OnComplete", static_cast<void*>(this));
  gst_element_set_state(pipeline_, GST_STATE_PAUSED);
  gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0);
  playing_ = false;
  atStart_ = true;
  report(Audio::Complete);
}

int AudioPlayerLinux::onBusMessage(GstBus*, GstMessage* message, void* data) {
  auto* self = static_cast<AudioPlayerLinux*>(data);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
      self->onEndOfStream();
      break;
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      LOG_WRN("[player] Playback error: %s", error ? error->message : "");
      if (error) g_error_free(error);
      if (self->playing_) {
        self->playing_ = false;
        gst_element_set_state(self->pipeline_, GST_STATE_READY);
        self->report(Audio::Error);
      }
      break;
    }
    default:
      break;
  }
  return TRUE;
}

}  // namespace Player
