// Reads the phone service's commands out of received frames, in both
// directions, and hands each to the listener.
#pragma once

#include <string>
#include <string_view>

#include "libws2sip/spp/Misc.h"
#include "libws2sip/xfl/BaseFrameParser.h"

namespace SPP {

class FrameParser : public XFL::BaseFrameParser {
 public:
  // Collects one "sms" element with its "media" children.
  class SMSParser : public XML::Listener {
   public:
    explicit SMSParser(FrameParser& parser) : m_parser(parser) {}
    void onText(char) override {}
    void onElement(const std::string& name, const XML::AttributesStorage& attributes) override;
    XML::Listener* onStartTag(const std::string& name,
                              const XML::AttributesStorage& attributes) override;
    bool onEndTag(const std::string& name) override;

   private:
    FrameParser& m_parser;
    SMSMessage m_sms;
    int m_depth = 0;
  };

  FrameParser(XFL::BaseSession& session, FrameParserListener& listener)
      : BaseFrameParser(session), m_listener(listener) {}

  XML::Listener* onCommand(const std::string& name,
                           const XML::AttributesStorage& attributes) override;

  // Set by a received "welcome", cleared by a received "hello".
  bool peerIsServer() const { return m_peerIsServer; }

 private:
  // Each delivers the command it knows and answers whether it knew it.
  bool deliverSessionCommand(std::string_view n, const XML::AttributesStorage& a);
  bool deliverDataCommand(std::string_view n, const XML::AttributesStorage& a);
  bool deliverCallCommand(std::string_view n, const XML::AttributesStorage& a);

  FrameParserListener& m_listener;
  bool m_peerIsServer = false;
};

}  // namespace SPP
