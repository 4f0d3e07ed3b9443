// The record that one command line is turned into.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace CMD {

// Values are those the rest of the program stores and compares.
enum class ActionKind : int {
  join = 3,
  hostWithCredentials = 4,
  showMainWindow = 9,
  sharedConfig = 17,
  hostWithTokens = 18,
};

enum class ParseStatus : int { refused = 3, accepted = 5 };

enum class Mode : int { none = 0, host = 1, studio = 2, join = 3 };

// Thread: UI thread only (owned by the command-line processor).
struct CommandLineOptions {
  // Every field back to its default; nothing survives from one run to the next.
  void reset() { *this = CommandLineOptions(); }

  std::string commandText;
  std::string programPath;
  std::string optionText;
  std::string phone;
  std::string meetingId;
  std::string name;
  std::string login;
  std::string email;
  std::string password;
  std::string securityToken;
  std::string sbc;
  std::string sharedToken;
  // {"version": "3", "subscription_id", "access_token"} or
  // {"version": "4", "refresh_token", "access_token"}.
  std::map<std::string, std::string> tokenSet;
  std::string config;
  std::string ui;
  std::string gfxEngine;
  std::string locale;
  std::string userLocale;
  std::string spcCallTo;
  std::string tel;
  std::string joinPassword;
  int32_t updateResult = -1;
  int32_t sessionId = 0;
  int32_t sessionKey = 0;
  bool broadcast = false;
  bool updateSucceeded = false;
  bool updateResultGiven = false;
  bool persist = false;
  bool leave = false;
  bool help = false;
  bool simulateCrash = false;
  bool restart = false;
  ActionKind actionKind = ActionKind::showMainWindow;
  ParseStatus status = ParseStatus::accepted;
  // Why a refused command line is refused, for the user; and whether it
  // came as a link.
  std::string refusal;
  bool link = false;
  Mode mode = Mode::none;
  std::set<std::string> media;
};

}  // namespace CMD
