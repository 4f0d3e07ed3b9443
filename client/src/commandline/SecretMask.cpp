#include "commandline/SecretMask.h"

#include <cctype>
#include <sstream>
#include <string_view>

namespace CMD {

namespace {

constexpr const char* kMask = "***";
constexpr std::string_view kLinkScheme = "quorvane://";

enum class Kind { None, OneValue, LoginAndPassword, SeveralValues };

// Options whose value is a password, a token or a credential.
Kind kindOf(std::string_view option) {
  if (option == "--s1" || option == "-t" || option == "--pwd" || option == "--st" ||
      option == "--shared_token")
    return Kind::OneValue;
  if (option == "-s") return Kind::LoginAndPassword;
  if (option == "--identity" || option == "-i") return Kind::SeveralValues;
  return Kind::None;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::vector<std::string> splitBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out.push_back(' ');
    out += words[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> maskSecretWords(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (startsWithNoCase(word, kLinkScheme)) {
      const std::string inner = percentDecode(std::string_view(word).substr(kLinkScheme.size()));
      out.push_back(std::string(kLinkScheme) + maskSecrets(inner));
      continue;
    }
    if (word.size() < 2 || word[0] != '-') {
      out.push_back(word);
      continue;
    }
    // "--option=value"
    if (const size_t eq = word.find('='); eq != std::string::npos && word.rfind("--", 0) == 0) {
      const Kind kind = kindOf(std::string_view(word).substr(0, eq));
      out.push_back(kind == Kind::None ? word : word.substr(0, eq + 1) + kMask);
      if (kind == Kind::SeveralValues)
        while (i + 1 < words.size() && words[i + 1].rfind('-', 0) != 0) ++i, out.push_back(kMask);
      continue;
    }
    Kind kind = kindOf(word);
    bool attached = false;
    // A short option with its value attached ("-tVALUE").
    if (kind == Kind::None && word[1] != '-' && word.size() > 2) {
      kind = kindOf(std::string_view(word).substr(0, 2));
      attached = kind != Kind::None;
    }
    if (kind == Kind::None) {
      out.push_back(word);
      continue;
    }
    switch (kind) {
      case Kind::OneValue:
        if (attached) {
          out.push_back(word.substr(0, 2) + kMask);
        } else {
          out.push_back(word);
          if (i + 1 < words.size()) ++i, out.push_back(kMask);
        }
        break;
      case Kind::LoginAndPassword:
        // The login (attached or the next word) stays; the word after it is
        // the password.
        out.push_back(word);
        if (!attached && i + 1 < words.size()) ++i, out.push_back(words[i]);
        if (i + 1 < words.size()) ++i, out.push_back(kMask);
        break;
      case Kind::SeveralValues:
        out.push_back(attached ? word.substr(0, 2) + kMask : word);
        if (!attached && i + 1 < words.size()) ++i, out.push_back(kMask);
        while (i + 1 < words.size() && words[i + 1].rfind('-', 0) != 0) ++i, out.push_back(kMask);
        break;
      case Kind::None:
        break;
    }
  }
  return out;
}

std::string maskSecrets(const std::string& commandLine) {
  return join(maskSecretWords(splitBlanks(commandLine)));
}

}  // namespace CMD
