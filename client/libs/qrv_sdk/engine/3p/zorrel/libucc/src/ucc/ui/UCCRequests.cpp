/*
 * Sends number lookups, contact syncs and roster syncs to the server and routes their answers back
 * to the UI layer. Small helpers build each packet, and the UCCRequest base takes it in its
 * constructor. A lookup always ends in deliver(), which posts a result to the UI cache even after
 * an error. Contacts become a task on the resolver of the reply's channel, while roster items are
 * read packet by packet until a final Ok closes the sync. Work posted to the UI carries the client
 * token of the asker, so an answer for a client that has gone is dropped.
 */
#include "ucc/ui/UCCRequests.h"

#include "common/Logger.h"
#include "ucc/ProgressStatus.h"
#include "ucc/Protocol.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AContactsList.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/Resolver.h"
#include "ucc/ui/RosterTasks.h"
#include "ucp/pkt/SessionPackets.h"

namespace UCC::UI {

namespace {

using infolog::ull;
using UCP::PKT::KVPacket;

// Sent in the request and tolerated in the answer, where it is passed over because the request
// already knows its number.
constexpr uint32_t kNumberKey = 0x47;
constexpr uint32_t kValueKey = 0x41;
constexpr uint32_t kFlagsAKey = 0x70;
constexpr uint32_t kFlagsBKey = 0x71;


UCP::PKT::ObjectInfo* lookupPacket(const std::string& number) {
  // Leaves 16 bytes beyond the text for the entry around it: an 8-character number reserves 24.
  const auto reserve = static_cast<uint32_t>(number.size()) + 16;
  auto* packet = new UCP::PKT::ObjectInfo(UCP::PKT::ObjectInfo::ObjectLookup, 6, reserve);
  packet->putString(kNumberKey, Utils::StrRef(number));
  return packet;
}

UCP::PKT::ContactCmd* contactsPacket(uint32_t channel, uint64_t version) {
  // The version travels as low word, then high word, so 0x100000002 is sent as 2 and 1.
  auto* packet = new UCP::PKT::ContactCmd(1, static_cast<uint32_t>(version), static_cast<uint32_t>(version >> 32), 0);
  packet->setChannel(static_cast<uint8_t>(channel));
  return packet;
}

UCP::PKT::ObjectInfo* rosterPacket(uint32_t channel) {
  auto* packet = new UCP::PKT::ObjectInfo(UCP::PKT::ObjectInfo::ObjectRoster, 1, 0);
  // A resolver without a channel leaves the packet's channel unset. The cast to 8 bits would
  // otherwise cut kNoChannel down to some channel number.
  if (channel != Resolver::kNoChannel)
    packet->setChannel(static_cast<uint8_t>(channel));
  return packet;
}

}  // namespace

// --- Number lookup -------------------------------------------------------------

UCCNLRequest::UCCNLRequest(NetClient& net, ClientImpl& client, uint32_t clientToken, const std::string& number)
    : UCCRequest("UCCNLRequest", net, client, lookupPacket("+" + number)), m_number("+" + number),
      m_clientToken(clientToken) {
  // The base class is built before the members, so the packet cannot use m_number and the plus
  // sign is added twice in the initializers. Callers pass the number without it.
  QRV_LOG(Log::MA2, "UCC::UI::UCCNLRequest[%p]::UCCNLRequest()", static_cast<void*>(this));
  LOG_DBG("UCC::UI::UCCNLRequest[%p] for number [%s]", static_cast<void*>(this), m_number.c_str());
}

UCCNLRequest::~UCCNLRequest() {
  QRV_LOG(Log::MA2, "UCC::UI::UCCNLRequest[%p]::~UCCNLRequest()", static_cast<void*>(this));
}

uint64_t UCCNLRequest::numberKeyOf(const std::string& number) {
  // Keeps digits only: "+49 170" builds 4, 49, 491, 4917 and ends at 49170. Text without digits
  // gives 0, leading zeros are lost, and a value beyond 64 bits wraps. Results are matched by this
  // key, so both the success and the error path must use this function.
  uint64_t key = 0;
  for (char ch : number)
    if (ch >= '0' && ch <= '9')
      key = key * 10 + static_cast<uint64_t>(ch - '0');
  return key;
}

NLResult UCCNLRequest::readAnswer(uint64_t numberKey, const KVPacket& ok) {
  NLResult result;
  result.numberKey = numberKey;
  // The getters leave the cursor on the entry and skipItem() moves it on, so unknown entries are
  // stepped over too. Fields that do not occur keep the defaults of NLResult.
  for (KVPacket::Cursor c = ok.cursor(); KVPacket::hasEntry(c); KVPacket::skipItem(c)) {
    switch (c.number()) {
      case kNumberKey: break;
      case kValueKey: result.value = KVPacket::getU64(c); break;
      case kFlagsAKey: result.flagsA = KVPacket::getS32(c); break;
      case kFlagsBKey: result.flagsB = KVPacket::getS32(c); break;
      default: LOG_PNC("UC::UI skip entry 0x%08X in NLResponse", c.key()); break;
    }
  }
  return result;
}

void UCCNLRequest::deliver(const NLResult& result) {
  // The lambda captures copies and never this, since the request may be destroyed before the UI
  // runs the call.
  const uint32_t token = m_clientToken;
  m_net.as<NetClient>()->post(token, [hold = m_net, token, result] {
    // The client may have been replaced while the call was queued, so its token is tested again
    // here before the cache is touched.
    auto* net = hold.as<NetClient>();
    if (!net->isClientAlive(token))
      return;
    if (AClient* ui = net->uiClient())
      if (NLCache* cache = ui->nlCache())
        cache->onLookupResult(result);
  });
}

void UCCNLRequest::onOk(UCP::PKT::BasePacket& packet) {
  // The key comes from the number that was asked for, not from the answer.
  deliver(readAnswer(numberKeyOf(m_number), static_cast<const KVPacket&>(packet)));
}

void UCCNLRequest::onError(UCP::PKT::BasePacket&) {
  LOG_FLT("UCC::UI::UCCNLRequest[%p] failed", static_cast<void*>(this));
  // Only the key is filled in. The cache still hears about the number, so a failed lookup does not
  // stay open.
  NLResult empty;
  empty.numberKey = numberKeyOf(m_number);
  deliver(empty);
}

// --- Contacts sync ---------------------------------------------------------------

UCCSyncContactsRequest::UCCSyncContactsRequest(NetClient& net, ClientImpl& client, uint64_t personaId,
                                               uint32_t channel, uint64_t version, bool fullSync,
                                               uint32_t clientToken)
    : UCCRequest("SyncContacts", net, client, contactsPacket(channel, version)), m_personaId(personaId),
      m_clientToken(clientToken), m_fullSync(fullSync) {
  QRV_LOG(Log::MA2, "UCC::UI::UCCSyncContactsRequest[%p]::UCCSyncContactsRequest(%llu)", static_cast<void*>(this),
          ull(personaId));
}

UCCSyncContactsRequest::~UCCSyncContactsRequest() {
  QRV_LOG(Log::MA2, "UCC::UI::UCCSyncContactsRequest[%p]::~UCCSyncContactsRequest(%llu)", static_cast<void*>(this),
          ull(m_personaId));
}

void UCCSyncContactsRequest::onOk(UCP::PKT::BasePacket& packet) {
  auto* task = new ContactInfoTask(0, m_clientToken, m_fullSync);
  try {
    // The final flag tells the task whether this packet completes the sync.
    task->read(static_cast<const KVPacket&>(packet), packet.hasFlags(UCP::PKT::FlagFinal));
  } catch (...) {
    // The task is not queued yet, so its reference is dropped here before the error travels on.
    task->release();
    throw;
  }
  Resolver* r = m_net.as<NetClient>()->resolverForChannel(packet.channel());
  if (!r) {
    task->release();
    return;
  }
  r->addTask(task);
}

void UCCSyncContactsRequest::onError(UCP::PKT::BasePacket& packet) {
  uint32_t code = 0;
  Utils::StrRef text;
  // The text comes with a length and need not end in a zero byte, hence the %.*s in the log.
  static_cast<UCP::PKT::Error&>(packet).read(code, text);
  LOG_FLT("UCC::UI failed sync contacts, server error code %u: %.*s", code, static_cast<int>(text.length()),
          text.data());
  auto* net = m_net.as<NetClient>();
  if (!net->uiClient() || !net->isClientAlive(m_clientToken))
    return;
  const uint64_t persona = m_personaId;
  const uint32_t token = m_clientToken;
  net->post(token, [hold = m_net, persona, token] {
    // The list is looked up on the UI side by persona and token. If either has gone, nothing is
    // rescheduled.
    if (AContactsList* list = hold.as<NetClient>()->contactsListOf(persona, token))
      list->scheduleResync();
  });
}

// --- Roster sync -------------------------------------------------------------------

UCCSyncRosterRequest::UCCSyncRosterRequest(NetClient& net, ClientImpl& client, Resolver& resolver)
    : UCCRequest("SyncRosterRequest", net, client, rosterPacket(resolver.channel())), m_resolver(&resolver) {
  QRV_LOG(Log::MA2, "UCC::UI::UCCSyncRosterRequest[%p]::UCCSyncRosterRequest()", static_cast<void*>(this));
}

UCCSyncRosterRequest::~UCCSyncRosterRequest() {
  QRV_LOG(Log::MA2, "UCC::UI::UCCSyncRosterRequest[%p]::~UCCSyncRosterRequest()", static_cast<void*>(this));
}

void UCCSyncRosterRequest::onOk(UCP::PKT::BasePacket& packet) {
  // The items themselves arrive through onOther(). Only an Ok with the final flag marks the roster
  // as complete.
  if (packet.hasFlags(UCP::PKT::FlagFinal))
    m_resolver.as<Resolver>()->onRosterReceived();
  else
    LOG_PNC("UCC::UI skip not final Ok in roster response");
}

void UCCSyncRosterRequest::onFailed(const ProgressStatus&) { LOG_PNC("UCC::UI sync roster fail"); }

void UCCSyncRosterRequest::onOther(UCP::PKT::BasePacket& packet) {
  // Roster items come as packets of their own type under the same request, ahead of the final Ok.
  if (packet.type() == UCP::PKT::TypeRosterItems)
    readRosterItems(m_client, packet, 1);
  else
    LOG_PNC("UCC::UI unsuported packet %u in sync roster response", packet.type());
}

}  // namespace UCC::UI
