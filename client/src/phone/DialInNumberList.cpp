/*
 * Turns a subscription's four number lists into country groups and answers lookups over them.
 * build() first collects the numbers in a map keyed by country name, then sorts each group and the
 * groups themselves, with the preferred number and its country in front. The lookups walk the
 * finished groups in that order, so first() gives the preferred number when the lists contain it
 * under its country.
 */
#include "phone/DialInNumberList.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

#include "common/Logger.h"
#include "webapi/webdata/Subscription.h"

namespace Phone {

namespace {

// Empty until the application sets it; build() then works without a preferred number.
DialInNumberList::DefaultNumberQuery& defaultNumberQuery() {
  static DialInNumberList::DefaultNumberQuery query;
  return query;
}

// A decimal integer with at most one leading sign that fits 32 bits.
std::optional<int32_t> decimalId(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // std::from_chars reads a minus but no plus, so the plus is skipped by hand: "+12" gives 12,
  // while "+-12" and "++12" are refused.
  if (begin != end && *begin == '+') {
    ++begin;
    if (begin != end && *begin == '-') return std::nullopt;
  }
  if (begin == end || *begin == '+') return std::nullopt;
  int32_t value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // Refuses a value beyond 32 bits, such as "2147483648", and trailing text, as in "12a".
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::string lower(std::string text) {
  // std::tolower is undefined for negative values, which a plain char may hold, hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

void DialInNumberList::setDefaultNumberQuery(DefaultNumberQuery query) { defaultNumberQuery() = std::move(query); }

bool DialInNumberList::build(const std::shared_ptr<web::Subscription>& s, bool flag) {
  if (!s) {
    groups_.clear();
    return true;
  }
  web::DialInNumber preferred;
  if (const DefaultNumberQuery& query = defaultNumberQuery())
    if (std::optional<web::DialInNumber> number = query(s, flag)) preferred = *number;

  // If this id is not decimal and the flag is set, no number counts as in the caller's country and
  // each shows its international format.
  const std::optional<int32_t> ownCountryId = decimalId(s->country_id);
  const auto inCallersCountry = [&](const web::DialInNumber& n) {
    return flag ? ownCountryId && n.country_id == *ownCountryId : n.country_code == s->caller_country_code;
  };
  // By country name, which keeps them in name order.
  std::map<std::string, Group> byCountry;
  const std::pair<const std::vector<web::DialInNumber>*, Entry::Kind> lists[] = {
      {&s->premium_toll_numbers, Entry::premium},
      {&s->toll_numbers, Entry::toll},
      {&s->toll_free_numbers, Entry::tollFree},
      {&s->unidials, Entry::unidial},
  };
  for (const auto& [list, kind] : lists) {
    for (const web::DialInNumber& n : *list) {
      const std::optional<int32_t> id = decimalId(n.id);
      if (!id) {
        LOG_WRN("[phone] Dial-in number list refused: the number id '%s' is not a decimal number", n.id.c_str());
        return false;
      }
      // The first number met for a country sets the group's code, so the order of the lists above
      // matters for that, though not for the sorted entries.
      auto [at, made] = byCountry.try_emplace(n.country_name);
      if (made) {
        at->second.countryName = n.country_name;
        at->second.countryCode = lower(n.country_code);
      }
      at->second.entries.push_back(
          {kind, *id, n.dial_in_number, inCallersCountry(n) ? n.in_country_format : n.international_format});
    }
  }

  const auto entryBefore = [&](const Entry& a, const Entry& b) {
    if (a.number != b.number) {
      if (a.number == preferred.dial_in_number) return true;
      if (b.number == preferred.dial_in_number) return false;
    }
    // Higher kinds come first: toll-free (3), premium (2), Unidial (1), toll (0).
    if (a.kind != b.kind) return a.kind > b.kind;
    return a.number < b.number;
  };
  const auto groupBefore = [&](const Group& a, const Group& b) {
    if (a.countryName != b.countryName) {
      if (a.countryName == preferred.country_name) return true;
      if (b.countryName == preferred.country_name) return false;
    }
    return a.countryName < b.countryName;
  };
  // First change to groups_ for a given subscription; a refused id has returned before this, which
  // keeps the old groups whole.
  groups_.clear();
  for (auto& [name, group] : byCountry) {
    std::sort(group.entries.begin(), group.entries.end(), entryBefore);
    groups_.push_back(std::move(group));
  }
  // The map already gave name order; this sort brings the preferred country to the front.
  std::sort(groups_.begin(), groups_.end(), groupBefore);
  return true;
}

std::optional<DialInNumberEntry> DialInNumberList::find(int32_t id) const {
  for (const Group& g : groups_)
    for (const Entry& e : g.entries)
      if (e.id == id) return e;
  return std::nullopt;
}

std::optional<DialInNumberEntry> DialInNumberList::first() const {
  if (groups_.empty() || groups_.front().entries.empty()) return std::nullopt;
  return groups_.front().entries.front();
}

bool DialInNumberList::hasUnidial() const {
  for (const Group& g : groups_)
    for (const Entry& e : g.entries)
      if (e.kind == Entry::unidial) return true;
  return false;
}

}  // namespace Phone
