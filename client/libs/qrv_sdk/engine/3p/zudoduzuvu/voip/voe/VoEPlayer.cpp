/*
 * Hands out players from an installable factory and supplies the base player, whose start calls
 * throw and whose playFile turns that throw into false.
 */
#include "voe/VoEPlayer.h"

#include <mutex>

#include "common/Logger.h"
#include "vie/VoIPException.h"

namespace gn {
namespace VoE {

namespace {
std::mutex g_lock;
Player::Factory g_factory;
}  // namespace

std::shared_ptr<Player> Player::make() {
  Factory factory;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Copied under the lock and called after it is released, so a factory may itself use make or
    // setFactory without deadlock.
    factory = g_factory;
  }
  return factory ? factory() : std::make_shared<Player>();
}

void Player::setFactory(Factory factory) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_factory = std::move(factory);
}

void Player::startPlaying(const std::string& path, bool, float) {
  throw VoIPException("File(" + path + ") can't be played: no player in this build");
}

void Player::startRecording() {
  throw VoIPException("Recording can't start: no player in this build");
}

bool Player::playFile(const std::string& path, bool loop, float volumeScaling) {
  try {
    // Virtual, so an installed player's own start runs here.
    startPlaying(path, loop, volumeScaling);
    return true;
  } catch (const std::exception& e) {
    LOG_WRN("%s", e.what());
    return false;
  }
}

}  // namespace VoE
}  // namespace gn
