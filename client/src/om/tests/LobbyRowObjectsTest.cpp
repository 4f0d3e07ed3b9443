// The attendee panel's small row objects as a page reads them: the lobby's
// group headers, the dial-out rows and the avatar fetch results.
#include <gtest/gtest.h>

#include <memory>

#include "meeting/attendee/ConferenceServices.h"
#include "meeting/attendee/LobbyHeader.h"
#include "om/meeting/MeetingVideo.h"
#include "om/meeting/attendee/LobbyHeader.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "ui/engine/Binding.h"

namespace lobby_row_objects_test {

using uie::Value;

TEST(LobbyHeaderObject, WaitingAndInMeetingHeadersOutsideAConference) {
  for (const bool waiting : {true, false}) {
    auto model = std::make_shared<Meeting::Attendee::LobbyHeader>(waiting, true);
    model->count = waiting ? 3 : 5;
    const Value header = Value::asset(new OM::LobbyHeader(model));
    uie::som_asset_t* object = header.assetValue();
    EXPECT_EQ(uie::getProperty(object, "id"), Value(waiting ? 0 : 1)) << waiting;
    EXPECT_EQ(uie::getProperty(object, "isWaitingList"), Value(waiting));
    EXPECT_EQ(uie::getProperty(object, "name").toUtf8(), waiting ? "Meeting lobby" : "In-meeting list");
    EXPECT_EQ(uie::getProperty(object, "count"), Value(waiting ? 3 : 5));
    EXPECT_EQ(uie::getProperty(object, "isExpanded"), Value(true));
    // No conference: nothing to toggle, and the batches do nothing.
    EXPECT_EQ(uie::callMethod(object, "toggleExpanded", {}), Value(false));
    EXPECT_TRUE(uie::callMethod(object, "admitAll", {}).isUndefined());
    EXPECT_TRUE(model->isExpanded);
  }
}

TEST(DialoutStubObject, StateNamesIdAndADropWithoutAMeeting) {
  const std::pair<int32_t, const char*> rows[] = {{1, "ringing"}, {2, "answer"}, {3, "rejected"}, {4, "no_answer"},
                                                  {5, "busy"},    {6, "failed"}, {7, "expired"}, {8, nullptr},
                                                  {0, nullptr},   {-1, nullptr}};
  for (const auto& [state, name] : rows) {
    const Value stub = Value::asset(new OM::DialoutStub(true, 0x1'0000'0007ull, state, "+1 555 0100"));
    const Value shown = uie::getProperty(stub.assetValue(), "state");
    if (name)
      EXPECT_EQ(shown.toUtf8(), name) << state;
    else
      EXPECT_TRUE(shown.isUndefined()) << state;
    EXPECT_EQ(uie::getProperty(stub.assetValue(), "id"), Value(7));  // the low 32 bits
    EXPECT_EQ(uie::getProperty(stub.assetValue(), "name").toUtf8(), "+1 555 0100");
    EXPECT_TRUE(uie::callMethod(stub.assetValue(), "drop", {}).isUndefined());
  }
}

TEST(FetchResultObject, StatusTextsAndNoPathUntilReady) {
  const std::pair<int32_t, const char*> rows[] = {{0, "ready"}, {1, "pending"}, {2, "pending"}, {3, "missing"},
                                                  {9, "pending"}};
  for (const auto& [state, text] : rows) {
    auto avatar = std::make_shared<Meeting::Attendee::Avatar>();
    avatar->state = state;
    const Value result = Value::asset(new OM::FetchResult(avatar));
    EXPECT_EQ(uie::getProperty(result.assetValue(), "status").toUtf8(), text) << state;
    EXPECT_EQ(uie::getProperty(result.assetValue(), "progress"), Value(0.0)) << state;
    EXPECT_EQ(uie::getProperty(result.assetValue(), "path").toUtf8(), "") << state;
  }
  // Without a record the default avatar stands in.
  const Value fallback = Value::asset(new OM::FetchResult(nullptr));
  EXPECT_EQ(uie::getProperty(fallback.assetValue(), "status").toUtf8(), "ready");
  EXPECT_EQ(uie::getProperty(fallback.assetValue(), "show_heart_badge"), Value(false));

  // The heart badge is the user's record's: its answer from the avatars
  // call; without a record there is none. (The signed-in user's own record
  // takes the account's answer, which needs a signed-in account.)
  for (const bool badge : {false, true}) {
    auto record = std::make_shared<RemoteFile::AvatarFile>();
    record->showHeartBadge = badge;
    const Value shown = Value::asset(new OM::FetchResult(std::make_shared<Meeting::Attendee::Avatar>(), record));
    EXPECT_EQ(uie::getProperty(shown.assetValue(), "show_heart_badge"), Value(badge));
  }
  auto own = std::make_shared<RemoteFile::AvatarFile>();
  own->showHeartBadge = true;
  own->badgeFromAccount = true;
  const Value signedOut = Value::asset(new OM::FetchResult(nullptr, own));
  EXPECT_EQ(uie::getProperty(signedOut.assetValue(), "show_heart_badge"), Value(false))
      << "the own picture without a signed-in account";
}

}  // namespace lobby_row_objects_test
