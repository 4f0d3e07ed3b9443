#include "commandline/SecretMask.h"

#include <boost/regex.hpp>
#include <string_view>
#include <vector>

#include "commandline/CommandLineText.h"
#include "commandline/OptionTable.h"
#include "utils/TextUtils.h"

namespace CMD {

namespace {

constexpr const char* kMask = "***";

const OptionRow* findLong(std::string_view name, bool productLink) {
  if (name.empty()) return nullptr;
  for (const OptionRow& row : optionTable())
    if (row.appliesTo(productLink) && name == row.longName) return &row;
  return nullptr;
}

const OptionRow* findShort(char letter, bool productLink) {
  for (const OptionRow& row : optionTable())
    if (row.appliesTo(productLink) && row.shortName == letter) return &row;
  return nullptr;
}

// Masks the values of one option. `attached` is the value written in the
// option's own word (after "=" or after a short letter), if any; `prefix` is
// the word up to that value. Values in following words are taken the way the
// options library takes them: the first one whatever it looks like when
// nothing is attached, then, for several values, every word that does not
// start with "-".
void maskValues(const OptionRow& row, const std::string& prefix, std::string_view attached, bool hasAttached,
                const std::vector<std::string>& words, size_t& i, std::vector<std::string>& out) {
  size_t index = 0;
  auto show = [&](std::string_view value) {
    const bool secret = row.secret == Secret::all || (row.secret == Secret::allButFirst && index > 0);
    ++index;
    return secret ? std::string(kMask) : std::string(value);
  };
  if (hasAttached) {
    out.push_back(prefix + show(attached));
  } else {
    out.push_back(prefix);
    if (i + 1 < words.size()) out.push_back(show(words[++i]));
  }
  if (row.kind != ValueKind::words) return;
  while (i + 1 < words.size() && words[i + 1].rfind('-', 0) != 0) out.push_back(show(words[++i]));
}

std::vector<std::string> maskWords(const std::vector<std::string>& words, bool productLink) {
  std::vector<std::string> out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.size() < 2 || word[0] != '-') {
      out.push_back(word);
      continue;
    }
    // "--name", "--name=value", and the long names written with one dash.
    const bool doubleDash = word[1] == '-';
    const size_t nameBegin = doubleDash ? 2 : 1;
    const size_t eq = word.find('=', nameBegin);
    const std::string_view name =
        std::string_view(word).substr(nameBegin, eq == std::string::npos ? std::string::npos : eq - nameBegin);
    if (const OptionRow* row = findLong(name, productLink); row || doubleDash) {
      if (!row || row->kind == ValueKind::flag) {
        out.push_back(word);
        continue;
      }
      const bool hasAttached = eq != std::string::npos;
      maskValues(*row, hasAttached ? word.substr(0, eq + 1) : word,
                 hasAttached ? std::string_view(word).substr(eq + 1) : std::string_view(), hasAttached, words, i,
                 out);
      continue;
    }
    // Short options, several flags in one word ("-pl") until one that takes a
    // value, whose value is the rest of the word or the next words.
    size_t at = 1;
    const OptionRow* row = nullptr;
    for (; at < word.size(); ++at) {
      row = findShort(word[at], productLink);
      if (!row || row->kind != ValueKind::flag) break;
    }
    if (!row || row->kind == ValueKind::flag || at >= word.size()) {
      out.push_back(word);
      continue;
    }
    const bool hasAttached = at + 1 < word.size();
    maskValues(*row, word.substr(0, at + 1), std::string_view(word).substr(at + 1), hasAttached, words, i, out);
  }
  return out;
}

// Quoted as needed, so the log shows where each word begins and ends.
std::string join(const std::vector<std::string>& words) { return joinWinArguments(words); }

// A query parameter of a link whose value is a password or a token: "pwd",
// "password", "token" and the names ending in one of them ("access_token",
// "join_password").
std::string maskQuerySecrets(const std::string& text) {
  static const boost::regex pattern("([?&;][A-Za-z0-9_.-]*(?:pwd|password|passwd|token)=)[^&#;\\s\"]*",
                                    boost::regex::icase);
  return boost::regex_replace(text, pattern, std::string("$1") + kMask);
}

std::string maskOptions(const std::string& commandLine) {
  const RewrittenText rewritten = rewriteLinks(commandLine);
  if (!rewritten.productLink) return join(maskWords(splitWinCommandLine(rewritten.commandText), false));
  // The link's options follow its scheme; what comes before (the program
  // path) holds none.
  const std::string& text = rewritten.commandText;
  const size_t scheme = text.find("://") + 3;
  return text.substr(0, scheme) + join(maskWords(splitWinCommandLine(text.substr(scheme)), true));
}

}  // namespace

std::string maskSecrets(const std::string& commandLine) { return maskQuerySecrets(maskOptions(commandLine)); }

std::string commandLineForLog(const std::string& commandLine) {
  std::string text = maskSecrets(Utils::replaceInvalidUtf8(commandLine));
  if (text.size() <= kLoggedCommandLineBytes) return text;
  size_t cut = kLoggedCommandLineBytes;
  // Not inside a character: continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  const size_t left = text.size() - cut;
  text.resize(cut);
  text += "... (" + std::to_string(left) + " more bytes not logged)";
  return text;
}

}  // namespace CMD
