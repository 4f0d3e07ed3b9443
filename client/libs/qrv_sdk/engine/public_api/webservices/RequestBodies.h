// Parameters and JSON bodies that the requests of both API versions share;
// private to this library. Bodies are written member by member, strings
// through JSON escaping, so that no record value can change their shape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "webservices/HTTPRequest.h"
#include "webservices/QRVHelpers.h"
#include "webservices/RequestParameters.h"

namespace tb::web::QRV::shared {

inline const char* broadcastType(int32_t value) {
  switch (value) {
    case 1: return "conference";
    case 2: return "upload";
    default: return "all";
  }
}

inline const char* broadcastOrderBy(int32_t value) { return value == 1 ? "duration" : "start_time"; }

inline const char* broadcastOrder(int32_t value) { return value == 1 ? "ASC" : "DESC"; }

// The filter of a broadcast-resource list: each value only when present.
// The description is present when it differs from its initial text (extra).
inline void addBroadcastFilter(const BroadcastParameters& filter, HTTPRequest::Params& params) {
  if (filter.limit.present()) params.parameters["limit"] = std::to_string(filter.limit.value);
  if (filter.offset.present()) params.parameters["offset"] = std::to_string(filter.offset.value);
  if (filter.type.present()) params.parameters["type"] = broadcastType(filter.type.value);
  if (filter.orderBy.present()) params.parameters["order_by"] = broadcastOrderBy(filter.orderBy.value);
  if (filter.order.present()) params.parameters["order"] = broadcastOrder(filter.order.value);
  if (filter.description != filter.extra) params.parameters["description"] = filter.description;
  if (filter.startTime.present()) params.parameters["start_time"] = std::to_string(filter.startTime.value);
  if (filter.endTime.present()) params.parameters["end_time"] = std::to_string(filter.endTime.value);
}

// The invitation's fields as parameters; the two versions name the start
// time and the time zone differently.
inline void addInvitationFields(const SendInvitationParameters& invitation, const char* startTimeName,
                                const char* timeZoneName, HTTPRequest::Params& params) {
  params.parameters["emails"] = invitation.emails;
  if (!invitation.subject.empty()) params.parameters["subject"] = invitation.subject;
  if (!invitation.notes.empty()) params.parameters["notes"] = invitation.notes;
  if (invitation.duration != 0)
    params.parameters["duration"] = std::to_string(static_cast<uint32_t>(invitation.duration));
  if (invitation.startTime != 0)
    params.parameters[startTimeName] = std::to_string(static_cast<uint32_t>(invitation.startTime));
  if (invitation.timeZoneId != 0)
    params.parameters[timeZoneName] = std::to_string(static_cast<uint32_t>(invitation.timeZoneId));
  if (invitation.ics != 0) params.parameters["ics"] = "true";
}

// {"thumb":"up",...six flags...,"missing_features":..,"additional_comment":..}
// without white space; the two texts only when not empty.
inline std::string pollBody(const PollParameters& poll) {
  auto flag = [](std::string& out, const char* name, bool value) {
    out += ",\"";
    out += name;
    out += "\":";
    out += value ? "true" : "false";
  };
  std::string body = "{\"thumb\":";
  body += poll.thumb == 0 ? "\"up\"" : "\"down\"";
  flag(body, "issue_audio_not_hear_me", poll.issue_audio_not_hear_me);
  flag(body, "issue_audio_not_hear_others", poll.issue_audio_not_hear_others);
  flag(body, "issue_audio_poor_quality", poll.issue_audio_poor_quality);
  flag(body, "issue_video_not_see_me", poll.issue_video_not_see_me);
  flag(body, "issue_video_not_see_others", poll.issue_video_not_see_others);
  flag(body, "issue_video_poor_quality", poll.issue_video_poor_quality);
  if (!poll.missingFeatures.empty()) body += ",\"missing_features\":" + jsonString(poll.missingFeatures);
  if (!poll.additionalComment.empty()) body += ",\"additional_comment\":" + jsonString(poll.additionalComment);
  body += '}';
  return body;
}

// A JSON body of one member in the contact and file calls' layout:
// "{ " name " : " value, then "}" (callers add a blank before it where the
// service's layout has one).
inline std::string spacedMember(const char* name, const std::string& value) {
  return std::string("{ \"") + name + "\" : " + value;
}

inline std::string joinExcluded(const std::vector<std::string>& fields) {
  std::string joined;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) joined += ',';
    joined += fields[i];
  }
  return joined;
}

}  // namespace tb::web::QRV::shared
