// The client's control channel (QRV_UI_CONTROL, a Unix socket taking one
// JSON request a line and answering one line each), for the benches that
// drive the real program: the connection, scripts run in a window, and the
// string an answer carries. Header-only.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "ProcessHarness.h"

namespace qrv_bench {

class Control {
 public:
  bool connect(const fs::path& path) {
    return waitFor(
        [&] {
          m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
          sockaddr_un addr{};
          addr.sun_family = AF_UNIX;
          std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
          if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return true;
          ::close(m_fd);
          m_fd = -1;
          return false;
        },
        std::chrono::seconds(120));
  }
  ~Control() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  // One request, its answer line.
  std::string call(const std::string& request) {
    const std::string line = request + "\n";
    if (::write(m_fd, line.data(), line.size()) != ssize_t(line.size()))
      return {};
    std::string answer;
    for (;;) {
      const size_t nl = m_buffer.find('\n');
      if (nl != std::string::npos) {
        answer = m_buffer.substr(0, nl);
        m_buffer.erase(0, nl + 1);
        return answer;
      }
      char chunk[65536];
      const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
      if (n <= 0)
        return {};
      m_buffer.append(chunk, size_t(n));
    }
  }
  void send(const std::string& request) {
    const std::string line = request + "\n";
    m_pending += ::write(m_fd, line.data(), line.size()) == ssize_t(line.size()) ? 1 : 0;
  }
  // The answers to what send() sent, read and dropped.
  void drain() {
    for (; m_pending > 0; --m_pending) {
      while (m_buffer.find('\n') == std::string::npos) {
        char chunk[65536];
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n <= 0)
          return;
        m_buffer.append(chunk, size_t(n));
      }
      m_buffer.erase(0, m_buffer.find('\n') + 1);
    }
  }

 private:
  int m_fd = -1;
  int m_pending = 0;
  std::string m_buffer;
};

// A JSON string literal of text.
inline std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

inline void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// The string an answer {"ok":true,"result":"..."} carries, unescaped.
inline std::optional<std::string> stringResult(const std::string& answer) {
  const std::string key = "\"result\":\"";
  const size_t at = answer.find(key);
  if (answer.find("\"ok\":true") == std::string::npos || at == std::string::npos)
    return std::nullopt;
  std::string out;
  for (size_t i = at + key.size(); i < answer.size(); ++i) {
    const char c = answer[i];
    if (c == '"')
      return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= answer.size())
      break;
    switch (answer[i]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        if (i + 4 >= answer.size())
          return std::nullopt;
        unsigned cp = unsigned(std::strtoul(answer.substr(i + 1, 4).c_str(), nullptr, 16));
        i += 4;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 6 < answer.size() && answer[i + 1] == '\\' && answer[i + 2] == 'u') {
          const unsigned low = unsigned(std::strtoul(answer.substr(i + 3, 4).c_str(), nullptr, 16));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        appendUtf8(out, cp);
        break;
      }
      default: out += answer[i];
    }
  }
  return std::nullopt;
}

// What a script that fills in a page's form starts with: pause() waits
// 100 ms, d is the root's dataset, byId finds an element, set(id, value)
// types a value into a field as the user would and answers the field.
inline constexpr const char* kFormScriptHelpers =
    "const pause = () => new Promise((r) => setTimeout(r, 100));"
    "const d = document.documentElement.dataset;"
    "const byId = (id) => document.getElementById(id);"
    "const set = (id, v) => { const e = byId(id); e.value = v;"
    "  e.dispatchEvent(new Event('input', {bubbles: true})); return e; };";

inline std::string evalRequest(const char* window, const std::string& script) {
  return std::string("{\"cmd\":\"eval\",\"window\":\"") + window + "\",\"script\":" + quoted(script) + "}";
}

// Signs the program in on its home screen through the main window's login
// form and waits, at most a minute, for the home screen signed in: "in", or
// what the page shows instead (its home page and the login form's text).
inline std::optional<std::string> signInOnHome(Control& control, const std::string& email,
                                               const std::string& password) {
  return stringResult(control.call(evalRequest(
      "main", std::string(kFormScriptHelpers) +
                  "const end = performance.now() + 60000;"
                  "while (performance.now() < end) {"
                  "  if (d.homePage === 'home' && byId('account-email')) return 'in';"
                  "  if (!window.benchLoginSent && byId('login-email')) {"
                  "    window.benchLoginSent = true;"
                  "    set('login-email', " + quoted(email) + ");"
                  "    set('login-password', " + quoted(password) + ").form.requestSubmit();"
                  "  } else if (!window.benchLoginSent) {"
                  "    document.querySelector('[data-action=\"login\"]')?.click();"
                  "  }"
                  "  await pause();"
                  "}"
                  "return (d.homePage ?? '') + ' ' + (byId('login-form')?.textContent ?? '');")));
}

}  // namespace qrv_bench
