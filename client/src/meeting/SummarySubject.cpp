#include "meeting/SummarySubject.h"

#include <boost/format.hpp>

#include "common/UTF8.h"
#include "meeting/attendee/SdkSession.h"
#include "meetingclient/MeetingAttendee.h"

namespace Meeting {

namespace {

constexpr size_t kMostNamed = 5;

template <class T>
std::string substitute(const std::string& text, const T& argument) {
  try {
    boost::format f;
    f.exceptions(boost::io::no_error_bits);
    f.parse(text);
    f % argument;
    return f.str();
  } catch (const std::exception&) {
    return text;
  }
}

}  // namespace

std::string formatOne(const std::string& format, const std::string& argument) { return substitute(format, argument); }
std::string formatOne(const std::string& format, int32_t argument) { return substitute(format, argument); }

void SummarySubject::collectNames() {
  if (ids.size() > kMostNamed) return;
  auto& session = Attendee::sdkSession();
  if (!session.isActive()) return;
  for (auto id : ids) {
    auto attendee = session.attendee(id);
    if (!attendee) continue;
    if (attendee->getPlayerKind() != 0) {
      names.push_back("Broadcaster");
    } else if (attendee->getConnectionKind() != 1) {
      names.push_back(attendee->getDisplayName());
    }
  }
}

std::string SummarySubject::joinNames() const {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += Utils::isolatedName(name);
  }
  return out;
}

std::string SummarySubject::firstName() const {
  return names.empty() ? std::string() : Utils::isolatedName(names.front());
}

std::string SummarySubject::format(const std::string& one, const std::string& few, const std::string& many) const {
  const size_t count = ids.size();
  if (count == 1) return formatOne(one, firstName());
  if (count > kMostNamed) return formatOne(many, static_cast<int32_t>(count));
  return formatOne(few, joinNames());
}

}  // namespace Meeting
