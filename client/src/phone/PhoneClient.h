// The application's softphone client: every event of the library goes to the
// registered listeners on the UI thread, and the history forwards its lists'
// changes the same way.
// Thread: UI thread, but postToUIThread may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/Observable.h"
#include "phone/PhoneNotifications.h"
#include "spc/AClient.h"
#include "spc/AHistory.h"

namespace Phone {

class PhoneClient;

class History : public SPC::AHistory {
 public:
  History(SPC::NetClient* netClient, PhoneClient* client);

  void onHistoryItemAdded(SPC::AHistoryItem* item, unsigned index, bool complete) override;
  void onHistoryItemRemoved(SPC::AHistoryItem* item, unsigned index) override;
  void onVoiceMailAdded(SPC::AVoiceMail* vm, unsigned index, bool complete) override;
  void onVoiceMailChanged(SPC::AVoiceMail* vm, unsigned index) override;
  void onVoiceMailRemoved(SPC::AVoiceMail* vm, unsigned index) override;
  void onRecordingAdded(SPC::ARecording* rec, unsigned index, bool isNew) override;
  void onRecordingRemoved(SPC::ARecording* rec, unsigned index) override;

  // The client that made it; null once that client let it go.
  PhoneClient* client = nullptr;
};

class PhoneClient : public SPC::AClient, public gn::Observable<PhoneNotificationsListener> {
 public:
  explicit PhoneClient(ASIO::Processor& processor);
  ~PhoneClient() override;

  void postToUIThread(std::function<void()> task) override;
  void notifyRecordingAdded(const SPP::Recording& rec, unsigned index, bool isNew);

  // The history this client made last (owned by the library client).
  History* history = nullptr;
  // How tasks reach the UI thread: the application's message window unless
  // replaced (tests run their own loop).
  static std::function<bool(std::function<void()>)>& uiPoster();

 protected:
  SPC::AHistory* createHistory(SPC::NetClient* netClient) override;
  void onStateChanged(State state, State old) override;
  void onError(int32_t kind, int32_t code, const std::string& text) override;
  void onSubscriptionChanged() override;
  void onNewCall(SPC::ACall* call) override;
  void onCallChanged(SPC::ACall* call) override;
  void onCallFinished(SPC::ACall* call, const std::string& reason) override;
  void onNumberLookup(const std::string& request, const std::string& response, const std::string& status) override;
};

}  // namespace Phone
