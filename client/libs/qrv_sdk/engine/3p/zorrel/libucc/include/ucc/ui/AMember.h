// The participants of a chat: members (users of the service) with their
// typing period, read mark, last-read marker and announced uploads, and
// guests (participants known only by a guest information).
//
// Threads: the chat client's loop only; the live counters are atomic.
// Reference counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "ucc/Records.h"

namespace UCC::UI {

class AChat;
class AGuestInfo;
class AMessage;
class AUser;
struct UploadNotice;

// Whole seconds of the object model's monotonic clock.
uint32_t monotonicSeconds();

// One upload a member announced.
struct UploadInfo {
  std::string uuid;
  uint64_t size = 0;
  uint64_t completed = 0;
  uint32_t status = 0;    // 1 pending, 2 completed, 3 failed, 4 timed out, 0 unknown
  uint32_t deadline = 0;  // monotonic seconds; 0 none

  // The fields of an upload notice; a timeout counts from now.
  void fromNotice(const UploadNotice& notice);
};

class AMember : public RefObj {
 public:
  static std::atomic<int64_t> liveCount;
  // The most upload entries a member keeps; more are refused.
  static std::atomic<uint32_t> maxUploads;

  explicit AMember(AUser* user);

  uint64_t uid() const;
  AUser* user() const;

  // True when the member was not typing before.
  bool setTyping(uint32_t until);
  // True when the period is over (it is then cleared).
  bool checkTypingExpired(uint32_t now);
  // True when the member counts the message as read.
  bool hasRead(const AMessage& msg) const;
  bool setLRMIfRead(AMessage* msg, AChat& chat);
  void updateLRM(AChat& chat);
  void tryMoveLRMDown(AChat& chat);
  void onMessageRemoved(AMessage* msg, AChat& chat);
  // True when the member's upload state changed; info then holds what to
  // report.
  bool updateUploadInfo(UploadInfo& info);
  void removeUpload(uint32_t index);

  AMember* prev = nullptr;
  AMember* next = nullptr;
  uint32_t typingUntil = 0;
  MRSInfo mrs;
  AMessage* lrm = nullptr;  // not counted
  std::vector<UploadInfo> uploads;

 protected:
  ~AMember() override;

 private:
  void moveLRM(AMessage* target, AChat& chat);
  RefObj::Ptr m_user;
};

class AGuest : public RefObj {
 public:
  static std::atomic<int64_t> liveCount;

  explicit AGuest(AGuestInfo* info);
  virtual void setInfo(AGuestInfo* info);

  AGuestInfo& info() const;
  uint64_t guestId() const;

  AGuest* prev = nullptr;
  AGuest* next = nullptr;
  uint32_t number = 0;

 protected:
  ~AGuest() override;

 private:
  RefObj::Ptr m_info;
};

}  // namespace UCC::UI
