#include "voip/src/RTFilter.h"

#include <algorithm>

#include "common/Logger.h"
#include "voip/mte/RTFilterPlugin.h"

namespace gn {

// RT lines carry PINs, passwords and chat texts: a log line shows each line's
// command word only.
std::string loggableRTText(const std::string& text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const size_t word = text.find_first_of(" \t", pos);
    out.append(text, pos, std::min(word, end) - pos);
    if (word < end) out += " ***";
    if (end < text.size()) out += "\\n";
    pos = end + 1;
  }
  return out;
}

RTFilter::RTFilter() {
  m_audio = new MTE::RTFilterPlugin(1);
  m_video = new MTE::RTFilterPlugin(8);
  m_plugins = {m_audio, m_video};
}

RTFilter::~RTFilter() {
  for (IPlugin* p : m_plugins) p->release();
}

void RTFilter::addPlugin(IPlugin* plugin) {
  plugin->addRef();
  std::lock_guard<std::mutex> guard(m_lock);
  m_plugins.push_back(plugin);
}

void RTFilter::removePlugin(IPlugin* plugin) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = std::find(m_plugins.begin(), m_plugins.end(), plugin);
    if (it == m_plugins.end()) return;
    m_plugins.erase(it);
  }
  plugin->release();
}

RTFilter::IPlugin* RTFilter::plugin(int32_t mediaType) const {
  return mediaType == 1 ? m_audio : mediaType == 8 ? m_video : nullptr;
}

RTFilter::Tokens RTFilter::splitTokens(const std::string& line) {
  Tokens tokens;
  size_t pos = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (pos < line.size()) {
    if (blank(line[pos])) {
      ++pos;
      continue;
    }
    const char quote = line[pos];
    size_t end;
    if (quote == '"' || quote == '\'') {
      end = line.find(quote, pos + 1);
      if (end == std::string::npos) end = line.size();
      tokens.push_back(line.substr(pos + 1, end - pos - 1));
      pos = end < line.size() ? end + 1 : end;
      continue;
    }
    end = pos;
    while (end < line.size() && !blank(line[end])) ++end;
    tokens.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return tokens;
}

void RTFilter::onLine(const std::string& line, std::string& output) {
  if (line.empty()) return;
  const Tokens tokens = splitTokens(line);
  for (IPlugin* p : m_plugins) {
    try {
      if (p->processLine(tokens)) return;
    } catch (const std::exception& e) {
      LOG_PNC("RTFilter fail process line [%s]: %s", loggableRTText(line).c_str(), e.what());
    }
  }
  output += line;
  output += '\n';
}

bool RTFilter::filter(std::string& message) {
  std::string output;
  LOG_DBG("ON RT MESSAGE [%s]", loggableRTText(message).c_str());
  std::lock_guard<std::mutex> guard(m_lock);
  size_t pos = 0;
  while (pos < message.size()) {
    size_t end = message.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = message.size();
    onLine(message.substr(pos, end - pos), output);
    if (end == message.size()) break;
    // CR LF and LF CR end one line; two equal line ends end two.
    const char first = message[end];
    pos = end + 1;
    if (pos < message.size() && (message[pos] == '\r' || message[pos] == '\n') && message[pos] != first) ++pos;
  }
  message.swap(output);
  return !message.empty();
}

std::string RTFilter::filtered(const std::string& message) {
  std::string text = message;
  filter(text);
  return text;
}

}  // namespace gn
