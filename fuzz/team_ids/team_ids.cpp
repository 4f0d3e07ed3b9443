// The team-chat layer's ids as the pages send them: a 64-bit id in decimal
// and a chat key of 32 hexadecimal digits.
//
// Input: the text. Checks that what reads as an id or a key writes back to
// a text that reads as the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/Fail.h"
#include "support/QuietLog.h"
#include "teamchat/ChatUtils.h"

namespace fuzz_team_ids {

using Fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const uint64_t id = Team::toId(text);
  if (Team::toId(Team::idToString(id)) != id) fail("a padded id did not read back");
  if (Team::toId(Team::uidToString(id)) != id) fail("a plain id did not read back");
  const Team::ChatKey key = Team::chatIdFromString(text);
  const std::string written = Team::chatIdToString(key);
  if (Team::chatIdFromString(written) != key) fail("a chat key did not read back");
  if (!written.empty() && written.size() != 32) fail("a chat key text of another length");
  return 0;
}

}  // namespace fuzz_team_ids
