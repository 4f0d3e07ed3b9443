// Reads one received message: a numbered "frame" whose children are
// commands, an "ack", or another root element. The command sets derive from
// it and read their commands in onCommand.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/XMLParser.h"

namespace XFL {

class BaseSession;

class BaseFrameParser : public XML::Listener {
 public:
  explicit BaseFrameParser(BaseSession& session);

  // Throws XML::XMLException on malformed XML or a missing or malformed id,
  // ack or lrfId. A numbered frame counts only once it has been read whole:
  // its commands are delivered, and its id and ack taken, at its end; a frame
  // that fails delivers nothing and stays unacknowledged (the session notes
  // the failure, see BaseSession::frameFailed).
  void parse(const char* text, uint32_t length);
  // Inside a frame the call waits for the frame's end; elsewhere it runs now.
  void deliver(std::function<void()> call);

  void onText(char c) override;
  XML::Listener* onStartTag(const std::string& name,
                            const XML::AttributesStorage& attributes) override;
  bool onEndTag(const std::string& name) override;
  // Owned by its session, never by the XML stack.
  void release() override {}

  // A root element other than "frame" and "ack"; the default skips it.
  virtual XML::Listener* onRootElement(const std::string& name,
                                       const XML::AttributesStorage& attributes);
  virtual XML::Listener* onAckChild(const std::string& name,
                                    const XML::AttributesStorage& attributes);
  // A command: answers the handler for its content, or null to take its
  // children and end here (onCommandEnd). The default skips it.
  virtual XML::Listener* onCommand(const std::string& name,
                                   const XML::AttributesStorage& attributes);
  virtual void onCommandEnd(const std::string& name) { (void)name; }

  BaseSession& session() const { return m_session; }

 protected:
  // Logs "XFL::FrameParser skip tag ..." and answers a handler that skips
  // the element.
  XML::Listener* skipTag(const std::string& name);
  // The reusable handler that consumes one element a command set has read.
  XML::Listener* skipOne() { return &m_skipOne; }
  // Character data of the element on top goes to m_text while collecting.
  void startCollecting() {
    m_text.clear();
    m_collecting = true;
  }
  void stopCollecting() { m_collecting = false; }

  BaseSession& m_session;
  std::vector<std::function<void()>> m_pending;
  bool m_deferring = false;
  uint32_t m_frameId = 0;
  uint32_t m_frameAck = 0;
  uint32_t m_depth = 0;
  bool m_inFrame = false;
  bool m_collecting = false;

 private:
  XML::SkipTag m_skipOne{1, false};
};

}  // namespace XFL
