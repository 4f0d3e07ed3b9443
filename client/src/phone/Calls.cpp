#include "phone/Calls.h"

#include <chrono>

#include "application/AppRegistry.h"
#include "common/Logger.h"
#include "contacts/PhoneContacts.h"
#include "spc/ACallImpl.h"
#include "spc/PhoneNumber.h"

namespace Phone {

namespace {

constexpr int32_t kStarted = 2, kRinging = 3, kEstablished = 4;

uint64_t nowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

bool isBlockingReason(const std::string& reason) {
  return reason == "pstn-forbiden" || reason == "subscription-upgrade-required" || reason == "fraud-detected";
}

}  // namespace

Call::Call(SPC::ACall* call, ICallHost& host) : call_(call), host_(host), id_(call ? call->id() : 0) {
  if (!call) return;
  remoteNumber_ = call->remote();
  if (call->impl()) remoteName_ = call->impl()->remoteName;
  LOG_DBG("[phone] Call %llu made", static_cast<unsigned long long>(id_));
}

Call::~Call() { LOG_DBG("[phone] Call %llu gone", static_cast<unsigned long long>(id_)); }

int32_t Call::status() const { return call_ ? libraryCall()->status() : 0; }

std::string Call::formattedNumber() const { return ::formatPhoneNumber(remoteNumber_, false); }

uint32_t Call::durationSeconds() const {
  return connectedAtMs_ ? static_cast<uint32_t>((nowMs() - connectedAtMs_) / 1000) : 0;
}

void Call::updateNames() {
  if (!call_) return;
  remoteNumber_ = libraryCall()->remote();
  if (libraryCall()->impl() && !libraryCall()->impl()->remoteName.empty())
    remoteName_ = libraryCall()->impl()->remoteName;
  if (phone_contacts::PhoneContacts* contacts = Application::App::getPhoneContacts())
    if (auto contact = contacts->findByNumber(remoteNumber_)) remoteName_ = contact->displayName;
}

void Call::drop() {
  if (dropped) return;
  dropped = true;
  if (call_) libraryCall()->drop(false);
}

void Call::markConnected() {
  if (connected) return;
  connected = true;
  connectedAtMs_ = nowMs();
  host_.playSound(4, false);
  host_.notifyCallStart();
}

bool Call::onSPC_CallChanged() {
  LOG_EVT("[phone] onSPC_CallChanged call=%llu status=%d", static_cast<unsigned long long>(id_), status());
  return false;
}

void Call::onSPC_CallFinished(const std::string& reason) {
  LOG_EVT("[phone] onSPC_CallFinished: %llu reason: %s", static_cast<unsigned long long>(id_), reason.c_str());
  processComplete();
}

void Call::processComplete() {
  if (completed_) return;
  completed_ = true;
  auto self = shared_from_this();
  const bool talked = connected;
  host_.onCallEnded(self);
  if (!failureShown_ && !movedToMyMeeting && talked) host_.playSound(5, false);
}

OutgoingCall::OutgoingCall(SPC::ACall* call, ICallHost& host) : Call(call, host) { host_.playSound(3, true); }

bool OutgoingCall::onSPC_CallChanged() {
  Call::onSPC_CallChanged();
  const int32_t s = status();
  if (s == kStarted || s == kRinging) {
    host_.onOutgoingCallEstablished(shared_from_this());
    if (s == kRinging) host_.playSound(2, true);
  } else if (s == kEstablished) {
    host_.stopSound();
    markConnected();
  }
  return true;
}

void OutgoingCall::onSPC_CallFinished(const std::string& reason) {
  host_.stopSound();
  const int32_t s = status();
  if (s < kRinging || isBlockingReason(reason)) {
    if (!droppedByUser) {
      host_.playSound(6, false);
      host_.notifyOutgoingCallError(reason);
      failureShown_ = true;
    }
  }
  Call::onSPC_CallFinished(reason);
  if (s == kRinging && !failureShown_) host_.playSound(5, false);
}

IncomingCall::IncomingCall(SPC::ACall* call, ICallHost& host, bool silent_, bool busy) : Call(call, host) {
  silent = silent_;
  if (!silent && !busy) host_.playSound(1, true);
}

bool IncomingCall::accept(int mode) {
  if (mode != 1 && mode != 2) return false;
  if (status() == kEstablished) {
    LOG_WRN("[phone] Call ID %llu already joined", static_cast<unsigned long long>(id_));
    return false;
  }
  accepted = true;
  host_.playSound(3, true);
  if (call_) libraryCall()->answer(false, "");
  return true;
}

bool IncomingCall::onSPC_CallChanged() {
  Call::onSPC_CallChanged();
  if (status() != kEstablished) return false;
  if (!accepted) {
    // Answered on another device: the call is handed back without a sound.
    completed_ = true;
    host_.stopSound();
    host_.onCallEnded(shared_from_this());
    return true;
  }
  host_.onIncomingCallEstablished(shared_from_this());
  host_.stopSound();
  markConnected();
  return true;
}

void IncomingCall::onSPC_CallFinished(const std::string& reason) {
  const bool ringing = status() < kEstablished;
  Call::onSPC_CallFinished(reason);
  if (ringing) host_.stopSound();
}

}  // namespace Phone
