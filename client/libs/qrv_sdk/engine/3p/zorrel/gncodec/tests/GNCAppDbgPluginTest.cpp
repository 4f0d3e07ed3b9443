#include "gncodec/GNCAppDbgPlugin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/StrRef.h"
#include "gncodec/CodecSettings.h"

namespace {

std::string run(const char* command, std::vector<std::string> words, bool* handled = nullptr) {
  Protocols::AppDebug::Args args;
  for (const std::string& w : words) args.emplace_back(w);
  std::string reply;
  const bool h = GNCAppDbgPlugin::execute(Utils::StrRef(std::string_view(command)), args, reply);
  if (handled) *handled = h;
  return reply;
}

TEST(GNCAppDbgPlugin, CommandsSetAndShowTheCompareModeAndClearTheScreen) {
  gn::CodecSettings& settings = gn::codecSettings();
  const int saved = settings.compareMode.load();
  EXPECT_EQ(run("gncSetCmpBlock", {"3"}), "isBlockChanged use V3 implemeation\r\n");
  EXPECT_EQ(settings.compareMode.load(), 3);
  EXPECT_EQ(run("gncSetCmpBlock", {}), "ERROR: please use gncSetCmpBlock <1|2>\r\n");
  settings.bandwidthBalance.store(-1234);
  settings.dynamicType.store(2);
  EXPECT_EQ(run("gncShowCmpBlock", {}), "isBlockChanged use V3 implemeation (BWBalance=-1234, Dynamic type: 2)\r\n");
  EXPECT_EQ(run("gncClearScreen", {}), "ERROR: please use gncClearScreen 0xAARRGGBB\r\n");
  EXPECT_EQ(run("gncClearScreen", {"0xFF0000FF"}), "");
  uint32_t colour = 0;
  EXPECT_TRUE(settings.takeClearRequest(colour));
  EXPECT_EQ(colour, 0xFF0000FFu);
  bool handled = true;
  run("gncOther", {}, &handled);
  EXPECT_FALSE(handled);

  // The environment gives the starting mode when the plug-in is made.
  setenv("ZV_GN_BLOCK_CMP_MODE", "2", 1);
  { GNCAppDbgPlugin plugin; }
  unsetenv("ZV_GN_BLOCK_CMP_MODE");
  EXPECT_EQ(settings.compareMode.load(), 2);
  settings.compareMode.store(saved);
}

}  // namespace
