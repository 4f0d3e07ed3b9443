#include "commandline/CommandLineProcessor.h"

#include "common/Logger.h"

namespace CMD {

void CommandLineProcessor::start() { LOG_DBG("[command line] CommandLineProcessor::start"); }

void CommandLineProcessor::stop() { LOG_DBG("[command line] CommandLineProcessor::stop"); }

bool CommandLineProcessor::parse(const std::vector<std::string>& arguments) {
  programPath_ = arguments.empty() ? std::string() : arguments.front();
  return parseWords(arguments.empty()
                        ? std::vector<std::string>()
                        : std::vector<std::string>(arguments.begin() + 1, arguments.end()));
}

bool CommandLineProcessor::parse(const std::string& text) {
  // A forwarded text is the sender's arguments joined with single blanks, its
  // program path first.
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return parse(words);
}

bool CommandLineProcessor::parseWords(std::vector<std::string> words) {
  LOG_DBG("[command line] CommandLineProcessor::parse %zu words", words.size());
  words_ = std::move(words);
  return true;
}

void CommandLineProcessor::onWindowOpened(const std::string& windowId) {
  if (windowId != "main") return;
  LOG_INF("[command line] main window has been opened");
}

void CommandLineProcessor::execute() { LOG_DBG("[command line] CommandLineProcessor::execute"); }

}  // namespace CMD
