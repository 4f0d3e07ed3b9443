#include "libws2sip/xfl/BaseFrameParser.h"

#include "common/Logger.h"
#include "libws2sip/xfl/BaseSession.h"

namespace XFL {

BaseFrameParser::BaseFrameParser(BaseSession& session) : m_session(session) {}

void BaseFrameParser::parse(const char* text, uint32_t length) {
  m_depth = 0;
  m_inFrame = true;
  m_collecting = false;
  XML::Parser parser;
  parser.parse(text, length, this);
}

void BaseFrameParser::onText(char c) {
  if (m_collecting) m_text.push_back(c);
}

XML::Listener* BaseFrameParser::skipTag(const std::string& name) {
  LOG_PNC("XFL::FrameParser skip tag [%s] on doc level %u (session %p)", name.c_str(), m_depth,
          static_cast<void*>(&m_session));
  return new XML::SkipTag;
}

XML::Listener* BaseFrameParser::onStartTag(const std::string& name,
                                           const XML::AttributesStorage& attributes) {
  if (m_depth == 0) {
    if (name == "ack") {
      m_session.onAck(attributes.getUnsigned("lrfId"));
      m_inFrame = false;
      m_depth = 1;
      return nullptr;
    }
    if (name == "frame") {
      const uint32_t id = attributes.getUnsigned("id");
      const uint32_t ack = attributes.getUnsigned("ack");
      if (id != 0 || ack != 0) {
        if (!m_session.checkIncoming(id, ack)) return new XML::SkipTag;
      } else {
        LOG_DBG("XFL::BaseFrameParser accept OOB frame");
      }
      m_inFrame = true;
      m_depth = 1;
      return nullptr;
    }
    m_inFrame = false;
    XML::Listener* handler = onRootElement(name, attributes);
    // Taken here: its children are not commands.
    if (!handler) m_depth = 1;
    return handler;
  }
  if (m_depth == 1) {
    XML::Listener* handler = m_inFrame ? onCommand(name, attributes) : onAckChild(name, attributes);
    if (!handler) m_depth = 2;
    return handler;
  }
  return skipTag(name);
}

bool BaseFrameParser::onEndTag(const std::string& name) {
  if (m_depth == 0) return true;
  if (--m_depth == 1) {
    onCommandEnd(name);
    return false;
  }
  return m_depth == 0;
}

XML::Listener* BaseFrameParser::onRootElement(const std::string& name,
                                              const XML::AttributesStorage&) {
  return skipTag(name);
}

XML::Listener* BaseFrameParser::onAckChild(const std::string& name,
                                           const XML::AttributesStorage&) {
  return skipTag(name);
}

XML::Listener* BaseFrameParser::onCommand(const std::string& name,
                                          const XML::AttributesStorage&) {
  return skipTag(name);
}

}  // namespace XFL
