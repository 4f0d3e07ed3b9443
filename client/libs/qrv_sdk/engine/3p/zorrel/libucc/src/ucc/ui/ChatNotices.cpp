/*
 * Builds and reads the small JSON texts that chat members exchange: short-lived notices such as
 * typing, upload progress, call state, emoji and call transfer, and user data stored with
 * messages. The builders fill fixed templates and escape free text such as ids and device names.
 * On the way back, ChatNotice parses a text once and sets its type, after which the caller picks
 * the matching accessor. Call states travel as names and are turned into numbers through one
 * shared table.
 */
#include "ucc/ui/ChatNotices.h"

#include <cinttypes>
#include <cstdarg>
#include <stdexcept>
#include <exception>

#include "common/Format.h"
#include "common/Logger.h"
#include "ucc/ui/Keys.h"

namespace UCC::UI {

namespace {

// The position is the state number, so the order must not change: JOINED is 2, LEAVE is 3. Both
// conversions below have the size 5 written in and must follow when a name is added.
const char* const kStateNames[] = {"UNKNOWN", "DECLINED", "JOINED", "LEAVE", "MISSING"};

// A text placed inside a JSON string.
std::string escaped(const std::string& text) {
  std::string out;
  JSON::escape(out, Utils::StrRef(text));
  return out;
}

// The attribute lets the compiler check the arguments against the format, which matters for the
// 64-bit fields written with PRIu64.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out;
  Utils::vformat(out, format, args);
  va_end(args);
  return out;
}

}  // namespace

// Numbers from 5 upwards become UNKNOWN instead of reading past the table.
const char* userCallStateName(uint32_t state) { return state < 5 ? kStateNames[state] : kStateNames[0]; }

// The search starts at 1, so UNKNOWN and unrecognised names both end in 0.
uint32_t userCallStateFromName(const Utils::StrRef& name) {
  for (uint32_t state = 1; state < 5; ++state)
    if (name == Utils::StrRef(kStateNames[state]))
      return state;
  return 0;
}

namespace Notice {

std::string typing(uint32_t seconds) { return formatted("{\"type\":\"typing\", \"timeout\":%u}", seconds); }

std::string uploadPending(const std::string& uuid, uint64_t size, uint64_t completed) {
  // Progress never exceeds the total: 130 of 100 is sent as 100 of 100.
  if (completed > size)
    completed = size;
  // The temporary made by escaped lives until the whole statement ends, so its c_str stays valid
  // during formatting.
  return formatted(
      "{\"type\":\"upload\", \"uuid\": \"%s\", \"status\": \"pending\", \"size\": %" PRIu64 ", \"completed\": %" PRIu64
      ", \"timeout\":10}",
      escaped(uuid).c_str(), size, completed);
}

std::string uploadFinished(const std::string& uuid, bool completed) {
  return formatted("{\"type\":\"upload\", \"uuid\": \"%s\", \"status\": \"%s\"}", escaped(uuid).c_str(),
                   completed ? "completed" : "failed");
}

std::string callState(uint64_t callId, uint32_t state) {
  return formatted("{\"type\":\"call_state\", \"call_id\":%" PRIu64 ", \"state\":\"%s\"}", callId,
                   userCallStateName(state));
}

// The stamp is sent as one 64-bit number, high part first: high 2 and low 5 give 8589934597.
// ChatNotice::emoji turns it back the same way.
std::string emoji(MessageTS message, uint32_t code) {
  return formatted("{\"type\":\"msg_emoji\", \"msg_ts\": %" PRIu64 ", \"code\":%u}", message.value, code);
}

std::string transferCall(uint64_t callId, const std::string& device) {
  return formatted("{\"type\":\"transfer_call\", \"call\": %" PRIu64 ", \"target\": \"%s\"}", callId,
                   escaped(device).c_str());
}

}  // namespace Notice

namespace UserData {

std::string callState(uint32_t state) {
  return formatted("{\"type\":\"call_state\", \"state\":\"%s\"}", userCallStateName(state));
}

// Returns 0 for text that does not parse, for another type and for an unknown state name, so
// callers cannot tell these apart. A call_state text with LEAVE gives 3.
uint32_t readCallState(const Utils::StrRef& text) {
  JSON::Object object;
  try {
    object.parse(text);
  } catch (const std::exception& e) {
    LOG_FLT("UCC::UI:: fail parse message user data [%.*s]: %s", static_cast<int>(text.length()), text.data(),
            e.what());
    return 0;
  }
  if (object.getString(Keys::type) != Keys::callState.text)
    return 0;
  return userCallStateFromName(object.getString(Keys::state));
}

// Without an old number both old fields are null, and oldNumber and oldOtt are ignored. Numbers
// are written as quoted strings here, unlike the call ids in the notices.
std::string numberChanged(bool hasOld, uint64_t oldNumber, bool oldOtt, uint64_t newNumber, bool newOtt) {
  if (!hasOld)
    return formatted(
        "{\"type\":\"user-number-changed\",\"old\":{\"number\":null,\"type\":null},\"new\":{\"number\":\"%" PRIu64
        "\",\"type\":\"%s\"}}",
        newNumber, newOtt ? "ott" : "vip");
  return formatted("{\"type\":\"user-number-changed\",\"old\":{\"number\":\"%" PRIu64
                   "\",\"type\":\"%s\"},\"new\":{\"number\":\"%" PRIu64 "\",\"type\":\"%s\"}}",
                   oldNumber, oldOtt ? "ott" : "vip", newNumber, newOtt ? "ott" : "vip");
}

}  // namespace UserData

ChatNotice::ChatNotice(const Utils::StrRef& text) {
  try {
    // An empty parse result is thrown on purpose, so it takes the same logged path as malformed
    // JSON. In both cases the constructor returns before m_type is assigned, so kUnknown is set
    // only for readable text with an unrecognised type.
    if (!m_object.parse(text))
      throw std::runtime_error("empty text");
  } catch (const std::exception& e) {
    LOG_WRN("Fail to parse notification: [%.*s], error: %s", static_cast<int>(text.length()), text.data(), e.what());
    return;
  }
  m_typeName = m_object.getString(Keys::type);
  if (m_typeName == Keys::typing.text)
    m_type = kTyping;
  else if (m_typeName == Keys::upload.text)
    m_type = kUpload;
  else if (m_typeName == Keys::callState.text)
    m_type = kCallState;
  else if (m_typeName == Keys::msgEmoji.text)
    m_type = kEmoji;
  else if (m_typeName == Keys::transferCall.text)
    m_type = kTransferCall;
  else {
    m_type = kUnknown;
    LOG_WRN("Unknown notification type [%s]", m_typeName.c_str());
  }
}

// Like the other accessors, this does not check m_type; the caller must have done so, or it reads
// fields meant for another notice.
TypingNotice ChatNotice::typing() const {
  TypingNotice notice;
  notice.timeout = static_cast<uint32_t>(m_object.getUInt64(Keys::timeout));
  return notice;
}

UploadNotice ChatNotice::upload() const {
  UploadNotice notice;
  notice.uuid = m_object.getString(Keys::uuid);
  notice.size = m_object.getUInt64(Keys::size);
  notice.completed = m_object.getUInt64(Keys::completed);
  notice.timeout = m_object.getInt(Keys::timeout);
  // The key completed has two roles: above it names the byte count, below its text is compared as
  // a status value. An unrecognised status is logged and leaves notice.status at its default.
  const std::string status = m_object.getString(Keys::status);
  if (status == Keys::pending.text)
    notice.status = kUploadPending;
  else if (status == Keys::completed.text)
    notice.status = kUploadCompleted;
  else if (status == Keys::failed.text)
    notice.status = kUploadFailed;
  else
    LOG_PNC("UCC::UI unsuported upload info status [%s]", status.c_str());
  return notice;
}

CallStateNotice ChatNotice::callState(uint64_t currentCallId) const {
  CallStateNotice notice;
  // A notice without a call id is taken to concern the call the caller names as current.
  notice.callId = m_object.getUInt64(Keys::callId, currentCallId);
  notice.state = userCallStateFromName(m_object.getString(Keys::state));
  return notice;
}

EmojiNotice ChatNotice::emoji() const {
  EmojiNotice notice;
  notice.message = MessageTS(m_object.getUInt64(Keys::msgTs));
  notice.code = static_cast<uint32_t>(m_object.getUInt64(Keys::code));
  return notice;
}

TransferCallNotice ChatNotice::transferCall() const {
  TransferCallNotice notice;
  // Transfers carry the id under call, while call states use the callId key; the builders above
  // write the same names.
  notice.callId = m_object.getUInt64(Keys::call);
  notice.target = m_object.getString(Keys::target);
  return notice;
}

}  // namespace UCC::UI
