/*
 * Answers text commands of a debug console about the registered chat clients. onCommand parses the
 * arguments on the console's side; most commands then run on the selected client's worker through
 * onWorker, and some continue on the chat client's loop through thenOnLoop. A Job travels along,
 * collecting the text and keeping client and console connection alive until answer sends it. The
 * client list is shared between threads and guarded by m_lock.
 */
#include "ucc/UCCDbgPlugin.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <utility>

#include "common/CmdlProtocol.h"
#include "common/Exception.h"
#include "common/Format.h"
#include "common/IOStream.h"
#include "common/NetText.h"
#include "common/TxtProtocol.h"
#include "ucc/PhoneNumberUID.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/CntUserPriorityManager.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/Resolver.h"

namespace UCC {

namespace {

using Args = Protocols::AppDebug::Args;
using Stream = std::shared_ptr<ASIO::IOStream>;

// The console's reading of a decimal id: every character counts as a digit.
uint64_t digits(const Utils::StrRef& s) { return s.toUInt64(); }

// Reads up to the first character that is not a hex digit: "1Fg2" gives 31, and empty text gives
// 0. Beyond 16 digits the leading ones are shifted out.
uint64_t hexPart(const std::string& text) {
  uint64_t v = 0;
  for (char c : text) {
    const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : (c >= 'a' && c <= 'f')                     ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F')                     ? c - 'A' + 10
                                                               : -1;
    if (d < 0) break;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  return v;
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

UserChatID fromBytes(const uint8_t (&bytes)[16]) {
  UserChatID id;
  // The bytes are copied in memory order, so on a little-endian machine the first pair of hex
  // digits becomes the lowest byte of high. hexPart reads the other way, highest digit first.
  std::memcpy(&id.high, bytes, 8);
  std::memcpy(&id.low, bytes + 8, 8);
  return id;
}

// A user of the "p:" form: decimal, or "+" and a phone number.
uint64_t userOf(const std::string& part) {
  if (!part.empty() && part[0] == '+') return phoneNumberToUID(part.substr(1));
  return Utils::StrRef(part).toUInt64();
}

const char kResolverSeparator[] = "\r\n-----------------------------------------------------\r\n\r\n";

// The client and the console connection a later answer goes to, held
// (counted) until it is sent.
struct Job {
  RefObj::Ptr holder;
  UI::NetClient* client = nullptr;
  Stream stream;
  std::string out;

  // Moves the text out, so a job is to be answered once.
  void answer() { Protocols::CmdlProtocol::postResult(stream, std::move(out)); }
};

// Runs work on the selected client's worker, then hands the answer on.
void onWorker(ASIO::IOStream& stream, UI::NetClient* client, std::function<void(Job&)> work) {
  // Marked busy before the work is posted, so the worker's answer cannot overtake it.
  Protocols::CmdlProtocol::setBusy(stream);
  auto job = std::make_shared<Job>();
  job->holder = RefObj::Ptr(client);
  job->client = client;
  // Needs a stream that is already owned by a shared_ptr.
  job->stream = stream.shared_from_this();
  client->postIO([job, work = std::move(work)] { work(*job); });
}

// From the worker to the chat client's loop; without a client root the
// answer goes as it stands.
void thenOnLoop(Job& job, std::function<void(Job&, UI::AClient&)> work) {
  // Every path ends in an answer, so work passed here must not send one itself.
  UI::AClient* ui = job.client->uiClient();
  if (!ui) {
    job.answer();
    return;
  }
  // The job's contents move to a new one for the loop; the caller must not use its job after this
  // call.
  auto moved = std::make_shared<Job>(std::move(job));
  ui->postToUIThread([moved, work = std::move(work)] {
    // Asked for again because the client root may have gone before the loop got here. The text
    // gathered on the worker is sent in any case.
    if (UI::AClient* root = moved->client->uiClient()) work(*moved, *root);
    moved->answer();
  });
}

}  // namespace

const char UCCDbgPlugin::kHelp[] =
    "--- UCC plugin commands ---\r\n"
    "  ucc_list          - list active User Chat Clients\r\n"
    "  ucc_select <id>   - select specific client for future commands.\r\n"
    "                      '0' for \"unselect\".\r\n"
    "                      By default first client from list is used.\r\n"
    "  ucc_info          - show information about selected client\r\n"
    "  ucc_resolver_info - show resolver information\r\n"
    "  ucc_resolver_user <uid>  - show resolver info about a user\r\n"
    "  ucc_resolver_group <gid> - show resolver info about a group\r\n"
    "  ucc_persona_list         - list personas\r\n"
    "  ucc_persona_info <uid>   - show information about some prosona\r\n"
    "  ucc_chat_info <chat-id>  - show resolver and UI chat id\r\n"
    "  ucc_chat_invalidate <ucid> - invalidate chat information, mark it unresolved\r\n"
    "  ucc_cup_info [uid] - show contact users priority info\r\n"
    "  ucc_force_ac_refresh - force refresh acess token\r\n";

UCCDbgPlugin::UCCDbgPlugin() { Protocols::AppDebug::addPlugin(this); }

UCCDbgPlugin::~UCCDbgPlugin() {
  // Unregistered first, so that no new command is handed to a plugin that is being taken apart.
  Protocols::AppDebug::removePlugin(this);
  std::lock_guard<std::mutex> guard(m_lock);
  m_clients.clear();
}

// The map holds plain pointers without references, so a client must be removed before it is
// destroyed. Adding the same client again only changes its id.
void UCCDbgPlugin::addClient(UI::NetClient* client, uint32_t id) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_clients[client] = id;
}

void UCCDbgPlugin::removeClient(UI::NetClient* client) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_clients.erase(client);
}

size_t UCCDbgPlugin::clientCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_clients.size();
}

// The pointer comes back without a reference and after the lock is released; the caller must make
// sure that the client lives on.
UI::NetClient* UCCDbgPlugin::findClient(uint32_t id) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (const auto& [client, clientId] : m_clients)
    if (clientId == id) return client;
  return nullptr;
}

// Accepts four forms: "p:" with two users, one character and ":" with two hex halves, 32 hex
// digits, and the dashed form of 36 characters. Anything else gives a null id. The owner is left
// for the caller to set.
UserChatID UCCDbgPlugin::parseChatId(const std::string& text) {
  UserChatID id;
  if (text.size() > 2 && text.compare(0, 2, "p:") == 0) {
    // Cut at ":" into at most three non-empty parts, the third taking the rest.
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= text.size() && parts.size() < 3) {
      // The last part may itself contain colons: "p:12::34:5" is cut into "p", "12" and "34:5".
      if (parts.size() == 2) {
        // Empty parts are skipped before the rest too.
        while (at < text.size() && text[at] == ':') ++at;
        if (at < text.size()) parts.push_back(text.substr(at));
        break;
      }
      // Without a further colon the end is the text's length, and the next start lies past it,
      // which ends the loop.
      const size_t end = std::min(text.find(':', at), text.size());
      if (end > at) parts.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    if (parts.size() != 3) return id;
    const uint64_t a = userOf(parts[1]), b = userOf(parts[2]);
    // The smaller user goes into high, so "p:7:3" and "p:3:7" name the same chat. The top four
    // bits are cleared because a non-zero value there marks a group, as the output of
    // ucc_chat_info shows.
    id.high = std::min(a, b) & 0x0FFFFFFFFFFFFFFFull;
    id.low = std::max(a, b);
    return id;
  }
  // The first character is not looked at, so ids printed by ucc_chat_info can be pasted back:
  // "P:1F:2A@5" gives high 31 and low 42, since hexPart stops at "@". Without a second colon low
  // is 0.
  if (text.size() > 2 && text[1] == ':') {
    const std::string rest = text.substr(2);
    const size_t colon = rest.find(':');
    id.high = hexPart(rest.substr(0, colon));
    id.low = colon == std::string::npos ? 0 : hexPart(rest.substr(colon + 1));
    return id;
  }
  uint8_t bytes[16] = {};
  if (text.size() == 32) {
    Utils::hex2bin(text.data(), 32, bytes);
    return fromBytes(bytes);
  }
  if (text.size() == 36) {
    static const size_t kDashes[] = {8, 13, 18, 23};
    std::string hex;
    for (size_t i = 0; i < text.size(); ++i) {
      const bool dash = std::find(std::begin(kDashes), std::end(kDashes), i) != std::end(kDashes);
      // Dashes must stand at exactly these four places and hex digits everywhere else, which
      // leaves 32 digits for the conversion.
      if (dash ? text[i] != '-' : !isHex(text[i])) return id;
      if (!dash) hex += text[i];
    }
    Utils::hex2bin(hex.data(), 32, bytes);
    return fromBytes(bytes);
  }
  return id;
}

void UCCDbgPlugin::help(ASIO::IOStream& stream) { ASIO::sendCString(stream, kHelp); }

UI::NetClient* UCCDbgPlugin::selected() {
  // Commands call this before onWorker marks the stream busy, so the exception leaves no console
  // waiting for an answer.
  if (!m_selected) throw Exception("UCC client not selected");
  return m_selected.as<UI::NetClient>();
}

// Returns true for every command it recognises, even if the client, chat or user was not found.
bool UCCDbgPlugin::onCommand(ASIO::IOStream& stream, const Utils::StrRef& command, const Args& args) {
  using Protocols::AppDebug;
  if (command == "ucc_list") {
    std::string out;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      // The text is collected under the lock and sent after it is released, so a slow console does
      // not hold up clients being added or removed.
      for (const auto& [client, id] : m_clients) Utils::format(out, "Client #%u %p\r\n", id, static_cast<void*>(client));
    }
    if (!out.empty()) ASIO::sendCString(stream, out.c_str());
    return true;
  }
  if (command == "ucc_select") {
    // The old choice is dropped first, so "0" or an unknown id leaves no client selected.
    m_selected.reset();
    const uint32_t id = static_cast<uint32_t>(Utils::decimalToInt(AppDebug::argAt(args, 0)));
    if (id == 0) return true;
    std::string out;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      for (const auto& [client, clientId] : m_clients) {
        if (clientId != id) continue;
        // The reference is taken under the lock, so removeClient cannot complete in between. It
        // keeps the client alive until the next ucc_select, even if the client is removed from the
        // list.
        m_selected = RefObj::Ptr(client);
        break;
      }
    }
    Utils::format(out, m_selected ? "Client %u selected\r\n" : "Client %u not found\r\n", id);
    ASIO::sendCString(stream, out.c_str());
    return true;
  }
  if (command == "ucc_info") {
    onWorker(stream, selected(), [](Job& job) {
      job.client->dump(job.out);
      // The worker's part is written first, then the loop appends the state that belongs to the
      // chat client.
      thenOnLoop(job, [](Job& j, UI::AClient& ui) { ui.dumpState(j.out); });
    });
    return true;
  }
  if (command == "ucc_resolver_info") {
    onWorker(stream, selected(), [](Job& job) {
      bool first = true;
      for (const auto& [channel, resolver] : job.client->resolvers()) {
        if (!first) job.out += kResolverSeparator;
        first = false;
        resolver->dump(job.out);
      }
      job.answer();
    });
    return true;
  }
  if (command == "ucc_resolver_user" || command == "ucc_resolver_group") {
    const bool user = command == "ucc_resolver_user";
    UI::NetClient* client = selected();
    const uint64_t id = digits(AppDebug::argAt(args, 0));
    // The values are captured by copy because the work runs later, when the command's arguments
    // may no longer exist.
    onWorker(stream, client, [user, id](Job& job) {
      for (const auto& [channel, resolver] : job.client->resolvers()) {
        if (user)
          resolver->dumpUser(id, job.out);
        else
          resolver->dumpGroup(id, job.out);
      }
      job.answer();
    });
    return true;
  }
  if (command == "ucc_persona_list") {
    onWorker(stream, selected(), [](Job& job) {
      for (const auto& [channel, resolver] : job.client->resolvers()) resolver->dumpSummary(job.out);
      job.answer();
    });
    return true;
  }
  if (command == "ucc_persona_info") {
    UI::NetClient* client = selected();
    const uint64_t uid = AppDebug::argAt(args, 0).parseUInt64();
    onWorker(stream, client, [uid](Job& job) {
      // A persona without a resolver is no error here: the chat client is still asked for it
      // below.
      if (UI::Resolver* resolver = job.client->resolverForPersona(uid)) resolver->dump(job.out);
      thenOnLoop(job, [uid](Job& j, UI::AClient& ui) {
        j.out += "\r\n  -----------------------------------------\r\n\r\n";
        if (UI::APersona* persona = ui.findPersona(uid)) persona->dumpState(j.out);
      });
    });
    return true;
  }
  if (command == "ucc_chat_info") {
    UI::NetClient* client = selected();
    UserChatID chat = parseChatId(AppDebug::argAt(args, 0).str());
    onWorker(stream, client, [chat](Job& job) mutable {
      // The typed id has no owner, so the client's own user is filled in before the lookups. The
      // second lambda is created after this and copies the completed id.
      chat.owner = job.client->myUID();
      for (const auto& [channel, resolver] : job.client->resolvers()) {
        if (UI::AChatInfo* info = resolver->findChat(chat)) {
          Utils::format(job.out, "Resolver %llu", static_cast<unsigned long long>(resolver->personaId()));
          info->dump(job.out);
        }
      }
      thenOnLoop(job, [chat](Job& j, UI::AClient& ui) {
        j.out += "\r\n";
        if (UI::AChat* found = ui.findChat(chat)) {
          j.out += "UIClient ";
          found->dump(j.out);
        } else {
          // The top four bits choose the letter: a high of 0x1000000000000005 shows as G, a high
          // of 5 as P.
          Utils::format(j.out, "Chat %c:%llX:%llX@%llu not found in UI client\r\n", chat.high >> 60 ? 'G' : 'P',
                        static_cast<unsigned long long>(chat.high), static_cast<unsigned long long>(chat.low),
                        static_cast<unsigned long long>(chat.owner));
        }
      });
    });
    return true;
  }
  if (command == "ucc_chat_invalidate") {
    UI::NetClient* client = selected();
    const std::string text = AppDebug::argAt(args, 0).str();
    const size_t at = text.find('@');
    // Expects chat and persona joined by "@": "p:7:3@9" gives high 3, low 7 and owner 9. Without
    // "@" the chat id is null and the persona 0.
    UserChatID chat = parseChatId(at == std::string::npos ? std::string() : text.substr(0, at));
    const uint64_t persona =
        at == std::string::npos ? 0 : Utils::StrRef(std::string_view(text).substr(at + 1)).parseUInt64();
    chat.owner = persona;
    onWorker(stream, client, [chat, persona](Job& job) {
      // An unknown persona or chat changes nothing, and the console gets the same empty answer as
      // after a successful invalidation.
      if (UI::Resolver* resolver = job.client->resolverForPersona(persona))
        if (UI::AChatInfo* info = resolver->findChat(chat)) resolver->invalidateChat(*info);
      job.answer();
    });
    return true;
  }
  if (command == "ucc_chat_test01") {
    onWorker(stream, selected(), [](Job& job) {
      const auto& resolvers = job.client->resolvers();
      // Acts on the first resolver only, and does nothing if there is none.
      if (!resolvers.empty() && resolvers.front().second) resolvers.front().second->onClientDisconnected();
      job.answer();
    });
    return true;
  }
  if (command == "ucc_cup_info") {
    UI::NetClient* client = selected();
    std::string out;
    UI::CntUserPriorityManager* priorities = client->userPriorities();
    // Answered directly, without a trip to the worker. A client without a priority manager shows a
    // count of 0.
    Utils::format(out, "Contacts Users Priority (%u):\r\n",
                  static_cast<uint32_t>(priorities ? priorities->size() : 0));
    if (priorities) priorities->dump(out);
    ASIO::sendCString(stream, out.c_str());
    return true;
  }
  if (command == "ucc_force_ac_refresh") {
    onWorker(stream, selected(), [](Job& job) {
      job.client->forceTokenRefresh();
      // Tells only that the call was made, not how the refresh ended.
      job.out = "DONE\r\n";
      job.answer();
    });
    return true;
  }
  // Tells the caller that the command is not one of this plugin's.
  return false;
}

}  // namespace UCC
