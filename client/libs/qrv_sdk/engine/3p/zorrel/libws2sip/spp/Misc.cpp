/*
 * Supplies the fallback behaviour of the command listener, turns outgoing commands into XML
 * elements, and sets up a session with a parser and a writer of its own. A received command that a
 * listener does not override ends in a log line and nothing else. An outgoing command is appended
 * to the writer's buffer as one empty element with attributes, so several commands can stand side
 * by side until the frame is flushed. The buffer is checked for being full before an element
 * starts, not within it. The session gives the same listener to its parser and to its own ack
 * handling.
 */
#include "libws2sip/spp/Misc.h"

#include "common/Logger.h"
#include "libws2sip/spp/FrameParser.h"

namespace SPP {

// NAME is joined to the text around it as adjacent string literals, so it must itself be a
// literal; a variable would not compile. SPP_UNEXPECTED("HELLO") logs "SPP:: unexpected HELLO
// command".
#define SPP_UNEXPECTED(NAME) LOG_PNC("SPP:: unexpected " NAME " command")

// These defaults drop their arguments and return normally, so an unexpected command does not by
// itself stop the reading of the frame. An override replaces the log line altogether unless it
// calls the base version.
void FrameParserListener::onHello(const HelloCmd&) { SPP_UNEXPECTED("HELLO"); }
void FrameParserListener::onWelcome(const WelcomeCmd&) { SPP_UNEXPECTED("WELCOME"); }
void FrameParserListener::onRefer(const std::string&) { SPP_UNEXPECTED("REFER"); }
void FrameParserListener::onRegister(const std::string&) { SPP_UNEXPECTED("REGISTER"); }
void FrameParserListener::onRegistered(const std::string&) { SPP_UNEXPECTED("REGISTERED"); }
void FrameParserListener::onReady(const std::string&) { SPP_UNEXPECTED("READY"); }
void FrameParserListener::onSubscriptionChanged() { SPP_UNEXPECTED("SUBSCRIPTION-CHANGED"); }
void FrameParserListener::onDevice(const DeviceInfo&) { SPP_UNEXPECTED("DEVICE"); }
void FrameParserListener::onHistoryLoad(uint64_t, uint32_t) { SPP_UNEXPECTED("HISTORY-LOAD"); }
void FrameParserListener::onHistoryItem(const HistoryItem&) { SPP_UNEXPECTED("HISTORY-ITEM"); }
void FrameParserListener::onHistoryLoadStatus(uint32_t, uint64_t) {
  SPP_UNEXPECTED("HISTORY-LOAD-STATUS");
}
void FrameParserListener::onChiMarkOld(uint64_t) { SPP_UNEXPECTED("CHI-MARK-OLD"); }
void FrameParserListener::onChiDelete(uint64_t) { SPP_UNEXPECTED("CHI-DELETE"); }
void FrameParserListener::onChiClear(uint64_t) { SPP_UNEXPECTED("CHI-CLEAR"); }
void FrameParserListener::onVmailLoad() { SPP_UNEXPECTED("VMAIL-LOAD"); }
void FrameParserListener::onVoiceMail(const VoiceMail&) { SPP_UNEXPECTED("VOICE-MAIL"); }
void FrameParserListener::onVmlEnd(uint32_t, uint32_t) { SPP_UNEXPECTED("VML-END"); }
void FrameParserListener::onVmMarkOld(const std::string&) { SPP_UNEXPECTED("VM-MARK-OLD"); }
void FrameParserListener::onVmDelete(const std::string&) { SPP_UNEXPECTED("VM-DELETE"); }
void FrameParserListener::onVmDeleteAll() { SPP_UNEXPECTED("VM-DELETE-ALL"); }
void FrameParserListener::onRecLoad() { SPP_UNEXPECTED("REC-LOAD"); }
void FrameParserListener::onRecording(const Recording&) { SPP_UNEXPECTED("RECORDING"); }
void FrameParserListener::onRecListEnd(uint32_t, uint32_t) { SPP_UNEXPECTED("REC-LIST-EDN"); }
void FrameParserListener::onRecDelete(const std::string&) { SPP_UNEXPECTED("REC-DELETE"); }
void FrameParserListener::onRecDeleteAll() { SPP_UNEXPECTED("REC-DELETE-ALL"); }
void FrameParserListener::onLoadRecentChats() { SPP_UNEXPECTED("LOAD-RECENT-CHATS"); }
void FrameParserListener::onLoadChatHistory(const std::string&, uint32_t) {
  SPP_UNEXPECTED("LOAD-CHAT-HISTORY");
}
void FrameParserListener::onChat(const std::string&, uint32_t) { SPP_UNEXPECTED("CHAT"); }
void FrameParserListener::onChatListEnd(uint32_t, uint32_t) { SPP_UNEXPECTED("CHAT-LIST-END"); }
void FrameParserListener::onSMS(const SMSMessage&) { SPP_UNEXPECTED("SMS"); }
void FrameParserListener::onChatHistoryEnd(const std::string&, uint32_t, uint32_t) {
  SPP_UNEXPECTED("CHAT-HISTORY-END");
}
void FrameParserListener::onSendSMS(const std::string&, const std::string&, const std::string&) {
  SPP_UNEXPECTED("SEND-SMS");
}
void FrameParserListener::onMarkSMS(const std::string&, const std::string&) {
  SPP_UNEXPECTED("MARK-SMS");
}
void FrameParserListener::onDeleteSMS(const std::string&, const std::string&) {
  SPP_UNEXPECTED("DELETE-SMS");
}
void FrameParserListener::onCall(const CallInfo&) { SPP_UNEXPECTED("CALL"); }
void FrameParserListener::onStartCall(const StartCallCmd&) { SPP_UNEXPECTED("START-CALL"); }
void FrameParserListener::onUpdateCall(const UpdateCallCmd&) { SPP_UNEXPECTED("UPDATE-CALL"); }
void FrameParserListener::onAcceptCall(uint64_t, const std::string&, bool) {
  SPP_UNEXPECTED("ACCEPT-CALL");
}
void FrameParserListener::onTransferCall(const TransferCallCmd&) {
  SPP_UNEXPECTED("TRANSFER-CALL");
}
void FrameParserListener::onConnectCall(uint64_t, bool) { SPP_UNEXPECTED("CONNECT-CALL"); }
void FrameParserListener::onDropCall(uint64_t) { SPP_UNEXPECTED("DROP-CALL"); }
void FrameParserListener::onDetachCall(uint64_t, bool) { SPP_UNEXPECTED("DETACH-CALL"); }
// Requests and responses arrive under the same element name, number-lookup, so the log text has to
// say which of the two was read.
void FrameParserListener::onNumberLookupRequest(const LookupRequest&) {
  SPP_UNEXPECTED("NUMBER-LOOKUP (request)");
}
void FrameParserListener::onNumberLookupResponse(const LookupResponse&) {
  SPP_UNEXPECTED("NUMBER-LOOKUP (response)");
}
void FrameParserListener::onBye(const std::string&) { SPP_UNEXPECTED("BYE"); }

// ---- FrameWriter ----

void FrameWriter::begin(const char* name) {
  // This must come before the opening bracket: a flush after it could send the front half of an
  // element in one frame and the rest in the next. The tag is left open for attributes, and the
  // caller closes it with endEmptyElement(). The name is appended without escaping, so it has to
  // be a plain element name.
  flushIfFull();
  m_buffer += '<';
  m_buffer += name;
}

void FrameWriter::hello(const HelloCmd& cmd) {
  begin("hello");
  // Empty strings are left out, while version is written whatever its value. A command holding
  // just version 65539 becomes a hello element with that single attribute.
  if (!cmd.myName.empty()) addAttr("myName", cmd.myName);
  if (!cmd.subscriptionId.empty()) addAttr("subscriptionId", cmd.subscriptionId);
  if (!cmd.subscriptionToken.empty()) addAttr("subscriptionToken", cmd.subscriptionToken);
  if (!cmd.app.empty()) addAttr("app", cmd.app);
  addUIntAttr("version", cmd.version);
  if (!cmd.ua.empty()) addAttr("ua", cmd.ua);
  endEmptyElement();
}

void FrameWriter::device(const DeviceInfo& info) {
  begin("device");
  // Unlike in hello(), empty values are written too: a device without tokens still carries
  // stdToken="" and voipToken="".
  addAttr("appId", info.appId);
  addAttr("appUID", info.appUID);
  addAttr("stdToken", info.stdToken);
  addAttr("voipToken", info.voipToken);
  endEmptyElement();
}

void FrameWriter::registerPhone(const std::string& phone) {
  begin("register");
  addAttr("phone", phone);
  endEmptyElement();
}

void FrameWriter::historyLoad(uint64_t from, uint32_t limit) {
  begin("history-load");
  // The 64-bit variant is needed for the full range: 18446744073709551615 must come out with its
  // digits intact, while limit fits in 32 bits.
  addUInt64Attr("from", from);
  addUIntAttr("limit", limit);
  endEmptyElement();
}

void FrameWriter::chiMarkOld(uint64_t callId) {
  begin("chi-mark-old");
  addUInt64Attr("callId", callId);
  endEmptyElement();
}

void FrameWriter::chiDelete(uint64_t callId) {
  begin("chi-delete");
  addUInt64Attr("callId", callId);
  endEmptyElement();
}

void FrameWriter::chiClear(uint64_t mtime) {
  begin("chi-clear");
  addUInt64Attr("mtime", mtime);
  endEmptyElement();
}

void FrameWriter::vmailLoad(uint32_t limit) {
  begin("vmail-load");
  addUIntAttr("limit", limit);
  endEmptyElement();
}

void FrameWriter::vmMarkOld(const std::string& id) {
  begin("vm-mark-old");
  addAttr("id", id);
  endEmptyElement();
}

void FrameWriter::vmDelete(const std::string& id) {
  begin("vm-delete");
  addAttr("id", id);
  endEmptyElement();
}

void FrameWriter::vmDeleteAll() {
  // The element is appended in one piece without begin(), so the check for a full buffer has to be
  // made here. The literal has a space before the slash, which elements closed by
  // endEmptyElement() do not have.
  flushIfFull();
  m_buffer += "<vm-delete-all />";
}

void FrameWriter::recLoad(uint32_t limit) {
  begin("rec-load");
  addUIntAttr("limit", limit);
  endEmptyElement();
}

void FrameWriter::recDelete(const std::string& id) {
  begin("rec-delete");
  addAttr("id", id);
  endEmptyElement();
}

void FrameWriter::recDeleteAll() {
  // Bypasses begin() in the same way as vmDeleteAll(), so it too needs its own check before
  // appending.
  flushIfFull();
  m_buffer += "<rec-delete-all />";
}

void FrameWriter::loadRecentChats(uint32_t limit) {
  begin("load-recent-chats");
  addUIntAttr("limit", limit);
  endEmptyElement();
}

void FrameWriter::loadChatHistory(const std::string& remote, uint32_t limit) {
  begin("load-chat-history");
  addAttr("remote", remote);
  addUIntAttr("limit", limit);
  endEmptyElement();
}

void FrameWriter::sendSMS(const std::string& remote, const std::string& text,
                          const std::string& url) {
  begin("send-sms");
  addAttr("remote", remote);
  // The text is written even when empty, as for a message that has just a URL; the URL is
  // optional. addAttr() escapes the value, so an ampersand or a quote in the text cannot break the
  // element.
  addAttr("text", text);
  if (!url.empty()) addAttr("url", url);
  endEmptyElement();
}

void FrameWriter::startCall(const StartCallCmd& cmd) {
  begin("start-call");
  addAttr("phone", cmd.phone);
  addAttr("to", cmd.to);
  // An intent other than 1 or 2 writes no attribute: 0 gives a start-call with just phone and to.
  // The fixed words need no escaping and are appended directly, each with the leading space that
  // separates attributes.
  if (cmd.intent == 2)
    m_buffer += " intent=\"meet\"";
  else if (cmd.intent == 1)
    m_buffer += " intent=\"call\"";
  if (!cmd.destination.empty()) addAttr("destination", cmd.destination);
  endEmptyElement();
}

void FrameWriter::updateCall(const UpdateCallCmd& cmd) {
  begin("update-call");
  addUInt64Attr("callId", cmd.callId);
  // Only -1 means "leave out"; 0 is a real value and is written as master="0".
  if (cmd.master != -1) addIntAttr("master", cmd.master);
  endEmptyElement();
}

void FrameWriter::acceptCall(uint64_t callId, const std::string& phone,
                             const std::string& destination, bool toneMode) {
  begin("accept-call");
  // The attribute order differs from the parameter order, and the call number is named id here, as
  // in connect-call, drop-call and detach-call, but callId in update-call and transfer-call. The
  // names are part of the wire format and cannot be unified on one side alone.
  addAttr("phone", phone);
  addUInt64Attr("id", callId);
  addAttr("destination", destination);
  if (toneMode) m_buffer += " mode=\"ttd\"";
  endEmptyElement();
}

void FrameWriter::transferCall(const TransferCallCmd& cmd) {
  begin("transfer-call");
  addUInt64Attr("callId", cmd.callId);
  // Zero stands for "no second call" and an empty number for "no number". The two are tested
  // separately, so a command with both set, such as 10 and 555, writes both attributes.
  if (cmd.toCall != 0) addUInt64Attr("toCall", cmd.toCall);
  if (!cmd.toNumber.empty()) addAttr("toNumber", cmd.toNumber);
  endEmptyElement();
}

void FrameWriter::connectCall(uint64_t id) {
  begin("connect-call");
  addUInt64Attr("id", id);
  m_buffer += " connected=\"no\"";
  endEmptyElement();
}

void FrameWriter::dropCall(uint64_t callId, const std::string& phone) {
  begin("drop-call");
  addAttr("phone", phone);
  addUInt64Attr("id", callId);
  endEmptyElement();
}

void FrameWriter::detachCall(uint64_t callId, const std::string& phone, bool session) {
  begin("detach-call");
  addAttr("phone", phone);
  addUInt64Attr("id", callId);
  // The plain form has no mode attribute at all; false is expressed by leaving it out.
  if (session) m_buffer += " mode=\"session\"";
  endEmptyElement();
}

void FrameWriter::numberLookup(const LookupRequest& request) {
  begin("number-lookup");
  addAttr("id", request.id);
  addAttr("request", request.request);
  addAttr("status", request.status);
  // Each flag is written as "yes" or not at all, never as "no". The status above is written even
  // when empty.
  if (request.profile) m_buffer += " profile=\"yes\"";
  if (request.price) m_buffer += " price=\"yes\"";
  endEmptyElement();
}

void FrameWriter::bye(const std::string* reason) {
  begin("bye");
  // A null pointer and an empty string differ: null leaves the attribute out, while an empty
  // string is written as reason="".
  if (reason) addAttr("reason", *reason);
  endEmptyElement();
}

// ---- Session ----

Session::Session(bool clientRole, FrameParserListener& listener)
    : WSSession(clientRole), m_listener(listener) {
  // The parser and writer slots belong to the base class, and this constructor fills them with the
  // types for this command set. frameWriter() depends on the writer made here. The parser keeps
  // the listener by reference, so the listener has to outlive the session.
  m_parser = std::make_unique<FrameParser>(*this, listener);
  m_writer = std::make_unique<FrameWriter>(*this);
}

Session::~Session() = default;

void Session::onAck(uint32_t id) {
  // The base class goes first, so the listener runs when the acknowledgement has already been
  // dealt with and can look at the session's queue in its new state. The listener is not told the
  // id.
  WSSession::onAck(id);
  if (isClientRole()) m_listener.onAck();
}

// The cast is unchecked. It holds because the constructor puts a FrameWriter into m_writer;
// storing another type there would make this undefined behaviour.
FrameWriter& Session::frameWriter() const { return static_cast<FrameWriter&>(*m_writer); }

}  // namespace SPP
