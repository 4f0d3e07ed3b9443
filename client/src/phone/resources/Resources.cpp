#include "phone/resources/Resources.h"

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

}  // namespace Phone
