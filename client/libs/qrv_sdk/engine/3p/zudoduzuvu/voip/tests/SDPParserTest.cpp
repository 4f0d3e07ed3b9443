// The SDP parser: sections, payloads and their rtpmap names, directions,
// connection-line scope, repeated and port-0 media lines, line ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "voip/src/SDPParser.h"

namespace {

using gn::SDPParser;

// Parses on construction and owns the parser, so references taken from it are valid only while
// this object lives. media() uses at(), which turns a missing section into an exception instead of
// an invalid read.
struct Parsed {
  SDPParser parser;
  explicit Parsed(const std::string& text) { parser.parse(text); }
  const SDPParser::Media& media(size_t i) const { return *parser.media().at(i); }
};

// Level and text must match exactly, but other lines may stand before or after the match.
bool logged(qrv_test::ScopedCapture& log, uint32_t level, const std::string& message) {
  for (auto& e : log->entries())
    if (e.level == level && e.message == message) return true;
  return false;
}

// The session has a c-line before the first section. Audio and glintor rely on it, while video
// brings its own, so one text covers both the fallback and the override.
const char kAnswer[] =
    "v=0\n"
    "i=connectionId: 4711 \n"
    "i=mediaip:10.1.2.3:5004\n"
    "c=IN IP4 192.0.2.1\n"
    "m=audio 40000 RTP/SAVP 0 8 101\n"
    "a=rtpmap:0 PCMU/8000\n"
    "a=rtpmap:8 PCMA/8000\n"
    "a=rtpmap:101 telephone-event/8000\n"
    "a=fmtp:101 0-11\n"
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:abc\n"
    "a=sendrecv\n"
    "m=video 40002 RTP/AVP 120\n"
    "c=IN IP4 192.0.2.9\n"
    "a=rtpmap:120 VP8/90000\n"
    "a=intaddr:10.0.0.5:6000\n"
    "a=recvonly\n"
    "m=glintor 443 RTP/AVP 125\n";

// Puts a CR before each LF and changes nothing else, so both forms must parse to the same values.
std::string withCRLF(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(SDPParserTest, ReadsSessionAndMediaSectionsAlikeWithLFAndCRLF) {
  for (const std::string& text : {std::string(kAnswer), withCRLF(kAnswer)}) {
    Parsed p(text);
    const auto& g = p.parser.global();
    // The blanks on both sides of the number are not part of the value.
    EXPECT_EQ(g.connectionId, 4711u);
    EXPECT_EQ(g.mediaIP, "10.1.2.3");
    EXPECT_EQ(g.mediaPort, 5004);
    EXPECT_EQ(g.connectionAddress, "192.0.2.1");
    ASSERT_EQ(p.parser.media().size(), 3u);

    const auto& audio = p.media(0);
    EXPECT_EQ(audio.name, "audio");
    EXPECT_EQ(audio.kind, SDPParser::Audio);
    EXPECT_EQ(audio.transport, SDPParser::RTP_SAVP);
    EXPECT_EQ(audio.port, 40000);
    EXPECT_EQ(audio.direction, SDPParser::SendRecv);
    EXPECT_EQ(audio.connectionAddress, "192.0.2.1");
    ASSERT_EQ(audio.payloads.size(), 3u);
    EXPECT_EQ(audio.payloads[0].type, 0);
    EXPECT_EQ(audio.payloads[0].name, "PCMU");
    EXPECT_EQ(audio.payloads[2].type, 101);
    EXPECT_EQ(audio.payloads[2].name, "telephone-event");
    EXPECT_EQ(audio.payloads[2].encoding, "telephone-event/8000");
    // The attributes stay as raw text in input order, without "a=". Lines that were also
    // interpreted, such as rtpmap and the direction, are kept too, so later readers can still find
    // the crypto line here.
    EXPECT_EQ(audio.attributes,
              (std::vector<std::string>{"rtpmap:0 PCMU/8000", "rtpmap:8 PCMA/8000",
                                        "rtpmap:101 telephone-event/8000", "fmtp:101 0-11",
                                        "crypto:1 AES_CM_128_HMAC_SHA1_80 inline:abc", "sendrecv"}));

    const auto& video = p.media(1);
    EXPECT_EQ(video.kind, SDPParser::Video);
    EXPECT_EQ(video.transport, SDPParser::RTP_AVP);
    // A c-line after the m-line is the section's own.
    EXPECT_EQ(video.connectionAddress, "192.0.2.9");
    EXPECT_EQ(video.internalAddress, "10.0.0.5");
    EXPECT_EQ(video.internalPort, 6000);
    EXPECT_EQ(video.direction, SDPParser::RecvOnly);

    const auto& glintor = p.media(2);
    EXPECT_EQ(glintor.kind, SDPParser::Glintor);
    // The session address again, although the video section before it had its own: an override
    // ends with its section.
    EXPECT_EQ(glintor.connectionAddress, "192.0.2.1");
    // A section without a direction line reports DirectionNone; the parser does not fill in
    // sendrecv.
    EXPECT_EQ(glintor.direction, SDPParser::DirectionNone);
  }
}

// Trailing spaces and tabs are cut and case is ignored, but a blank inside the word, as in "send
// only", matches no direction.
TEST(SDPParserTest, DirectionAttributesIgnoreCaseAndTrailingBlanks) {
  struct Case {
    const char* attribute;
    int32_t direction;
  } cases[] = {
      {"a=SendOnly", SDPParser::SendOnly}, {"a=sendonly ", SDPParser::SendOnly},
      {"a=RECVONLY", SDPParser::RecvOnly}, {"a=inactive\t", SDPParser::Inactive},
      {"a=sendrecv", SDPParser::SendRecv}, {"a=send only", SDPParser::DirectionNone},
  };
  for (const auto& c : cases) {
    Parsed p(std::string("m=audio 1 RTP/AVP 0\n") + c.attribute + "\n");
    EXPECT_EQ(p.media(0).direction, c.direction) << c.attribute;
  }
}

TEST(SDPParserTest, EdgeCasesOfMediaLines) {
  // Each case lists all the sections expected, in order. With port 0 the payloads of the m-line
  // are dropped as well, hence 0 and 0 for audio. A repeated line with port 0 also swallows the
  // attributes after it: "a=two" does not reach the earlier section, which keeps its single
  // attribute. A bad rtpmap or intaddr line still counts as an attribute, as only its
  // interpretation fails.
  struct Case {
    const char* name;
    const char* text;
    // Per listed section: name, port, attribute count, payload count.
    std::vector<std::tuple<std::string, int32_t, size_t, size_t>> sections;
    // Used only together with logLine; the 0 beside a null logLine is not checked.
    uint32_t level;
    const char* logLine;
  } cases[] = {
      {"port 0 lists the section and ignores its lines",
       "m=audio 0 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendonly\nm=video 5 RTP/AVP 120\na=x\n",
       {{"audio", 0, 0, 0}, {"video", 5, 1, 1}},
       0,
       nullptr},
      {"a repeated media line replaces the earlier one",
       "m=audio 10 RTP/AVP 0 8\na=one\nm=audio 20 RTP/SAVP 9\na=two\na=three\n",
       {{"audio", 20, 2, 1}},
       Log::WRN,
       "Media [audio] already found in this SDP"},
      {"a repeated media line with port 0 keeps the earlier one",
       "m=audio 10 RTP/AVP 0 8\na=one\nm=audio 0 RTP/AVP 9\na=two\n",
       {{"audio", 10, 1, 2}},
       Log::WRN,
       "Media [audio] already found in this SDP"},
      {"a media line of one token is skipped with its lines",
       "m=audio\na=one\nm=video 7 RTP/AVP 120\n",
       {{"video", 7, 0, 1}},
       Log::FLT,
       "SDPParser - bad media line [m=audio]"},
      {"an rtpmap for a payload not on the media line",
       "m=audio 1 RTP/AVP 0\na=rtpmap:101 telephone-event/8000\n",
       {{"audio", 1, 1, 1}},
       Log::WRN,
       "RTP MAP entry not found for [101 telephone-event/8000]"},
      {"an rtpmap without encoding",
       "m=audio 1 RTP/AVP 0\na=rtpmap:0\n",
       {{"audio", 1, 1, 1}},
       Log::PNC,
       "Bad RTP Map value [0]"},
      {"an unknown media kind and transport", "m=text 3 UDP/TLS 1\n", {{"text", 3, 0, 1}}, Log::PNC,
       "Unknown media type [text]"},
      {"a bad internal address", "m=audio 1 RTP/AVP 0\na=intaddr:10.0.0.1\n", {{"audio", 1, 1, 1}},
       Log::PNC, "Can't get internal address from SDP line [10.0.0.1]"},
      {"a bad media IP", "i=mediaip:10.0.0.1\n", {}, Log::PNC, "Bad media IP value [10.0.0.1]"},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so a message from an earlier case cannot satisfy this one.
    qrv_test::ScopedCapture log;
    // The logger folds a line equal to the previous one; a case's own lines
    // must not fold into the last case's.
    LOG_WRN("case: %s", c.name);
    Parsed p(c.text);
    // Must be fatal, because the loop below indexes the parsed sections by the expected count.
    ASSERT_EQ(p.parser.media().size(), c.sections.size()) << c.name;
    for (size_t i = 0; i < c.sections.size(); ++i) {
      const auto& [name, port, attributes, payloads] = c.sections[i];
      EXPECT_EQ(p.media(i).name, name) << c.name;
      EXPECT_EQ(p.media(i).port, port) << c.name;
      EXPECT_EQ(p.media(i).attributes.size(), attributes) << c.name;
      EXPECT_EQ(p.media(i).payloads.size(), payloads) << c.name;
    }
    // Only the presence of the expected line is checked; a case without one says nothing about
    // what is logged.
    if (c.logLine) {
      EXPECT_TRUE(logged(log, c.level, c.logLine)) << c.name;
    }
  }
}

// The replacement is complete and nothing is merged: transport, payloads and attributes come from
// the second line, and payloads 0 and 8 with their rtpmap are gone.
TEST(SDPParserTest, RepeatedMediaLineTakesTheSecondLinesDetails) {
  Parsed p("m=audio 10 RTP/AVP 0 8\na=rtpmap:0 PCMU/8000\nm=audio 20 RTP/SAVP 9\na=rtpmap:9 G722/8000\n");
  const auto& audio = p.media(0);
  EXPECT_EQ(audio.transport, SDPParser::RTP_SAVP);
  ASSERT_EQ(audio.payloads.size(), 1u);
  EXPECT_EQ(audio.payloads[0].type, 9);
  EXPECT_EQ(audio.payloads[0].name, "G722");
  EXPECT_EQ(audio.attributes, std::vector<std::string>{"rtpmap:9 G722/8000"});
}

// The c-line applies from where it stands. Inside the audio section it sets that address alone, so
// the video section after it stays without one.
TEST(SDPParserTest, SessionConnectionLineReachesOnlyLaterSections) {
  Parsed p("m=audio 1 RTP/AVP 0\nc=IN IP4 10.0.0.1\nm=video 2 RTP/AVP 120\n");
  // A c-line inside a section does not become the session's.
  EXPECT_EQ(p.parser.global().connectionAddress, "");
  EXPECT_EQ(p.media(0).connectionAddress, "10.0.0.1");
  EXPECT_EQ(p.media(1).connectionAddress, "");
}

TEST(SDPParserTest, RtpmapNameIsTextBeforeTheFirstSlash) {
  Parsed p("m=audio 1 RTP/AVP 111 112 113\na=rtpmap:111 opus/48000/2\na=rtpmap:112 /8000\na=rtpmap:113  NOSLASH\n");
  // Payloads keep the order of the m-line, so indexes 0 to 2 are types 111, 112 and 113.
  const auto& pl = p.media(0).payloads;
  EXPECT_EQ(pl[0].name, "opus");
  EXPECT_EQ(pl[0].encoding, "opus/48000/2");
  // Nothing stands before the slash in "/8000", so the name is empty.
  EXPECT_EQ(pl[1].name, "");
  // Without a slash no name is taken, yet the encoding keeps the text, minus the extra leading
  // blank.
  EXPECT_EQ(pl[2].name, "");
  EXPECT_EQ(pl[2].encoding, "NOSLASH");
}

}  // namespace
