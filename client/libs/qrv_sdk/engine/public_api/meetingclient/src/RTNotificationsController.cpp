/*
 * Turns received text into handler calls, and commands into numbered text lines whose answers are
 * matched by id. handleMessage cuts the text with splitLines and splitTokens, and dispatch looks
 * up the first token in m_handlers. sendCommand files each completion in m_pending;
 * handleResponse, itself reached through dispatch, takes it out again, and failPendingCommands
 * empties the table when no answer will come. The log helpers mask a copy, so what is dispatched
 * or sent stays unchanged.
 */
#include "meetingclient/src/RTNotificationsController.h"

#include <cassert>
#include <exception>

#include <boost/lexical_cast.hpp>

#include "common/Logger.h"
#include "meetingclient/src/ConferenceDescriptor.h"
#include "meetingclient/src/GroupDescriptor.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/RTHandlers.h"

namespace tb {

namespace {

const char kMask[] = "***";

bool isQuote(char c) { return c == '"' || c == '\''; }

// Masks every value after "?pswd=" up to the next '&' or blank.
std::string maskPasswordQueries(std::string text) {
  static const std::string kKey = "?pswd=";
  size_t at = 0;
  while ((at = text.find(kKey, at)) != std::string::npos) {
    size_t begin = at + kKey.size();
    // The blank matters as well as '&': a logged command can hold two addresses separated by one,
    // each with its own password.
    size_t end = text.find_first_of("& ", begin);
    if (end == std::string::npos) end = text.size();
    text.replace(begin, end - begin, kMask);
    // Resume behind the mask so that the search moves on even after an empty value. sizeof(kMask)
    // is 4 with the terminating NUL, hence the - 1: "a?pswd=xy&id=7" becomes "a?pswd=***&id=7".
    at = begin + sizeof(kMask) - 1;
  }
  return text;
}

}  // namespace

RTNotificationsController::RTNotificationsController(std::shared_ptr<MeetingClient> meetingClient,
                                                     std::shared_ptr<ConferenceDescriptor> conference,
                                                     std::shared_ptr<GroupDescriptor> groups)
    : MeetingControllerBase(std::move(meetingClient)),
      m_conference(std::move(conference)),
      m_groups(std::move(groups)),
      m_bridge(std::make_shared<BridgeDetails>()) {
  // The controller's own names are registered before those of m_owned. registerHandler keeps the
  // first handler of a name, so an owned handler can't take these two over.
  addNotification("RESPONSE", [this](const Tokens& t) { handleResponse(t); });
  addNotification("NOTIFY-VERSION", [this](const Tokens& t) { handleVersion(t); });
  registerHandler(*this);
  // The handlers are given the same BridgeDetails object that handleVersion writes to.
  m_owned.push_back(std::make_shared<BasicHandler>(client, m_conference, m_groups, m_bridge));
  m_owned.push_back(std::make_shared<RTRecordingBroadcastHandler>(client, m_bridge));
  m_owned.push_back(std::make_shared<RTPresentationBroadcastHandler>(client, m_bridge));
  m_owned.push_back(std::make_shared<RTSPCRecordingHandler>(client, m_bridge));
  for (auto& handler : m_owned) registerHandler(*handler);
}

RTNotificationsController::~RTNotificationsController() {
  unregisterHandler(*this);
  for (auto& handler : m_owned) unregisterHandler(*handler);
  m_conference.reset();
  m_groups.reset();
  LOG_EVT("RTNotificationsController::~RTNotificationsController - %p", static_cast<void*>(this));
}

// Stores a plain pointer and takes no ownership: a handler must be unregistered before it is
// destroyed. Names are checked one by one, so a handler with one duplicate name still gets its
// others.
void RTNotificationsController::registerHandler(NotificationHandler& handler) {
  for (const auto& name : handler.notifications()) {
    if (m_handlers.count(name)) {
      LOG_WRN("Duplicate handler for notification '%s', ignore", name.c_str());
      continue;
    }
    m_handlers[name] = &handler;
  }
}

void RTNotificationsController::unregisterHandler(NotificationHandler& handler) {
  for (const auto& name : handler.notifications()) m_handlers.erase(name);
}

std::vector<std::string> RTNotificationsController::splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    // Skips the empty piece between separators: "A\r\nB" cuts at 1, finds nothing at 2, and gives
    // "A" and "B".
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// One pass with two states, inside and outside a quoted section. Quotes stay in the token while
// scanning; the enclosing pair is removed only at the end, when the whole token is known.
NotificationHandler::Tokens RTNotificationsController::splitTokens(const std::string& line) {
  Tokens tokens;
  std::string token;
  bool inToken = false;
  char quote = 0;  // the quote of the open section, 0 outside one
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quote) {
      token += c;
      // Takes the escaped character together with its backslash, so an escaped quote never reaches
      // the closing test below.
      if (c == '\\' && i + 1 < line.size()) {
        token += line[++i];
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (c == ' ') {
      if (inToken) tokens.push_back(std::move(token));
      token.clear();
      inToken = false;
      continue;
    }
    inToken = true;
    token += c;
    if (isQuote(c)) quote = c;
  }
  if (inToken) tokens.push_back(std::move(token));
  // Only a pair around the whole token goes: "a b" in quotes becomes a b, while x="a b" keeps its
  // quotes. A token of just two quotes becomes empty but keeps its place, so later positions don't
  // shift.
  for (auto& t : tokens)
    if (t.size() >= 2 && isQuote(t.front()) && t.back() == t.front()) t = t.substr(1, t.size() - 2);
  return tokens;
}

std::string RTNotificationsController::messageLogText(const Tokens& tokens) {
  std::string text;
  for (size_t i = 0; i < tokens.size(); ++i) {
    // Secrets are found by position, with the name at index 0: the tokens NOTIFY-PIN and 1234 are
    // logged as "NOTIFY-PIN, ***, ".
    bool secret = (tokens[0] == "CHAT-MSG" && i == 3) || (tokens[0] == "NOTIFY-PIN" && i == 1);
    // A recording's address from the bridge carries its password.
    text += secret ? kMask : maskPasswordQueries(tokens[i]);
    text += ", ";
  }
  return text;
}

// Expects the command as sendCommand builds it, name, blank, id, since the parameters are found by
// counting from the name's length. "PASSWORD 7 abc" has its id at 9 and its parameters at 11, and
// is logged as "PASSWORD 7 ***".
std::string RTNotificationsController::commandLogText(const std::string& name, const std::string& command) {
  std::string text = command;
  // The parameters start after the name and the request id.
  size_t idEnd = text.find(' ', name.size() + 1);
  if (idEnd != std::string::npos) {
    size_t params = idEnd + 1;
    if (name == "PASSWORD" || name == "SET-MODERATOR") {
      text.replace(params, std::string::npos, kMask);
    } else if (name == "CHAT-SEND") {
      // The message is the last field: after the recipient, roles or room.
      size_t body = text.find(' ', params);
      // With a single field there is no recipient to keep, so everything after the id is masked.
      body = body == std::string::npos ? params : body + 1;
      text.replace(body, std::string::npos, kMask);
    }
  }
  return maskPasswordQueries(text);
}

// True means the caller must not send. sendCommand is milder: it replaces the breaks with blanks
// and sends.
bool RTNotificationsController::refuseLineBreaks(const std::string& name, const std::string& parameters) {
  if (parameters.find_first_of("\r\n") == std::string::npos) return false;
  LOG_WRN("RT command %s refused: a line break in its parameters", name.c_str());
  return true;
}

void RTNotificationsController::handleMessage(const std::string& text) {
  assert(client->isOnLoop());
  for (const auto& line : splitLines(text)) {
    Tokens tokens = splitTokens(line);
    // A line of blanks gives no tokens. The code below reads tokens[0], so it relies on this
    // check.
    if (tokens.empty()) continue;
    LOG_EVT("RT_MESSAGE: %s", messageLogText(tokens).c_str());
    // Server text must not throw into the SDK loop: one bad line is dropped.
    try {
      dispatch(tokens);
    } catch (const std::exception& e) {
      LOG_FLT("Handler for notification '%s' failed, line dropped: %s", tokens[0].c_str(), e.what());
    } catch (...) {
      LOG_FLT("Handler for notification '%s' failed, line dropped", tokens[0].c_str());
    }
  }
}

void RTNotificationsController::dispatch(const Tokens& tokens) {
  auto it = m_handlers.find(tokens[0]);
  if (it == m_handlers.end()) {
    LOG_WRN("Handler for notification '%s' isn't found, ignoring", tokens[0].c_str());
    return;
  }
  it->second->handle(tokens);
}

void RTNotificationsController::handleResponse(const Tokens& tokens) {
  // An answer needs the name, the id and the result; the description is optional. A shorter line
  // is dropped and the command stays pending.
  if (tokens.size() < 3) return;
  int64_t id = 0;
  int64_t result = 0;
  try {
    id = boost::lexical_cast<int64_t>(tokens[1]);
    result = boost::lexical_cast<int64_t>(tokens[2]);
  } catch (const boost::bad_lexical_cast& e) {
    LOG_FLT("handleResponse - %s", e.what());
    return;
  }
  // The id is parsed as 64 bits and checked before narrowing: 4294967297 would otherwise become 1
  // and complete another command.
  if (id < 0 || id > UINT32_MAX) return;
  auto it = m_pending.find(static_cast<uint32_t>(id));
  if (it == m_pending.end()) return;
  std::string description = tokens.size() > 3 ? tokens[3] : std::string();
  // Take the completion out and erase the entry before the call, so the completion may send
  // commands itself and a repeated answer finds nothing.
  Completion completion = std::move(it->second.completion);
  m_pending.erase(it);
  // A result of 3 is passed on as 3, while 7 or -1 becomes RT_NO_ANSWER.
  auto code = result >= 0 && result <= 5 ? static_cast<types::RTResponseCodes>(result) : types::RT_NO_ANSWER;
  if (completion) completion(static_cast<uint32_t>(id), code, description);
}

void RTNotificationsController::handleVersion(const Tokens& tokens) {
  if (tokens.size() >= 2) m_bridge->protocolVersion = tokens[1];
}

uint32_t RTNotificationsController::sendCommand(const std::string& name, const std::string& parameters,
                                                Completion completion, uint32_t requestId) {
  assert(client->isOnLoop());
  uint32_t id = requestId != 0 ? requestId : client->getNextRequestId();
  // With id 12, a seek to 5000 reads "RP_SEEK 12 5000"; without parameters nothing follows the id.
  std::string command = name + " " + std::to_string(id);
  if (!parameters.empty()) {
    std::string oneLine = parameters;
    if (oneLine.find_first_of("\r\n") != std::string::npos) {
      // A line break would end the command and start another one.
      for (char& c : oneLine)
        if (c == '\r' || c == '\n') c = ' ';
      LOG_WRN("RT command %s: line breaks in its parameters are sent as blanks", name.c_str());
    }
    command += " " + oneLine;
  }
  // Filed before sending, so the entry exists whenever the answer comes. emplace leaves an older
  // entry with the same id in place; added remembers this, so a failed send removes only an entry
  // made here.
  bool added = m_pending.emplace(id, Pending{std::move(completion), command}).second;
  LOG_EVT("RT_COMMAND: %s", commandLogText(name, command).c_str());
  try {
    client->sendRTMessage(command);
  } catch (...) {
    if (added) m_pending.erase(id);
    throw;
  }
  return id;
}

void RTNotificationsController::failPendingCommands() {
  assert(client->isOnLoop());
  std::map<uint32_t, Pending> pending;
  // Completions run on a detached table: a command sent from one of them lands in the emptied
  // m_pending and doesn't disturb the loop.
  pending.swap(m_pending);
  for (auto& [id, entry] : pending)
    if (entry.completion) entry.completion(id, types::RT_NO_ANSWER, entry.command);
}

}  // namespace tb
