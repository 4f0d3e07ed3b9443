/*
 * Builds, writes, reads and merges the media sets of a call. Three kinds of set pass through the
 * same code: the active set hands its engines to the owner's dispatcher, a proposal copied from it
 * keeps its new engines in its own map (m_ownsEngines), and a set parsed from the far side's SDP
 * has neither owner nor engines. A change runs from a notice to a proposal, through buildSDP to
 * the far side, back through paramsFromSDPOffer, and ends in applyAnswer on the active set. Codec
 * lists hold positions in the VoIP service's codec table, not payload types, so they mean
 * something only together with that table.
 */
#include "voip/src/MediaParams.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <boost/asio/ip/address.hpp>

#include "common/Logger.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/MediaEchoEngine.h"
#include "voip/src/MediaEncryption.h"
#include "voip/src/MediaEngine.h"
#include "voip/src/OLCManager.h"
#include "voip/src/SDPParser.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"
#include "voip/vie/ViEEngine.h"
#include "voip/vie/VoIPException.h"
#include "voip/voe/VoEChannel.h"
#include "voip/voe/VoEEngine.h"

namespace gn {

namespace {

// The types that applyAnswer walks, once to take engines over and once to drop media that are
// gone.
constexpr int32_t kMediaTypes[] = {MediaParams::kAudio, MediaParams::kNoVoice, MediaParams::kGlintor,
                                   MediaParams::kVideo};

std::vector<VoE::AudioCodec> codecTable() { return VoIPService::instance().audioCodecs(); }

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a stack buffer first and falls back to the heap for longer text. For 300 characters
// vsnprintf returns 300, a 301-byte string takes the text with its NUL, and the resize to 300 cuts
// the NUL off. A formatting error gives an empty string.
std::string format(const char* fmt, ...) {
  char buffer[256];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  // The first pass used up the argument list, so it has to be started again before the second.
  va_start(args, fmt);
  std::vsnprintf(out.data(), out.size(), fmt, args);
  va_end(args);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Looked up afresh at each use. The result may be null, for a set without an owner as well, so
// callers test it.
std::shared_ptr<MediaDispatcher> dispatcherOf(const std::shared_ptr<VoIPSession>& owner) {
  return owner ? OLCManager::instance().findDispatcher(owner) : nullptr;
}

// Null for an unknown value, for which buildSDP writes no direction line.
const char* directionName(int32_t direction) {
  switch (direction) {
    case MediaParams::kSendRecv: return "sendrecv";
    case MediaParams::kSendOnly: return "sendonly";
    case MediaParams::kRecvOnly: return "recvonly";
    case MediaParams::kInactive: return "inactive";
    default: return nullptr;
  }
}

// The second "/" piece of an rtpmap encoding as a clock rate; -1 without one.
int32_t encodingClockRate(const std::string& encoding) {
  // Empty pieces are skipped: "opus/48000/2" splits into "opus", "48000" and "2" and gives 48000,
  // while "opus" alone gives -1.
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at <= encoding.size()) {
    size_t end = encoding.find('/', at);
    if (end == std::string::npos) end = encoding.size();
    if (end > at) pieces.push_back(encoding.substr(at, end - at));
    at = end + 1;
  }
  if (pieces.size() < 2) return -1;
  return Utils::StrRef(pieces[1]).parseInt();
}

}  // namespace

// Leaves m_ownsEngines false, so media created later on this set go to the owner's dispatcher.
MediaParams::MediaParams(std::shared_ptr<VoIPSession> owner) : m_owner(std::move(owner)) { resetCodecs(); }

// The base's engines are not copied, while its endpoints and mask are. A medium that was already
// active therefore has an endpoint but no engine here, and applyAnswer takes that as "keep the
// running engine". Only media added by the notice get new engines.
MediaParams::MediaParams(const MediaParams& base, const Notice& notice)
    : m_mask(base.m_mask),
      m_connectionId(base.m_connectionId),
      m_owner(base.m_owner),
      m_codecs(base.m_codecs),
      m_connectionAddress(base.m_connectionAddress),
      m_endpoints(base.m_endpoints),
      m_internalAddresses(base.m_internalAddresses),
      m_directions(base.m_directions),
      m_cryptoSuites(base.m_cryptoSuites),
      m_forceFlags(base.m_forceFlags),
      m_mediaOrder(base.m_mediaOrder),
      m_audioKey(base.m_audioKey),
      m_hold(base.m_hold),
      m_welcomePrompt(base.m_welcomePrompt),
      m_allPrompts(base.m_allPrompts),
      m_echoTest(notice.session() && notice.session()->isTestSession()),
      m_ownsEngines(true),
      m_secureMedia(base.m_secureMedia) {
  if (notice.has("audio_key")) m_audioKey = notice.get("audio_key");
  if (notice.has("hold") && notice.getInt("hold") != 0) m_hold = true;
  // A notice without set_media changes no media: the proposal repeats the inherited ones with the
  // key and hold state set above.
  if (!notice.has("set_media")) return;
  if (notice.get("set_media") != "0") {
    if (notice.has("welcome_prompt")) m_welcomePrompt = notice.get("welcome_prompt") != "0";
    if (notice.has("all_prompts")) m_allPrompts = notice.get("all_prompts") != "0";
    for (const auto& [medium, options] : notice.media()) {
      addNoticeMedia(medium, options);
      if (notice.has("br_force")) {
        // Only bit 0 is changed, the one buildSDP writes as a=force; flags of 5 become 4 when the
        // force is taken off.
        uint64_t& flags = m_forceFlags[typeOfNoticeMedium(medium)];
        if (notice.getBool("br_force"))
          flags |= 1;
        else
          flags &= ~uint64_t{1};
      }
      // A negative index leaves the codec list as it is.
      if (medium == kMediaAudio) setPreferredCodec(notice.getInt("audio_codec"), false);
    }
  } else {
    for (const auto& [medium, options] : notice.media()) {
      const int32_t type = typeOfNoticeMedium(medium);
      if (m_mask & type) removeMediaType(type);
    }
  }
}

// Engines still in the map belong to a proposal that was not applied, since applyAnswer empties
// the map of the one it takes over. They are closed on a worker so that the caller does not wait
// for them.
MediaParams::~MediaParams() {
  MediaEngines closing;
  // Video is left out because createMedia may have borrowed the dispatcher's running video engine;
  // closing it here would end the video of a call that goes on.
  for (const auto& [type, engine] : m_engines)
    if (type != kVideo && engine) closing.insert(engine);
  if (!closing.empty()) {
    try {
      MediaEngineDetachedWorker::launch(closing);
    } catch (const std::exception& e) {
      // No thread: the engines are closed here rather than left running.
      LOG_FLT("MediaParams(%p): closing engines on the caller's thread: %s", static_cast<void*>(this), e.what());
      MediaEngineDetachedWorker::closeEngines(closing);
    }
  }
  m_engines.clear();
  // The active set's engines live in the dispatcher, so the end of the set closes them there. A
  // parsed set has no owner, finds no dispatcher and closes nothing.
  if (!m_ownsEngines)
    if (auto dispatcher = dispatcherOf(m_owner)) dispatcher->closeAllEngines();
}

int32_t MediaParams::typeOfNoticeMedium(int32_t noticeMedium) {
  switch (noticeMedium) {
    case kMediaAudio: return kAudio;
    case kMediaScreen: return kGlintor;
    case kMediaVideo: return kVideo;
    default: return 0;
  }
}

// Finds the known codecs in the table, then lists them in a fixed order of preference, leaving out
// those the table lacks. With PCMU, G722, ISAC/16000, ISAC/32000 and opus at 0 to 4 the list is
// [3, 2, 4, 1, 0], or [3, 4, 2, 1, 0] when opus is preferred.
void MediaParams::resetCodecs() {
  const auto table = codecTable();
  int32_t pcmu = -1, g722 = -1, isac16 = -1, isac32 = -1, opus = -1;
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& c = table[i];
    const int32_t index = static_cast<int32_t>(i);
    if (c.payloadType == 0)
      pcmu = index;
    else if (c.payloadType == 9)
      g722 = index;
    else if (c.name == "ISAC" && c.clockRate == 16000)
      isac16 = index;
    else if (c.name == "ISAC" && c.clockRate == 32000)
      isac32 = index;
    else if (c.name == "opus")
      opus = index;
  }
  // For the environment variable only its presence counts, not its value.
  const bool opusPreferred = VoIPService::instance().audioCodecOption() == 3 || std::getenv("ZV_AUDIO_CODEC_OPUS");
  m_codecs.clear();
  // Opus has two places in the list and -1 blanks one of them, so it is entered at most once.
  for (int32_t index : {isac32, opusPreferred ? opus : -1, isac16, opusPreferred ? -1 : opus, g722, pcmu})
    if (index >= 0) m_codecs.push_back(index);
}

// Without "only" the default order is restored first and the index moved to its front: 4 turns [3,
// 2, 4, 1, 0] into [4, 3, 2, 1, 0]. The erase keeps it from being listed twice. The index is not
// compared with the table here; buildSDP throws for one outside it.
void MediaParams::setPreferredCodec(int32_t index, bool only) {
  if (index < 0) return;
  if (only) {
    m_codecs = {index};
    return;
  }
  resetCodecs();
  std::erase(m_codecs, index);
  m_codecs.insert(m_codecs.begin(), index);
}

int32_t MediaParams::preferredCodec() const { return m_codecs.empty() ? -1 : m_codecs.front(); }

bool MediaParams::hasMedia(int32_t type) const { return (m_mask & type) && m_endpoints.count(type); }

MediaParams::Endpoint MediaParams::endpoint(int32_t type) const {
  auto it = m_endpoints.find(type);
  if (it == m_endpoints.end()) throw VoIPException("No endpoint for type=" + std::to_string(type));
  return it->second;
}

MediaParams::Endpoint MediaParams::internalAddress(int32_t type) const {
  auto it = m_internalAddresses.find(type);
  if (it == m_internalAddresses.end()) throw VoIPException("No internall address for type=" + std::to_string(type));
  return it->second;
}

int32_t MediaParams::endpointKind(int32_t type) const {
  auto it = m_endpoints.find(type);
  if (it == m_endpoints.end()) return 0;
  const std::string text = it->second.address().to_string();
  return text == "0.0.0.0" || text == "1.1.1.1" ? 3 : 4;
}

// A type without an entry gives 0, the same value as kSendRecv.
int32_t MediaParams::direction(int32_t type) const {
  auto it = m_directions.find(type);
  return it == m_directions.end() ? 0 : it->second;
}

int32_t MediaParams::mirrorDirection(int32_t direction) {
  if (direction == kSendOnly) return kRecvOnly;
  if (direction == kRecvOnly) return kSendOnly;
  return direction;
}

CryptoSuites MediaParams::cryptoSuites(int32_t type) const {
  auto it = m_cryptoSuites.find(type);
  return it == m_cryptoSuites.end() ? CryptoSuites() : it->second;
}

// Compares the mask and directions, not endpoints, codecs or keys. With mirrored set, a send-only
// medium here (1) matches a receive-only one there (2), as the two sides of one call describe it.
bool MediaParams::sameMedia(const MediaParams& other, bool mirrored) const {
  if (m_mask != other.m_mask) return false;
  for (const auto& [type, dir] : m_directions) {
    auto it = other.m_directions.find(type);
    if (it == other.m_directions.end()) return false;
    if (dir != (mirrored ? mirrorDirection(it->second) : it->second)) return false;
  }
  return true;
}

// Works from the mask, so the placeholder bit must be settled before the call.
void MediaParams::updatePlaceholder() {
  if ((m_mask & kNoVoice) && !m_endpoints.count(kNoVoice))
    createMedia(kNoVoice);
  else if (!(m_mask & kNoVoice))
    dropMedia(kNoVoice);
}

void MediaParams::addMediaType(int32_t type) {
  if (m_mask & type) return;
  // The placeholder bit is cleared and put back only if audio is still missing: mask 2 plus audio
  // gives 1, mask 2 plus video gives 8 and then 10.
  m_mask = (m_mask & ~kNoVoice) | type;
  if (m_mask == 0 || !(m_mask & kAudio)) m_mask |= kNoVoice;
  createMedia(type);
  updatePlaceholder();
  // A type is listed once and stays listed after removal, so each medium keeps its position in
  // later SDP texts.
  if (std::find(m_mediaOrder.begin(), m_mediaOrder.end(), type) == m_mediaOrder.end()) m_mediaOrder.push_back(type);
}

void MediaParams::addNoticeMedia(int32_t noticeMedium, const MediaOptions& options) {
  const int32_t type = typeOfNoticeMedium(noticeMedium);
  addMediaType(type);
  // Set even when the medium was already active, so a notice can change just the direction.
  m_directions[type] = options.mode;
}

void MediaParams::removeFromMask(int32_t type) {
  m_mask &= ~type;
  // Taking audio out of 9 leaves 8, and the placeholder makes it 10.
  if (m_mask == 0 || !(m_mask & kAudio)) m_mask |= kNoVoice;
}

bool MediaParams::removeMediaType(int32_t type) {
  if (!(m_mask & type)) return false;
  removeFromMask(type);
  // A choice of codec ends with the audio it was made for; the next audio starts from the default
  // order.
  if (type == kAudio) resetCodecs();
  dropMedia(type);
  updatePlaceholder();
  m_directions.erase(type);
  return true;
}

// Makes or borrows the engine first, then records endpoint and keys, and last hands the engine to
// its keeper. A type whose engine this set already holds is left alone.
void MediaParams::createMedia(int32_t type) {
  if (m_engines.count(type)) return;
  std::shared_ptr<MediaEngine> engine;
  if (type == kAudio && m_echoTest) {
    // The echo service answers PCMU only.
    engine = std::make_shared<MediaEchoEngine>();
    const auto table = codecTable();
    m_codecs.clear();
    for (size_t i = 0; i < table.size(); ++i)
      if (table[i].payloadType == 0) {
        m_codecs.push_back(static_cast<int32_t>(i));
        break;
      }
  } else if (type == kAudio) {
    auto voice = VoE::Engine::instance();
    engine = std::dynamic_pointer_cast<MediaEngine>(voice ? voice->createChannel() : nullptr);
    if (!engine) throw VoIPException("Voice engine gave no channel");
  } else if (type == kVideo) {
    // A call keeps one video engine: a running one is used again, and a new channel is made only
    // when the dispatcher has none.
    if (auto dispatcher = dispatcherOf(m_owner)) engine = dispatcher->getMediaEngine(kVideo);
    if (!engine) {
      auto video = ViE::Engine::instance();
      engine = video ? video->createChannel() : nullptr;
    }
    if (!engine) throw VoIPException("Video engine gave no channel");
  } else {
    engine = std::make_shared<MediaEngine>(type, m_connectionAddress);
  }
  if (m_owner) engine->attachSession(m_owner);
  // The hint becomes a 16-bit port: 1 stays 1 and -1 becomes 65535. Neither is 0, which in SDP
  // would mark the medium as refused.
  const auto port = static_cast<uint16_t>(engine->endpointPortHint());
  // make_address throws for text that is not an address, so the connection address must be set
  // before media are created. An endpoint already present for the type is kept.
  m_endpoints.emplace(type, Endpoint(boost::asio::ip::make_address(m_connectionAddress), port));
  // An entry in this map is what makes buildSDP write RTP/SAVP and applyAnswer demand keys from
  // the far side.
  if (m_secureMedia && type != kGlintor) m_cryptoSuites.emplace(type, CryptoSuites(true));
  // A proposal holds its engine back from the dispatcher, so the running call does not see it
  // until the answer is applied.
  if (m_ownsEngines)
    m_engines[type] = engine;
  else if (auto dispatcher = dispatcherOf(m_owner))
    dispatcher->addEngine(type, engine);
}

void MediaParams::dropMedia(int32_t type) {
  m_endpoints.erase(type);
  // A proposal forgets just the endpoint. The running engine is dropped later by applyAnswer, when
  // the active set has an endpoint that the proposal lacks.
  if (m_ownsEngines) return;
  auto dispatcher = dispatcherOf(m_owner);
  auto it = m_engines.find(type);
  if (it != m_engines.end()) {
    const bool videoKept = type == kVideo && dispatcher && dispatcher->getMediaEngine(kVideo);
    if (!videoKept) it->second->close();
    m_engines.erase(it);
  }
  if (dispatcher) dispatcher->removeEngine(type);
}

std::string MediaParams::maskSecrets(const std::string& sdp) {
  // Each value runs to the end of its line; the key text of an SDES line to
  // the end of its line, the audio key to the next capability.
  std::string out = sdp;
  // Each marker comes with the characters that end its value: ",AKey=abc,NoPrompt" becomes
  // ",AKey=***,NoPrompt".
  for (const auto& [marker, stops] : {std::pair<std::string, const char*>{"inline:", "\r\n"}, {",AKey=", ",\r\n"}}) {
    size_t at = out.find(marker);
    while (at != std::string::npos) {
      const size_t begin = at + marker.size();
      size_t end = out.find_first_of(stops, begin);
      if (end == std::string::npos) end = out.size();
      out.replace(begin, end - begin, "***");
      // Goes on behind the three asterisks just written, so the search moves forward even when a
      // value was empty.
      at = out.find(marker, begin + 3);
    }
  }
  return out;
}

// Writes the session lines, then one section per entry of m_mediaOrder. Within a section the order
// is m=, the optional c= and then the a= lines, as SDP requires; this is why the rtpmap lines are
// gathered apart and added after the hold line.
std::string MediaParams::buildSDP() const {
  const auto table = codecTable();
  std::string sdp = "i=userAgentCapabilities: 1,Private,AS,RT";
  if (!m_audioKey.empty()) sdp += ",AKey=" + m_audioKey;
  if (!m_allPrompts)
    sdp += ",NoPrompt";
  else if (!m_welcomePrompt)
    sdp += ",NoWelcome";
  sdp += "\n";
  sdp += "c=IN IP4 " + m_connectionAddress + "\n";
  sdp += "a=x-ActiveSpeaker=on\n";
  const char* holdLine = "c=IN IP4 0.0.0.0\n";
  for (int32_t type : m_mediaOrder) {
    auto ep = m_endpoints.find(type);
    if (ep == m_endpoints.end()) {
      // Audio and the placeholder stand in for each other, so the inactive one is left out. Any
      // other inactive medium keeps its line with port 0, which tells the far side that it is off
      // without shifting the sections after it.
      if (type == kAudio || type == kNoVoice) continue;
      const char* name = type == kGlintor ? "glintor" : type == kVideo ? "video" : "";
      sdp += format("m=%s 0 RTP/AVP 19\n", name);
      continue;
    }
    auto keys = m_cryptoSuites.find(type);
    const char* transport = keys != m_cryptoSuites.end() ? "RTP/SAVP" : "RTP/AVP";
    const unsigned port = ep->second.port();
    switch (type) {
      case kAudio: {
        std::string rtpmaps;
        sdp += format("m=audio %u %s ", port, transport);
        // Payload types follow the order of preference, with telephone events last: G722 before
        // PCMU gives "9 0 101".
        for (int32_t index : m_codecs) {
          if (index < 0 || static_cast<size_t>(index) >= table.size())
            throw VoIPException("Couldn't find codec: " + std::to_string(index));
          const auto& c = table[static_cast<size_t>(index)];
          sdp += format("%i ", c.payloadType);
          // G722 samples at 16 kHz but is written at 8000 (RFC 3551).
          rtpmaps += format("a=rtpmap:%i %s/%i/%i\n", c.payloadType, c.name.c_str(),
                            c.payloadType == 9 ? 8000 : c.clockRate, c.channels);
        }
        sdp += format("%i\n", kTelephoneEventPayload);
        if (m_hold) sdp += holdLine;
        sdp += rtpmaps;
        sdp += format("a=rtpmap:%i telephone-event/8000\n", kTelephoneEventPayload);
        // Events 0 to 11 are the digits, star and hash.
        sdp += format("a=fmtp:%i 0-11\n", kTelephoneEventPayload);
        break;
      }
      case kNoVoice:
        sdp += format("m=audio %u %s %u\n", port, transport, unsigned{kNoVoicePayload});
        if (m_hold) sdp += holdLine;
        sdp += format("a=rtpmap:%u NOVOICE/8000\n", unsigned{kNoVoicePayload});
        break;
      case kGlintor:
        sdp += format("m=glintor %u %s %u\n", port, transport, unsigned{kGlintorPayload});
        if (m_hold) sdp += holdLine;
        sdp += format("a=rtpmap:%u GLINTOR/8000\n", unsigned{kGlintorPayload});
        break;
      case kVideo:
        sdp += format("m=video %u %s %u\n", port, transport, unsigned{kVideoPayload});
        if (m_hold) sdp += holdLine;
        sdp += format("a=rtpmap:%u %s/90000\n", unsigned{kVideoPayload}, "VP8");
        sdp += "a=ssrc-mgr:video-zv2\n";
        break;
      default:
        LOG_FLT("Unknown media type: %i", type);
        break;
    }
    if (keys != m_cryptoSuites.end()) sdp += keys->second.toSDP();
    auto force = m_forceFlags.find(type);
    if (force != m_forceFlags.end() && (force->second & 1)) sdp += "a=force\n";
    auto dir = m_directions.find(type);
    if (dir != m_directions.end())
      if (const char* name = directionName(dir->second)) sdp += format("a=%s\n", name);
  }
  LOG_EVT("[OUT]:\n%s", maskSecrets(sdp).c_str());
  return sdp;
}

// Keeps the sections that match what the local set can do and skips the rest. The result has no
// owner and no engines; it serves as the remote side in applyAnswer.
std::shared_ptr<MediaParams> MediaParams::paramsFromSDPOffer(const std::string& text, const MediaParams& local) {
  LOG_DBG("MediaParams::paramsFromSDPOffer:%s", maskSecrets(text).c_str());
  auto params = std::make_shared<MediaParams>();
  params->m_codecs = local.m_codecs;
  SDPParser parser;
  parser.parse(text);
  params->m_connectionId = parser.global().connectionId;
  std::optional<Endpoint> mediaIP;
  // In an echo test the session-wide media address, when there is one, replaces the glintor
  // section's own; other media do not use it.
  if (local.m_echoTest && !parser.global().mediaIP.empty())
    mediaIP = Endpoint(boost::asio::ip::make_address(parser.global().mediaIP),
                       static_cast<uint16_t>(parser.global().mediaPort));
  const auto table = codecTable();
  for (const auto& section : parser.media()) {
    const SDPParser::Media& m = *section;
    // Port 0 means that the far side refused or switched off the medium.
    if (m.port == 0 || (m.transport != SDPParser::RTP_AVP && m.transport != SDPParser::RTP_SAVP)) continue;
    int32_t type = 0;
    if (m.kind == SDPParser::Audio) {
      for (const auto& payload : m.payloads) {
        if (payload.type == kNoVoicePayload) {
          type = kNoVoice;
          break;
        }
        // The far side's order decides, since its payloads form the outer loop; the first one
        // found in the local list becomes the only codec.
        for (int32_t index : local.m_codecs) {
          if (index < 0 || static_cast<size_t>(index) >= table.size()) continue;
          const auto& codec = table[static_cast<size_t>(index)];
          // Numbers from 97 up are assigned per session and may differ between the sides, so those
          // are matched by name. The clock rate must agree as well, which tells the two ISAC
          // entries apart.
          const bool named = payload.type < 97 ? payload.type == codec.payloadType : payload.name == codec.name;
          if (named && encodingClockRate(payload.encoding) == codec.clockRate) {
            params->m_codecs = {index};
            type = kAudio;
            break;
          }
        }
        if (type) break;
      }
    } else if (m.kind == SDPParser::Video) {
      for (const auto& payload : m.payloads)
        if (payload.name == "VP8") type = kVideo;
    } else if (m.kind == SDPParser::Glintor) {
      type = kGlintor;
    }
    if (!type) continue;
    const Endpoint ep = type == kGlintor && mediaIP
                            ? *mediaIP
                            : Endpoint(boost::asio::ip::make_address(m.connectionAddress), static_cast<uint16_t>(m.port));
    Endpoint internal(boost::asio::ip::address_v4(), 0);
    if (!m.internalAddress.empty() && m.internalPort != 0)
      internal = Endpoint(boost::asio::ip::make_address(m.internalAddress), static_cast<uint16_t>(m.internalPort));
    params->m_endpoints.emplace(type, ep);
    params->m_internalAddresses.emplace(type, internal);
    params->m_mask |= type;
    switch (m.direction) {
      case SDPParser::Inactive: params->m_directions[type] = kInactive; break;
      case SDPParser::RecvOnly: params->m_directions[type] = kRecvOnly; break;
      case SDPParser::SendOnly: params->m_directions[type] = kSendOnly; break;
      // A section without a direction counts as sendrecv, the SDP default.
      default: params->m_directions[type] = kSendRecv; break;
    }
    // RTP/SAVP without usable keys is an error, so a secured medium is not taken as a plain one.
    // Glintor may carry keys under plain RTP/AVP too, and there their absence is accepted.
    if (m.transport == SDPParser::RTP_SAVP || m.kind == SDPParser::Glintor) {
      CryptoSuites keys(m.attributes);
      if (m.transport == SDPParser::RTP_SAVP && keys.isEmpty())
        throw VoIPException("Failed to init crypto suites from SDP offer");
      if (!keys.isEmpty()) params->m_cryptoSuites[type] = keys;
    }
  }
  if (params->m_endpoints.empty()) throw VoIPException("Couldn't init Media Params from SDP offer");
  return params;
}

// Copies the proposal's settings, moves its engines over with their encryption, drops media that
// it no longer has, and only then replaces the endpoints.
void MediaParams::applyAnswer(MediaParams& local, const MediaParams& remote) {
  m_mask = local.m_mask;
  m_connectionId = local.m_connectionId;
  m_codecs = local.m_codecs;
  m_connectionAddress = local.m_connectionAddress;
  m_directions = local.m_directions;
  m_audioKey = local.m_audioKey;
  m_hold = local.m_hold;
  m_welcomePrompt = local.m_welcomePrompt;
  m_allPrompts = local.m_allPrompts;
  m_secureMedia = local.m_secureMedia;
  auto dispatcher = dispatcherOf(m_owner);
  for (int32_t type : kMediaTypes) {
    if (!local.m_endpoints.count(type)) continue;
    auto it = local.m_engines.find(type);
    // No engine means that the medium was carried over unchanged; its engine is already in the
    // dispatcher and goes on running.
    if (it == local.m_engines.end()) continue;
    const auto& engine = it->second;
    auto localKeys = local.m_cryptoSuites.find(type);
    if (localKeys != local.m_cryptoSuites.end()) {
      auto remoteKeys = remote.m_cryptoSuites.find(type);
      if (remoteKeys == remote.m_cryptoSuites.end()) throw VoIPException("Remote crypto details have been missed");
      // Has to come before the encryption is built, which takes the local suites as they stand
      // after the negotiation.
      localKeys->second.negotiate(remoteKeys->second);
      engine->setEncryption(std::make_shared<MediaEncryption>(localKeys->second, remoteKeys->second));
    }
    if (m_ownsEngines)
      m_engines[engine->mediaKey()] = engine;
    else if (dispatcher)
      dispatcher->addEngine(engine->mediaKey(), engine);
  }
  for (int32_t type : kMediaTypes) {
    // Compares the old endpoints with the proposal's: with audio and video active and only audio
    // proposed, video is dropped. This works only while m_endpoints still holds the old state, so
    // it is replaced after the loop.
    if (!m_endpoints.count(type) || local.m_endpoints.count(type)) continue;
    if (m_ownsEngines) {
      auto it = m_engines.find(type);
      if (it != m_engines.end()) {
        it->second->close();
        m_engines.erase(it);
      }
    } else if (dispatcher) {
      dispatcher->removeEngine(type);
    }
  }
  m_endpoints = local.m_endpoints;
  m_cryptoSuites = local.m_cryptoSuites;
  m_mediaOrder = local.m_mediaOrder;
  // Without this the proposal's destructor would close the engines that the call has just started
  // to use.
  local.m_engines.clear();
}

}  // namespace gn
