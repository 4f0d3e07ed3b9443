// The video facade of one session: the video settings its owner wants for
// the call and the owner's agent. Each setter changes the wanted record and
// marks it changed; applySettings logs how it differs from what the call's
// media dispatcher applied last and hands it over.
//
// Threads: the owner (the meeting client's session worker) serialises the
// setters and applySettings; the dispatcher copies the record while it
// applies it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "voip/vie/Device.h"
#include "voip/vie/Frame.h"
#include "voip/vie/Statistics.h"
#include "voip/vie/ViEEngine.h"
#include "voip/vie/ViETypes.h"
#include "voip/vie/VoIPException.h"

namespace gn {

class VoIPSession;

class VideoEngine {
 public:
  // The meeting client's receiver of the call's video events; the media
  // dispatcher calls it on the VoIP service's loop.
  class Agent {
   public:
    virtual ~Agent() = default;
    virtual void onRenderStreamsChanged(const ViE::Streams& streams, int32_t count) { (void)streams, (void)count; }
    virtual void onFlowChanged(int32_t enabled) { (void)enabled; }
    virtual void onLayoutChanged(int32_t layout, const std::vector<uint32_t>& presenters, int32_t count) {
      (void)layout, (void)presenters, (void)count;
    }
    virtual void onPresentersStackChanged(int32_t layout, int32_t size) { (void)layout, (void)size; }
    virtual void onRewindStopped() {}
    virtual void onOveruseChanged(int32_t level) { (void)level; }
    virtual void onCaptureStatus(const ViE::Device& device, const ViE::DevCapability& format, int32_t success) {
      (void)device, (void)format, (void)success;
    }
  };

  // (width, height) in pixels.
  using TileSize = std::pair<uint32_t, uint32_t>;
  using Statistics = ViE::Statistics;

  // A call's wanted video settings.
  struct Settings {
    ViE::Device captureDevice;
    ViE::DevCapability captureCapability;
    ViE::PixelFormat renderFormat = ViE::PixelFormat::I420;  // of the frames handed to the renderers
    ViE::ViewLayout viewLayout = ViE::ViewLayout::Sidebar;
    uint32_t viewLayoutFlags = 0;  // the layout's participant filters
    TileSize minTileSize{0, 0};
    TileSize maxTileSize{0, 0};
    // Source (a position of the presenters relay's streams) to the quality
    // wanted from it.
    std::map<uint32_t, ViE::Quality> sourcesQuality;
    uint32_t numberOfReceiveStreams = 25;  // 1 to 25
    bool discardPrimaryStream = false;
    bool forceRefresh = false;           // cleared after every apply
    bool conferenceModeChanged = false;  // set by every streams-layout change, never cleared here
    ViE::DevCapability externalCapability;  // announced for external capture
    ViE::FrameBuffer externalFrame;
    bool externalCapture = false;  // frames come from the application, not a camera
    ViE::CaptureCallback* captureCallback = nullptr;  // not owned
    bool captureOveruse = false;                      // forces the capture overuse state
    bool renderOveruse = false;
    bool captureOveruseHandling = true;
    bool renderOveruseHandling = true;
    bool spectatorMode = false;
    bool selfViewStream = true;
    bool selfMirroring = true;
    bool feedSuspended = false;  // the outgoing feed is suspended
  };

  explicit VideoEngine(std::shared_ptr<VoIPSession> session) : m_session(std::move(session)) {}

  void setAgent(Agent* agent) { m_agent = agent; }
  Agent* agent() const { return m_agent; }

  // Setters: each marks the record changed when it changes something (the
  // ones that say "always" do so regardless).
  // Always; an empty device stops capturing once applied.
  void setCaptureDevice(const ViE::Device& device, const ViE::DevCapability& capability);
  // Throws VoIPException "Number of video streams is out of borders" outside
  // 1 to 25. Stores all four when any differs or `forceRefresh` is set; sets
  // conferenceModeChanged and marks the record changed always.
  void setStreamsLayout(int32_t layout, uint32_t streams, bool discardPrimary, bool forceRefresh);
  void setViewLayoutFlags(uint32_t flags);
  void setRenderFormat(ViE::PixelFormat format);
  // Throws VoIPException "Wrong tile sizes order" when the maximum height is
  // below the minimum height.
  void setTileSizes(const TileSize& minimum, const TileSize& maximum);
  // quality 0 "default" (no preset), 1 "180p", 2 "360p", 3 "720p"; another
  // value throws Exception "Unknown source quality [n]".
  void selectSourceQuality(uint32_t source, int32_t quality);
  // Always.
  void resetSourcesQuality();
  void setExternalCapability(const ViE::DevCapability& capability);
  void setExternalCapture(bool enabled, const ViE::FrameBuffer& frame);
  void setCaptureCallback(ViE::CaptureCallback* callback);
  void forceCaptureOveruse(bool on);
  void enableRenderOveruseHandling(bool on);
  void enableSelfView(bool on);
  void enableSelfMirroring(bool on);
  void suspendFeed(bool on);

  // The names the meeting client uses.
  void setSelfView(bool on) { enableSelfView(on); }
  void setSelfMirroring(bool on) { enableSelfMirroring(on); }
  void setSourceQuality(uint32_t source, int32_t quality) { selectSourceQuality(source, quality); }
  void setCaptureHandler(ViE::CaptureCallback* handler) { setCaptureCallback(handler); }
  void setViewLayoutFormat(const TileSize& minimum, const TileSize& maximum) { setTileSizes(minimum, maximum); }
  void setRenderOveruse(bool on) { enableRenderOveruseHandling(on); }

  // 0 when nothing changed since the last apply (and nothing is logged);
  // otherwise logs the differences to the dispatcher's applied record and
  // answers the dispatcher's apply (0 without a dispatcher).
  int32_t applySettings();

  const ViE::Device& captureDevice() const { return m_settings.captureDevice; }
  const ViE::DevCapability& captureCapability() const { return m_settings.captureCapability; }
  const ViE::DevCapability& externalCapability() const { return m_settings.externalCapability; }
  const Settings& settings() const { return m_settings; }
  bool isChanged() const { return m_changed; }

  // Participants whose video this engine renders; the session forbids the
  // others' video to the controller.
  bool knowsParticipant(uint32_t id) const { return m_known.count(id) != 0; }
  void addKnownParticipant(uint32_t id) { m_known.insert(id); }

 private:
  std::shared_ptr<VoIPSession> m_session;
  Agent* m_agent = nullptr;
  Settings m_settings;
  bool m_changed = false;
  std::set<uint32_t> m_known;
};

}  // namespace gn
