// The video facade of one session: the capture settings its owner chose and
// the owner's agent. Applying settings to a running video channel comes with
// the media dispatcher.
//
// Threads: the VoIP service's loop.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "voip/vie/ViEEngine.h"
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
    virtual void onCaptureStatus(const ViE::Device& device, const ViE::VideoFormat& format, int32_t success) {
      (void)device, (void)format, (void)success;
    }
  };

  struct Settings {
    ViE::Device captureDevice;
    ViE::VideoFormat format;
    bool captureChanged = false;
    int32_t renderFormat = 7;
    int32_t layout = 0;
    int32_t receiveStreams = 1;
    bool discardPrimary = false;
    bool forceLayout = false;
    bool selfView = true;
    bool selfMirroring = false;
  };

  explicit VideoEngine(std::shared_ptr<VoIPSession> session) : m_session(std::move(session)) {}

  void setAgent(Agent* agent) { m_agent = agent; }
  Agent* agent() const { return m_agent; }

  // An empty device and a default format stop capturing once applied.
  void setCaptureDevice(const ViE::Device& device, const ViE::VideoFormat& format) {
    m_settings.captureDevice = device;
    m_settings.format = format;
    m_settings.captureChanged = true;
  }
  void applySettings() {
    m_settings.captureChanged = false;
    ++m_appliedCount;
  }
  // Render and layout settings, taken at the next applySettings.
  void setRenderFormat(int32_t format) { m_settings.renderFormat = format; }
  // Throws VoIPException for a stream count outside 1 to 25.
  void setStreamsLayout(int32_t layout, int32_t receiveStreams, bool discardPrimary, bool force) {
    if (receiveStreams < 1 || receiveStreams > 25) throw VoIPException("Wrong number of receive streams");
    m_settings.layout = layout;
    m_settings.receiveStreams = receiveStreams;
    m_settings.discardPrimary = discardPrimary;
    m_settings.forceLayout = force;
  }
  void setSelfView(bool on) { m_settings.selfView = on; }
  void setSelfMirroring(bool on) { m_settings.selfMirroring = on; }

  const Settings& settings() const { return m_settings; }
  uint32_t appliedCount() const { return m_appliedCount; }

  // Participants whose video this engine renders; the session forbids the
  // others' video to the controller.
  bool knowsParticipant(uint32_t id) const { return m_known.count(id) != 0; }
  void addKnownParticipant(uint32_t id) { m_known.insert(id); }

 private:
  std::shared_ptr<VoIPSession> m_session;
  Agent* m_agent = nullptr;
  Settings m_settings;
  uint32_t m_appliedCount = 0;
  std::set<uint32_t> m_known;
};

}  // namespace gn
