// A viewer in a process of its own: a facade with a recording agent on the
// given data-protocol server, watching the given presenter. It prints each
// call its agent gets ("line <text>") and the picture's pixel at one point
// whenever it changes ("pixel <hex>"), and stops when its input closes.
//
// Arguments: server address, server port, own session id, presenter id,
// conference id, x, y.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <boost/asio/ip/address.hpp>

#include "SSETestSupport.h"
#include "common/SOM.h"
#include "libnode/SessionMgr.h"
#include "voip/src/VoIPService.h"

namespace {

bool inputClosed() {
  pollfd in{0, POLLIN, 0};
  if (poll(&in, 1, 0) <= 0) return false;
  char c;
  return read(0, &c, 1) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s address port session presenter conference x y\n", argv[0]);
    return 2;
  }
  const std::string address = argv[1];
  const auto port = static_cast<unsigned short>(std::strtoul(argv[2], nullptr, 10));
  const auto session = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const auto presenter = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
  const uint64_t conference = std::strtoull(argv[5], nullptr, 10);
  const int x = std::atoi(argv[6]), y = std::atoi(argv[7]);

  Utils::SOM::instance().createAll();
  {
    sse_test::RecordingAgent agent;
    sse_test::Side side("SSEV");
    const gn::ScreenSharingEngine::Endpoint server(boost::asio::ip::make_address(address), port);
    side.facade->setAgent(&agent, conference);
    side.facade->OnStart(session, server, gn::ScreenSharingEngine::Endpoint(), "", "");
    side.facade->onBroadcasterChanged(presenter, 0);
    size_t printed = 0;
    uint32_t shown = 0;
    // Bounded: a test that never closes the input does not leave it running.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!inputClosed() && std::chrono::steady_clock::now() < end) {
      const auto lines = agent.lines();
      for (; printed < lines.size(); ++printed) std::printf("line %s\n", lines[printed].c_str());
      if (const uint32_t pixel = agent.pixel(x, y); pixel != shown) {
        shown = pixel;
        std::printf("pixel %08X\n", pixel);
      }
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    side.facade->stop();
  }
  DP::SessionMgr::instance().releaseAll();
  gn::VoIPService::destroyInstance();
  return 0;
}
