#include "voip/src/WS2SIP.h"

#include "common/Exception.h"
#include "common/IOStream.h"
#include "common/Logger.h"
#include "common/SOM.h"
#include "common/StrBuffer.h"
#include "libws2sip/xfl/WSSession.h"
#include "voip/src/SIPEngine.h"
#include "voip/src/WSChannel.h"

namespace gn {

namespace {

WSCDebugPlugin* g_plugin = nullptr;

// Made when the VoIP service's start creates the static objects.
class PluginHandler : public Utils::SOM::Handler {
 public:
  PluginHandler() : Handler(99, 99) {}
  void create() override {
    g_plugin = new WSCDebugPlugin;
    Protocols::AppDebug::addPlugin(g_plugin);
  }
  void destroy() override {
    Protocols::AppDebug::removePlugin(g_plugin);
    delete std::exchange(g_plugin, nullptr);
  }
};

const bool g_registered = [] {
  Utils::SOM::instance().addHandler(new PluginHandler);
  return true;
}();

}  // namespace

// ---------------------------------------------------------------------------
// WS2SIP

WS2SIP::WS2SIP(std::shared_ptr<WSChannel> channel, std::string path, std::string host)
    : XFL::WSProtocol(kInitialBuffer, kMaxBuffer),
      m_channel(std::move(channel)),
      m_path(std::move(path)),
      m_host(std::move(host)) {}

WS2SIP::~WS2SIP() = default;

void WS2SIP::onConnected(ASIO::IOStream* stream) {
  XFL::WSProtocol::onConnected(stream);
  sendHandshakeRequest(m_path, m_host);
}

void WS2SIP::verifyHandshakeResponse(const char* text, uint32_t length) {
  try {
    Protocols::WSResponse response(Protocols::webSocketAccept(requestKey()));
    response.parse(Utils::StrRef(text, length));
    if (response.isRedirect()) {
      if (response.location().empty()) Exception::raise("Redirect found, but location is empty");
      setFlag(Redirected);
      if (m_channel) m_channel->onRedirect(response.location());
      return;
    }
    response.verify();
  } catch (const Exception& e) {
    LOG_FLT("Bad HTTP Response from WS2SIP Server %s", e.what());
    if (m_channel) m_channel->onWSConnectionClosed(*this, false);
    throw;
  }
}

void WS2SIP::onHandShakeCompleted() {
  XFL::WSProtocol::onHandShakeCompleted();
  if (!m_channel) {
    LOG_FLT("WS2SIP::onHandShakeCompleted() - not have assigned channel");
    return;
  }
  // The channel attaches the stream to its session itself.
  if (m_channel->onWSConnectionReady(*this)) setSession(&m_channel->wsSession());
}

void WS2SIP::onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) {
  onStreamError(stream, op, error);
  // The resend of a frame we could not read failed the same way: resuming
  // again would only read it again, so the session is given up.
  if (session() && session()->lastFrameFailedTwice()) {
    LOG_WRN("WS2SIP[%p] a frame of the gateway cannot be read, give the session up", static_cast<void*>(this));
    if (auto channel = std::move(m_channel)) channel->onWSConnectionClosed(*this, false);
  }
}

void WS2SIP::onDisconnected(ASIO::IOStream* stream) {
  XFL::WSProtocol::onDisconnected(stream);
  if (auto channel = std::move(m_channel)) channel->onWSConnectionClosed(*this, true);
}

bool WS2SIP::onIOTick(uint32_t readTicksLeft, uint32_t writeTicksLeft) {
  (void)readTicksLeft;
  auto* ws = dynamic_cast<XFL::WSSession*>(session());
  if (!ws || connectionState() != StateOpen) return false;
  // An ack is a write too and restarts the stream's send count: once half
  // the watch has passed without sending, ack on every step until a frame
  // of the session goes out.
  if (ws->lastOutId() != m_lastOutId) {
    m_lastOutId = ws->lastOutId();
    m_acking = false;
  }
  if (writeTicksLeft <= WSChannel::timing().ioTicks / 2) m_acking = true;
  if (m_acking) ws->sendAck();
  return false;
}

// ---------------------------------------------------------------------------
// WSCDebugPlugin

WSCDebugPlugin::WSCDebugPlugin() = default;
WSCDebugPlugin::~WSCDebugPlugin() = default;

WSCDebugPlugin* WSCDebugPlugin::instance() { return g_plugin; }

void WSCDebugPlugin::add(WSChannel* channel) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_channels.insert(channel);
}

void WSCDebugPlugin::remove(WSChannel* channel) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_channels.erase(channel);
}

void WSCDebugPlugin::help(ASIO::IOStream& stream) {
  Protocols::AppDebug::sendReply(stream, new Utils::StrBuffer("  --- WSC plugin commands ---\r\n"
                                                              "  wsc_list - list all WS Channels\r\n"
                                                              "  wsc_rt <message> - simulate incoming RT "
                                                              "message from bridge\r\n"));
}

bool WSCDebugPlugin::onCommand(ASIO::IOStream& stream, const Utils::StrRef& command,
                               const Protocols::AppDebug::Args& args) {
  std::string reply;
  if (!execute(command, args, reply)) return false;
  Protocols::AppDebug::sendReply(stream, new Utils::StrBuffer(reply));
  return true;
}

bool WSCDebugPlugin::execute(const Utils::StrRef& command, const Protocols::AppDebug::Args& args,
                             std::string& reply) {
  if (command == Utils::StrRef("wsc_list")) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (WSChannel* channel : m_channels) reply += channel->describe() + "\r\n";
    return true;
  }
  if (!(command == Utils::StrRef("wsc_rt"))) return false;
  std::shared_ptr<WSChannel> channel;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_channels.empty()) Exception::raise("WS Channel not found");
    // A channel being destroyed has not yet left the set: it has no owner.
    channel = std::static_pointer_cast<WSChannel>((*m_channels.begin())->weak_from_this().lock());
  }
  if (!channel) Exception::raise("WS Channel not found");
  std::string message;
  for (const Utils::StrRef& word : args) {
    if (word.isEmpty()) continue;
    if (!message.empty()) message += ' ';
    message += word.str();
  }
  if (message.empty()) Exception::raise("RT message is empty");
  LOG_DBG("Simulate RT message [%s]", message.c_str());
  channel->post([channel, message] { channel->onMessage(message); });
  return true;
}

}  // namespace gn
