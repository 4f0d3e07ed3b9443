#include "commandline/CommandLineParser.h"

#include <boost/program_options.hpp>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "commandline/CommandLineText.h"
#include "commandline/OptionTable.h"
#include "common/Logger.h"
#include "utils/FormModels.h"

namespace CMD {

namespace po = boost::program_options;

namespace {

constexpr unsigned kLineLength = 80;
constexpr unsigned kDescriptionColumn = 40;
constexpr const char* kProgramShortName = "QRV";

std::string namesOf(const OptionRow& row) {
  std::string names = row.longName;
  if (row.shortName) names += std::string(",") + row.shortName;
  return names;
}

template <class T>
po::typed_value<T>* named(po::typed_value<T>* value, const OptionRow& row) {
  if (*row.valueName) value->value_name(row.valueName);
  return value;
}

// The description of every option a command line of this kind may carry;
// handlers write through context, which must outlive the description's use.
std::unique_ptr<po::options_description> describe(bool productLink, ParseContext* context) {
  auto all = std::make_unique<po::options_description>("Allowed Options", kLineLength, kDescriptionColumn);
  for (const char* group : optionGroups()) {
    po::options_description part(group, kLineLength, kDescriptionColumn);
    for (const OptionRow& row : optionTable()) {
      if (row.group != std::string(group) || !row.appliesTo(productLink)) continue;
      const OptionRow* r = &row;
      const po::value_semantic* semantic = nullptr;
      switch (row.kind) {
        case ValueKind::flag: {
          auto* v = po::value<bool>()->zero_tokens()->implicit_value(true, "");
          if (r->onFlag) v->notifier([r, context](bool) { r->onFlag(*context); });
          semantic = v;
          break;
        }
        case ValueKind::text: {
          auto* v = named(po::value<std::string>(), row);
          v->notifier([r, context](const std::string& value) { r->onText(*context, value); });
          semantic = v;
          break;
        }
        case ValueKind::words: {
          auto* v = named(po::value<std::vector<std::string>>(), row)->multitoken();
          v->notifier([r, context](const std::vector<std::string>& value) { r->onWords(*context, value); });
          semantic = v;
          break;
        }
        case ValueKind::integer: {
          auto* v = named(po::value<int32_t>(), row);
          v->notifier([r, context](int32_t value) { r->onInteger(*context, value); });
          semantic = v;
          break;
        }
      }
      part.add_options()(namesOf(row).c_str(), semantic, row.description);
    }
    all->add(part);
  }
  return all;
}

constexpr int kStyle =
    po::command_line_style::allow_long | po::command_line_style::long_allow_adjacent |
    po::command_line_style::long_allow_next | po::command_line_style::allow_short |
    po::command_line_style::allow_dash_for_short | po::command_line_style::short_allow_adjacent |
    po::command_line_style::short_allow_next | po::command_line_style::allow_sticky |
    po::command_line_style::allow_long_disguise;

// A link is a page's way into the program: it must not reach the options
// that exist only for developers (one of them ends the process on purpose).
void dropDebugOptions(po::variables_map& vm) {
  for (const OptionRow& row : optionTable()) {
    if (row.group != std::string(kDebugGroup)) continue;
    const std::string key = row.key();
    if (vm.erase(key)) LOG_WRN("[command line] Debug option ignored in a link: %s", key.c_str());
  }
}

// The options library fills its message by replacing placeholders such as
// "%canonical_option%" with the option and value as given, and repeats each
// replacement until the placeholder is gone: a given word that holds one of
// them makes that loop endless. Such a word is never a real option or value,
// so its error is reported without the library's text.
bool holdsPlaceholder(const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    for (size_t open = w.find('%'); open != std::string::npos; open = w.find('%', open + 1)) {
      const size_t close = w.find('%', open + 1);
      if (close == std::string::npos) break;
      bool name = close > open + 1;
      for (size_t i = open + 1; i < close && name; ++i)
        name = (w[i] >= 'a' && w[i] <= 'z') || w[i] == '_';
      if (name) return true;
    }
  }
  return false;
}

}  // namespace

CommandLineParser::CommandLineParser(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

void CommandLineParser::writeHelp(bool productLink) const {
  const std::function<void(const std::string&)> none;
  CommandLineOptions unused;
  ParseContext context{unused, out_, none};
  const auto all = describe(productLink, &context);
  out_ << "\nUSAGE: " << kProgramShortName << " [option]" << std::endl;
  out_ << *all << std::endl;
  out_ << "\n\nEXAMPLE:\n\t" << kProgramShortName << " --join 2-811-111 -n \"myName myLastName\"" << std::endl;
}

bool CommandLineParser::parse(const std::string& text, CommandLineOptions& options) const {
  options.reset();
  const RewrittenText rewritten = rewriteLinks(text);
  options.commandText = rewritten.commandText;
  options.optionText = rewritten.optionText;
  options.link = rewritten.link;
  auto refuse = [&options](std::string why) {
    options.mode = Mode::none;
    options.status = ParseStatus::refused;
    options.refusal = std::move(why);
    return false;
  };
  // Escapes may spell any byte: a link is a page's way in, and no command
  // holds control characters.
  if (rewritten.link && holdsControlCharacter(options.commandText))
    return refuse("the link holds control characters");

  ParseContext context{options, out_, onSbc};
  const auto description = describe(rewritten.productLink, &context);
  const std::vector<std::string> words = splitWinCommandLine(options.optionText);

  po::variables_map vm;
  std::string error;
  try {
    const po::parsed_options parsed =
        po::command_line_parser(words).options(*description).style(kStyle).run();
    po::store(parsed, vm);
    if (rewritten.productLink) dropDebugOptions(vm);
    po::notify(vm);
  } catch (const std::exception& e) {
    // What was stored before the error still counts for the checks below;
    // no handler has run then.
    error = holdsPlaceholder(words) ? "Invalid command line: a word holds an option placeholder (\"%...%\")"
                                    : std::string(e.what());
    err_ << error << std::endl;
    if (rewritten.productLink) dropDebugOptions(vm);
  }

  auto given = [&vm](const char* key) { return vm.count(key) != 0; };

  if (given("help")) {
    writeHelp(rewritten.productLink);
    return true;
  }

  // Words and options the program does not know change nothing: a link of
  // a later version, or one that holds only query keys, still opens the
  // main window. A number handed on to be called, though, must be a
  // telephone number: a page's link may put any text there.
  if (!options.tel.empty() && !isTelephoneNumber(options.tel)) return refuse("the telephone number is not valid");

  const int modes = given("help") + given("host") + given("join") + given("studio");
  if (modes >= 2) return refuse("it asks for more than one of --help, --host, --join and --studio");
  if (given("host") && given("pwd")) return refuse("--pwd goes with --join, not with --host");
  if (modes == 0 && given("media")) return refuse("--media goes with --join, --host or --studio");

  auto hostRule = [&](Mode mode) {
    if ((given("-s") || given("s1")) && !options.login.empty() && !options.password.empty()) {
      options.actionKind = ActionKind::hostWithCredentials;
      options.mode = mode;
    }
    if (given("-t") || given("identity")) {
      options.actionKind = ActionKind::hostWithTokens;
      options.mode = mode;
    }
    if (options.mode == Mode::none) options.actionKind = ActionKind::showMainWindow;
  };
  if (given("host")) hostRule(Mode::host);
  if (given("studio")) hostRule(Mode::studio);
  if (given("join")) {
    options.mode = Mode::join;
    options.actionKind = ActionKind::join;
    if (given("s1") || given("-s")) {
      options.status = ParseStatus::refused;
      options.refusal = "--join goes without credentials (-s, --s1)";
    } else if (options.meetingId.empty()) {
      options.status = ParseStatus::refused;
      options.refusal = error.empty() ? "the meeting ID is empty" : error;
    } else if (holdsControlCharacter(options.meetingId)) {
      options.status = ParseStatus::refused;
      options.refusal = "the meeting ID holds control characters";
    } else if (Utils::meetingIdOf(options.meetingId).size() > Utils::kMaxMeetingIdBytes) {
      options.status = ParseStatus::refused;
      options.refusal = "the meeting ID is longer than " + std::to_string(Utils::kMaxMeetingIdBytes) + " characters";
    }
  }
  return false;
}

}  // namespace CMD
