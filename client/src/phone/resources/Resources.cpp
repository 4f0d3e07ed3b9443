#include "phone/resources/Resources.h"

#include "common/Logger.h"

namespace Phone {

Resources::Resources(ASIO::Processor& worker)
    : calls_(std::make_shared<CallHistory>()),
      voiceMails_(std::make_shared<VoiceMailStore>()),
      recordings_(std::make_shared<RecordingStore>()),
      playback_(std::make_shared<Playback::PlaybackController>(worker)) {
  statusConnection_ = playback_->statusChanged.connect(
      [this](const std::shared_ptr<ResourceItem>& item, Audio::PlaybackStatus status) { onPlaybackStatus(item, status); });
}

Resources::~Resources() = default;

void Resources::setPhoneClient(const std::shared_ptr<PhoneClient>& client) {
  calls_->attach(client);
  voiceMails_->attach(client);
  recordings_->attach(client);
}

std::shared_ptr<ResourceStore> Resources::storeByType(int kind) const {
  switch (kind) {
    case 1:
      return calls_;
    case 2:
      return voiceMails_;
    case 3:
      return recordings_;
    default:
      return nullptr;
  }
}

void Resources::notifyItemChanged(const std::shared_ptr<ResourceItem>& item) {
  if (auto store = storeByType(item->type())) store->itemChanged(item);
}

void Resources::onPlaybackStatus(const std::shared_ptr<ResourceItem>& item, Audio::PlaybackStatus status) {
  item->setPlaybackStatus(status);
  notifyItemChanged(item);
}

bool Resources::togglePlayback(const std::shared_ptr<ResourceItem>& item) {
  LOG_EVT("[playback] Toggle playback for: %s", item->resourceId.c_str());
  if (item->type() != 2 && item->type() != 3) {
    LOG_WRN("[plpayback] Cannot play resource");
    return false;
  }
  auto current = playback_->currentPlayback();
  if (current && current->item() == item) {
    switch (item->playbackStatus) {
      case Audio::None:
      case Audio::Paused:
      case Audio::Complete:
        playback_->play(item, item->currentTime());
        break;
      case Audio::Downloading:
        current->stop();
        break;
      case Audio::Playing:
        current->pause();
        break;
      default:
        break;
    }
    return true;
  }
  return playback_->play(item, item->currentTime());
}

void Resources::downloadTranscript(const std::shared_ptr<ResourceItem>& item) {
  Transcript* transcript = item->transcript();
  if (!transcript || transcript->status != 1) return;
  transcript->status = 2;
  notifyItemChanged(item);
  // The playback controller, and with it the callback, goes with this object.
  playback_->fetchText(transcript->url, [this, item](const std::string* text) {
    Transcript* t = item->transcript();
    if (text) {
      t->text = *text;
      t->status = 3;
    } else {
      t->status = 4;
    }
    notifyItemChanged(item);
  });
}

}  // namespace Phone
