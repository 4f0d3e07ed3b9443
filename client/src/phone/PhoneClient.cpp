/*
 * Passes the phone library's events on to the application's listeners. PhoneClient wraps each
 * client event in a lambda for notify, and the History it creates does the same for call history,
 * voice mail and recordings through its back pointer to the client. That pointer is cleared when
 * the client goes or makes a new history, so a History still held elsewhere falls silent.
 */
#include "phone/PhoneClient.h"

#include "application/MessageWindow.h"
#include "common/Logger.h"

namespace Phone {

// ---------------------------------------------------------------------------
// History

History::History(SPC::NetClient* netClient, PhoneClient* owner) : AHistory(netClient), client(owner) {}

void History::onHistoryItemAdded(SPC::AHistoryItem* item, unsigned index, bool) {
  if (!client) return;
  // Listeners get a pointer to the item's own record, not a copy. The new mark is taken from that
  // record, and the flag passed in is ignored.
  const SPP::HistoryItem* rec = &item->record();
  client->notify([=](PhoneNotificationsListener* l) { l->onHistoryItemAdded(rec, index, rec->isNew); });
}

void History::onHistoryItemRemoved(SPC::AHistoryItem* item, unsigned index) {
  if (!client) return;
  const SPP::HistoryItem* rec = &item->record();
  client->notify([=](PhoneNotificationsListener* l) { l->onHistoryItemRemoved(rec, index); });
}

void History::onVoiceMailAdded(SPC::AVoiceMail* vm, unsigned index, bool) {
  if (!client) return;
  const SPP::VoiceMail* rec = &vm->record();
  client->notify([=](PhoneNotificationsListener* l) { l->onVoiceMailAdded(rec, index, rec->isNew); });
}

void History::onVoiceMailChanged(SPC::AVoiceMail* vm, unsigned index) {
  if (!client) return;
  const SPP::VoiceMail* rec = &vm->record();
  client->notify([=](PhoneNotificationsListener* l) { l->onVoiceMailChanged(rec, index); });
}

void History::onVoiceMailRemoved(SPC::AVoiceMail* vm, unsigned index) {
  if (!client) return;
  const SPP::VoiceMail* rec = &vm->record();
  client->notify([=](PhoneNotificationsListener* l) { l->onVoiceMailRemoved(rec, index); });
}

void History::onRecordingAdded(SPC::ARecording* rec, unsigned index, bool isNew) {
  if (!client) return;
  // Copied because the media URL is filled in for the listeners, and the library's record should
  // stay as it is.
  SPP::Recording copy = rec->record();
  copy.url = rec->getMediaURL();
  client->notifyRecordingAdded(copy, index, isNew);
}

void History::onRecordingRemoved(SPC::ARecording* rec, unsigned index) {
  if (!client) return;
  const SPP::Recording* r = &rec->record();
  client->notify([=](PhoneNotificationsListener* l) { l->onRecordingRemoved(r, index); });
}

// ---------------------------------------------------------------------------
// PhoneClient

PhoneClient::PhoneClient(ASIO::Processor& processor) : AClient(processor) {}

PhoneClient::~PhoneClient() {
  // Shut down while history is still attached and the members exist; only then is the back pointer
  // cleared.
  shutdown();
  if (history) history->client = nullptr;
  history = nullptr;
}

// Returned by reference so that the poster can be replaced. The default one reports success every
// time, so a failed post can come from a replacement alone.
std::function<bool(std::function<void()>)>& PhoneClient::uiPoster() {
  static std::function<bool(std::function<void()>)> poster = [](std::function<void()> task) {
    Application::runOnUIThread(std::move(task));
    return true;
  };
  return poster;
}

void PhoneClient::postToUIThread(std::function<void()> task) {
  if (!uiPoster()(std::move(task))) LOG_WRN("[phone] post to the UI thread failed");
}

SPC::AHistory* PhoneClient::createHistory(SPC::NetClient* netClient) {
  // The previous history may still be referenced; without this it would go on reporting next to
  // the new one.
  if (history) history->client = nullptr;
  history = new History(netClient, this);
  return history;
}

void PhoneClient::notifyRecordingAdded(const SPP::Recording& rec, unsigned index, bool isNew) {
  // Captures by reference and passes the address of the caller's local copy, so a listener must
  // copy what it wants to keep after the call.
  notify([&](PhoneNotificationsListener* l) { l->onRecordingAdded(&rec, index, isNew); });
}

void PhoneClient::onStateChanged(State state, State old) {
  notify([=](PhoneNotificationsListener* l) { l->onStateChanged(state, old); });
}

void PhoneClient::onError(int32_t kind, int32_t code, const std::string& text) {
  // Capturing by value gives the lambda its own copy of the text, independent of the caller's
  // string.
  notify([=](PhoneNotificationsListener* l) { l->onError(kind, code, text); });
}

void PhoneClient::onSubscriptionChanged() {
  notify([](PhoneNotificationsListener* l) { l->onSubscriptionChanged(); });
}

void PhoneClient::onNewCall(SPC::ACall* call) {
  notify([=](PhoneNotificationsListener* l) { l->onNewCall(call); });
}

void PhoneClient::onCallChanged(SPC::ACall* call) {
  notify([=](PhoneNotificationsListener* l) { l->onCallChanged(call); });
}

void PhoneClient::onCallFinished(SPC::ACall* call, const std::string& reason) {
  notify([=](PhoneNotificationsListener* l) { l->onCallFinished(call, reason); });
}

void PhoneClient::onNumberLookup(const std::string& request, const std::string& response,
                                 const std::string& status) {
  notify([=](PhoneNotificationsListener* l) {
    // The cast makes the name onNumberLookup resolve in NumberLookupListener rather than in
    // PhoneNotificationsListener.
    static_cast<NumberLookupListener*>(l)->onNumberLookup(request, response, status);
  });
}

}  // namespace Phone
