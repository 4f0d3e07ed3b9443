/*
 * Builds a call message from the JSON meta text of a chat message. One scan fills a MetaScan, then
 * the constructor maps the names to codes and turns the raw parts into recording and player links.
 * For versions above 1 a second scan takes the user's call state from the message's user data. A
 * parse exception is logged in either scan and construction goes on with what is already known.
 */
#include "ucc/ui/TCCCallMessage.h"

#include <exception>
#include <string>
#include <vector>

#include "common/JSONPath.h"
#include "common/Logger.h"
#include "common/QueryString.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/ChatNotices.h"
#include "ucc/ui/Keys.h"
#include "ucc/ui/LinkNumber.h"

namespace UCC::UI {

namespace {

// A missing status and a name not listed here both give kUnknown, so callers can't tell them
// apart.
uint32_t statusFromName(const Utils::StrRef& name) {
  if (name == "finished")
    return TCCCallMessage::kFinished;
  if (name == "live")
    return TCCCallMessage::kLive;
  if (name == "moved")
    return TCCCallMessage::kMoved;
  if (name == "failed")
    return TCCCallMessage::kFailed;
  return TCCCallMessage::kUnknown;
}

uint32_t endReasonFromName(const Utils::StrRef& name) {
  if (name == "REJECTED")
    return TCCCallMessage::kRejected;
  if (name == "UNANSWERED")
    return TCCCallMessage::kUnanswered;
  return TCCCallMessage::kNoReason;
}

// The user data's top-level "state", read in one scan without a tree.
const JSON::PathBuilder& statePath() {
  // The path tree is built on first use and then shared by all messages. The caller's user pointer
  // must be the std::string that receives the state.
  static const JSON::PathBuilder tree = [] {
    JSON::PathBuilder t;
    t.build({{"state", JSON::storeString, 0}});
    return t;
  }();
  return tree;
}

bool endsWithSlash(const std::string& text) { return !text.empty() && text.back() == '/'; }

// What one scan of a call meta collects; the links are built afterwards,
// as "conf_number" may follow the parts.
struct RawPart {
  enum Rec { kNone, kBuilt, kLink };
  uint64_t id = 0;
  Rec rec = kNone;
  std::string link;
};

struct MetaScan {
  int32_t version = 1;
  std::string status;
  std::string endReason;
  uint64_t confNumber = 0;
  bool partsArray = false;
  std::vector<RawPart> parts;
};

// The cast is unchecked, so metaPaths must only be parsed with a MetaScan as its user pointer.
MetaScan& scanOf(JSON::PathCall& c) { return *static_cast<MetaScan*>(c.user); }
// Numbers, words and strings read as text; null as absent.
bool scalar(const JSON::PathCall& c) { return c.kind == JSON::kString || c.kind == JSON::kNumber || c.kind == JSON::kBool; }

// The call meta's keys, read in one scan without a tree.
const JSON::PathBuilder& metaPaths() {
  static const JSON::PathBuilder tree = [] {
    JSON::PathBuilder t;
    // The entry for an opening object adds the part that the id and rec handlers then reach
    // through parts.back(), so it has to fire before them. Values that are not scalar leave the
    // defaults in place, such as version 1.
    t.build({
        {"version", [](JSON::PathCall& c) { if (scalar(c)) scanOf(c).version = c.text.parseInt(); }, 0},
        {"status", [](JSON::PathCall& c) { if (scalar(c)) scanOf(c).status = c.text.str(); }, 0},
        {"end_reason", [](JSON::PathCall& c) { if (scalar(c)) scanOf(c).endReason = c.text.str(); }, 0},
        {"conf_number", [](JSON::PathCall& c) { if (scalar(c)) scanOf(c).confNumber = c.text.parseUInt64(); }, 0},
        {"conf_parts:[", [](JSON::PathCall& c) { scanOf(c).partsArray = true; }, 0},
        {"conf_parts:[:*", [](JSON::PathCall&) { LOG_FLT("UCC::UI skip not object entry in conf_parts"); }, 0},
        {"conf_parts:[:{:{", [](JSON::PathCall& c) { scanOf(c).parts.emplace_back(); }, 0},
        {"conf_parts:[:{:id",
         [](JSON::PathCall& c) { if (scalar(c)) scanOf(c).parts.back().id = c.text.parseUInt64(); }, 0},
        {"conf_parts:[:{:rec",
         [](JSON::PathCall& c) {
           RawPart& part = scanOf(c).parts.back();
           // A string is a ready player link, the word true asks for a built one, and anything
           // else, false and null included, makes the constructor leave the part out. A part
           // without rec is left out too, as kNone is the default.
           if (c.kind == JSON::kString) {
             part.rec = RawPart::kLink;
             part.link = c.text.str();
           } else if (c.kind == JSON::kBool && c.text == Utils::StrRef("true", 4)) {
             part.rec = RawPart::kBuilt;
           } else {
             part.rec = RawPart::kNone;
           }
         },
         0},
    });
    return t;
  }();
  return tree;
}

}  // namespace

TCCCallMessage::TCCCallMessage(AMessage* message, const std::string& recordingBase, const std::string& playerBase)
    : AMetaMessage(kTCC), m_message(message) {
  const std::string& meta = message->metaText;
  MetaScan scan;
  if (!meta.empty()) {
    try {
      metaPaths().parse(&scan, meta);
    } catch (const std::exception& e) {
      LOG_FLT("UCC::UI:: fail parse message meta [%s]: %s", meta.c_str(), e.what());
    }
  }
  // After a failed parse these lines still run, on the fields read before the exception and the
  // defaults of the rest.
  version = scan.version;
  status = statusFromName(scan.status);
  endReason = endReasonFromName(scan.endReason);
  if (!scan.partsArray)
    LOG_DBG("Conf parts not found or not a array [%p]", static_cast<void*>(this));
  for (RawPart& raw : scan.parts) {
    if (raw.rec == RawPart::kNone)
      continue;
    Part part;
    part.id = raw.id;
    // The recording link is the base, the conference number and the part id joined by slashes. A
    // base of "rec" and one of "rec/" give the same link, since the slash is added only when it is
    // missing.
    if (!recordingBase.empty()) {
      part.recordingLink = recordingBase;
      if (!endsWithSlash(recordingBase))
        part.recordingLink.push_back('/');
      LinkNumber::append(part.recordingLink, scan.confNumber);
      part.recordingLink.push_back('/');
      LinkNumber::append(part.recordingLink, part.id);
    }
    // A link given in the meta wins over a built one. The recording link above is made in both
    // cases.
    if (raw.rec == RawPart::kLink) {
      part.playerLink = std::move(raw.link);
    } else if (!playerBase.empty()) {
      // The recording address travels here as a query value, so the base is encoded and the
      // slashes between its pieces are written as %2F.
      part.playerLink = playerBase + "?audioRecordingUrl=";
      Protocols::HTTP::QueryString::appendEncoded(part.playerLink, Utils::StrRef(recordingBase));
      if (!recordingBase.empty() && !endsWithSlash(recordingBase))
        part.playerLink += "%2F";
      LinkNumber::append(part.playerLink, scan.confNumber);
      part.playerLink += "%2F";
      LinkNumber::append(part.playerLink, part.id);
    }
    parts.push_back(std::move(part));
  }

  // Version 1 and older, which includes a meta without a version, leave userState untouched.
  if (version <= 1)
    return;
  // This value stands when there is no user data or when its parse throws, because the assignment
  // below comes after the parse.
  userState = 4;
  if (message->userData.empty())
    return;
  try {
    std::string state;
    statePath().parse(&state, message->userData);
    userState = userCallStateFromName(state);
  } catch (const std::exception& e) {
    LOG_FLT("UCC::UI:: fail parse message user data [%s]: %s", message->userData.c_str(), e.what());
  }
}

// Only the high parts of the two stamps count: 1000 for the message and 1060 for the edit give 60.
// The comparison also keeps the unsigned subtraction from wrapping.
uint32_t TCCCallMessage::duration() const {
  const AMessage* m = message();
  // An edit stamp older than the message (or none) means no length.
  return m->editTs.high() > m->ts.high() ? m->editTs.high() - m->ts.high() : 0;
}

}  // namespace UCC::UI
