// Reads the SDP text the SIP gateway sends (an answer to this client's offer,
// or an offer of its own) into a session section and the media sections. Only
// what the media parameters and the SDES key sets use is kept; every other
// line is ignored. Bad text never throws: each problem is logged and the line
// or the section is skipped, and the caller decides whether the result is
// usable. Addresses are kept as text, unchecked.
//
// Threads: one parser per text, used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/LbLParser.h"

namespace gn {

class SDPParser : public Utils::LbLParser {
 public:
  class Section {
   public:
    virtual ~Section() = default;
    // Called when the parser moves on to another section.
    virtual void leave() {}
    virtual void onLine(Utils::StrRef line) = 0;
  };

  // The session part, before the first "m=" line.
  class GlobalSection : public Section {
   public:
    void onLine(Utils::StrRef line) override;

    std::string connectionAddress;
    uint32_t connectionId = 0;
    std::string mediaIP;
    int32_t mediaPort = 0;
  };

  struct Payload {
    int32_t type = 0;
    std::string name;      // empty until an "rtpmap:" line names it
    std::string encoding;  // the whole rtpmap value, e.g. "opus/48000/2"
  };

  enum Transport : int32_t { TransportUnknown = 0, RTP_AVP = 1, RTP_SAVP = 2 };
  enum Kind : int32_t { KindUnknown = 0, Audio = 1, Video = 2, Glintor = 3 };
  // Bit 0 receive, bit 1 send; -1 when the section names none.
  enum Direction : int32_t {
    DirectionNone = -1,
    Inactive = 0,
    RecvOnly = 1,
    SendOnly = 2,
    SendRecv = 3
  };

  // One "m=" line and the lines after it.
  class Media : public Section {
   public:
    Media(std::string name, std::string connectionAddress, int32_t port)
        : name(std::move(name)), connectionAddress(std::move(connectionAddress)), port(port) {}
    void onLine(Utils::StrRef line) override;
    // Kind, transport and payload types from the "m=" line's tokens; the
    // attribute list starts again.
    void init(const std::vector<Utils::StrRef>& tokens);

    std::string name;
    std::string connectionAddress;
    int32_t port = 0;
    int32_t transport = TransportUnknown;
    int32_t kind = KindUnknown;
    int32_t direction = DirectionNone;
    std::string internalAddress;
    int32_t internalPort = 0;
    std::vector<Payload> payloads;
    // The text after "a=" of every attribute line, in order.
    std::vector<std::string> attributes;
  };

  SDPParser();
  ~SDPParser() override;
  SDPParser(const SDPParser&) = delete;
  SDPParser& operator=(const SDPParser&) = delete;

  const GlobalSection& global() const { return m_global; }
  // In order of first appearance; a section listed with port 0 has no details.
  const std::vector<std::unique_ptr<Media>>& media() const { return m_media; }

 protected:
  void onLine(Utils::StrRef line) override;

 private:
  void openMedia(Utils::StrRef line);
  void makeCurrent(Section* section);

  GlobalSection m_global;
  std::vector<std::unique_ptr<Media>> m_media;
  Section* m_current;
  // The section whose lines are ignored (a port-0 or malformed media line);
  // it exists only while it is current.
  std::unique_ptr<Section> m_skip;
};

}  // namespace gn
