#include "common/CmdlProtocol.h"

#include <exception>

#include "common/Buffer.h"
#include "common/EventLoop.h"
#include "common/IOStream.h"
#include "common/Logger.h"

namespace Protocols {

CmdlProtocol::CmdlProtocol(uint32_t maxCommandSize) : TxtProtocol(maxCommandSize) {
  m_words.reserve(16);
}

void CmdlProtocol::onConnected(ASIO::IOStream* stream) {
  TxtProtocol::onConnected(stream);
  sendPrompt();
}

void CmdlProtocol::onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) {
  if (m_quit) return;
  TxtProtocol::onError(stream, op, error);
}

void CmdlProtocol::sendPrompt() {
  if (!m_busy && !m_prompt.empty()) sendString(m_prompt);
}

bool CmdlProtocol::applyLine(char* text, uint32_t length) {
  if (m_busy) {
    m_queued.emplace_back(text, length);
    return true;
  }
  QRV_LOG(Log::DG2, "TxtProtocol::applyLine('%s', %i)", text, static_cast<int>(length));
  onCommandLine(text, length);
  sendPrompt();
  return true;
}

void CmdlProtocol::onCommandLine(const char* text, uint32_t length) {
  m_commandLine.assign(text, length);
  m_splitLine = m_commandLine;
  try {
    Utils::splitWords(m_splitLine.data(), m_wordList);
    m_words.clear();
    for (size_t i = 0; i < m_wordList.size(); ++i)
      m_words.emplace_back(m_wordList[i].data, m_wordList[i].length);
    if (m_words.empty()) return;
    QRV_LOG(Log::DG2, "Run command '%s' +%i arguments ...", m_words[0].data(),
            static_cast<int>(m_words.size() - 1));
    const Args args(m_words.begin() + 1, m_words.end());
    onCommand(m_words[0], args);
  } catch (const std::exception& e) {
    LOG_FLT("Command [%.*s] failed: %s", static_cast<int>(length), text, e.what());
    sendTextf("ERROR: %s\r\n", e.what());
  } catch (...) {
    LOG_PNC("Command [%.*s] failed: UNKNOWN", static_cast<int>(length), text);
    sendText("ERROR: UNKNOWN\r\n");
  }
}

void CmdlProtocol::onCommand(const Utils::StrRef& command, const Args& /*args*/) {
  if (command == "help") {
    sendText("Supported commands: \r\n");
    printHelp();
  } else if (command == "quit") {
    m_quit = true;
    if (m_stream) {
      static const char kBye[] = "BYE!\r\n";
      m_stream->sendData(kBye, sizeof kBye - 1, Utils::IBuffer::CloseAfterWrite);
    }
  } else {
    sendTextf("ERROR: Unknown command '%.*s'. Try 'help'\r\n", static_cast<int>(command.length()),
              command.data());
  }
}

void CmdlProtocol::printHelp() {
  sendText("  help - show this message.\r\n");
  sendText("  quit - close connection.\r\n");
}

void CmdlProtocol::setBusy(ASIO::IOStream& stream) {
  if (auto* console = dynamic_cast<CmdlProtocol*>(stream.getProtocol())) console->m_busy = true;
}

void CmdlProtocol::postResult(const std::shared_ptr<ASIO::IOStream>& stream, std::string text) {
  stream->getEventLoop().post([stream, text = std::move(text)] {
    if (stream->getState() != ASIO::IOStream::StateConnected) return;  // the answer is dropped
    if (auto* console = dynamic_cast<CmdlProtocol*>(stream->getProtocol())) console->onResult(text);
  });
}

void CmdlProtocol::onResult(const std::string& text) {
  if (!text.empty()) sendString(text);
  m_busy = false;
  while (!m_queued.empty() && !m_busy) {
    std::string line = std::move(m_queued.front());
    m_queued.pop_front();
    onCommandLine(line.data(), static_cast<uint32_t>(line.size()));
  }
  sendPrompt();
}

}  // namespace Protocols
