#include "ucc/ui/NetPCM.h"

#include <utility>

#include "common/Logger.h"
#include "common/StrRef.h"
#include "ucc/PhoneCallReaders.h"
#include "ucc/ui/APhoneCallManager.h"
#include "ucc/ui/InfoLog.h"
#include "ucp/pkt/ChatPackets.h"

namespace UCC::UI {

namespace {

using infolog::ull;

constexpr uint32_t kLocalNumberKey = 0x28;
constexpr uint32_t kSharedCodeKey = 0x83;

}  // namespace

NetPCM::~NetPCM() = default;

APhoneCallManager* NetPCM::callHandler() const { return m_callHandler.as<APhoneCallManager>(); }

void NetPCM::setCallHandler(APhoneCallManager* backend) {
  if (backend == callHandler())
    return;
  m_callHandler = RefObj::Ptr(backend);
}

void NetPCM::deliver(Operation op) {
  APhoneCallManager* backend = callHandler();
  if (!backend) {
    LOG_PNC("UCC::UI::NetPCM drop call, ui is NULL");
    return;
  }
  backend->post([hold = m_callHandler, op = std::move(op)] { op(*hold.as<APhoneCallManager>()); });
}

void NetPCM::post(Operation op) {
  if (m_unlocked)
    deliver(std::move(op));
  else
    m_pending.push_back(std::move(op));
}

void NetPCM::unlock() {
  if (m_unlocked)
    return;
  LOG_INF("UCC::UI unlock NetPCM for %llu", ull(m_persona));
  m_unlocked = true;
  std::deque<Operation> waiting;
  waiting.swap(m_pending);
  for (Operation& op : waiting)
    deliver(std::move(op));
}

void NetPCM::onSessionReady() {
  post([persona = m_persona](APhoneCallManager& m) { m.onCallsSynced(persona); });
}

void NetPCM::onDisconnected(bool mainChannel) {
  if (mainChannel)
    post([](APhoneCallManager& m) { m.reset(); });
  m_pending.clear();
}

void NetPCM::onPhoneCall(const UCP::PKT::PhoneCall& packet) {
  const uint32_t command = packet.command();
  const uint32_t size = packet.size();
  QRV_LOG(::Log::IO1, "UCC::UI receive phone call command %u size %u for persona %llu", command, size, ull(m_persona));
  const uint64_t callId = packet.callId();
  switch (command) {
    case 1: {
      PhoneCallRecord record;
      UCP::readPhoneCallInfo(record, packet);
      RefObj::Ptr info = RefObj::Ptr::adopt(new PhoneCallInfo(callId, record, m_persona));
      const uint32_t status = static_cast<uint32_t>(record.key48 >> 12) & 0xF;
      post([info, status](APhoneCallManager& m) { m.onCallInfo(info.as<PhoneCallInfo>(), status); });
      return;
    }
    case 2: post([callId](APhoneCallManager& m) { m.closeCall(callId, true); }); return;
    case 4: post([callId](APhoneCallManager& m) { m.onConnected(callId); }); return;
    case 5: post([callId](APhoneCallManager& m) { m.onDisconnected(callId); }); return;
    case 6: {
      const uint32_t status = packet.valueByte();
      post([callId, status](APhoneCallManager& m) { m.onStatus(callId, status); });
      return;
    }
    case 7: {
      const auto number = static_cast<uint32_t>(Utils::decimalToInt(packet.findString(kLocalNumberKey)));
      post([callId, number](APhoneCallManager& m) { m.onCallStarted(callId, number); });
      return;
    }
    case 8: {
      const uint64_t memberId = packet.second();
      if (memberId == 0) {
        post([callId](APhoneCallManager& m) { m.onFlushMembers(callId); });
        return;
      }
      PCMemberRecord record;
      UCP::readMemberCallInfo(record, packet);
      RefObj::Ptr member = RefObj::Ptr::adopt(new PCMemberInfo(memberId, record));
      const uint32_t status = packet.extraByte();
      post([callId, member, status](APhoneCallManager& m) {
        m.onMemberInfo(callId, member.as<PCMemberInfo>(), status);
      });
      return;
    }
    case 10: {
      const uint64_t memberId = packet.second();
      post([callId, memberId](APhoneCallManager& m) { m.onMemberClosed(callId, memberId); });
      return;
    }
    case 12: {
      PhoneCallMoveRecord record;
      UCP::readPhoneCallInfoEntries(record, packet);
      RefObj::Ptr move = RefObj::Ptr::adopt(new PhoneCallMoveInfo(callId, record, packet.valueByte()));
      post([move](APhoneCallManager& m) { m.onMoved(move.as<PhoneCallMoveInfo>()); });
      return;
    }
    case 15: {
      const uint64_t meetingId = packet.second();
      const uint32_t first = packet.extraU32(0);
      const uint32_t second = packet.extraU32(1);
      post([persona = m_persona, meetingId, first, second](APhoneCallManager& m) {
        m.onMeetingCreated(persona, meetingId, first, second);
      });
      return;
    }
    case 16: {
      const uint64_t meetingId = packet.second();
      post([meetingId](APhoneCallManager& m) { m.onMeetingEnded(meetingId); });
      return;
    }
    case 17: {
      const uint32_t price = packet.valueU32();
      post([callId, price](APhoneCallManager& m) { m.onPrice(callId, price); });
      return;
    }
    case 18: {
      std::string code = packet.findString(kSharedCodeKey).str();
      post([callId, code = std::move(code)](APhoneCallManager& m) { m.onShared(callId, code); });
      return;
    }
    default:
      LOG_PNC("UCC::UI unsuported phone call command %u size %u for persona %llu", command, size, ull(m_persona));
      return;
  }
}

}  // namespace UCC::UI
