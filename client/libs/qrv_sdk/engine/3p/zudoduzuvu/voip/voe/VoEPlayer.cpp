#include "voe/VoEPlayer.h"

#include <mutex>

#include "common/Logger.h"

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
    factory = g_factory;
  }
  return factory ? factory() : std::make_shared<Player>();
}

void Player::setFactory(Factory factory) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_factory = std::move(factory);
}

bool Player::playFile(const std::string& path, bool loop, float volumeScaling) {
  LOG_WRN(
      "Player(%p) cannot play file(%s, device=%d, loop=%d, volume_scaling=%.2f): no player in this "
      "build",
      static_cast<void*>(this), path.c_str(), m_playoutDevice, loop ? 1 : 0,
      static_cast<double>(volumeScaling));
  return false;
}

}  // namespace VoE
}  // namespace gn
