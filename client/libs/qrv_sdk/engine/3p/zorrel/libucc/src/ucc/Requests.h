// The chat requests made through the client and its chats: history (six
// kinds), chat loads, new rooms, user data, messages, invitations and room
// membership. Each carries the cookie its client operation returned, and
// every progress report passes the request packet's channel with it.
//
// Threads: as BaseRequest.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "ucc/BaseRequest.h"
#include "ucc/UserChatID.h"

namespace UCC {

// What a new room is made of.
struct StartRoomInfo {
  std::set<uint64_t> members;
  std::string text40;
  std::string subject;
  uint64_t peer = 0;  // the private chat it starts from, 0 for none
  uint32_t option60 = 0;
  uint32_t option61 = 0;
  uint32_t option111 = 0;
};

class CookieRequest : public BaseRequest {
 public:
  CookieRequest(ClientImpl& client, UCP::PKT::BasePacket* packet, const char* name, uint32_t cookie)
      : BaseRequest(client, packet, name), m_cookie(cookie) {}
  uint32_t cookie() const { return m_cookie; }

 protected:
  uint32_t channel() const;
  const uint32_t m_cookie;
};

class HistoryRequest : public CookieRequest {
 public:
  // value: the chat kind of a recent-chats request, else 0.
  HistoryRequest(ClientImpl& client, UCP::PKT::BasePacket* packet, uint32_t cookie, uint32_t value);

 protected:
  void onResult(const ProgressStatus& status) override;
  void onOk(UCP::PKT::BasePacket& packet) override;
  void onFailed(const ProgressStatus& status) override;
  void onOther(UCP::PKT::BasePacket& packet) override;

 private:
  uint32_t kind() const;
  const uint32_t m_value;
  const bool m_sync;
};

class ChatLoadRequest : public CookieRequest {
 public:
  using CookieRequest::CookieRequest;

 protected:
  void onResult(const ProgressStatus& status) override;
  void onFailed(const ProgressStatus& status) override;
  void onOther(UCP::PKT::BasePacket& packet) override;
};

// The requests whose replies are only Ok and Error, each reporting to one
// listener slot.
class StartRoomRequest : public CookieRequest {
 public:
  using CookieRequest::CookieRequest;

 protected:
  void onResult(const ProgressStatus& status) override;
  void onFailed(const ProgressStatus& status) override { onResult(status); }
};

class ListenerCallRequest : public CookieRequest {
 public:
  using CookieRequest::CookieRequest;

 protected:
  void onResult(const ProgressStatus& status) override;
  void onFailed(const ProgressStatus& status) override { onResult(status); }
};

class ChatMessageRequest : public CookieRequest {
 public:
  using CookieRequest::CookieRequest;

 protected:
  void onResult(const ProgressStatus& status) override;
  void onOk(UCP::PKT::BasePacket& packet) override;
  void onFailed(const ProgressStatus& status) override { onResult(status); }
};

class ConfInviteRequest : public CookieRequest {
 public:
  using CookieRequest::CookieRequest;

 protected:
  void onResult(const ProgressStatus& status) override;
  void onFailed(const ProgressStatus& status) override { onResult(status); }
};

class SetRoomSubjectRequest : public CookieRequest {
 public:
  using CookieRequest::CookieRequest;

 protected:
  void onResult(const ProgressStatus& status) override;
  void onFailed(const ProgressStatus& status) override;
};

class JoinRequest : public CookieRequest {
 public:
  using CookieRequest::CookieRequest;

 protected:
  void onResult(const ProgressStatus& status) override;
  void onFailed(const ProgressStatus& status) override { onResult(status); }
};

class KickRequest : public CookieRequest {
 public:
  using CookieRequest::CookieRequest;

 protected:
  void onResult(const ProgressStatus& status) override;
  void onFailed(const ProgressStatus& status) override { onResult(status); }
};

class LeaveRequest : public CookieRequest {
 public:
  using CookieRequest::CookieRequest;

 protected:
  void onResult(const ProgressStatus& status) override;
  void onFailed(const ProgressStatus& status) override { onResult(status); }
};

}  // namespace UCC
