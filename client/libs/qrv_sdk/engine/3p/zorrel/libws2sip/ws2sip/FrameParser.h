// Reads the signalling channel's frames and the gateway's notices outside
// frames, and hands each to the listener.
#pragma once

#include <string>

#include "libws2sip/ws2sip/Misc.h"
#include "libws2sip/xfl/BaseFrameParser.h"

namespace WS2SIP {

class Session;

class FrameParser : public XFL::BaseFrameParser {
 public:
  // Handles one chatmsg at a time: onElement starts it, and the onEndTag that brings m_depth back
  // to 0 delivers the message and ends the handler's turn.
  class ChatMsgParser : public XML::Listener {
   public:
    explicit ChatMsgParser(FrameParser& parser) : m_parser(parser) {}
    void onText(char c) override;
    void onElement(const std::string& name, const XML::AttributesStorage& attributes) override;
    XML::Listener* onStartTag(const std::string& name,
                              const XML::AttributesStorage& attributes) override;
    bool onEndTag(const std::string& name) override;
    // Embedded in its parser.
    void release() override {}

   private:
    FrameParser& m_parser;
    ChatMsg m_msg;
    // Open elements, chatmsg included: 1 directly inside it, 2 inside one of its children.
    uint32_t m_depth = 0;
    int m_collect = 0;  // 1 text, 2 meta
  };

  FrameParser(Session& session, FrameParserListener& listener);

  XML::Listener* onRootElement(const std::string& name,
                               const XML::AttributesStorage& attributes) override;
  XML::Listener* onCommand(const std::string& name,
                           const XML::AttributesStorage& attributes) override;
  void onCommandEnd(const std::string& name) override;

 private:
  // The same object as the base's m_session, kept under its own type to reach setPeerVersion.
  Session& m_ws2sipSession;
  FrameParserListener& m_listener;
  // Status of the open "response", kept from its start tag because onCommandEnd is given only the
  // name.
  int32_t m_status = 0;
  ChatMsgParser m_chat;
};

}  // namespace WS2SIP
