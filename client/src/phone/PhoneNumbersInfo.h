// A meeting's dial-in numbers grouped by country, as the lobby and the
// invitation dialog show them.
//
// Thread: any; a plain value built from a subscription record.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace web {
struct Subscription;
}

namespace Phone {

struct PhoneNumbersInfo {
  enum NumberType : int32_t { toll = 0, unidial = 1, premium = 2, tollFree = 3 };

  struct Number {
    NumberType type = toll;
    int32_t id = 0;
    std::string dialInNumber;  // as dialled
    std::string displayName;   // as shown
    bool operator==(const Number&) const = default;
  };
  struct Group {
    std::string countryName;
    std::string flag;  // the country's flag image name: its code in lower case
    std::vector<Number> numbers;
    bool operator==(const Group&) const = default;
  };

  // Groups the subscription's toll, toll-free, premium and Unidial numbers
  // by country, the subscription's own country first and the others in the
  // order their first number appears. A number of the subscription's own
  // country (for the host by country id, else by country code) is shown in
  // its national form, any other in its international form. A number whose
  // id is not a decimal number gets id 0.
  static PhoneNumbersInfo build(const std::shared_ptr<web::Subscription>& subscription, bool isHost);

  // The first number of the first group.
  std::optional<Number> defaultNumber() const;
  // The first number with that id, in group order.
  std::optional<Number> find(int32_t id) const;

  bool isUnidial = false;
  std::vector<Group> allGroups;
  bool operator==(const PhoneNumbersInfo&) const = default;
};

}  // namespace Phone
