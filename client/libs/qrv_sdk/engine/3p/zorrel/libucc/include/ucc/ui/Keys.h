// The JSON keys and fixed values the chat object model reads and writes.
// Built once while static objects are made, never changed afterwards, read
// from any thread without locks. Every comparison with them is exact and
// case-sensitive.
#pragma once

#include <string>

#include "common/JSONPath.h"
#include "common/StrRef.h"

namespace UCC::UI {

// An owned text with a view onto its own characters.
struct KeyText {
  explicit KeyText(const char* literal) : text(literal), ref(text.data(), static_cast<uint32_t>(text.size())) {}
  KeyText(const KeyText&) = delete;
  KeyText& operator=(const KeyText&) = delete;
  operator const std::string&() const { return text; }  // NOLINT: a key is its text
  operator Utils::StrRef() const { return ref; }        // NOLINT
  const char* c_str() const { return text.c_str(); }

  const std::string text;
  const Utils::StrRef ref;
};

namespace Keys {

// A user's contact profile.
extern const KeyText wall, virtualPhone, bio, avatar, verified, phoneNumbers, socialIds;
// A phone-number entry of the profile.
extern const KeyText country, e164, global, local, name;
// A social-id entry of the profile and the kinds its "type" names.
extern const KeyText protocol, type, label, value, mobile, home, work;
// The country whose numbers are shown in their local form.
extern const KeyText homeCountry;

// A conference call's information, in the order the call keeps its texts.
extern const KeyText ciid, tccId, onlineId, accessCode, confAc, pin, confPin, token, confDid, confSbc;

// The description key of a chat profile's app meta.
extern const KeyText description;

// Message meta type names, meta kinds 1 to 5.
extern const KeyText metaTCC, metaAttachment, metaQuote, metaSPCRecording, metaConfRecording;

// Chat notices and message user data.
extern const KeyText typing, timeout, upload, uuid, status, size, completed, callState, callId, state, msgEmoji,
    msgTs, code, transferCall, call, target;
// Upload states of a notice.
extern const KeyText pending, failed;

// Message meta keys.
extern const KeyText version, endReason, confNumber, confParts, id, rec, atype, device, width, height, duration, sid,
    publishURI, preview, items, sentTS, fromUID, fromGID, fromName;
// App meta keys.
extern const KeyText urls, url, title, img, voicemail, transcriptStatus, transcriptUrl, ready;

// The path table that copies a meta text's top-level "type" into the
// std::string handed to its parse as user data.
const JSON::PathBuilder& metaTypePath();

}  // namespace Keys
}  // namespace UCC::UI
