// The table of command-line options, private to this library: the parser
// builds its descriptions and the log masking finds the secret values from
// the same rows.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "commandline/CommandLineOptions.h"

namespace CMD {

// What a value handler may touch besides the record.
struct ParseContext {
  CommandLineOptions& options;
  // Where a handler writes what the user should read (a token that does not
  // decode).
  std::ostream& out;
  // Receives every "--sbc" value.
  const std::function<void(const std::string&)>& onSbc;
};

enum class ValueKind { flag, text, words, integer };

// Which values of an option are passwords, tokens or credentials.
enum class Secret { none, all, allButFirst };

// Which command lines carry the option.
enum class Scope { always, notOnProductLinks, onlyOnProductLinks };

struct OptionRow {
  const char* group;
  // Long name or empty, and short letter or 0.
  const char* longName;
  char shortName;
  ValueKind kind;
  const char* valueName;  // empty: the library's "arg"
  const char* description;
  Secret secret;
  Scope scope;
  // The handler matching kind; the others are null.
  void (*onFlag)(ParseContext&);
  void (*onText)(ParseContext&, const std::string&);
  void (*onWords)(ParseContext&, const std::vector<std::string>&);
  void (*onInteger)(ParseContext&, int32_t);

  bool appliesTo(bool productLink) const {
    return scope == Scope::always || (scope == Scope::onlyOnProductLinks) == productLink;
  }
  // The key the variables map files the option under.
  std::string key() const {
    return *longName ? std::string(longName) : std::string("-") + shortName;
  }
};

// The groups in the order the help text lists them.
const std::vector<const char*>& optionGroups();
// Every row in table order.
const std::vector<OptionRow>& optionTable();

// The group whose options a "quorvane://" link never carries.
constexpr const char* kDebugGroup = "Debug options";

}  // namespace CMD
