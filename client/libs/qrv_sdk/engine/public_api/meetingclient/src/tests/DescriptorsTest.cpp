#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "meetingclient/src/ConferenceDescriptor.h"
#include "meetingclient/src/GroupDescriptor.h"

namespace descriptors_test {

TEST(ConferenceDescriptorTest, SingleSettersLeaveTheOtherValuesOfAnUpdate) {
  tb::ConferenceDescriptor d;
  EXPECT_EQ(d.getConferenceId(), 0u);
  EXPECT_EQ(d.getConferenceNumber(), 0u);
  EXPECT_FALSE(d.isQAMode());
  d.update({17, 8589934593ull, true, false, true, 99});
  d.setLocked(false);
  d.setRecording(true);
  EXPECT_FALSE(d.isLocked());
  EXPECT_TRUE(d.isRecording());
  EXPECT_EQ(d.getConferenceId(), 17u);
  EXPECT_EQ(d.getConferenceNumber(), 8589934593ull);
  EXPECT_TRUE(d.isQAMode());
  EXPECT_EQ(d.getCreationDateTime(), 99u);
}

TEST(ConferenceDescriptorTest, ReadersNeverSeeHalfAnUpdate) {
  tb::ConferenceDescriptor d;
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  // Every update writes the id and the number alike. When the id read
  // before and after the number is the same, no update finished in between,
  // so a number that differs came from an update seen halfway.
  std::thread writer([&] {
    for (uint32_t i = 1; !stop; ++i) d.update({i, i, false, false, false, i});
  });
  for (int n = 0; n < 20000; ++n) {
    uint32_t id = d.getConferenceId();
    uint64_t number = d.getConferenceNumber();
    uint32_t again = d.getConferenceId();
    if (id == again && number != id) ++mixed;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(mixed, 0);
}

TEST(GroupDescriptorTest, FourGroupsAndNothingElse) {
  tb::GroupDescriptor g;
  EXPECT_EQ(g.getState(3), tb::GroupState{});
  EXPECT_EQ(g.getState(4), (tb::GroupState{4, 0, false, false, false, false}));
  g.setState({3, 2, true, true, true, true});  // no such group: ignored
  EXPECT_EQ(g.getState(3), tb::GroupState{});
  g.setState({2, 1, true, false, true, false});
  EXPECT_EQ(g.getState(2), (tb::GroupState{2, 1, true, false, true, false}));
  EXPECT_EQ(g.getState(1), (tb::GroupState{1, 0, false, false, false, false}));
  EXPECT_EQ(g.getGroupState(5).group, 5);
}

}  // namespace descriptors_test
