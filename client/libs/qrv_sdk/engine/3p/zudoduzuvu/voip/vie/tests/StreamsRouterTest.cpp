// The streams router: presenters keep their receive slots while they stay
// in the chain, newcomers reuse freed slots, and the lookups and the
// active-slots mask.
#include <gtest/gtest.h>

#include <bitset>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "voip/vie/StreamsRouter.h"

namespace {

using gn::ViE::PresentersChain;
using gn::ViE::StreamsRouter;
using Ids = std::vector<uint32_t>;

constexpr uint32_t P = 100, A = 1, B = 2, C = 3, D = 4, E = 5;

PresentersChain chain(const Ids& items) {
  PresentersChain c;
  for (uint32_t id : items) c.append(id);
  return c;
}

Ids routed(StreamsRouter& router) { return router.routedChain().streams; }

TEST(StreamsRouter, WorkedExample) {
  qrv_test::ScopedCapture capture;
  StreamsRouter router;
  router.route(chain({P, A, B, C}));
  EXPECT_EQ(routed(router), (Ids{P, A, B, C}));
  EXPECT_EQ(router.slotForPosition(1), 1);
  EXPECT_EQ(router.slotForPosition(3), 3);

  // C and A keep their slots; D takes the slot B left.
  router.route(chain({P, C, A, D}));
  EXPECT_EQ(routed(router), (Ids{P, A, D, C}));
  EXPECT_EQ(router.positionOf(C), 1);
  EXPECT_EQ(router.positionOf(A), 2);
  EXPECT_EQ(router.slotForPosition(3), 2);  // D
  // B lingers for one route, never shown.
  EXPECT_EQ(router.entries().count(B), 1u);
  EXPECT_EQ(router.entries().at(B).slot, router.entries().at(D).slot);

  EXPECT_TRUE(capture->contains("[chain#1] [100] [3] [1] [4] "));
  EXPECT_TRUE(capture->contains("[state#1] [1:1=>1] [2:2=>2] [3:3=>3] "));
  EXPECT_TRUE(capture->contains("[state#2] [1:1=>1] [2:2=>2] [3:3=>3] "));
  EXPECT_TRUE(capture->contains(" FREE: [2]"));
  EXPECT_TRUE(capture->contains("[state#3] [1:2=>1] [2:2=>2] [3:1=>3] [4:3=>2] "));

  // A chain of another length starts again from slot 1 in chain order.
  router.route(chain({P, D, C}));
  EXPECT_EQ(routed(router), (Ids{P, D, C}));
  EXPECT_EQ(router.entries().count(A), 0u);
}

TEST(StreamsRouter, EdgeCases) {
  // A presenter who moves keeps its slot; only its position changes.
  StreamsRouter moves;
  moves.route(chain({P, A, B, C}));
  moves.route(chain({P, C, B, A}));
  EXPECT_EQ(routed(moves), (Ids{P, A, B, C}));
  EXPECT_EQ(moves.positionOf(A), 3);
  EXPECT_EQ(moves.slotForPosition(3), 1);

  // The lingering presenter goes at the next route; the primary is never
  // routed.
  StreamsRouter lingering;
  lingering.route(chain({P, A, B, C}));
  lingering.route(chain({P, C, A, D}));
  lingering.route(chain({A, C, E, D}));
  EXPECT_EQ(lingering.entries().count(B), 0u);
  EXPECT_EQ(routed(lingering), (Ids{A, E, D, C}));
  // A, now the primary, keeps its entry from the route before for one more.
  EXPECT_EQ(lingering.positionOf(A), 2);

  // A departed presenter coming back while the newcomer on its slot stays:
  // the slot is contested and the returning one gets a new slot.
  StreamsRouter contested;
  contested.route(chain({P, A, B}));
  contested.route(chain({P, C, A}));  // B leaves, C takes slot 2
  contested.route(chain({P, C, B}));  // B back, A leaves
  EXPECT_EQ(contested.entries().at(C).slot, 2u);
  EXPECT_EQ(contested.entries().at(B).slot, 1u);
  EXPECT_EQ(routed(contested), (Ids{P, B, C}));

  // Zeros are nobody: skipped, and zero in the routed chain.
  StreamsRouter zeros;
  zeros.route(chain({0, A, 0, B}));
  EXPECT_EQ(routed(zeros), (Ids{0, A, B, 0}));
  EXPECT_EQ(zeros.slotForPosition(2), -1);
  zeros.route(chain({P, 0, 0, B}));
  EXPECT_EQ(routed(zeros), (Ids{P, 0, B, 0}));

  // Lookups outside the chain.
  EXPECT_EQ(zeros.slotForPosition(-1), -1);
  EXPECT_EQ(zeros.slotForPosition(4), -1);
  EXPECT_EQ(zeros.positionOf(E), -1);
  StreamsRouter empty;
  EXPECT_EQ(routed(empty), Ids{});
  EXPECT_EQ(empty.slotForPosition(0), -1);
  EXPECT_EQ(empty.activeMask(true, 25), 0u);
}

TEST(StreamsRouter, ActiveMask) {
  StreamsRouter router;
  router.route(chain({0, A, 0, B, C}));
  routed(router);
  struct Case {
    bool primaryActive;
    uint32_t count;
    uint32_t mask;
  };
  const Case cases[] = {{false, 25, 0b11010}, {true, 25, 0b11011}, {true, 2, 0b00011},
                        {false, 1, 0b00010},  {true, 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(router.activeMask(c.primaryActive, c.count), c.mask) << c.primaryActive << " " << c.count;

  // Thirty presenters: never past position 24, never more than count bits.
  Ids many;
  for (uint32_t id = 1; id <= 30; ++id) many.push_back(id);
  StreamsRouter big;
  qrv_test::ScopedCapture capture;
  big.route(chain(many));
  routed(big);
  EXPECT_EQ(big.activeMask(false, 100), 0x1FFFFFFu);
  for (uint32_t count : {0u, 1u, 7u, 24u, 25u, 26u})
    EXPECT_EQ(std::bitset<32>(big.activeMask(true, count)).count(), std::min<uint32_t>(count, 25)) << count;
  // Thirty positions, 29 slots: nobody lacks one.
  for (const auto& e : capture->entries()) EXPECT_NE(e.level, Log::FLT) << e.message;
}

}  // namespace
