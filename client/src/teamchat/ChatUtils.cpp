#include "teamchat/ChatUtils.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/Logger.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamClient.h"
#include "ucc/UserChatID.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUsersList.h"

namespace Team {

uint64_t toId(const std::string& text) {
  if (text.empty()) return 0;
  size_t at = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    at = 1;
  }
  bool ok = at < text.size();
  uint64_t value = 0;
  for (size_t i = at; ok && i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) {
      ok = false;
      break;
    }
    value = value * 10 + digit;
  }
  if (!ok) {
    LOG_FLT("Invalid ID: %s", text.c_str());
    return 0;
  }
  return negative ? 0 - value : value;
}

std::string idToString(uint64_t id) {
  char out[24];
  std::snprintf(out, sizeof out, "%020llu", static_cast<unsigned long long>(id));
  return out;
}

std::string uidToString(uint64_t id) { return std::to_string(id); }

ChatKey chatKeyOf(const UCC::UserChatID& id) {
  ChatKey key{};
  for (int i = 0; i < 8; ++i) {
    key[i] = static_cast<uint8_t>(id.high >> (8 * i));
    key[8 + i] = static_cast<uint8_t>(id.low >> (8 * i));
  }
  return key;
}

std::string chatIdToString(const ChatKey& key) {
  if (key == ChatKey{}) return std::string();
  std::string out;
  toHex(out, key.data(), key.size());
  return out;
}

std::string chatIdToString(const UCC::UserChatID& id) { return chatIdToString(chatKeyOf(id)); }

namespace {
int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

ChatKey chatIdFromString(const std::string& text) {
  ChatKey key{};
  if (text.size() != 32) return key;
  for (size_t i = 0; i < 16; ++i) {
    const int hi = nibble(text[2 * i]);
    const int lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return ChatKey{};
    key[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return key;
}

void toHex(std::string& out, const uint8_t* bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0xF]);
  }
}

std::string lowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

namespace {
UCC::UI::AUsersList* usersList() {
  TeamClient* client = TeamClient::current();
  UCC::UI::APersona* persona = client ? client->mainPersona() : nullptr;
  return persona ? persona->usersList() : nullptr;
}

// The first place holder of the pattern filled with the value.
std::string fillHolder(std::string pattern, const char* holder, const std::string& value) {
  const size_t at = pattern.find(holder);
  if (at != std::string::npos) pattern.replace(at, std::strlen(holder), value);
  return pattern;
}

UCC::UI::AUser* knownUser(uint64_t userId) {
  UCC::UI::AUsersList* users = usersList();
  return users && userId ? users->findUser(userId, UCC::UI::AUsersList::kAny) : nullptr;
}
}  // namespace

std::string userDisplayName(uint64_t userId) {
  UCC::UI::AUser* user = knownUser(userId);
  return user ? user->displayName() : std::string();
}

ChatName chatName(const TeamChat& chat) {
  ChatName name;
  const UCC::UI::AChatInfo& info = chat.info();
  if (info.type == 4) {
    // Without a running conference (the meeting's id comes with the
    // conference chats).
    name.main = "Chat";
    return name;
  }
  if (info.type == 1) {
    if (chat.isSms()) {
      name.main = chat.peerAddress();
      return name;
    }
    name.main = userDisplayName(chat.peerUID());
    return name;
  }
  const std::string noname = "Noname";
  const size_t count = info.members.size();
  if (!info.profile.title.empty()) {
    name.main = info.profile.title;
  } else {
    const uint64_t me = chat.persona() ? chat.persona()->uid() : 0;
    std::string joined;
    int taken = 0;
    for (UCC::UI::AMember* m = chat.firstMember(); m && taken < 3; m = m->next) {
      UCC::UI::AUser* user = m->user();
      if (!user || user->uid() == me) continue;
      if (taken++) joined += ", ";
      joined += user->displayName().empty() ? noname : user->displayName();
    }
    name.main = count > 3 ? fillHolder(fillHolder("%1%, and %2% more", "%2%", std::to_string(count - 3)), "%1%", joined) : joined;
    if (name.main.empty()) name.main = noname;
  }
  name.additional = fillHolder(count == 1 ? "%d participant" : "%d participants", "%d", std::to_string(count));
  return name;
}

}  // namespace Team
