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
#include <mutex>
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
namespace ViE {
class Channel;
}

class VideoEngine {
 public:
  // The meeting client's receiver of the call's video events; the media
  // dispatcher calls it on the VoIP service's loop.
  class Agent {
   public:
    // Uninstalls itself from the facade it is installed on.
    virtual ~Agent();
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
    // Whether the agent takes the participant's video (nobody says no).
    virtual bool acceptsVideo(uint32_t participant) const {
      (void)participant;
      return true;
    }

   private:
    friend class VideoEngine;
    VideoEngine* m_facade = nullptr;  // the facade it is installed on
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
  ~VideoEngine();
  VideoEngine(const VideoEngine&) = delete;
  VideoEngine& operator=(const VideoEngine&) = delete;

  // Installs the agent (none uninstalls); the previous one forgets this
  // facade. A shared agent is not owned here, but each event in flight
  // holds it, so that it outlives a call the VoIP worker is making while
  // its owner lets go; once its owner has let go no event reaches it.
  void setAgent(Agent* agent);
  void setAgent(const std::shared_ptr<Agent>& agent);
  Agent* agent() const;
  // The installed agent, held for the caller (an unshared one is only
  // pointed at); null when none or when its owner has let it go.
  std::shared_ptr<Agent> agentRef() const;

  // Engine-wide: the cameras and a camera's capabilities (empty without a
  // started engine), and whether the engine has started.
  std::vector<ViE::Device> getCaptureDevices() const;
  std::vector<ViE::DevCapability> getCaptureCapabilities(const ViE::Device& device) const;
  bool isEngineStarted() const;

  // The call's video channel; each answers its default without one.
  std::shared_ptr<ViE::Frame> getRenderFrame(uint32_t sourceType) const;
  int32_t releaseRenderFrame(const std::shared_ptr<ViE::Frame>& frame) const;
  bool pushExternalFrame(const uint8_t* data, uint32_t length, ViE::PixelFormat format, int32_t width,
                         int32_t height) const;
  std::vector<uint32_t> getPresenters(uint32_t offset, uint32_t limit) const;
  // 0 and none without a channel.
  int32_t getCurrentPresenter(uint32_t& presenter) const;
  void rewindSecondaryStreams(bool forward, uint32_t positions) const;
  // A source type of 256 is ignored.
  void selectPresenter(uint32_t sourceType, uint32_t owner) const;
  Statistics getStatistics() const;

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

  // Whether the participant's video is taken: the installed agent decides
  // (without one nobody refuses). The session forbids the others' video to
  // the controller.
  bool knowsParticipant(uint32_t id) const;

 private:
  std::shared_ptr<ViE::Channel> channel() const;
  void install(Agent* agent, const std::shared_ptr<Agent>& shared);

  std::shared_ptr<VoIPSession> m_session;
  mutable std::mutex m_agentLock;  // the agent is read on the VoIP worker
  Agent* m_agent = nullptr;
  std::weak_ptr<Agent> m_sharedAgent;
  bool m_agentShared = false;
  Settings m_settings;
  bool m_changed = false;
};

}  // namespace gn
