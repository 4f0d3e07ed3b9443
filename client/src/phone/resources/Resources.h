// The holder of the three phone lists and of the playback controller.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <memory>

#include "phone/playback/PlaybackController.h"
#include "phone/resources/ResourceStore.h"

namespace ASIO {
class Processor;
}

namespace Phone {

class Resources : public std::enable_shared_from_this<Resources> {
 public:
  explicit Resources(ASIO::Processor& worker);
  ~Resources();

  // Attaches the three stores to the client (none: they only leave).
  void setPhoneClient(const std::shared_ptr<PhoneClient>& client);
  // 1 calls, 2 voicemails, 3 recordings; none for any other kind.
  std::shared_ptr<ResourceStore> storeByType(int kind) const;
  void notifyItemChanged(const std::shared_ptr<ResourceItem>& item);
  void onPlaybackStatus(const std::shared_ptr<ResourceItem>& item, Audio::PlaybackStatus status);
  // Plays, pauses or stops a voicemail or recording by its playback
  // status; false for a call-history line.
  bool togglePlayback(const std::shared_ptr<ResourceItem>& item);
  // Fetches an available transcript's text.
  void downloadTranscript(const std::shared_ptr<ResourceItem>& item);

  std::shared_ptr<CallHistory> callHistory() const { return calls_; }
  std::shared_ptr<VoiceMailStore> voiceMails() const { return voiceMails_; }
  std::shared_ptr<RecordingStore> recordings() const { return recordings_; }
  std::shared_ptr<Playback::PlaybackController> playback() const { return playback_; }

  boost::signals2::signal<void()> cleared;

 private:
  std::shared_ptr<CallHistory> calls_;
  std::shared_ptr<VoiceMailStore> voiceMails_;
  std::shared_ptr<RecordingStore> recordings_;
  std::shared_ptr<Playback::PlaybackController> playback_;
  boost::signals2::scoped_connection statusConnection_;
};

}  // namespace Phone
