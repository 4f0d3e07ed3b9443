#include "ucc/ui/AMember.h"

#include <chrono>

#include "common/Logger.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/ChatNotices.h"
#include "ucc/ui/UIClock.h"

namespace UCC::UI {

uint32_t monotonicSeconds() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(UIClock::now().time_since_epoch()).count();
  return static_cast<uint32_t>(ms / 1000);
}

void UploadInfo::fromNotice(const UploadNotice& notice) {
  uuid = notice.uuid;
  size = notice.size;
  completed = notice.completed;
  deadline = notice.timeout != 0 ? monotonicSeconds() + static_cast<uint32_t>(notice.timeout) : 0;
  status = notice.status;
}

// --- Members -------------------------------------------------------------------

std::atomic<int64_t> AMember::liveCount{0};
std::atomic<uint32_t> AMember::maxUploads{64};

AMember::AMember(AUser* user) : m_user(user) {
  liveCount.fetch_add(1);
  LOG_DBG("UCC::UI::AMember[%p]::AMember()", static_cast<void*>(this));
}

AMember::~AMember() {
  LOG_DBG("UCC::UI::AMember[%p]::~AMember()", static_cast<void*>(this));
  liveCount.fetch_sub(1);
}

AUser* AMember::user() const { return m_user.as<AUser>(); }

uint64_t AMember::uid() const { return user()->uid(); }

bool AMember::setTyping(uint32_t until) {
  const bool was = typingUntil != 0;
  typingUntil = until;
  return !was;
}

bool AMember::checkTypingExpired(uint32_t now) {
  if (now < typingUntil)
    return false;
  typingUntil = 0;
  return true;
}

bool AMember::hasRead(const AMessage& msg) const {
  return msg.ts.value <= mrs.first.value || (msg.authorUID != 0 && msg.authorUID == uid());
}

void AMember::moveLRM(AMessage* target, AChat& chat) {
  if (target == lrm)
    return;
  if (AMessage* old = lrm) {
    --old->readers;
    chat.onMessageChanged(old, false);
  }
  lrm = target;
  if (target) {
    ++target->readers;
    chat.onMessageChanged(target, false);
  }
}

bool AMember::setLRMIfRead(AMessage* msg, AChat& chat) {
  if (!msg || !hasRead(*msg))
    return false;
  moveLRM(msg, chat);
  return true;
}

void AMember::updateLRM(AChat& chat) {
  ChatMessagesManager& history = chat.messages();
  if (!lrm) {
    AMessage* oldest = history.oldest();
    if (!oldest || !hasRead(*oldest))
      return;
    AMessage* at = history.newest();
    while (at && at != oldest && !hasRead(*at))
      at = history.older(at);
    moveLRM(at ? at : oldest, chat);
    return;
  }
  tryMoveLRMDown(chat);
}

void AMember::tryMoveLRMDown(AChat& chat) {
  if (!lrm) {
    LOG_PNC("UCC::UI::AMember[%p]::tryMoveLRMDown lrm is NULL", static_cast<void*>(this));
    return;
  }
  ChatMessagesManager& history = chat.messages();
  AMessage* at = lrm;
  for (AMessage* n = history.newer(at); n && hasRead(*n); n = history.newer(n))
    at = n;
  moveLRM(at, chat);
}

void AMember::onMessageRemoved(AMessage* msg, AChat& chat) {
  if (lrm != msg)
    return;
  lrm = chat.messages().older(msg);
  if (lrm) {
    ++lrm->readers;
    chat.onMessageChanged(lrm, false);
  }
}

bool AMember::updateUploadInfo(UploadInfo& info) {
  for (size_t i = 0; i < uploads.size(); ++i) {
    UploadInfo& entry = uploads[i];
    if (entry.uuid != info.uuid)
      continue;
    if (info.status == kUploadPending) {
      if (entry.size == info.size && entry.completed == info.completed) {
        entry.deadline = info.deadline;
        return false;
      }
      entry.size = info.size;
      entry.completed = info.completed;
      entry.deadline = info.deadline;
      return true;
    }
    info.size = entry.size;
    info.completed = info.status == kUploadCompleted ? entry.size : entry.completed;
    removeUpload(static_cast<uint32_t>(i));
    return true;
  }
  if (info.status != kUploadPending)
    return false;
  if (uploads.size() >= maxUploads.load()) {
    LOG_WRN("UCC::UI::AMember[%p] %llu refuse upload [%s], already %u", static_cast<void*>(this),
            static_cast<unsigned long long>(uid()), info.uuid.c_str(), static_cast<unsigned>(uploads.size()));
    return false;
  }
  uploads.push_back(info);
  return true;
}

void AMember::removeUpload(uint32_t index) {
  if (index >= uploads.size())
    return;
  if (index + 1 != uploads.size())
    uploads[index] = std::move(uploads.back());
  uploads.pop_back();
}

// --- Guests --------------------------------------------------------------------

std::atomic<int64_t> AGuest::liveCount{0};

AGuest::AGuest(AGuestInfo* info) : m_info(info) {
  for (char c : info->guestNumber)
    number = number * 10 + static_cast<uint32_t>(c - '0');
  liveCount.fetch_add(1);
  LOG_DBG("UCC::UI::AGuest[%p]::AGuest(%p)", static_cast<void*>(this), static_cast<void*>(info));
}

AGuest::~AGuest() {
  LOG_DBG("UCC::UI::AGuest[%p]::~AGuest()", static_cast<void*>(this));
  liveCount.fetch_sub(1);
}

void AGuest::setInfo(AGuestInfo* info) { m_info = RefObj::Ptr(info); }

AGuestInfo& AGuest::info() const { return *m_info.as<AGuestInfo>(); }

uint64_t AGuest::guestId() const { return info().guestId; }

}  // namespace UCC::UI
