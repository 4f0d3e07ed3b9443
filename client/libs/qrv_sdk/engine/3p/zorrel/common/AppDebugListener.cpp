/*
 * Listens for developer consoles on the loopback address when the environment asks for it. open()
 * tries the ports in turn and keeps the first acceptor that can listen; that acceptor then calls
 * createConnection() on the listener, which gives the new connection its own AppDebug.
 */
#include "common/AppDebugListener.h"

#include <cstdlib>
#include <cstring>

#include "common/AppDebug.h"
#include "common/Connection.h"
#include "common/Exception.h"
#include "common/Logger.h"

namespace Protocols {

AppDebugListener::AppDebugListener(ASIO::EventLoop& loop) : m_loop(loop) {}

AppDebugListener::~AppDebugListener() {
  // The acceptor was given this object as its factory, so it is closed before the object goes.
  if (m_acceptor) m_acceptor->close();
}

std::unique_ptr<AppDebugListener> AppDebugListener::open(ASIO::EventLoop& loop) {
  const char* develop = std::getenv("ZV_IS_DEVELOP");
  if (!develop || std::strcmp(develop, "YES") != 0) return nullptr;
  std::unique_ptr<AppDebugListener> listener(new AppDebugListener(loop));
  for (uint32_t port = kFirstPort; port <= kLastPort; ++port) {
    // Each port gets a fresh acceptor; one whose listen() threw is dropped with its iteration.
    auto acceptor = std::make_shared<ASIO::TCPAcceptor>(*listener, loop);
    // Loopback only: the console has no login.
    acceptor->setEndpoint("127.0.0.1", static_cast<uint16_t>(port));
    try {
      acceptor->listen(false);
    } catch (const Exception& e) {
      LOG_WRN("%s", e.what());
      continue;
    }
    // Stored only after listen() succeeded and before accepting starts, so the listener is
    // complete when connections arrive.
    listener->m_acceptor = acceptor;
    listener->m_port = static_cast<uint16_t>(port);
    acceptor->startAccept();
    LOG_INF("Debug console listens on 127.0.0.1:%u", port);
    return listener;
  }
  return nullptr;
}

std::string AppDebugListener::address() const {
  return m_acceptor ? m_acceptor->getEndpoint().address().to_string() : std::string();
}

std::shared_ptr<ASIO::Connection> AppDebugListener::createConnection(uint32_t /*kind*/) {
  return std::make_shared<ASIO::Connection>(m_loop, new AppDebug(kMaxCommandSize),
                                            "AppDebugConnection");
}

}  // namespace Protocols
