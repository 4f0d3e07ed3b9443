/*
 * Builds the login packet from the caller's parameters and turns the reply into client state. An
 * Ok reply is walked once with a single cursor: first the own contact, then the session settings,
 * which are applied to the client, its transport and its listener as they are met. Only after that
 * is the contact handed on, and the packet's final flag decides by which path. An error reply is
 * reported through the transport, which is then closed.
 */
#include "ucc/LoginRequest.h"

#include "common/Logger.h"
#include "common/StrRef.h"
#include "ucc/Client.h"
#include "ucc/ClientImpl.h"
#include "ucc/Error.h"
#include "ucc/RosterContactInfo.h"
#include "ucc/Transport.h"
#include "ucp/pkt/SessionPackets.h"

namespace UCC {

namespace {

enum LoginKey : uint32_t {
  kOptions = 77,
  kLogin = 6,
  kPassword = 7,
  kAccessToken = 131,
  kTag = 96,
  kDevice1 = 52,
  kStorageGroup = 84,
  kStorageUrl = 85,
  kStorageContainer = 86,
  kStorageThird = 87,
  kStorageLifetime = 88,
  kRosterType = 18,
  kConnectionTimeout = 29,
  kServerTime = 11,
};

UCP::PKT::Login* makeLogin(const ClientImpl& client, const LoginParams& p) {
  size_t reserve = p.login.size() + p.password.size() + p.tag.size() + 80;
  for (const std::string_view& d : p.device) reserve += d.size();
  auto* login = new UCP::PKT::Login(p.loginFlag, static_cast<uint32_t>(reserve));
  login->putU32(kOptions, p.options);
  login->putString(kLogin, p.login.data(), static_cast<uint32_t>(p.login.size()));
  login->putString(kPassword, p.password.data(), static_cast<uint32_t>(p.password.size()));
  // An empty access token is left out, while login, password and tag are put in even when empty.
  if (!p.accessToken.empty())
    login->putString(kAccessToken, p.accessToken.data(), static_cast<uint32_t>(p.accessToken.size()));
  login->putString(kTag, p.tag.data(), static_cast<uint32_t>(p.tag.size()));
  // The device texts take keys 52 to 55 by position. An empty one leaves its key out without
  // shifting the others, so device[2] is key 54 even when device[1] is empty.
  for (uint32_t i = 0; i < 4; ++i)
    if (!p.device[i].empty())
      login->putString(kDevice1 + i, p.device[i].data(), static_cast<uint32_t>(p.device[i].size()));
  client.writeUserDataTable(*login);
  return login;
}

}  // namespace

// The packet is built while the base's arguments are evaluated, before any part of this object
// exists, so makeLogin is a free function that gets the client passed in.
LoginRequest::LoginRequest(ClientImpl& client, const LoginParams& params)
    : BaseRequest(client, makeLogin(client, params), "LoginRequest") {}

void LoginRequest::onOk(UCP::PKT::BasePacket& packet) {
  using UCP::PKT::KVPacket;
  auto& ok = static_cast<KVPacket&>(packet);
  // Holds the new contact until this method returns, on the early return and on an exception
  // alike; finish gets a plain pointer to it.
  RefObj::Ptr keep = RefObj::Ptr::adopt(new RosterContactInfo());
  auto* contact = keep.as<RosterContactInfo>();
  KVPacket::Cursor c = ok.cursor();
  readContactInfo(*contact, c);
  // One entry after the contact is stepped over before the settings begin. A reply that ends with
  // the contact has none, hence the check.
  if (KVPacket::hasEntry(c)) KVPacket::skipEntry(c);
  for (; KVPacket::hasEntry(c); KVPacket::skipEntry(c)) {
    switch (c.number()) {
      case kStorageGroup: {
        // Only a marker opens the storage group. The same key with another type is skipped as a
        // single entry.
        if (!c.isMarker()) {
          LOG_PNC("UCC:: Skip entry 0x%08x in Login OK response", c.key());
          break;
        }
        StorageInfo storage;
        // Steps off the opener first, since it is a marker itself and would end the loop at once.
        // The outer loop shares this cursor and goes on from where the group ends.
        for (KVPacket::skipEntry(c); KVPacket::hasEntry(c) && !c.isMarker(); KVPacket::skipEntry(c)) {
          switch (c.number()) {
            case kStorageUrl:
              storage.url = KVPacket::readString(c);
              break;
            case kStorageContainer:
              storage.container = KVPacket::readString(c);
              break;
            case kStorageThird:
              storage.third = KVPacket::readString(c);
              break;
            case kStorageLifetime:
              storage.lifetimeSec = KVPacket::getU32(c);
              break;
            default:
              LOG_PNC("UCC:: skip entry 0x%08x in storage config", c.key());
              break;
          }
        }
        // Reported for an empty or cut-off group too; settings that did not come keep the defaults
        // of StorageInfo.
        m_client.listener().uccStorageInfo(storage);
        // The cursor rests on the group's end marker, skipped by the loop.
        if (!KVPacket::hasEntry(c)) {
          // The packet ended inside the group, without an end marker. A break would let the outer
          // loop skip an entry that is not there, so the login is finished from here.
          finish(packet, contact);
          return;
        }
        break;
      }
      case kRosterType: {
        const uint32_t type = KVPacket::getU32(c);
        LOG_DBG("UCC:: Roster type is: %u", type);
        m_client.setRosterType(type);
        break;
      }
      case kConnectionTimeout: {
        const uint32_t seconds = KVPacket::getU32(c);
        if (seconds != 0) {
          LOG_DBG("UCC:: Set connection timeout to %u sec", seconds);
          m_client.transport().setIOTimeout(seconds);
        } else {
          LOG_PNC("UCC:: Ignore zero connection timeout");
        }
        break;
      }
      case kServerTime: {
        const uint64_t time = KVPacket::getU64(c);
        m_client.setLoginTime(time);
        m_client.setServerTime(time);
        break;
      }
      default:
        LOG_PNC("UCC:: Skip entry 0x%08x in Login OK response", c.key());
        break;
    }
  }
  finish(packet, contact);
}

void LoginRequest::finish(UCP::PKT::BasePacket& packet, RosterContactInfo* contact) {
  LOG_DBG("UCC:: My Contact %llu:%u, [%s] [%s] [%s]", static_cast<unsigned long long>(contact->uid), contact->number,
          contact->displayName.c_str(), contact->firstName.c_str(), contact->lastName.c_str());
  if (packet.hasFlags(UCP::PKT::FlagFinal)) {
    m_client.transport().onLoginComplete(contact);
  } else {
    // The contact is set before the state, so whatever runs on the change to LoggedIn already
    // finds it.
    m_client.setMyContact(contact);
    m_client.setState(LoggedIn);
  }
}

void LoginRequest::onError(UCP::PKT::BasePacket& packet) {
  uint32_t code = 0;
  Utils::StrRef text;
  static_cast<UCP::PKT::Error&>(packet).read(code, text);
  LOG_FLT("UCC:: Login failed %u: %.*s", code, static_cast<int>(text.length()), text.data());
  // Reported before the close, so the refusal comes ahead of the shutdown. The server's code gets
  // bit 0x800000 added: code 5 is reported as 0x800005.
  m_client.transport().reportError(Error::LoginRefused, code | 0x800000, text.str());
  m_client.transport().close();
}

}  // namespace UCC
