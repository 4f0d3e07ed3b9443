// The ICE candidate's text both ways: what the peer's text gives, and what
// this side's candidates say.
#include <gtest/gtest.h>

#include <string>

#include "qrv_test/LogCapture.h"
#include "voip/mte/MTERef.h"
#include "voip/mte/p2p/ICECandidate.h"

namespace ice_candidate_test {

using gn::MTE::Ref;
using gn::MTE::P2P::ICECandidate;

TEST(ICECandidate, TextGivesItsFieldsSkipsEmptyAndUnknownItemsAndReadsDigitsAsFarAsTheyGo) {
  struct Case {
    const char* text;
    uint32_t type, id, priority, address, port;
  };
  // The address is read as hex in either letter case and the port as decimal, each up to the first
  // character that does not fit: "7F000001x" gives 0x7F000001 and "12ab" gives 12. A field the
  // text does not name stays 0, so the empty text gives a candidate of zeros and not a failure.
  const Case cases[] = {
      {"type:1,id:5,priority:80000,ip4:C0A80102,port:5000", 1, 5, 80000, 0xC0A80102, 5000},
      {"type:1,,id:5", 1, 5, 0, 0, 0},
      {",,port:9,", 0, 0, 0, 0, 9},
      {"ip4:c0a80102,type:2", 2, 0, 0, 0xC0A80102, 0},
      {"ip4:7F000001x,port:12ab", 0, 0, 0, 0x7F000001, 12},
      {"", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Ref<ICECandidate> candidate = Ref<ICECandidate>::adopt(ICECandidate::parse(c.text));
    EXPECT_EQ(candidate->type, c.type);
    EXPECT_EQ(candidate->id, c.id);
    EXPECT_EQ(candidate->priority, c.priority);
    EXPECT_EQ(candidate->address, c.address);
    EXPECT_EQ(candidate->port, c.port);
  }
  qrv_test::ScopedCapture log;
  // Item names are case-sensitive. If TYPE:3 were read as type:3, it would come last and overwrite
  // the 2.
  Ref<ICECandidate> odd = Ref<ICECandidate>::adopt(ICECandidate::parse("foo:1,type:2,TYPE:3"));
  EXPECT_EQ(odd->type, 2u);
  EXPECT_TRUE(log->contains("MTE::P2P ignore ICE candidate parameter [foo:1]"));
  EXPECT_TRUE(log->contains("MTE::P2P ignore ICE candidate parameter [TYPE:3]"));
}

TEST(ICECandidate, OwnCandidatesTakeFreshIdsAndTheirTextParsesBack) {
  Ref<ICECandidate> lan = Ref<ICECandidate>::adopt(
      new ICECandidate(ICECandidate::LAN, ICECandidate::LAN_PRIORITY, 0x0A000001, 40000));
  Ref<ICECandidate> stun = Ref<ICECandidate>::adopt(
      new ICECandidate(ICECandidate::STUN, ICECandidate::STUN_PRIORITY, 0x5DB8D822, 5));
  EXPECT_GT(lan->id, 0u);
  // This holds only while nothing takes a fresh id between the two constructions above.
  EXPECT_EQ(stun->id, lan->id + 1);
  // The id depends on what ran earlier in the process, so it is read back. The address is padded
  // to eight upper-case hex digits: 0x0A000001 becomes 0A000001.
  EXPECT_EQ(lan->toString(), "type:1,id:" + std::to_string(lan->id) + ",priority:80000,ip4:0A000001,port:40000");
  EXPECT_EQ(stun->toString(), "type:2,id:" + std::to_string(stun->id) + ",priority:60000,ip4:5DB8D822,port:5");
  Ref<ICECandidate> back = Ref<ICECandidate>::adopt(ICECandidate::parse(stun->toString()));
  EXPECT_EQ(back->toString(), stun->toString());
}

}  // namespace ice_candidate_test
