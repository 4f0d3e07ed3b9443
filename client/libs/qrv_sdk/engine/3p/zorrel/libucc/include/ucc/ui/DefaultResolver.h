// The resolver the network client makes for each persona: it makes the
// protocol-backed informations and asks the server for everything pending
// in one resolve request.
//
// Threads: the network worker only, as its base.
#pragma once

#include <cstdint>
#include <vector>

#include "ucc/ui/Resolver.h"

namespace UCC::UI {

struct ResolveUserRecord;

class DefaultResolver : public Resolver {
 public:
  explicit DefaultResolver(NetClient* client) : Resolver(client) {}

  ANetUserInfo* createUserInfo(uint64_t userId, const ContactInfo* seed) override;
  AGuestInfo* createGuestInfo(AChatInfo& chat, uint64_t guestId) override;
  AChatInfo* createChatInfo(const UserChatID& id) override;
  bool sendResolve() override;
  // What a resolve asks for now: with members resolution on, the pending
  // users (after the pending chats asked for their members), and every
  // pending chat not yet resolved.
  void collectResolve(std::vector<uint64_t>& users, std::vector<UserChatID>& chats);
  void resetResolve() override { m_resolveCookie = 0; }
  // Applies a decoded user record to a known user (every text, even an
  // empty one); false, logged, for an unknown user.
  bool applyUserData(uint64_t userId, const ResolveUserRecord& record, bool reportMissing, bool forceSync);

  uint32_t resolveCookie() const { return m_resolveCookie; }

 protected:
  ~DefaultResolver() override = default;
  void setResolveCookie(uint32_t cookie) { m_resolveCookie = cookie; }

 private:
  uint32_t m_resolveCookie = 0;
};

}  // namespace UCC::UI
