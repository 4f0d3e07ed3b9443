/*
 * Walks one message by depth: 0 outside the root, 1 inside it, 2 inside a command this object
 * reads itself. Commands of a numbered frame queue their calls in m_pending; the frame's end tag
 * commits its id and ack to the session and then runs them. An error before that point discards
 * the queue and reports the frame as failed.
 */
#include "libws2sip/xfl/BaseFrameParser.h"

#include "common/Logger.h"
#include "common/XMLException.h"
#include "libws2sip/xfl/BaseSession.h"

namespace XFL {

BaseFrameParser::BaseFrameParser(BaseSession& session) : m_session(session) {}

void BaseFrameParser::parse(const char* text, uint32_t length) {
  // Everything is reset here because an earlier parse may have thrown halfway through.
  m_depth = 0;
  m_inFrame = true;
  m_collecting = false;
  m_deferring = false;
  m_frameId = 0;
  m_frameAck = 0;
  m_pending.clear();
  try {
    XML::Parser parser;
    parser.parse(text, length, this);
  } catch (...) {
    // True only while a numbered frame is uncommitted. An exception from a listener call comes
    // after the commit, so it is not counted as a frame failure.
    const bool numbered = m_deferring;
    m_deferring = false;
    m_pending.clear();
    if (numbered && m_session.frameFailed(m_frameId))
      LOG_WRN("XFL::BaseFrameParser frame %u failed again (session %p)", m_frameId,
              static_cast<void*>(&m_session));
    throw;
  }
  // A frame whose end tag never came is not whole either.
  if (m_deferring) {
    m_deferring = false;
    m_pending.clear();
    m_session.frameFailed(m_frameId);
    throw XML::XMLException("frame " + std::to_string(m_frameId) + " not closed", "XML Data",
                            XML::Position());
  }
}

void BaseFrameParser::deliver(std::function<void()> call) {
  if (m_deferring)
    m_pending.push_back(std::move(call));
  else
    call();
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
      // Both 0 marks a frame outside the numbering: its commands run at once and the session's
      // counters stay put. Id 0 with ack 5 goes to isNewFrame, which takes the ack and has the
      // body skipped.
      if (id != 0 || ack != 0) {
        if (!m_session.isNewFrame(id, ack)) return new XML::SkipTag;
        m_deferring = true;
        m_frameId = id;
        m_frameAck = ack;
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
    // A handler consumes its element's end tag too, so m_depth stays 1 and the frame remains open.
    // Only an element kept here is counted.
    if (!handler) m_depth = 2;
    return handler;
  }
  return skipTag(name);
}

bool BaseFrameParser::onEndTag(const std::string& name) {
  // m_depth is unsigned, so decrementing it at 0 would wrap.
  if (m_depth == 0) return true;
  if (--m_depth == 1) {
    onCommandEnd(name);
    return false;
  }
  if (m_depth == 0 && m_deferring) {
    // The frame is whole: it counts now.
    m_deferring = false;
    // Committed before the calls run, so a reply flushed by the listener already acknowledges this
    // frame: after frame 8 it carries ack 8.
    m_session.commitFrame(m_frameId, m_frameAck);
    // Moved to a local list so that a listener that reenters the parser cannot change the list
    // being walked.
    std::vector<std::function<void()>> calls;
    calls.swap(m_pending);
    for (auto& call : calls) call();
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
