#include "screen/Invitation.h"

#include "account/IAccount.h"
#include "async/DeferTask.h"
#include "async/TaskList.h"
#include "common/Logger.h"

namespace Screen {

Invitation::Invitation() : WithStateChangedSignal("invitation-change") {}

Invitation::~Invitation() { cancelReset(); }

void Invitation::connect(Services services) {
  services_ = std::move(services);
  connections_.clear();
  auto account = services_.account ? services_.account() : nullptr;
  if (!account) return;
  std::weak_ptr<Invitation> weak = weak_from_this();
  connections_.emplace_back(account->accountChanged.connect([weak] {
    if (auto self = weak.lock()) self->onAccountChanged();
  }));
  connections_.emplace_back(account->invitationChanged.connect([weak](int) {
    if (auto self = weak.lock()) self->onInvitationLoaded();
  }));
}

void Invitation::disconnect() {
  connections_.clear();
  cancelReset();
}

void Invitation::onAccountChanged() {
  html_.clear();
  text_.clear();
  from_.clear();
  copyState_ = kNone;
  notifyStateChanged();
}

void Invitation::copy(const std::string& from) {
  if (copyState_ == kCopying && from_ == from) return;
  cancelReset();
  from_ = from;
  if (!text_.empty()) {
    copied();
  } else {
    auto account = services_.account ? services_.account() : nullptr;
    if (account) account->loadInvitation();
    copyState_ = kCopying;
  }
  notifyStateChanged();
}

void Invitation::onInvitationLoaded() {
  auto account = services_.account ? services_.account() : nullptr;
  if (!account || !account->isLoggedIn()) return;
  if (auto invite = account->getInvitation()) {
    html_ = invite->email_template_html;
    text_ = invite->email_template;
  } else {
    html_.clear();
    text_.clear();
  }
  if (copyState_ == kCopying) {
    if (!text_.empty()) {
      copied();
    } else {
      LOG_WRN("[home] The meeting invitation could not be loaded");
      copyState_ = kCopyFailed;
      scheduleReset(kFailedResetMs);
    }
  }
  notifyStateChanged();
}

void Invitation::copied() {
  if (services_.copyToClipboard) services_.copyToClipboard(text_);
  copyState_ = kCopied;
  scheduleReset(kCopiedResetMs);
}

void Invitation::scheduleReset(uint32_t delayMs) {
  cancelReset();
  std::weak_ptr<Invitation> weak = weak_from_this();
  resetTask_ = std::make_shared<async::deferTask>(delayMs, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->resetTask_.reset();
    self->copyState_ = kNone;
    self->from_.clear();
    self->notifyStateChanged();
  });
  if (services_.schedule)
    services_.schedule(resetTask_);
  else
    async::task_list::add(resetTask_);
}

void Invitation::cancelReset() {
  if (!resetTask_) return;
  auto task = std::move(resetTask_);
  resetTask_.reset();
  task->cancel();
}

}  // namespace Screen
