// The listener interfaces of the softphone's events. The client calls them on
// the UI thread; the record pointers are valid only during the call.
#pragma once

#include <string>

#include "libws2sip/spp/Misc.h"
#include "spc/AClient.h"

namespace SPC {
class ACall;
}

namespace Phone {

class NumberLookupListener {
 public:
  virtual ~NumberLookupListener() = default;
  virtual void onNumberLookup(const std::string& request, const std::string& response,
                              const std::string& status) = 0;
};

class IPhoneNotifications {
 public:
  virtual ~IPhoneNotifications() = default;
  virtual void onStateChanged(SPC::AClient::State state, SPC::AClient::State old) = 0;
  virtual void onError(int type, int code, const std::string& message) = 0;
  virtual void onNewCall(SPC::ACall* call) = 0;
  virtual void onCallChanged(SPC::ACall* call) = 0;
  virtual void onCallFinished(SPC::ACall* call, const std::string& reason) = 0;
  virtual void onSubscriptionChanged() = 0;
  virtual void onHistoryItemAdded(const SPP::HistoryItem* item, unsigned index, bool isNew) = 0;
  virtual void onHistoryItemRemoved(const SPP::HistoryItem* item, unsigned index) = 0;
  virtual void onVoiceMailAdded(const SPP::VoiceMail* vm, unsigned index, bool isNew) = 0;
  virtual void onVoiceMailRemoved(const SPP::VoiceMail* vm, unsigned index) = 0;
  virtual void onVoiceMailChanged(const SPP::VoiceMail* vm, unsigned index) = 0;
  virtual void onRecordingAdded(const SPP::Recording* rec, unsigned index, bool isNew) = 0;
  virtual void onRecordingRemoved(const SPP::Recording* rec, unsigned index) = 0;
};

// Empty defaults: a listener overrides what it needs.
class PhoneNotificationsListener : public IPhoneNotifications, public virtual NumberLookupListener {
 public:
  void onStateChanged(SPC::AClient::State, SPC::AClient::State) override {}
  void onError(int, int, const std::string&) override {}
  void onNewCall(SPC::ACall*) override {}
  void onCallChanged(SPC::ACall*) override {}
  void onCallFinished(SPC::ACall*, const std::string&) override {}
  void onSubscriptionChanged() override {}
  void onHistoryItemAdded(const SPP::HistoryItem*, unsigned, bool) override {}
  void onHistoryItemRemoved(const SPP::HistoryItem*, unsigned) override {}
  void onVoiceMailAdded(const SPP::VoiceMail*, unsigned, bool) override {}
  void onVoiceMailRemoved(const SPP::VoiceMail*, unsigned) override {}
  void onVoiceMailChanged(const SPP::VoiceMail*, unsigned) override {}
  void onRecordingAdded(const SPP::Recording*, unsigned, bool) override {}
  void onRecordingRemoved(const SPP::Recording*, unsigned) override {}
  void onNumberLookup(const std::string&, const std::string&, const std::string&) override {}
};

}  // namespace Phone
