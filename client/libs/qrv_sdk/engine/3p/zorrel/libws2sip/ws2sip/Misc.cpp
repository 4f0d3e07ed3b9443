/*
 * Writes the channel's commands as XML text and ties a parser and a writer to each session. Every
 * command writer first calls flushIfFull and then appends one whole element to m_buffer, so frames
 * are cut between commands; nothing leaves until the buffer is flushed. Session creates both
 * helpers, and response reads back the peer version that the parser stored there.
 */
#include "libws2sip/ws2sip/Misc.h"

#include "common/Logger.h"
#include "common/XMLException.h"
#include "libws2sip/ws2sip/FrameParser.h"

namespace WS2SIP {

void FrameParserListener::onRedirect(const std::string& url) {
  LOG_PNC("WS2SIP:: Unexpected redirect [%s]", url.c_str());
}

void FrameParserListener::onVideoCfg(uint32_t, const std::string&, const std::string&) {
  LOG_PNC("SPP:: unexpected VIDEO-CFG command");
}

void FrameParserListener::onVideoCmd(uint32_t, const std::string&) {
  LOG_PNC("SPP:: unexpected VIDEO-CMD command");
}

// ---- FrameWriter ----

FrameWriter::FrameWriter(Session& session) : BaseFrameWriter(session), m_ws2sipSession(session) {}

// Empty fields are left out; ChatMsgParser gives them back as empty strings, so the message reads
// the same on the other side.
void FrameWriter::chatMsg(const ChatMsg& msg) {
  flushIfFull();
  m_buffer += "<chatmsg";
  if (!msg.fromSID.empty()) addAttr("fromSID", msg.fromSID);
  if (!msg.fromName.empty()) addAttr("fromName", msg.fromName);
  if (!msg.toSID.empty()) addAttr("toSID", msg.toSID);
  m_buffer += '>';
  if (!msg.text.empty()) {
    m_buffer += "<text>";
    XML::escape(m_buffer, msg.text);
    m_buffer += "</text>";
  }
  if (!msg.meta.empty()) {
    m_buffer += "<meta>";
    XML::escape(m_buffer, msg.meta);
    m_buffer += "</meta>";
  }
  m_buffer += "</chatmsg>";
}

void FrameWriter::hello(const HelloCmd& cmd) {
  flushIfFull();
  m_buffer += "<hello";
  // Sent unchanged with a userNumber, so the caller must set it above 65543 for FrameParser to
  // look for toNumber, userName and userEmail.
  uint32_t version = cmd.version;
  if (!cmd.userNumber.empty()) {
    addAttr("toNumber", cmd.to);
    addAttr("userName", cmd.fromName);
    if (!cmd.fromNumber.empty()) addAttr("userEmail", cmd.fromNumber);
    addAttr("userNumber", cmd.userNumber);
  } else {
    addAttr("to", cmd.to);
    addAttr("fromName", cmd.fromName);
    addAttr("fromNumber", cmd.fromNumber);
    // 0x10007 is 65543, the highest version for which FrameParser still reads the three names
    // written here.
    version = 0x10007;
  }
  if (!cmd.userToken.empty()) addAttr("userToken", cmd.userToken);
  // Value 3 writes nothing: the reader's default "rt" maps back to 3.
  if (cmd.chat == 1)
    m_buffer += " chat=\"on\"";
  else if (cmd.chat == 2)
    m_buffer += " chat=\"off\"";
  // Only "off" is written, as an absent rtp reads as true.
  if (!cmd.rtp) m_buffer += " rtp=\"off\"";
  addUIntAttr("version", version);
  addAttr("ua", cmd.ua);
  m_buffer += " />";
}

// The name is written as it stands and must be a valid tag name; only the text is escaped.
void FrameWriter::textElement(const char* name, const std::string& text) {
  flushIfFull();
  m_buffer += '<';
  m_buffer += name;
  m_buffer += '>';
  XML::escape(m_buffer, text);
  m_buffer += "</";
  m_buffer += name;
  m_buffer += '>';
}

void FrameWriter::invite(const std::string& sdp) { textElement("invite", sdp); }

void FrameWriter::message(const std::string& text) { textElement("message", text); }

void FrameWriter::response(int32_t status, const std::string& sdp) {
  flushIfFull();
  // Before a hello or welcome has arrived the peer version is 0, which selects "reInvite".
  const char* name = m_ws2sipSession.peerVersion() > 65536 ? "response" : "reInvite";
  m_buffer += '<';
  m_buffer += name;
  addIntAttr("status", status);
  m_buffer += '>';
  XML::escape(m_buffer, sdp);
  m_buffer += "</";
  m_buffer += name;
  m_buffer += '>';
}

void FrameWriter::stoped(const std::string& reason) {
  flushIfFull();
  m_buffer += "<stoped";
  addAttr("reason", reason);
  m_buffer += " />";
}

void FrameWriter::vqr(const std::string& text) {
  flushIfFull();
  m_buffer += "<vqr>";
  XML::escapeText(m_buffer, text);
  m_buffer += "</vqr>";
}

// ---- Session ----

Session::Session(bool clientRole, FrameParserListener& listener) : WSSession(clientRole) {
  // Both constructors only store the session reference, so passing the unfinished object is fine.
  // The listener is held by reference and must outlive the session's use of the parser.
  m_parser = std::make_unique<FrameParser>(*this, listener);
  m_writer = std::make_unique<FrameWriter>(*this);
}

Session::~Session() = default;

// The cast holds because the constructor puts a FrameWriter into m_writer; another writer type
// there would break it.
FrameWriter& Session::frameWriter() const { return static_cast<FrameWriter&>(*m_writer); }

}  // namespace WS2SIP
