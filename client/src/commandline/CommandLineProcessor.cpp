#include "commandline/CommandLineProcessor.h"

#include <iostream>

#include "commandline/CommandLineParser.h"
#include "common/Logger.h"

namespace CMD {

void CommandLineProcessor::start() { LOG_DBG("[command line] CommandLineProcessor::start"); }

void CommandLineProcessor::stop() { LOG_DBG("[command line] CommandLineProcessor::stop"); }

void CommandLineProcessor::parse(const std::vector<std::string>& arguments) {
  std::string text;
  for (size_t i = 1; i < arguments.size(); ++i) text += arguments[i] + " ";
  parse(text);
  options_.programPath = arguments.empty() ? std::string() : arguments.front();
}

void CommandLineProcessor::parse(const std::string& text) {
  CommandLineParser parser(std::cout, std::cerr);
  parser.parse(text, options_);
}

void CommandLineProcessor::execute() { LOG_DBG("[command line] CommandLineProcessor::execute"); }

}  // namespace CMD
