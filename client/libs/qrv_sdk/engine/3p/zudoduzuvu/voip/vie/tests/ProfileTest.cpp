// Video profiles: layer sizes, the bit-rate table and the ZV_BITRATE_*
// settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include <boost/lexical_cast.hpp>

#include "qrv_test/LogCapture.h"
#include "voip/vie/Profile.h"
#include "voip/vie/VoIPException.h"

namespace {

using gn::ViE::Profile;

// The constructor and destructor clear exactly these names. A variable missing here could leak in
// from the shell or from one case to the next.
const char* const kBitrateVariables[] = {"ZV_BITRATE_180P", "ZV_BITRATE_360P", "ZV_BITRATE_720P",
                                         "ZV_BITRATE_1080P"};

// Exactly the given ZV_BITRATE_* variables for its lifetime.
class BitrateEnvironment {
 public:
  // Clearing comes before setting, so a variable not in `vars` is truly unset. A key outside
  // kBitrateVariables would be set but not cleared afterwards.
  explicit BitrateEnvironment(const std::map<std::string, std::string>& vars = {}) {
    for (const char* v : kBitrateVariables) ::unsetenv(v);
    for (const auto& [k, v] : vars) ::setenv(k.c_str(), v.c_str(), 1);
  }
  // Earlier values are cleared, not restored. The environment belongs to the whole process, so
  // only one object should be alive at a time.
  ~BitrateEnvironment() {
    for (const char* v : kBitrateVariables) ::unsetenv(v);
  }
};

// `type` is the requested profile type, while the size and bit rates are those of the layer after
// scaling.
struct Expected {
  int32_t type;
  uint32_t width;
  uint32_t height;
  int32_t minBitrate;
  int32_t maxBitrate;
};

void expectProfile(const Profile& p, const Expected& e, const std::string& label) {
  EXPECT_EQ(p.type, e.type) << label;
  EXPECT_EQ(p.width, e.width) << label;
  EXPECT_EQ(p.height, e.height) << label;
  EXPECT_EQ(p.minBitrate, e.minBitrate) << label;
  EXPECT_EQ(p.maxBitrate, e.maxBitrate) << label;
}

TEST(Profile, LayersAndBitrateTable) {
  // Unsets the variables so that the built-in table is what gets tested.
  BitrateEnvironment env;
  struct Case {
    const char* label;
    int32_t type;
    uint32_t width;
    uint32_t height;
    int32_t layer;
    bool high;
    Expected expected;
  };
  // Layer 0 is the top, 1 the middle and 2 the smallest. Type 0 ignores the layer, and type 1
  // shrinks only at layer 2, where the short side stops at 180: 300 halves to 150 and is raised.
  // `high` has no effect on the scaled-down layers here: the 720p middle gets 250 to 400 even with
  // it set. 1080p divides by 3 and 6, and its smaller layers have bit rates of their own.
  const Case cases[] = {
      {"180p", 0, 320, 180, 0, false, {0, 320, 180, 120, 240}},
      {"180p high, any layer", 0, 320, 180, 2, true, {0, 320, 180, 350, 600}},
      {"360p top", 1, 640, 360, 0, false, {1, 640, 360, 250, 400}},
      {"360p middle high", 1, 640, 360, 1, true, {1, 640, 360, 700, 950}},
      {"360p smallest halves", 1, 640, 360, 2, true, {1, 320, 180, 120, 240}},
      {"square halves", 1, 640, 640, 2, false, {1, 320, 320, 120, 240}},
      {"small square stays at 180", 1, 300, 300, 2, false, {1, 180, 180, 120, 240}},
      {"720p top", 2, 1280, 720, 0, false, {2, 1280, 720, 500, 700}},
      {"720p top high", 2, 1280, 720, 0, true, {2, 1280, 720, 1200, 1600}},
      {"720p middle halves", 2, 1280, 720, 1, true, {2, 640, 360, 250, 400}},
      {"720p smallest quarters", 2, 1280, 720, 2, false, {2, 320, 180, 120, 240}},
      {"1080p top", 3, 1920, 1080, 0, false, {3, 1920, 1080, 950, 1200}},
      {"1080p top high", 3, 1920, 1080, 0, true, {3, 1920, 1080, 2000, 3000}},
      {"1080p middle thirds", 3, 1920, 1080, 1, false, {3, 640, 360, 240, 460}},
      {"1080p smallest sixths", 3, 1920, 1080, 2, false, {3, 320, 180, 150, 180}},
  };
  for (const auto& c : cases) {
    const Profile p(c.type, c.width, c.height, 30, c.layer, c.high);
    expectProfile(p, c.expected, c.label);
    EXPECT_EQ(p.frameRate, 30) << c.label;
  }
}

TEST(Profile, TypeFromResolution) {
  BitrateEnvironment env;
  expectProfile(Profile::forResolution(1280, 720, 30, 0, false), {2, 1280, 720, 500, 700}, "1280x720 top");
  // The type comes from the full 1280x720, before the layer is scaled, so a 320x180 result still
  // has type 2.
  expectProfile(Profile::forResolution(1280, 720, 30, 2, false), {2, 320, 180, 120, 240}, "1280x720 smallest");
  // The pairs sit on both sides of each threshold: below 300 is type 0, 300 to 539 is type 1 and
  // 540 upward is type 2. Even 1080 gives 2, so type 3 is not chosen from this height.
  const std::pair<uint32_t, int32_t> heights[] = {{299, 0}, {300, 1}, {539, 1}, {540, 2}, {1080, 2}};
  for (const auto& [height, type] : heights)
    EXPECT_EQ(Profile::forResolution(height * 16 / 9, height, 15, 0, false).type, type) << height;
  EXPECT_EQ(Profile::forResolution(640, 480, 24, 0, false).frameRate, 24);
}

TEST(Profile, UnknownTypes) {
  BitrateEnvironment env;
  // These are the neighbours of the valid range 0 to 3.
  for (int32_t type : {-1, 4}) {
    const std::string text = "Can't init ViE::Profile with unknown type [" + std::to_string(type) + "]";
    try {
      Profile(type, 640, 360, 30, 0, false);
      // Reached only when the constructor did not throw.
      ADD_FAILURE() << type << " accepted";
    } catch (const gn::VoIPException& e) {
      EXPECT_EQ(e.what(), text);
    }
    try {
      Profile::nominalSize(type);
      ADD_FAILURE() << type << " has a nominal size";
    } catch (const gn::VoIPException& e) {
      EXPECT_EQ(e.what(), text);
    }
  }
  EXPECT_EQ(Profile::nominalSize(0), std::make_tuple(0, 240u, 240u));
  EXPECT_EQ(Profile::nominalSize(3), std::make_tuple(3, 1080u, 1080u));
}

TEST(Profile, BitrateSettings) {
  struct Case {
    const char* label;
    std::map<std::string, std::string> vars;
    int32_t type;
    int32_t layer;
    bool high;
    int32_t minBitrate;
    int32_t maxBitrate;
    bool warns;
  };
  // A setting replaces both bounds, whatever `high` says, and is chosen by the layer's row, not by
  // the profile type. The middle layer of type 3 therefore reads the 360P variable, and the middle
  // layer of type 2 ignores the 720P one. Zero and negative values fall back to the table, but
  // only a value below zero warns, so -0 stays silent.
  const Case cases[] = {
      {"900 replaces both bounds", {{"ZV_BITRATE_720P", "900"}}, 2, 0, false, 900, 900, false},
      {"whether high or not", {{"ZV_BITRATE_720P", "900"}}, 2, 0, true, 900, 900, false},
      {"only the rows of its quality", {{"ZV_BITRATE_720P", "900"}}, 2, 1, false, 250, 400, false},
      {"the middle layer of 1080p is a 360p row", {{"ZV_BITRATE_360P", "300"}}, 3, 1, true, 300, 300, false},
      {"the smallest layer of 360p is a 180p row", {{"ZV_BITRATE_180P", "+90"}}, 1, 2, false, 90, 90, false},
      {"1080p", {{"ZV_BITRATE_1080P", "2500"}}, 3, 0, false, 2500, 2500, false},
      {"0 keeps the defaults", {{"ZV_BITRATE_720P", "0"}}, 2, 0, false, 500, 700, false},
      {"-5 counts as unset", {{"ZV_BITRATE_720P", "-5"}}, 2, 0, true, 1200, 1600, true},
      {"-0 is 0", {{"ZV_BITRATE_720P", "-0"}}, 2, 0, false, 500, 700, false},
  };
  for (const auto& c : cases) {
    // Must come before the Profile, which has to read the variables anew each time: consecutive
    // rows give the same variable different values.
    BitrateEnvironment env(c.vars);
    qrv_test::ScopedCapture capture;
    // The size is the same for every type because only the bit rates are checked here.
    const Profile p(c.type, 1920, 1080, 30, c.layer, c.high);
    EXPECT_EQ(p.minBitrate, c.minBitrate) << c.label;
    EXPECT_EQ(p.maxBitrate, c.maxBitrate) << c.label;
    size_t warnings = 0;
    // The whole message is matched, so a row with another variable or negative value needs its own
    // text here.
    for (const auto& e : capture->entries())
      if (e.level == Log::WRN && e.message == "Ignoring negative ZV_BITRATE_720P=[-5]") ++warnings;
    EXPECT_EQ(warnings, c.warns ? 1u : 0u) << c.label;
  }

  // A value that is not an integer is the parser's error, at every profile
  // that reads it.
  for (const char* bad : {"abc", "12abc", "", "99999999999"}) {
    BitrateEnvironment env(std::map<std::string, std::string>{{"ZV_BITRATE_360P", bad}});
    EXPECT_THROW(Profile(1, 640, 360, 30, 0, false), boost::bad_lexical_cast) << bad;
    // The 720p top layer does not use the 360P row, so a bad value there must not stop it from
    // being built.
    EXPECT_NO_THROW(Profile(2, 1280, 720, 30, 0, false)) << bad;
  }
}

}  // namespace
