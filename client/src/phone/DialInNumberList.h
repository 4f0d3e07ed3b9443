// A meeting's dial-in numbers grouped by country, as the lobby and the
// invitation dialog list them: the subscription's default number and its
// country first, then the other countries by name.
//
// Thread: UI thread; a plain value built from a subscription record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace web {
struct DialInNumber;
struct Subscription;
}  // namespace web

namespace Phone {

struct DialInNumberEntry {
  enum Kind : int32_t { toll = 0, unidial = 1, premium = 2, tollFree = 3 };
  Kind kind = toll;
  int32_t id = 0;
  std::string number;       // as dialled
  std::string displayText;  // as shown: national in the caller's country, else international
  bool operator==(const DialInNumberEntry&) const = default;
};

struct DialInNumberGroup {
  std::string countryName;  // also the grouping key
  std::string countryCode;  // the first number's, in lower case
  std::vector<DialInNumberEntry> entries;
  bool operator==(const DialInNumberGroup&) const = default;
};

class DialInNumberList {
 public:
  using Entry = DialInNumberEntry;
  using Group = DialInNumberGroup;

  // The subscription's default dial-in number for the flag (as the
  // subscription query chooses it), or nothing. The application sets it; the
  // account library lies above this one.
  using DefaultNumberQuery =
      std::function<std::optional<web::DialInNumber>(const std::shared_ptr<web::Subscription>&, bool flag)>;
  static void setDefaultNumberQuery(DefaultNumberQuery query);

  // Replaces the groups from the subscription's premium, toll, toll-free and
  // Unidial numbers. With the flag set a number is in the caller's country
  // when its country id is the subscription's, with it clear when its
  // country code is the caller's that the subscription carries. A number
  // whose id is not a decimal number refuses the whole list (a WRN line):
  // the groups stay as they were and false is answered.
  bool build(const std::shared_ptr<web::Subscription>& subscription, bool flag);

  // The first entry with that id, groups and entries in order.
  std::optional<Entry> find(int32_t id) const;
  // The first entry of the first group.
  std::optional<Entry> first() const;
  std::optional<Entry> defaultNumber() const { return first(); }
  // Whether some entry is a Unidial number.
  bool hasUnidial() const;

  const std::vector<Group>& groups() const { return groups_; }
  bool operator==(const DialInNumberList&) const = default;

 private:
  std::vector<Group> groups_;
};

}  // namespace Phone
