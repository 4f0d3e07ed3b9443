// The request and report record of the VoIP layer, and the RT text splitter.
//
// A notice travels from the VoIP client down to the SIP engine and its
// channel; its completion goes back through the session it names. RT text is
// the line-oriented text exchanged with the conference server.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace gn {

class VoIPSession;

// What a notice asks of one medium: its mode and audio codec (-1 for none).
struct MediaOptions {
  int32_t mode = 0;
  int32_t audioCodec = -1;
  bool operator==(const MediaOptions&) const = default;
};

// Media numbering of notices and RT media lists: bit values.
enum MediaType : int32_t { kMediaAudio = 1, kMediaScreen = 2, kMediaVideo = 4 };

using MediaMap = std::map<int32_t, MediaOptions>;

class NoticeAttributes {
 public:
  // Throws VoIPException "Failed to find attribute '<name>' in notice".
  const std::string& get(const std::string& name) const;
  bool has(const std::string& name) const { return m_values.count(name) != 0; }
  void set(const std::string& name, const std::string& value) { m_values[name] = value; }
  // Stores the stream form of the value: a bool becomes "1" or "0".
  template <class T>
  void setValue(const std::string& name, const T& value) {
    std::ostringstream out;
    out << value;
    set(name, out.str());
  }
  // Strict decimal reads; anything else raises boost::bad_lexical_cast.
  int32_t getInt(const std::string& name) const;
  bool getBool(const std::string& name) const;
  void erase(const std::string& name) { m_values.erase(name); }
  const std::map<std::string, std::string>& values() const { return m_values; }
  // The attributes as "{name=value, ...}" for log lines; credentials masked.
  std::string toLogText() const;

 private:
  std::map<std::string, std::string> m_values;
};

// A quality report (one-line JSON) with the value of its "key" replaced by
// "***", for log lines; the text is otherwise unchanged.
std::string maskReportKey(const std::string& report);

class Notice : public NoticeAttributes {
 public:
  enum Kind : int32_t {
    StartCall = 1,
    EndCall = 2,
    SetMedia = 4,
    Hold = 5,
    DTMF = 6,
    Message = 7,
    Chat = 8,
    Report = 11,
  };

  Notice(int32_t kind, std::shared_ptr<VoIPSession> session)
      : m_kind(kind), m_session(std::move(session)) {}

  int32_t kind() const { return m_kind; }
  std::shared_ptr<VoIPSession> session() const { return m_session; }
  const MediaMap& media() const { return m_media; }
  MediaMap& media() { return m_media; }
  void setMedia(const MediaMap& media) { m_media = media; }
  NoticeAttributes& attributes() { return *this; }
  const NoticeAttributes& attributes() const { return *this; }

  // Reports the end of the request to the issuing session by kind; kinds
  // without a completion do nothing.
  void complete(int32_t status) const;

 private:
  int32_t m_kind;
  std::shared_ptr<VoIPSession> m_session;
  MediaMap m_media;
};

// Splits RT text into lines and tokens and hands each line to the subclass.
class RTParser {
 public:
  using Tokens = std::vector<std::string>;

  virtual ~RTParser() = default;
  // One line, never empty.
  virtual void onLine(const Tokens& tokens) = 0;

  // A line's exception is logged ("RT processing error: ") and the next line
  // is handled.
  void parse(const std::string& text);

  static std::vector<std::string> splitLines(const std::string& text);
  static Tokens splitTokens(const std::string& line);
  // Medium (1, 2, 4) to broadcast flag; the first item of a medium wins.
  static std::map<int32_t, bool> parseMediaList(const std::string& text);
};

}  // namespace gn
