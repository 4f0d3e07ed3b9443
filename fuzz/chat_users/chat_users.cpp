// The contact-profile texts of other users, as a persona's users list takes
// them: the user's wall and the name shown for it.
//
// Input: the first byte picks who the user is (bit 0: a phone-number user,
// bit 1: the list's own user, bit 2: names and an e-mail are known), the
// rest is the profile text. Checks the name rules that do not depend on the
// profile and that a second update with the same text gives the same wall.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/Fail.h"
#include "support/QuietLog.h"
#include "ucc/PhoneNumberUID.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/AUsersList.h"

namespace fuzz_chat_users {

constexpr uint64_t kOwner = 100;

using Fuzz::fail;

RefObj::Ptr infoFor(uint64_t uid, bool named, const std::string& profile) {
  RefObj::Ptr info = RefObj::Ptr::adopt(new UCC::UI::AUserInfo(uid));
  auto* i = info.as<UCC::UI::AUserInfo>();
  if (named) {
    i->firstName = "Ann";
    i->email = "ann@example.test";
  }
  i->profile = profile;
  return info;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size == 0)
    return 0;
  const uint8_t pick = data[0];
  const std::string profile(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool phone = pick & 1;
  const bool own = pick & 2;
  const bool named = pick & 4;
  const uint64_t uid = own ? kOwner : phone ? (uint64_t{1} << 56) | 15550100 : 7;

  RefObj::Ptr list = RefObj::Ptr::adopt(new UCC::UI::AUsersList(nullptr, 0));
  RefObj::Ptr first = infoFor(uid, named, profile);
  RefObj::Ptr user = RefObj::Ptr::adopt(new UCC::UI::AUser(first.as<UCC::UI::AUserInfo>(), nullptr, kOwner));
  auto* u = user.as<UCC::UI::AUser>();
  const std::string& name = u->displayName();
  if (phone && !own) {
    std::string number;
    UCC::uidToPhoneNumber(uid, number);
    if (name != number) fail("a phone-number user not shown by its number");
  } else if (named) {
    if (name != "Ann") fail("a named user not shown by its first name");
  } else if (own) {
    if (!name.empty()) fail("the own user without names shown by a name");
  } else if (name.empty()) {
    fail("another user without names shown by nothing");
  }
  if (u->wall().size() > profile.size()) fail("a wall longer than its profile");

  // The same text again keeps the wall; the list takes the user either way.
  const std::string wall = u->wall();
  RefObj::Ptr second = infoFor(uid, named, profile);
  u->setInfo(second.as<UCC::UI::AUserInfo>());
  if (u->wall() != wall) fail("the same profile gave another wall");
  auto* users = list.as<UCC::UI::AUsersList>();
  users->syncUserInfo(infoFor(uid, named, profile).as<UCC::UI::AUserInfo>());
  if (!users->findUser(uid, UCC::UI::AUsersList::kAny)) fail("a synchronised user not kept");
  std::string dump;
  users->dump(dump);
  return 0;
}

}  // namespace fuzz_chat_users
