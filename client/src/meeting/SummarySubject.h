// The attendees a short notice speaks of ("%s is waiting in the Meeting
// lobby.", "%d attendees joined"): their ids, the names looked up for a few
// of them, and the sentence made of one of three formats.
//
// Thread: UI thread only.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "meetingclient/Types.h"

namespace Meeting {

struct SessionIdLess {
  bool operator()(tb::types::SessionId a, tb::types::SessionId b) const { return a.value < b.value; }
};

struct SummarySubject {
  std::set<tb::types::SessionId, SessionIdLess> ids;
  std::vector<std::string> names;

  // Looks the names up (ascending ids) when there are at most 5 ids: the
  // broadcaster is "Broadcaster", hidden attendees and unknown ids add no
  // name. Without an active session nothing is added.
  void collectNames();
  void resolveNames() { collectNames(); }
  // One id: the first name in `one`; more than 5: the count in `many`;
  // otherwise the names joined with ", " in `few`. A format whose
  // placeholders do not fit its argument never throws: what does not fit
  // stays empty.
  std::string format(const std::string& one, const std::string& few, const std::string& many) const;
  // The names as a sentence holds them, each in an isolate of its own (see
  // Utils::isolatedName): the first (empty when none resolved), or all
  // joined with ", ".
  std::string firstName() const;
  std::string joinNames() const;
  void clear() {
    ids.clear();
    names.clear();
  }
  bool empty() const { return ids.empty(); }
  size_t size() const { return ids.size(); }
};

// The summaries' name for the same record.
using AttendeeGroup = SummarySubject;

// Substitutes one argument into a printf-style format ("%s", "%d", "%1%");
// a surplus or missing argument is no error.
std::string formatOne(const std::string& format, const std::string& argument);
std::string formatOne(const std::string& format, int32_t argument);

}  // namespace Meeting
