// The chat library's start-up objects: the debug-console plug-in exists only
// between the static-object manager's create and destroy passes, and is in
// the console's plug-in list exactly then.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/AppDebug.h"
#include "common/SOM.h"
#include "ucc/UCCDbgPlugin.h"

namespace registration_test {

bool listed(Protocols::AppDebug::IPlugin* plugin) {
  auto& list = Protocols::AppDebug::plugins();
  std::lock_guard<std::mutex> guard(list.lock);
  return std::find(list.items.begin(), list.items.end(), plugin) != list.items.end();
}

TEST(ChatLibraryStartup, DebugPluginLivesBetweenCreateAndDestroy) {
  EXPECT_EQ(UCC::UCCDbgPlugin::s_instance, nullptr) << "no plug-in before the SDK starts";
  Utils::SOM::instance().createAll();
  UCC::UCCDbgPlugin* plugin = UCC::UCCDbgPlugin::s_instance;
  ASSERT_NE(plugin, nullptr);
  EXPECT_TRUE(listed(plugin));

  auto* client = reinterpret_cast<UCC::UI::NetClient*>(0x1000);
  plugin->addClient(client, 7);
  EXPECT_EQ(plugin->findClient(7), client);
  EXPECT_EQ(plugin->findClient(8), nullptr);
  plugin->removeClient(client);
  EXPECT_EQ(plugin->clientCount(), 0u);

  Utils::SOM::instance().destroyAll();
  EXPECT_EQ(UCC::UCCDbgPlugin::s_instance, nullptr);
  EXPECT_FALSE(listed(plugin));
}

}  // namespace registration_test
