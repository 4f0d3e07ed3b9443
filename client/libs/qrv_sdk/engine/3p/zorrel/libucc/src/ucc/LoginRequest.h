// The login on a fresh connection: the Login packet with the credentials,
// the client description and the user-data table; its Ok replies give the
// own contact and the session settings, its Error ends the connection.
#pragma once

#include <cstdint>
#include <string_view>

#include "ucc/BaseRequest.h"

namespace UCC {

class RosterContactInfo;

struct LoginParams {
  bool loginFlag = false;
  uint32_t options = 0;
  std::string_view login;
  std::string_view password;
  std::string_view accessToken;
  std::string_view device[4];
  std::string_view tag;
};

class LoginRequest : public BaseRequest {
 public:
  LoginRequest(ClientImpl& client, const LoginParams& params);

 protected:
  void onOk(UCP::PKT::BasePacket& packet) override;
  void onError(UCP::PKT::BasePacket& packet) override;

 private:
  // The own contact is known: logged in (4), or established (5) when final.
  void finish(UCP::PKT::BasePacket& packet, RosterContactInfo* contact);
};

}  // namespace UCC
