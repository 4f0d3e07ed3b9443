#include "phone/PhoneNumbersInfo.h"

#include <cctype>
#include <charconv>

#include "webapi/webdata/Subscription.h"

namespace Phone {

namespace {

int32_t numberId(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end ? value : 0;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

PhoneNumbersInfo PhoneNumbersInfo::build(const std::shared_ptr<web::Subscription>& s, bool isHost) {
  PhoneNumbersInfo info;
  if (!s) return info;
  info.isUnidial = !s->unidials.empty();
  const auto ownCountry = [&](const web::DialInNumber& n) {
    return isHost ? std::to_string(n.country_id) == s->country_id : lower(n.country_code) == lower(s->country_code);
  };
  const auto add = [&](const std::vector<web::DialInNumber>& list, NumberType type) {
    for (const web::DialInNumber& n : list) {
      const std::string key = lower(n.country_code);
      Group* group = nullptr;
      for (Group& g : info.allGroups)
        if (g.flag == key) group = &g;
      if (!group) {
        Group g;
        g.countryName = n.country_name;
        g.flag = key;
        // The subscription's own country leads.
        if (ownCountry(n))
          group = &*info.allGroups.insert(info.allGroups.begin(), std::move(g));
        else
          group = &info.allGroups.emplace_back(std::move(g));
      }
      const std::string& shown = ownCountry(n) ? n.in_country_format : n.international_format;
      group->numbers.push_back({type, numberId(n.id), n.dial_in_number, shown.empty() ? n.dial_in_number : shown});
    }
  };
  add(s->toll_numbers, toll);
  add(s->toll_free_numbers, tollFree);
  add(s->premium_toll_numbers, premium);
  add(s->unidials, unidial);
  return info;
}

std::optional<PhoneNumbersInfo::Number> PhoneNumbersInfo::defaultNumber() const {
  if (allGroups.empty() || allGroups.front().numbers.empty()) return std::nullopt;
  return allGroups.front().numbers.front();
}

std::optional<PhoneNumbersInfo::Number> PhoneNumbersInfo::find(int32_t id) const {
  for (const Group& g : allGroups)
    for (const Number& n : g.numbers)
      if (n.id == id) return n;
  return std::nullopt;
}

}  // namespace Phone
