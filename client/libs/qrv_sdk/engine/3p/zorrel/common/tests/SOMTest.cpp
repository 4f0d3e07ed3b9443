#include "common/SOM.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace som_test {

std::vector<std::string> g_events;

class SOMRecorder : public Utils::SOM::Handler {
 public:
  SOMRecorder(const char* name, int32_t c, int32_t d) : Handler(c, d), m_name(name) {}
  void create() override { g_events.push_back("+" + m_name); }
  void destroy() override { g_events.push_back("-" + m_name); }

 private:
  std::string m_name;
};

struct Thing {
  Thing() { g_events.push_back("+thing"); }
  ~Thing() { g_events.push_back("-thing"); }
};
Thing* g_thing = nullptr;

TEST(SOM, CreatesAndDestroysInPriorityOrder) {
  g_events.clear();
  Utils::SOM som;
  som.addHandler(new SOMRecorder("p10", 10, 10));
  som.addHandler(new SOMRecorder("p5", 5, 5));
  som.addHandler(new SOMRecorder("p25a", 25, 25));
  som.addHandler(new SOMRecorder("p25b", 25, 25));
  som.addHandler(new Utils::StdSOMHandler<Thing>(20, 20, &g_thing));
  som.addFunction([] { g_events.push_back("+fn"); }, 99);

  som.destroyAll();  // nothing created yet: the waiting handlers stay
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(som.waitingCount(), 6u);

  som.createAll();
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"+p5", "+p10", "+thing", "+p25a", "+p25b", "+fn"}));
  EXPECT_NE(g_thing, nullptr);

  g_events.clear();
  som.addHandler(new SOMRecorder("late", 1, 1));
  som.createAll();  // only what came since
  EXPECT_EQ(g_events, std::vector<std::string>{"+late"});

  g_events.clear();
  som.destroyAll();
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"-p25a", "-p25b", "-thing", "-p10", "-p5", "-late"}));
  EXPECT_EQ(g_thing, nullptr);
  EXPECT_EQ(som.createdCount(), 0u);
}

TEST(SOM, ProcessManagerStartsWithItsSelfHandler) {
  Utils::SOM& som = Utils::SOM::instance();
  EXPECT_EQ(&som, &Utils::SOM::instance());
  som.createAll();
  som.destroyAll();
  EXPECT_EQ(som.waitingCount(), 0u);
}

}  // namespace som_test
