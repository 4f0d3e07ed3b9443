#include "phone/playback/PlaybackController.h"

#include <filesystem>
#include <system_error>

#include "common/Logger.h"
#include "common/Processor.h"
#include "phone/PhoneClient.h"
#include "phone/PhoneServices.h"
#include "phone/resources/ResourceItem.h"

namespace Playback {

namespace {

void postToUI(std::function<void()> task) {
  if (!Phone::PhoneClient::uiPoster()(std::move(task))) LOG_WRN("[playback] post to the UI thread failed");
}

void removeQuietly(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::u8path(path), ignored);
}

}  // namespace

// ---------------------------------------------------------------------------
// One item's playback

Playback::Playback(std::shared_ptr<Phone::ResourceItem> item, IDownloads* downloads,
                   Audio::AudioPlayerEvents* listener)
    : item_(std::move(item)), downloads_(downloads), listener_(listener) {}

Playback::~Playback() {
  LOG_EVT("[playback] playback dtor: %s", item_ ? item_->resourceId.c_str() : "");
  player_.reset();
}

void Playback::makePlayer() {
  player_.reset();
  player_ = Player::AudioPlayerWin::create(this, item_->localPath());
  // Heard on the speaker the user chose, as the ringing and the calls are;
  // none chosen ("Same as System") leaves the system's.
  const auto& device = Phone::PhoneServices::instance().playoutDevice;
  if (player_ && device) player_->setDevice(device());
}

void Playback::play() {
  if (!player_) {
    switch (downloads_->checkFile(item_)) {
      case 0:
        makePlayer();
        break;
      case 2:
        downloads_->download(item_);
        listener_->onStatusChanged(Audio::Downloading);
        return;
      default:
        // The running download ends in onDownloadFinished.
        return;
    }
  }
  if (player_ && !player_->isPlaying()) player_->play();
}

void Playback::pause() {
  if (player_) {
    player_->pause();
    return;
  }
  pending_ = PauseCommand;
  listener_->onStatusChanged(Audio::Paused);
}

void Playback::stop() {
  if (player_) {
    player_->stop();
    return;
  }
  pending_ = StopCommand;
  listener_->onStatusChanged(Audio::Complete);
}

bool Playback::isPlaying() { return player_ && player_->isPlaying(); }

double Playback::position() const { return player_ ? player_->getPosition() : 0.0; }

void Playback::seek(double seconds) {
  if (player_) player_->setPosition(static_cast<float>(seconds));
}

void Playback::setOutputDevice(const std::string& name) {
  if (player_) player_->setDevice(name);
}

void Playback::onDownloadFinished(bool success) {
  if (success) {
    makePlayer();
    listener_->onStatusChanged(Audio::Paused);
    if (pending_ == NoCommand && player_) player_->play();
  } else {
    listener_->onStatusChanged(Audio::Error);
  }
  pending_ = NoCommand;
}

void Playback::onStatusChanged(Audio::PlaybackStatus status) { listener_->onStatusChanged(status); }

// ---------------------------------------------------------------------------
// The controller

PlaybackController::PlaybackController(ASIO::Processor& worker) : tb::HTTPRequestContainer(&worker) {
  LOG_EVT("[playback] Controller created");
}

PlaybackController::~PlaybackController() {
  // Dropped without reports: a report would reach a controller half gone.
  dropAll();
  current_.reset();
  for (const auto& [url, item] : pending_) removeQuietly(temporaryPath(item->localPath()));
  LOG_EVT("[playback] Controller deleted");
}

bool PlaybackController::play(const std::shared_ptr<Phone::ResourceItem>& item, double position) {
  if (!current_ || current_->item()->url() != item->url()) {
    if (current_) current_->stop();
    current_ = std::make_shared<Playback>(item, this, this);
  }
  current_->play();
  if (position > 0.01) current_->seek(position);
  return true;
}

int PlaybackController::checkFile(const std::shared_ptr<Phone::ResourceItem>& item) {
  if (pending_.count(item->url())) return 1;
  std::error_code error;
  const bool present = std::filesystem::exists(std::filesystem::u8path(item->localPath()), error);
  return present && !error ? 0 : 2;
}

void PlaybackController::download(const std::shared_ptr<Phone::ResourceItem>& item) {
  tb::HTTPRequest::Params params;
  params.method = "get";
  params.url = item->url();
  params.resultType = tb::HTTPRequest::File;
  // The body goes to a temporary name first: only a whole file takes the
  // item's name, so a broken download is never found and played later.
  params.outputFile = temporaryPath(item->localPath());
  if (start(params)) {
    LOG_EVT("[playback] Download request to: %s", item->url().c_str());
    pending_.emplace(item->url(), item);
    return;
  }
  LOG_WRN("[playback] Download request failed: %s", item->url().c_str());
  if (current_ && current_->item()->url() == item->url()) current_->onDownloadFinished(false);
}

bool PlaybackController::fetchText(const std::string& url, TextDone done) {
  for (const auto& entry : texts_) {
    if (entry.second.first == url) return false;
  }
  tb::HTTPRequest::Params params;
  params.method = "get";
  params.url = url;
  params.resultType = tb::HTTPRequest::Text;
  tb::HTTPRequest::Ptr request = start(params);
  if (!request) return false;
  texts_.emplace(request.get(), std::make_pair(url, std::move(done)));
  return true;
}

void PlaybackController::onRequestDone(const tb::HTTPRequest::Ptr& request) {
  tb::HTTPRequestContainer::onRequestDone(request);
  request->getResponse(request->params().resultType);
  onRequestEnded(request, true);
}

void PlaybackController::onRequestFailed(const tb::HTTPRequest::Ptr& request, const std::string& error,
                                         int32_t code) {
  tb::HTTPRequestContainer::onRequestFailed(request, error, code);
  onRequestEnded(request, false);
}

void PlaybackController::onRequestEnded(const tb::HTTPRequest::Ptr& request, bool success) {
  std::weak_ptr<PlaybackController> weak = weak_from_this();
  postToUI([weak, request, success] {
    auto self = weak.lock();
    if (!self) return;
    if (self->texts_.count(request.get()))
      self->onTextFinished(request, success);
    else
      self->onDownloadFinished(request, success);
  });
}

void PlaybackController::onTextFinished(const tb::HTTPRequest::Ptr& request, bool success) {
  auto it = texts_.find(request.get());
  TextDone done = std::move(it->second.second);
  texts_.erase(it);
  std::shared_ptr<tb::HTTPRequest::Response> response = success ? request->getResponse(tb::HTTPRequest::Text) : nullptr;
  if (response && response->type == tb::HTTPRequest::Text) {
    done(&response->text);
  } else {
    if (response) LOG_WRN("[playback] Error: %s", response->text.c_str());
    done(nullptr);
  }
}

bool PlaybackController::settleFile(const tb::HTTPRequest::Ptr& request, bool success) {
  const std::string& temporary = request->params().outputFile;
  if (success) {
    std::shared_ptr<tb::HTTPRequest::Response> response = request->getResponse(tb::HTTPRequest::File);
    if (response->type != tb::HTTPRequest::File) {
      LOG_WRN("[playback] Error: %s", response->text.c_str());
      success = false;
    }
  }
  if (success) {
    const std::string target = temporary.substr(0, temporary.size() - temporaryPath("").size());
    std::error_code error;
    std::filesystem::rename(std::filesystem::u8path(temporary), std::filesystem::u8path(target), error);
    if (error) {
      LOG_WRN("[playback] Error: cannot keep the downloaded file: %s", error.message().c_str());
      success = false;
    }
  }
  if (!success) removeQuietly(temporary);
  return success;
}

void PlaybackController::onDownloadFinished(const tb::HTTPRequest::Ptr& request, bool success) {
  const std::string url = request->params().url;
  std::shared_ptr<Phone::ResourceItem> item;
  if (auto it = pending_.find(url); it != pending_.end()) {
    item = it->second;
    pending_.erase(it);
  }
  success = settleFile(request, success);
  if (current_ && current_->item()->url() == url) {
    current_->onDownloadFinished(success);
    return;
  }
  if (item) {
    statusChanged(item, success ? Audio::Complete : Audio::Error);
  } else {
    LOG_WRN("[playback] ");
  }
}

void PlaybackController::onStatusChanged(Audio::PlaybackStatus status) {
  if (current_) statusChanged(current_->item(), status);
}

}  // namespace Playback
