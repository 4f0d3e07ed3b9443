// The RT filter: lines offered to the plug-in chain in order, kept lines
// ended by "\n", a throwing plug-in skipped for its line.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "voip/mte/RTFilterPlugin.h"
#include "voip/src/RTFilter.h"

namespace {

using gn::RTFilter;

// Consumes lines whose first token is its word; throws on "BOOM" unless
// that is its word.
class WordPlugin : public RTFilter::IPlugin {
 public:
  explicit WordPlugin(std::string word) : m_word(std::move(word)) {}
  bool processLine(const RTFilter::Tokens& tokens) override {
    seen.push_back(tokens);
    if (!tokens.empty() && tokens[0] == "BOOM" && m_word != "BOOM") throw std::runtime_error("bad line");
    return !tokens.empty() && tokens[0] == m_word;
  }
  std::vector<RTFilter::Tokens> seen;

 private:
  std::string m_word;
};

TEST(RTFilterTest, KeepsTheLinesNoPluginConsumes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"NOTIFY-JOIN 5\r\nP2P-ICE 1 audio\r\nNOTIFY-DROP 5", "NOTIFY-JOIN 5\nNOTIFY-DROP 5\n"},
      {"P2P-ICE 1\nP2P-ICE 2\r\n", ""},                     // all consumed: empty, nothing to tell
      {"A 1\n\r\n\nB 2\r", "A 1\nB 2\n"},                    // blank lines vanish, LF CR is one end
      {"A 1\r\rB 2", "A 1\nB 2\n"},
      {"", ""},
      {"BOOM 1\r\nC 3", "BOOM 1\nC 3\n"},                    // a throw costs the plug-in its turn only
  };
  RTFilter filter;
  RefObj::Ptr p2p = RefObj::Ptr::adopt(new WordPlugin("P2P-ICE"));
  filter.addPlugin(p2p.as<WordPlugin>());
  for (const Case& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(filter.filter(text), *c.out != '\0') << c.in;
    EXPECT_EQ(text, c.out) << c.in;
  }
  filter.removePlugin(p2p.as<WordPlugin>());
  EXPECT_EQ(p2p.get()->refCount(), 1) << "the chain dropped its reference";
}

TEST(RTFilterTest, ThrowingPluginIsLoggedAndTheNextOneAsked) {
  RTFilter filter;
  RefObj::Ptr thrower = RefObj::Ptr::adopt(new WordPlugin("X"));
  RefObj::Ptr taker = RefObj::Ptr::adopt(new WordPlugin("BOOM"));
  filter.addPlugin(thrower.as<WordPlugin>());
  filter.addPlugin(taker.as<WordPlugin>());
  qrv_test::ScopedCapture log;
  std::string text = "BOOM now\nY 1";
  EXPECT_TRUE(filter.filter(text));
  EXPECT_EQ(text, "Y 1\n");
  // The line's command word only: RT lines carry PINs and chat texts.
  EXPECT_TRUE(log->contains("RTFilter fail process line [BOOM ***]: bad line"));
  EXPECT_TRUE(log->contains("ON RT MESSAGE [BOOM ***\\nY ***]"));
  // The media transport's two plug-ins come first and consume nothing yet.
  EXPECT_NE(dynamic_cast<gn::MTE::RTFilterPlugin*>(filter.plugin(1)), nullptr);
  EXPECT_EQ(dynamic_cast<gn::MTE::RTFilterPlugin*>(filter.plugin(8))->media(), 8);
  EXPECT_EQ(filter.plugin(4), nullptr);
  filter.removePlugin(thrower.as<WordPlugin>());
  filter.removePlugin(taker.as<WordPlugin>());
}

TEST(RTFilterTest, TokensSplitAtBlanksAndKeepQuotedRuns) {
  const std::pair<const char*, RTFilter::Tokens> cases[] = {
      {"A  b\tc", {"A", "b", "c"}},
      {"SET 6 \"b c\" 'd e' f", {"SET", "6", "b c", "d e", "f"}},
      {"X \"open", {"X", "open"}},
      {" \t ", {}},
  };
  for (const auto& [line, tokens] : cases) EXPECT_EQ(RTFilter::splitTokens(line), tokens) << line;
}

}  // namespace
