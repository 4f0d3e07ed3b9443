// The object model's requests for a number's identity, a persona's contacts
// and a persona's roster.
//
// Threads: built and sent on the network worker, answered there; results
// for the UI side are handed on as posted callables or resolver tasks.
// Owned by the protocol client from send() on.
#pragma once

#include <cstdint>
#include <string>

#include "ucc/ui/NLCache.h"
#include "ucc/ui/UCPResolveRequest.h"

namespace UCC::UI {

// Who is behind a phone number. The answer goes to the number-lookup cache
// of the client named by the token.
class UCCNLRequest : public UCCRequest {
 public:
  // number: as the caller has it; the request sends "+" and that text.
  UCCNLRequest(NetClient& net, ClientImpl& client, uint32_t clientToken, const std::string& number);
  ~UCCNLRequest() override;

  const std::string& number() const { return m_number; }
  // The digits of a number text read as one integer; other characters are
  // passed over.
  static uint64_t numberKeyOf(const std::string& number);
  // An Ok answer's entries; unknown ones are logged and skipped, a
  // malformed one throws the reader's exception.
  static NLResult readAnswer(uint64_t numberKey, const UCP::PKT::KVPacket& ok);

 protected:
  void onOk(UCP::PKT::BasePacket& packet) override;
  // The server failed: an empty result.
  void onError(UCP::PKT::BasePacket& packet) override;
  // Never sent: the cache entry keeps waiting.
  void onFailed(const ProgressStatus&) override {}

 private:
  void deliver(const NLResult& result);

  std::string m_number;
  uint32_t m_clientToken;
};

// The contacts of a persona since a version. Each Ok packet becomes a
// contact task on the resolver of the packet's channel; a failure makes
// the persona's contacts list retry.
class UCCSyncContactsRequest : public UCCRequest {
 public:
  UCCSyncContactsRequest(NetClient& net, ClientImpl& client, uint64_t personaId, uint32_t channel, uint64_t version,
                         bool fullSync, uint32_t clientToken = 0);
  ~UCCSyncContactsRequest() override;

  uint64_t personaId() const { return m_personaId; }

 protected:
  void onOk(UCP::PKT::BasePacket& packet) override;
  void onError(UCP::PKT::BasePacket& packet) override;
  void onFailed(const ProgressStatus&) override {}

 private:
  uint64_t m_personaId;
  uint32_t m_clientToken;
  bool m_fullSync;
};

// A persona's roster: its RosterItems replies go to the listener as a
// synchronisation, its final Ok tells the resolver the roster arrived.
class UCCSyncRosterRequest : public UCCRequest {
 public:
  UCCSyncRosterRequest(NetClient& net, ClientImpl& client, Resolver& resolver);
  ~UCCSyncRosterRequest() override;

 protected:
  void onOk(UCP::PKT::BasePacket& packet) override;
  void onFailed(const ProgressStatus&) override;
  void onOther(UCP::PKT::BasePacket& packet) override;

 private:
  RefObj::Ptr m_resolver;
};

}  // namespace UCC::UI
