#include "phone/PhoneSounds.h"

#include <system_error>
#include <utility>

#include "common/Logger.h"
#include "phone/Calls.h"

namespace Phone {

std::optional<std::string> phoneSoundFile(int soundId) {
  static const std::map<int, std::string> files = {
      {kRingingSound, "ringing.wav"},      {kRingbackSound, "ringback.wav"}, {kConnectionSound, "connection.wav"},
      {kStartTalkSound, "start_talk.wav"}, {kEndTalkSound, "end_talk.wav"},  {kErrorSound, "error.wav"}};
  auto it = files.find(soundId);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> dialpadKeyFile(const std::string& key) {
  static const std::map<std::string, std::string> files = {
      {"0", "0.wav"}, {"1", "1.wav"}, {"2", "2.wav"}, {"3", "3.wav"}, {"4", "4.wav"},     {"5", "5.wav"},
      {"6", "6.wav"}, {"7", "7.wav"}, {"8", "8.wav"}, {"9", "9.wav"}, {"#", "pound.wav"}, {"*", "star.wav"}};
  auto it = files.find(key);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

std::filesystem::path phoneSoundPath(const std::filesystem::path& overrideFolder,
                                     const std::filesystem::path& resourcesFolder, const std::string& file) {
  // An empty override folder is no folder: a bare name would be looked up in
  // whatever the working folder happens to be.
  if (!overrideFolder.empty()) {
    std::error_code error;
    const std::filesystem::path candidate = overrideFolder / file;
    if (std::filesystem::exists(candidate, error)) return candidate;
  }
  return resourcesFolder / file;
}

RingingTonePlayer::RingingTonePlayer(std::string path, bool loop)
    : path_(std::move(path)), loop_(loop), player_(Player::AudioPlayerWin::create(this, path_)) {
  // A sound starts as a call rings or is placed: its load must not hold up
  // the UI thread, which then shows the call and takes the click on it.
  player_->setLoadInBackground(true);
}

RingingTonePlayer::~RingingTonePlayer() {
  stopped_ = true;
  player_->stop();
  player_.reset();
}

void RingingTonePlayer::onStatusChanged(Audio::PlaybackStatus status) {
  if (status == Audio::Complete && loop_ && !stopped_) player_->play();
}

DialpadTonesPlayer::~DialpadTonesPlayer() {
  queue_.clear();
  current_.reset();
  players_.clear();
}

void DialpadTonesPlayer::load(const std::filesystem::path& resourcesFolder) {
  for (const char* key : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "#", "*"}) {
    const std::string path = (resourcesFolder / *dialpadKeyFile(key)).string();
    players_[key] = Player::AudioPlayerWin::create(this, path);
  }
}

void DialpadTonesPlayer::play(const std::string& key) {
  if (current_) {
    LOG_EVT("[playback] Put in a queue");
    queue_.push_back(key);
    return;
  }
  auto it = players_.find(key);
  if (it == players_.end()) {
    LOG_WRN("[playback] Missing dialpad key id: %s", key.c_str());
    return;
  }
  current_ = it->second;
  current_->play();
}

void DialpadTonesPlayer::onStatusChanged(Audio::PlaybackStatus status) {
  if (status != Audio::Complete && status != Audio::Error) return;
  if (current_) {
    current_->setPosition(0);
    current_.reset();
  }
  // A missing key frees the player too, so the queue keeps moving.
  while (!queue_.empty() && !current_) {
    const std::string key = queue_.front();
    queue_.pop_front();
    play(key);
  }
}

}  // namespace Phone
