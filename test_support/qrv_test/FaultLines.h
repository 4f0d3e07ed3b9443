// The fault lines of a program's log (levels PNC and FLT) that are not
// among the lines a test expects for what it did. What a test expects comes
// from named lists of exact lines: each entry is the level and the printf
// format the program logs the line with, and a line is allowed only when
// its whole message has that format (%p an address, %u and the other
// integer conversions a number, %s any text). The names of unfinished jobs
// that follow "Incomplete tasks #" are always reported.
#pragma once

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qrv_test {

struct ExpectedFault {
  const char* level;   // "PNC" or "FLT"
  const char* format;  // the program's format, matched against the whole message
};

using ExpectedFaults = std::vector<ExpectedFault>;

// A sign-in of the team chat against the local service.
inline const ExpectedFaults kSignInFaults = {
    // The service's contacts carry the e-mail, and a roster group's head its
    // name; the contact record keeps neither.
    {"PNC", "UCC::UI skip entry 0x0100000A in contact info"},
    {"PNC", "UCC::UI skip entry 0x01000001 in contact info"},
};

// A guest in a meeting's chat: the chat client resolves no chat members, so
// a member the guest has no user of is not found when the chat is unlocked.
inline const ExpectedFaults kGuestChatFaults = {
    {"PNC", "Chat member %llu not found"},
};

// Two clients of a meeting on a direct path, and one of them leaving.
inline const ExpectedFaults kMeetingPeerFaults = {
    // A stream switched off (a camera, a share) ends while the peer's
    // decline of it may still be on the way: the decline then finds no
    // stream.
    {"FLT", "P2PProtocol::onStrmDecline - stream %u not found in conference %u '%s'"},
    // The two sides of a direct path learn each other's candidates in turn:
    // the peer's first pings can come before its candidate is known here.
    {"FLT", "MTE::P2P decline P2P ping packet, bad %s ([%u, %u, %u, (nil)] vs [%u, %u, %u, %u])"},
    // A client leaving closes its links to the others: one still writing to
    // it hears the closed socket, on the side that opened the link as on
    // the side that accepted it.
    {"FLT", "P2PConnection[%p] error on WRITE - Broken pipe"},
    {"FLT", "P2PConnection[%p] error on WRITE - Connection reset by peer"},
    {"FLT", "P2PConnectionS[%p] error on WRITE - Broken pipe"},
    {"FLT", "P2PConnectionS[%p] error on WRITE - Connection reset by peer"},
};

// A program started without the local service: the usage events find no
// collector at its address.
inline const ExpectedFaults kNoServiceFaults = {
    {"FLT", "BaseHTTPLoader[%p] eror on state 1, received 0 of 0 bytes, oc: 4, code: 111, msg: Connection refused"},
    {"FLT", "BaseHTTPLoader[%p] can't load URL [%s/gelf]: Connection refused"},
    {"FLT", "MyHTTPLoader[%p] data not received for URL [%s/gelf]"},
};

// A screen shared in a meeting, watched by the others.
inline const ExpectedFaults kScreenSharingFaults = {
    // Desktop sharing is switched on before the presenter's stream exists,
    // and a watcher's switch has no stream of its own to mark; a new stream
    // takes the flag when it starts.
    {"PNC", "SSE:: can't set property for stream %i"},
    // A watcher asks for the painter as the shared stream ends.
    {"PNC", "SSE:: can't request painter from stream %i"},
    // As a share ends, presenter and watcher each stop their sharing session
    // and close their direct link: the presenter's side of it (which the
    // sharing engine opens under this name), still writing, hears the
    // watcher's closed socket.
    {"FLT", "ClientConnection[%p] error on WRITE - Connection reset by peer"},
    {"FLT", "ClientConnection[%p] error on WRITE - Broken pipe"},
};

// A meeting's video and audio reached while its session is not there: the
// page's report of its room or a share's end after the leave has closed the
// session, the others' comings and goings reported before the own session
// id is known or after the session ended; and the audio devices applied
// while no meeting session exists (at the start, on each device change).
inline const ExpectedFaults kNoMeetingSessionFaults = {
    {"FLT", "No valid TB video found"},
    {"FLT", "No SDK self attendee found"},
    {"FLT", "[AudioController] No valid TB voip feature found"},
};

namespace detail {

// Whether text, from its start to its end, has the printf format.
inline bool hasFormat(std::string_view text, std::string_view format) {
  while (!format.empty()) {
    if (format[0] != '%') {
      if (text.empty() || text[0] != format[0]) return false;
      text.remove_prefix(1);
      format.remove_prefix(1);
      continue;
    }
    size_t at = 1;
    while (at < format.size() && std::strchr("0123456789.-lhzj", format[at])) ++at;
    if (at == format.size()) return false;
    const char conversion = format[at];
    format.remove_prefix(at + 1);
    if (conversion == '%') {
      if (text.empty() || text[0] != '%') return false;
      text.remove_prefix(1);
      continue;
    }
    if (conversion == 's') {
      for (size_t n = 0; n <= text.size(); ++n)
        if (hasFormat(text.substr(n), format)) return true;
      return false;
    }
    if (conversion == 'c') {
      if (text.empty()) return false;
      text.remove_prefix(1);
      continue;
    }
    size_t n = 0;
    if (conversion == 'p') {
      if (text.substr(0, 5) == "(nil)") {
        n = 5;
      } else if (text.substr(0, 2) == "0x") {
        n = 2;
        while (n < text.size() && std::isxdigit(static_cast<unsigned char>(text[n]))) ++n;
        if (n == 2) return false;
      } else {
        return false;
      }
    } else {
      const bool hex = conversion == 'x' || conversion == 'X';
      if (!hex && (conversion == 'i' || conversion == 'd') && !text.empty() && text[0] == '-') n = 1;
      const size_t first = n;
      while (n < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[n]))
                                     : std::isdigit(static_cast<unsigned char>(text[n]))))
        ++n;
      if (n == first) return false;
    }
    text.remove_prefix(n);
  }
  return text.empty();
}

}  // namespace detail

// The lines of log at PNC or FLT whose message is in none of the lists,
// and the names of unfinished jobs, one per line.
inline std::string unexpectedFaultLines(const std::string& log, const std::vector<const ExpectedFaults*>& expected) {
  std::istringstream lines(log);
  std::string out;
  // The count of a repeated message comes at the message's level after it:
  // it is expected when the message was.
  bool previousExpected = false;
  for (std::string line; std::getline(lines, line);) {
    const bool wasExpected = std::exchange(previousExpected, false);
    if (line.find("Incomplete task: ") != std::string::npos) {
      out += line + "\n";
      continue;
    }
    const char* level = nullptr;
    size_t tag = line.find("] [PNC] [");
    if (tag != std::string::npos) {
      level = "PNC";
    } else if ((tag = line.find("] [FLT] [")) != std::string::npos) {
      level = "FLT";
    } else {
      continue;
    }
    // The tag, the 15 columns of file and line, "] ", then the message.
    const size_t message = tag + std::strlen("] [PNC] [") + 15 + 2;
    const std::string_view text = message <= line.size() ? std::string_view(line).substr(message) : "";
    bool allowed = wasExpected && detail::hasFormat(text, "The previous message repeated %u times");
    // A recent fault repeated among other lines is counted at its level as
    // "The message "<text>" repeated <n> times".
    std::string_view folded = text;
    const std::string_view head = "The message \"", tail = " times";
    if (folded.substr(0, head.size()) == head && folded.size() > head.size() + tail.size() &&
        folded.substr(folded.size() - tail.size()) == tail) {
      const size_t quote = folded.rfind("\" repeated ");
      if (quote != std::string_view::npos && quote >= head.size())
        folded = folded.substr(head.size(), quote - head.size());
    }
    for (const ExpectedFaults* list : expected)
      for (const ExpectedFault& e : *list)
        allowed = allowed || (std::strcmp(e.level, level) == 0 &&
                              (detail::hasFormat(text, e.format) || detail::hasFormat(folded, e.format)));
    previousExpected = allowed;
    if (!allowed) out += line + "\n";
  }
  return out;
}

inline std::string unexpectedFaultLines(const std::string& log,
                                        std::initializer_list<const ExpectedFaults*> expected = {}) {
  return unexpectedFaultLines(log, std::vector<const ExpectedFaults*>(expected));
}

}  // namespace qrv_test
