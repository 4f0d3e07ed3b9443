/*
 * Checks how a VQEConfig record takes its values from ZV_VOE_* variables, prints itself, compares
 * and maps to WebRTC numbers, with small checks of the VoETypes values and the MediaResources
 * folder lookup. A record reads the environment when it is constructed, so tests that build one
 * first put a ScopedEnvironment on the stack and create the record while it lives. Most
 * expectations go through toString, which makes its exact text part of what is tested.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "voe/VQEConfig.h"
#include "voe/VoETypes.h"

namespace {

using gn::VoE::VQEConfig;

// Both the clearing and the cleanup of ScopedEnvironment walk this list. A variable that VQEConfig
// reads but that is absent here could leak in from the shell or from one row to the next.
const char* const kVariables[] = {"ZV_VOE_EC_MODE",
                                  "ZV_VOE_EC_DISABLE",
                                  "ZV_VOE_NS_MODE",
                                  "ZV_VOE_NS_DISABLE",
                                  "ZV_VOE_AGC_MODE",
                                  "ZV_VOE_AGC_DISABLE",
                                  "ZV_VOE_BUILT_IN_AEC_ENABLE",
                                  "ZV_VOE_BUILT_IN_AEC_DISABLE",
                                  "ZV_VOE_EC_DA_ENABLE",
                                  "ZV_VOE_EC_DA_DISABLE"};

// Sets exactly the given ZV_VOE_* variables for its lifetime.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::map<std::string, std::string>& vars) {
    // Clearing comes first, so an empty map means a record built from the defaults alone.
    for (const char* v : kVariables) ::unsetenv(v);
    for (const auto& [k, v] : vars) ::setenv(k.c_str(), v.c_str(), 1);
  }
  // Removes the variables rather than restoring earlier values, so what the shell had set is gone
  // for the rest of the process.
  ~ScopedEnvironment() {
    for (const char* v : kVariables) ::unsetenv(v);
  }
};

// Compared in full, so a field added to toString, or a changed default, must be reflected here.
constexpr char kDefaultText[] =
    "EC(mode=0, enabled=1),NS(level=2, enabled=0),AGC(mode=0, enabled=1),builtin_aec=0,"
    "high_pass_filter=1,exp_agc=0,ext_filter_aec=1,delay_agnostic_aec=1,exp_ns=0,"
    "residual_echo_detector=1";

TEST(VQEConfig, WithoutEnvironmentPrintsTheDefaults) {
  ScopedEnvironment env({});
  EXPECT_EQ(VQEConfig().toString(), kDefaultText);
}

TEST(VQEConfig, EnvironmentOverridesTheDefaults) {
  // Each row: variables set, then the text form expected of a new record.
  struct Case {
    const char* label;
    std::map<std::string, std::string> vars;
    // Only the beginning of the text form, up to the AGC part; the fields after it are not
    // compared.
    const char* text;
  };
  // A recognised mode word for suppression also switches it on: "level" gives level=2, enabled=1,
  // while the unknown "high" leaves level=2, enabled=0, so only the enabled digit tells them
  // apart. The disable variables count by presence, not value: ZV_VOE_EC_DISABLE set to "0" still
  // gives enabled=0, and the mode is kept.
  const Case cases[] = {
      {"level selects high and switches suppression on",
       {{"ZV_VOE_NS_MODE", "level"}},
       "EC(mode=0, enabled=1),NS(level=2, enabled=1),AGC(mode=0, enabled=1)"},
      {"high is not a recognised word",
       {{"ZV_VOE_NS_MODE", "high"}},
       "EC(mode=0, enabled=1),NS(level=2, enabled=0),AGC(mode=0, enabled=1)"},
      {"very_high",
       {{"ZV_VOE_NS_MODE", "very_high"}},
       "EC(mode=0, enabled=1),NS(level=3, enabled=1),AGC(mode=0, enabled=1)"},
      {"krisp with NS disable keeps the level off",
       {{"ZV_VOE_NS_MODE", "krisp"}, {"ZV_VOE_NS_DISABLE", ""}},
       "EC(mode=0, enabled=1),NS(level=4, enabled=0),AGC(mode=0, enabled=1)"},
      {"aecm",
       {{"ZV_VOE_EC_MODE", "aecm"}},
       "EC(mode=1, enabled=1),NS(level=2, enabled=0),AGC(mode=0, enabled=1)"},
      {"EC disable wins over the mode",
       {{"ZV_VOE_EC_MODE", "aecm"}, {"ZV_VOE_EC_DISABLE", "0"}},
       "EC(mode=1, enabled=0),NS(level=2, enabled=0),AGC(mode=0, enabled=1)"},
      {"Conference with a capital C changes nothing",
       {{"ZV_VOE_EC_MODE", "Conference"}},
       "EC(mode=0, enabled=1),NS(level=2, enabled=0),AGC(mode=0, enabled=1)"},
      {"fixed gain control",
       {{"ZV_VOE_AGC_MODE", "fixed"}},
       "EC(mode=0, enabled=1),NS(level=2, enabled=0),AGC(mode=2, enabled=1)"},
      {"AGC disable wins over the mode",
       {{"ZV_VOE_AGC_MODE", "digital"}, {"ZV_VOE_AGC_DISABLE", "1"}},
       "EC(mode=0, enabled=1),NS(level=2, enabled=0),AGC(mode=1, enabled=0)"},
  };
  for (const Case& c : cases) {
    ScopedEnvironment env(c.vars);
    // Cuts the actual text to the length of the expected one before comparing.
    EXPECT_EQ(VQEConfig().toString().substr(0, std::string(c.text).size()), c.text) << c.label;
  }

  struct Flag {
    const char* label;
    std::map<std::string, std::string> vars;
    bool builtinAec;
    bool delayAgnostic;
  };
  // The defaults are built-in AEC off and delay-agnostic on, so the rows also show that setting
  // one flag leaves the other as it was.
  const Flag flags[] = {
      {"built-in AEC enable", {{"ZV_VOE_BUILT_IN_AEC_ENABLE", ""}}, true, true},
      {"built-in AEC both present: disable wins",
       {{"ZV_VOE_BUILT_IN_AEC_ENABLE", ""}, {"ZV_VOE_BUILT_IN_AEC_DISABLE", ""}},
       false,
       true},
      {"delay-agnostic both present: disable wins",
       {{"ZV_VOE_EC_DA_ENABLE", ""}, {"ZV_VOE_EC_DA_DISABLE", ""}},
       false,
       false},
  };
  for (const Flag& f : flags) {
    ScopedEnvironment env(f.vars);
    VQEConfig c;
    EXPECT_EQ(c.builtin_aec, f.builtinAec) << f.label;
    EXPECT_EQ(c.delay_agnostic_aec, f.delayAgnostic) << f.label;
  }
}

TEST(VQEConfig, EveryFieldTakesPartInComparison) {
  ScopedEnvironment env({});
  VQEConfig base;
  EXPECT_FALSE(base != VQEConfig());
  // Member pointers let one loop flip each boolean in turn. A new boolean field has to be added
  // here by hand to be covered.
  bool VQEConfig::*flags[] = {&VQEConfig::high_pass_filter, &VQEConfig::exp_agc,
                              &VQEConfig::ext_filter_aec,   &VQEConfig::delay_agnostic_aec,
                              &VQEConfig::exp_ns,           &VQEConfig::residual_echo_detector,
                              &VQEConfig::builtin_aec};
  for (auto flag : flags) {
    // Starts from a fresh copy of base, so exactly one field differs in each comparison.
    VQEConfig other = base;
    other.*flag = !(other.*flag);
    EXPECT_TRUE(base != other);
  }
  VQEConfig other = base;
  other.agc.mode = VQEConfig::kFixed;
  EXPECT_TRUE(base != other);
  other = base;
  other.ns.enabled = true;
  EXPECT_TRUE(base != other);
  other = base;
  other.ec.mode = VQEConfig::kAecm;
  EXPECT_TRUE(base != other);

  EXPECT_TRUE(base.isAgc(VQEConfig::kAnalog));
  other = base;
  // The mode is still kAnalog; isAgc also needs gain control to be enabled.
  other.agc.enabled = false;
  EXPECT_FALSE(other.isAgc(VQEConfig::kAnalog));
}

TEST(VQEConfig, MappingsToTheEngineLeaveUnknownValuesOut) {
  EXPECT_EQ(VQEConfig::toWebRtcAgcMode(VQEConfig::kAnalog), 0);
  EXPECT_EQ(VQEConfig::toWebRtcAgcMode(VQEConfig::kFixed), 2);
  // 7 matches none of the modes, and -1 is the answer for a value without a counterpart.
  EXPECT_EQ(VQEConfig::toWebRtcAgcMode(static_cast<VQEConfig::AgcMode>(7)), -1);
  EXPECT_EQ(VQEConfig::toWebRtcNsLevel(VQEConfig::kVeryHigh), 3);
  // kKrisp prints as level=4 but has no WebRTC level, so callers must handle -1 before using the
  // result.
  EXPECT_EQ(VQEConfig::toWebRtcNsLevel(VQEConfig::kKrisp), -1);
}

TEST(VoETypes, DefaultsAndEquality) {
  gn::VoE::CodecInfo codec;
  // 0 is a valid RTP payload type (PCMU), so an unset codec needs a value outside the range.
  EXPECT_EQ(codec.payloadType, -1);
  EXPECT_EQ(codec.clockRate, 0);
  EXPECT_EQ(codec.channels, 0);
  EXPECT_TRUE(codec.name.empty());

  gn::VoE::NcIndicators nc;
  EXPECT_FALSE(nc.first || nc.second);
  gn::VoE::NcIndicators speech;
  speech.first = true;
  EXPECT_TRUE(nc != speech);

  EXPECT_EQ(gn::VoE::Device("Mic", "id-1"), gn::VoE::Device("Mic", "id-1"));
  // Names compare case-sensitively, and the next line shows that the id counts as well.
  EXPECT_NE(gn::VoE::Device("Mic", "id-1"), gn::VoE::Device("mic", "id-1"));
  EXPECT_NE(gn::VoE::Device("Mic", "id-1"), gn::VoE::Device("Mic", "id-2"));
}

TEST(MediaResources, OverrideFolderWinsOnlyWhenTheFileIsThere) {
  namespace fs = std::filesystem;
  // A writable array, since mkdtemp replaces the X characters in place; afterwards it holds the
  // real path.
  char pattern[] = "/tmp/qrv-media-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  // The folders end in a slash here, as the expected paths are folder and file name joined
  // directly.
  std::string dir = std::string(pattern) + "/";
  // The temporary stream closes at the end of the statement, so the file is on disk before resolve
  // looks for it.
  std::ofstream(dir + "busy_tone.wav") << "x";

  gn::MediaResources r;
  r.defaultFolder = "/opt/qrv/sounds/";
  EXPECT_EQ(r.resolve("busy_tone.wav"), "/opt/qrv/sounds/busy_tone.wav");
  r.overrideFolder = dir;
  EXPECT_EQ(r.resolve("busy_tone.wav"), dir + "busy_tone.wav");
  // This file was not created in the override folder, so the lookup falls back to the default one,
  // file by file.
  EXPECT_EQ(r.resolve("ringing_tone.wav"), "/opt/qrv/sounds/ringing_tone.wav");
  fs::remove_all(pattern);
}

}  // namespace
