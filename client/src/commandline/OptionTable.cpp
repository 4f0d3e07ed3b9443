#include "commandline/OptionTable.h"

#include <charconv>
#include <exception>
#include <ostream>

#include "common/Base64.h"
#include "commandline/CommandLineText.h"

namespace CMD {

namespace {

// A decimal integer with an optional leading sign and nothing else.
bool readInteger(const std::string& word, int32_t& value) {
  const char* begin = word.data();
  const char* end = begin + word.size();
  if (begin != end && *begin == '+') ++begin;
  if (begin == end || *begin == '+') return false;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr == end;
}

void setSharedToken(ParseContext& c, const std::string& v) {
  c.options.sharedToken = v;
  c.options.actionKind = ActionKind::sharedConfig;
}

void setCredentials(ParseContext& c, const std::string& login, const std::string& password) {
  c.options.login = isValidLogin(login) ? login : std::string();
  c.options.password = password;
}

const char* const kHost = "Host options";
const char* const kHostAdvanced = "Host advanced options";
const char* const kJoin = "Join options";
const char* const kJoinAdvanced = "Join advanced options";
const char* const kGeneric = "Generic options";
const char* const kGenericAdvanced = "Generic advanced options";

using V = ValueKind;

OptionRow flag(const char* group, const char* longName, char shortName, const char* description,
                void (*on)(ParseContext&), Scope scope = Scope::always) {
  return {group, longName, shortName, V::flag, "", description, Secret::none, scope, on, nullptr, nullptr, nullptr};
}

OptionRow text(const char* group, const char* longName, char shortName, const char* valueName,
                const char* description, void (*on)(ParseContext&, const std::string&),
                Secret secret = Secret::none, Scope scope = Scope::always) {
  return {group, longName, shortName, V::text, valueName, description, secret, scope, nullptr, on, nullptr, nullptr};
}

OptionRow words(const char* group, const char* longName, char shortName, const char* valueName,
                 const char* description, void (*on)(ParseContext&, const std::vector<std::string>&),
                 Secret secret = Secret::none, Scope scope = Scope::always) {
  return {group, longName, shortName, V::words, valueName, description, secret, scope, nullptr, nullptr, on, nullptr};
}

std::vector<OptionRow> makeTable() {
  std::vector<OptionRow> t;
  t.push_back(flag(kHost, "host", 0, "Host meeting", nullptr));
  t.push_back(flag(kHost, "studio", 0, "start a studio recording", nullptr));
  t.push_back(words(kHost, "", 's', "login password", "provide credentials to host meeting",
                    [](ParseContext& c, const std::vector<std::string>& w) {
                      if (w.size() == 2) setCredentials(c, w[0], w[1]);
                    },
                    Secret::allButFirst));

  t.push_back(text(kHostAdvanced, "s1", 0, "", "provide security token to host meeting",
                   [](ParseContext& c, const std::string& v) {
                     c.options.securityToken = v;
                     std::string decoded;
                     try {
                       decoded = Utils::base64Decode(v);
                     } catch (const std::exception& e) {
                       c.out << e.what() << std::endl;
                       return;
                     }
                     const size_t blank = decoded.find(' ');
                     if (blank == std::string::npos) return;
                     setCredentials(c, decoded.substr(0, blank), decoded.substr(blank + 1));
                   },
                   Secret::all));
  t.push_back(words(kHostAdvanced, "", 't', "subscriptionId accessToken",
                    "provide account access token to host meeting",
                    [](ParseContext& c, const std::vector<std::string>& w) {
                      if (w.size() != 2) return;
                      c.options.tokenSet = {{"version", "3"}, {"subscription_id", w[0]}, {"access_token", w[1]}};
                    },
                    Secret::all, Scope::notOnProductLinks));
  t.push_back(words(kHostAdvanced, "identity", 'i', "refreshToken accessToken",
                    "provide account access token (v4) to host meeting",
                    [](ParseContext& c, const std::vector<std::string>& w) {
                      if (w.size() != 2) return;
                      c.options.tokenSet = {{"version", "4"}, {"refresh_token", w[0]}, {"access_token", w[1]}};
                    },
                    Secret::all, Scope::notOnProductLinks));

  t.push_back(text(kJoin, "join", 'j', "meetingId", "join a meeting",
                   [](ParseContext& c, const std::string& v) { c.options.meetingId = v; }));
  t.push_back(text(kJoin, "", 'n', "\"firstName lastName\"",
                   "sets special name\nshould be used with -s and --join commands",
                   [](ParseContext& c, const std::string& v) { c.options.name = cleanName(v); }));
  t.push_back(text(kJoin, "", 'e', "", "sets email address\nshould be used with --join",
                   [](ParseContext& c, const std::string& v) {
                     c.options.email = isValidEmail(v) ? v : std::string();
                   }));
  t.push_back(text(kJoin, "pwd", 0, "", "sets password\nshould be used with --join",
                   [](ParseContext& c, const std::string& v) { c.options.joinPassword = v; },
                   Secret::all));

  t.push_back(words(kJoinAdvanced, "", 'r', "sessionId sessionKey", "provide call replacement details",
                    [](ParseContext& c, const std::vector<std::string>& w) {
                      if (w.size() != 2) return;
                      int32_t id = 0, key = 0;
                      if (!readInteger(w[0], id) || !readInteger(w[1], key)) id = key = 0;
                      c.options.sessionId = id;
                      c.options.sessionKey = key;
                    }));
  t.push_back(flag(kJoinAdvanced, "", 'b', "start broadcast automatically",
                   [](ParseContext& c) { c.options.broadcast = true; }));
  t.push_back(text(kJoinAdvanced, "phone", 0, "", "provide phone number to join the meeting",
                   [](ParseContext& c, const std::string& v) { c.options.phone = v; }));

  t.push_back(flag(kGeneric, "help", 'h', "Help screen", [](ParseContext& c) { c.options.help = true; }));
  t.push_back(flag(kGeneric, "", 'l', "leave meeting", [](ParseContext& c) { c.options.leave = true; }));
  t.push_back(flag(kGeneric, "", 'p', "persist user related input",
                   [](ParseContext& c) { c.options.persist = true; }));
  t.push_back(text(kGeneric, "locale", 0, "", "use specific UI locale: system de en es fr ru uk",
                   [](ParseContext& c, const std::string& v) { c.options.locale = v; }));
  t.push_back(text(kGeneric, "user_locale", 0, "", "use specific user locale: en, en_US, en_GB",
                   [](ParseContext& c, const std::string& v) { c.options.userLocale = v; }));
  t.push_back(words(kGeneric, "media", 'm', "", "start media on joining a meeting: audio video screen_sharing",
                    [](ParseContext& c, const std::vector<std::string>& w) {
                      for (const std::string& m : w)
                        if (m == "audio" || m == "video" || m == "screen_sharing") c.options.media.insert(m);
                    }));

  t.push_back({kGenericAdvanced, "", 'u', V::integer, "", "self-update result code (provided by installer)",
               Secret::none, Scope::always, nullptr, nullptr, nullptr, [](ParseContext& c, int32_t v) {
                 c.options.updateResult = v;
                 c.options.updateResultGiven = true;
                 c.options.updateSucceeded = v == 10;
               }});
  t.push_back(text(kGenericAdvanced, "st", 0, "", "provide shared token", setSharedToken, Secret::all));
  t.push_back(text(kGenericAdvanced, "shared_token", 0, "", "provide shared token", setSharedToken, Secret::all));
  t.push_back(text(kGenericAdvanced, "sbc", 0, "", "provide sbc", [](ParseContext& c, const std::string& v) {
    c.options.sbc = v;
    if (c.onSbc) c.onSbc(v);
  }));
  t.push_back(text(kGenericAdvanced, "config", 0, "", "provide custom config.xml file",
                   [](ParseContext& c, const std::string& v) { c.options.config = v; }));
  t.push_back(flag(kGenericAdvanced, "restart", 0, "app is being restarted",
                   [](ParseContext& c) { c.options.restart = true; }));
  t.push_back(text(kGenericAdvanced, "spc_call_to", 0, "", "soft phone call to number",
                   [](ParseContext& c, const std::string& v) { c.options.spcCallTo = v; }));
  t.push_back(text(kGenericAdvanced, "tel", 0, "", "soft phone call to number",
                   [](ParseContext& c, const std::string& v) { c.options.tel = v; }));
  t.push_back(text(kGenericAdvanced, "", 't', "", "provide sharedConfig token for meeting", setSharedToken,
                   Secret::all, Scope::onlyOnProductLinks));

  t.push_back(flag(kDebugGroup, "simulate_crash", 0, "simulate crash for test reasons",
                   [](ParseContext& c) { c.options.simulateCrash = true; }));
  t.push_back(text(kDebugGroup, "ui", 0, "", "Load UI from the provided URL",
                   [](ParseContext& c, const std::string& v) { c.options.ui = v; }));
  t.push_back(text(kDebugGroup, "gfx_engine", 0, "",
                   "use specified graphics engine (CoreGraphics, Skia, SkiaOpenGL)",
                   [](ParseContext& c, const std::string& v) { c.options.gfxEngine = v; }));
  return t;
}

}  // namespace

const std::vector<const char*>& optionGroups() {
  static const std::vector<const char*> groups{kHost,    kHostAdvanced,    kJoin,      kJoinAdvanced,
                                               kGeneric, kGenericAdvanced, kDebugGroup};
  return groups;
}

const std::vector<OptionRow>& optionTable() {
  static const std::vector<OptionRow> table = makeTable();
  return table;
}

}  // namespace CMD
