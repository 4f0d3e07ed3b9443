// The records that cross the account interface besides the identity and the
// sign-in credentials.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Controllers {

// Copied from the subscription's members of the same names.
struct HostProfile {
  std::string first_name;
  std::string last_name;
  std::string email;
};

// The personal-number task's working record; its three texts mirror the
// preferences' "personal_number" section.
struct PersonalNumber {
  std::string number;
  std::string guid;
  std::string updated_at;
  // Whether a cycle asks for a binding: true at start, then whether the plan
  // has the softphone (after a load) or whether a number is stored.
  bool enabled = false;
  // The plan has the softphone and its customization "softphone_enabled" is
  // exactly "on".
  bool softphone_on = false;
  bool has_number = false;
  // From the start of a cycle until its number is stored.
  bool updating = true;
};

struct CallingIdentity {
  std::string name;
  std::string email;
};

struct JoinDefaults {
  std::string name;
  std::string email;
  std::string meeting_id;
  std::string reserved;  // always empty
  bool persist = false;
  std::optional<std::vector<std::string>> history;  // present only when not empty
};

}  // namespace Controllers
