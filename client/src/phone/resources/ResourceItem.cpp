#include "phone/resources/ResourceItem.h"

#include <cctype>

#include "common/Logger.h"
#include "contacts/PhoneContacts.h"
#include "spc/AHistory.h"
#include "spc/PhoneNumber.h"

namespace Phone {

namespace {

bool isSafeName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '\\' || c == '/') return false;
  }
  return true;
}

std::string safeId(const std::string& id) {
  std::string out;
  for (unsigned char c : id) out += (std::isalnum(c) || c == '-' || c == '_' || c == '.') ? static_cast<char>(c) : '_';
  if (out.find_first_not_of('.') == std::string::npos) out = "media" + out;
  return out;
}

SPC::AHistory* currentHistory() {
  auto& get = ItemContext::instance().history;
  return get ? get() : nullptr;
}

std::shared_ptr<Playback::CurrentPlayback> currentPlayback() {
  auto& get = ItemContext::instance().currentPlayback;
  return get ? get() : nullptr;
}

}  // namespace

ItemContext& ItemContext::instance() {
  static ItemContext context;
  return context;
}

std::string mediaFileName(const std::string& url, const std::string& id) {
  const size_t slash = url.rfind('/');
  std::string name;
  if (slash == std::string::npos) {
    LOG_WRN("[playback] Failed to extract file name from URL: %s", url.c_str());
    name = url;
  } else {
    name = url.substr(slash + 1);
  }
  // The id first: two items whose URLs end in one name keep files of their own.
  const std::string local = safeId(id);
  return isSafeName(name) ? local + "_" + name : local;
}

void ResourceItem::updateIdentifiers() {
  phoneNumberFormatted = ::formatPhoneNumber(phoneNumber, false);
  auto& find = ItemContext::instance().contact;
  if (auto contact = find ? find(phoneNumber) : nullptr) {
    primaryIdentifier = contact->displayName;
    secondaryIdentifier = phoneNumberFormatted;
  } else {
    primaryIdentifier = phoneNumberFormatted;
    secondaryIdentifier = remoteName;
  }
}

// ---------------------------------------------------------------------------
// Call history

CallHistoryItem::CallHistoryItem(const SPP::HistoryItem& record) {
  callId = record.id;
  resourceId = std::to_string(record.id);
  phoneNumber = record.remote;
  remoteName = record.remoteName;
  startTime = record.startTime;
  direction_ = record.direction;
  status_ = record.status;
  updateIdentifiers();
}

void CallHistoryItem::deleteItem() {
  SPC::AHistory* history = currentHistory();
  if (!history) return;
  if (callIds.empty()) {
    history->requestDeleteCall(callId);
    return;
  }
  for (uint64_t id : callIds) history->requestDeleteCall(id);
}

// ---------------------------------------------------------------------------
// Voicemails and recordings

double PlaybackItem::currentTime() const {
  switch (playbackStatus) {
    case Audio::Playing: {
      auto playback = currentPlayback();
      return playback ? playback->position() : 0.0;
    }
    case Audio::None:
    case Audio::Downloading:
    case Audio::Paused:
    case Audio::Complete:
      return position;
    default:
      return 0.0;
  }
}

void PlaybackItem::setCurrentTime(double seconds) {
  position = static_cast<float>(seconds);
  if (playbackStatus == Audio::Playing) {
    if (auto playback = currentPlayback()) playback->seek(seconds);
  }
}

void PlaybackItem::download() {
  std::string scheme;
  const size_t colon = url_.find(':');
  if (colon != std::string::npos) {
    for (char c : url_.substr(0, colon)) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (scheme != "http" && scheme != "https") {
    LOG_WRN("[playback] Refused to open a media URL that is not http or https: %s", url_.c_str());
    return;
  }
  if (auto& open = ItemContext::instance().openUrl) open(url_);
}

std::string PlaybackItem::localPath() {
  if (!localPath_.empty()) return localPath_;
  const std::filesystem::path path =
      ItemContext::instance().voicemailFolder / std::filesystem::u8path(mediaFileName(url_, resourceId));
  localPath_ = path.string();
  return localPath_;
}

void PlaybackItem::setPlaybackStatus(Audio::PlaybackStatus status) {
  LOG_EVT("[playback] Set playback status to (%d) for resource %s", static_cast<int>(status), resourceId.c_str());
  playbackStatus = status;
  if (status == Audio::Error) {
    setCurrentTime(0);
    return;
  }
  if (status != Audio::Paused && status != Audio::Complete) return;
  auto playback = currentPlayback();
  if (!playback) return;
  const double p = playback->position();
  if (status == Audio::Complete && duration_ - p < 0.25) {
    setCurrentTime(0);
  } else {
    setCurrentTime(p);
  }
}

VoicecMailItem::VoicecMailItem(const SPP::VoiceMail& record) {
  if (!record.transcriptURL.empty()) {
    transcript_.url = record.transcriptURL;
    transcript_.status = 1;
  }
  resourceId = record.id;
  phoneNumber = record.caller;
  remoteName = record.callerName;
  startTime = record.callTime;
  duration_ = static_cast<int>(record.duration);
  url_ = record.url;
  updateIdentifiers();
}

void VoicecMailItem::deleteItem() {
  if (SPC::AHistory* history = currentHistory()) history->requestDeleteVoiceMail(resourceId);
}

RecordingItem::RecordingItem(const SPP::Recording& record) {
  resourceId = record.id;
  phoneNumber = record.remote;
  remoteName = record.remoteName;
  startTime = record.startTime;
  duration_ = static_cast<int>(record.duration);
  url_ = record.url;
  updateIdentifiers();
}

void RecordingItem::deleteItem() {
  if (SPC::AHistory* history = currentHistory()) history->requestDeleteRecording(resourceId);
}

}  // namespace Phone
