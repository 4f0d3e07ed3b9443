// The conference lobby controller and its admit/reject task on the fake
// task-list clock: the groups of ten with their pauses, cancelling, the end
// of a batch, and the lobby flags by mode and role.
#include "meeting/attendee/ConferenceLobbyController.h"

#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "tests/AttendeeFixture.h"

namespace attendee_test {
namespace {

using Meeting::Attendee::ConferenceLobbyController;
using Meeting::Attendee::TaskLobbyAdmitReject;
using tb::types::LobbyMode;

// Records each report with the time and the admissions made by then.
class RecordingOwner : public Meeting::Attendee::IBatchProcess {
 public:
  // Takes a callback, not a number, because the count has to be read afresh at the moment each
  // report arrives.
  explicit RecordingOwner(std::function<size_t()> admitted) : admitted_(std::move(admitted)) {}
  void reportProgress(uint32_t count) override { reports.push_back({count, async::now(), admitted_()}); }
  void reportFailed() override { ++failures; }

  struct Report {
    uint32_t count;
    async::TickMs at;
    size_t admittedBefore;
  };
  std::vector<Report> reports;
  int failures = 0;

 private:
  std::function<size_t()> admitted_;
};

class ConferenceLobbyTest : public AttendeeTest {
 protected:
  // The local host 1 and `waiting` attendees 100, 101, ... in the lobby.
  std::vector<SessionId> waitingRoom(uint32_t waiting) {
    // Attendee 1 is neither put in the lobby nor returned, so a task given these ids leaves the
    // host alone.
    sdk->add(1)->setRole(CallRole::Moderator);
    std::vector<SessionId> ids;
    for (uint32_t i = 0; i < waiting; ++i) {
      sdk->add(100 + i)->setInLobby(true);
      ids.push_back(SessionId{100 + i});
    }
    // Made last, so the manager starts with the whole roster already in the fake SDK.
    makeManager();
    return ids;
  }

  // Counts recorded calls, not attendees: one handled twice adds two, and one erased from the SDK
  // adds nothing.
  size_t handled(const std::string& call) {
    size_t n = 0;
    for (auto& [id, a] : sdk->attendees) n += std::count(a->calls.begin(), a->calls.end(), call);
    return n;
  }

  // Replaces the controller held by the conference. Pass std::nullopt to build one that has not
  // been told a mode yet.
  std::shared_ptr<ConferenceLobbyController> controller(bool host, std::optional<LobbyMode> mode = LobbyMode::wait) {
    conference->lobby = std::make_shared<ConferenceLobbyController>(nullptr, host, mode);
    return conference->lobby;
  }
};

TEST_F(ConferenceLobbyTest, TaskAdmitsInGroupsOfTenWithPausesAndReportsHandledCounts) {
  auto ids = waitingRoom(25);
  RecordingOwner owner([this] { return handled("admit"); });
  qrv_test::ScopedCapture log;
  auto task = std::make_shared<TaskLobbyAdmitReject>(&owner, true, ids, Meeting::Attendee::activeSdkSession());
  async::task_list::add(task);
  runFor(5000);

  // Has to stop the test on a mismatch, since the loop below indexes reports 0 to 3.
  ASSERT_EQ(owner.reports.size(), 4u);
  // Three groups give four reports: an opening 0 before any admission, then running totals. The
  // last group holds only the five left over, so the total ends at 25, not 30.
  const uint32_t counts[] = {0, 10, 20, 25};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(owner.reports[i].count, counts[i]);
    EXPECT_EQ(owner.reports[i].admittedBefore, counts[i]);  // each report follows its group
    // The first report has no predecessor, and i - 1 would wrap for an unsigned 0.
    if (i > 0) {
      EXPECT_GE(owner.reports[i].at - owner.reports[i - 1].at, 950u) << i;
    }
  }
  EXPECT_EQ(handled("reject"), 0u);
  EXPECT_TRUE(task->isFinished());
  bool completeLine = false;
  // The elapsed time varies, so only the start and the end of the line are compared. The length
  // test comes before the subtraction, which would wrap on a shorter message.
  for (const auto& m : log->messages())
    completeLine |= m.rfind("[lobby] AdmitReject complete  in ", 0) == 0 && m.size() > 4 &&
                    m.compare(m.size() - 4, 4, " ms.") == 0;
  EXPECT_TRUE(completeLine);
}

TEST_F(ConferenceLobbyTest, TaskSkipsAttendeesThatLeftAndEndsWithoutASession) {
  auto ids = waitingRoom(12);
  // Only the SDK forgets 104; its id stays in ids, so the task still comes across it in the first
  // group.
  sdk->attendees.erase(104);  // left meanwhile
  RecordingOwner owner([this] { return handled("reject"); });
  auto task = std::make_shared<TaskLobbyAdmitReject>(&owner, false, ids, Meeting::Attendee::activeSdkSession());
  async::task_list::add(task);
  runFor(3000);
  std::vector<uint32_t> counts;
  for (const auto& r : owner.reports) counts.push_back(r.count);
  // Progress counts the ids dealt with, not the calls made. The first group, 100 to 109, reports
  // 10 with nine rejections, and the total reaches 12 with eleven.
  EXPECT_EQ(counts, (std::vector<uint32_t>{0, 10, 12}));
  EXPECT_EQ(handled("reject"), 11u);

  // With a null session the task reports one failure and finishes without even the opening
  // progress report of 0.
  RecordingOwner lonely([] { return size_t{0}; });
  auto orphan = std::make_shared<TaskLobbyAdmitReject>(&lonely, true, ids, nullptr);
  async::task_list::add(orphan);
  runFor(200);
  EXPECT_TRUE(orphan->isFinished());
  EXPECT_EQ(lonely.failures, 1);
  EXPECT_TRUE(lonely.reports.empty());
}

TEST_F(ConferenceLobbyTest, BatchRunsToIdleAndCancelStopsAdmissions) {
  waitingRoom(25);
  auto lobby = controller(true);
  std::vector<std::pair<bool, uint32_t>> states;
  boost::signals2::scoped_connection c =
      lobby->stateChanged.connect([&] { states.emplace_back(lobby->batch().inProgress, lobby->batch().completed); });

  lobby->startAdmitRejectBatch(true);
  // The batch already shows as running when the start call returns, before the clock has moved.
  // The total is 25 because the host is not waiting.
  EXPECT_TRUE(lobby->batch().inProgress);
  EXPECT_EQ(lobby->batch().total, 25u);
  EXPECT_TRUE(lobby->batch().admit);
  {
    qrv_test::ScopedCapture log;
    // Asks for the opposite action, so the 25 admissions counted below also show that the refused
    // call did not alter the running batch.
    lobby->startAdmitRejectBatch(false);  // one batch at a time
    EXPECT_TRUE(log->contains("[lobby] Task already in-progress"));
  }
  runFor(5000);
  EXPECT_FALSE(lobby->batch().inProgress);
  EXPECT_EQ(handled("admit"), 25u);
  // The end of the batch resets completed to 0, so listeners see {false, 0} after 20 and are not
  // signalled with 25.
  EXPECT_EQ(states, (std::vector<std::pair<bool, uint32_t>>{{true, 0}, {true, 10}, {true, 20}, {false, 0}}));

  // A second batch, cancelled in the pause after its first group.
  for (auto& [id, a] : sdk->attendees) a->calls.clear();
  states.clear();
  lobby->startAdmitRejectBatch(false);
  // Steps of 10 ms stop the clock just after the first group's report, well inside the pause
  // before the next group. The limit of 300 steps, 3 s, keeps a stalled batch from looping for
  // ever.
  for (int i = 0; i < 300 && lobby->batch().completed < 10; ++i) runFor(10);
  ASSERT_EQ(lobby->batch().completed, 10u);
  qrv_test::ScopedCapture log;
  lobby->cancelAdmitRejectBatch();
  EXPECT_TRUE(log->contains("[lobby] Cancel AdmitReject task"));
  EXPECT_FALSE(lobby->batch().inProgress);
  // Taken after the cancel, so a signal sent by the cancel itself is allowed, but none may follow
  // it.
  const size_t signalled = states.size();
  runFor(5000);
  // The first group stays rejected, and the other 15 are left untouched.
  EXPECT_EQ(handled("reject"), 10u);
  EXPECT_EQ(states.size(), signalled);
  EXPECT_EQ(list().size(), 1u);  // the cancelled task has left; the manager's throttle stays

  lobby->cancelAdmitRejectBatch();
  EXPECT_TRUE(log->contains("[lobby] No task  in-progress"));
}

TEST_F(ConferenceLobbyTest, BatchEndsWhenTheSessionIsGoneAtItsFirstStep) {
  waitingRoom(3);
  auto lobby = controller(true);
  int signals = 0;
  boost::signals2::scoped_connection c = lobby->stateChanged.connect([&] { ++signals; });
  lobby->startAdmitRejectBatch(true);
  // The session goes after the batch was accepted but before the clock runs, so the task finds out
  // at its first step.
  sdk->active = false;
  runFor(2000);
  // The flag has to fall here, because a batch still marked as running would make later starts be
  // refused.
  EXPECT_FALSE(lobby->batch().inProgress);
  EXPECT_EQ(signals, 1);
  EXPECT_EQ(handled("admit"), 0u);

  // Nobody waiting (no session, no lobby query): refused.
  qrv_test::ScopedCapture log;
  lobby->startAdmitRejectBatch(true);
  // This message, rather than the one about a task in progress, shows that the failed batch was
  // cleared away.
  EXPECT_TRUE(log->contains("[lobby] No in-lobby attendees"));
  EXPECT_FALSE(lobby->batch().inProgress);
}

TEST_F(ConferenceLobbyTest, LobbyModeDecidesWhoManagesAndWhoIsHidden) {
  waitingRoom(0);
  // Only wait and team have an effect, and the role decides which: in wait mode the host manages
  // and hides nobody, while a participant hides and does not manage. No row has both flags set.
  const struct {
    LobbyMode mode;
    bool host;
    bool manages;
    bool hides;
  } cases[] = {
      {LobbyMode::off, true, false, false},    {LobbyMode::off, false, false, false},
      {LobbyMode::wait, true, true, false},    {LobbyMode::wait, false, false, true},
      {LobbyMode::reject, true, false, false}, {LobbyMode::reject, false, false, false},
      {LobbyMode::team, true, true, false},    {LobbyMode::team, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + (c.host ? " host" : " participant"));
    // From the mode known at construction, and from a later notification.
    auto made = controller(c.host, c.mode);
    EXPECT_EQ(made->managesLobby(), c.manages);
    EXPECT_EQ(made->hidesLobbyAttendees(), c.hides);
    // Built without a mode, so the results below depend on the notification.
    auto told = controller(c.host, std::nullopt);
    Application::App::instance().adaptors.session.deliver([&](auto* d) { d->onLobbyModeChanged(c.mode); });
    EXPECT_EQ(told->managesLobby(), c.manages);
    EXPECT_EQ(told->hidesLobbyAttendees(), c.hides);
    EXPECT_EQ(told->lobbyMode(), c.mode);
  }
}

TEST_F(ConferenceLobbyTest, AdmissionOfTheLocalUserShowsTheNotice) {
  // Set before the manager and the controller exist, so the controller starts out with the local
  // user waiting.
  sdk->add(1)->setInLobby(true);
  makeManager();
  auto lobby = controller(false);
  EXPECT_TRUE(lobby->selfInLobby());
  int signals = 0;
  boost::signals2::scoped_connection c = lobby->stateChanged.connect([&] { ++signals; });
  auto& adaptor = Application::App::instance().adaptors.session;
  adaptor.deliver([](auto* d) { d->onLobbyAdmitted(); });
  EXPECT_FALSE(lobby->selfInLobby());
  EXPECT_EQ(signals, 1);
  adaptor.deliver([](auto* d) { d->onLobbyAdmitted(); });  // not waiting any more: no signal
  EXPECT_EQ(signals, 1);
  // Checked before posted[0] is read. Only the first post has its text and title compared.
  ASSERT_EQ(notifications->posted.size(), 2u);
  EXPECT_EQ(notifications->posted[0].text, "You have joined the meeting.");
  EXPECT_TRUE(notifications->posted[0].title.empty());

  // Becoming host with a subscription that has no lobby turns the lobby off.
  adaptor.deliver([](auto* d) { d->onOwnRoleChanged(CallRole::Moderator); });
  EXPECT_FALSE(lobby->hidesLobbyAttendees());
  // By the mode table above, a host in wait mode would manage the lobby, so false here shows that
  // the mode itself was switched off and not just the role changed.
  EXPECT_FALSE(lobby->managesLobby());
  EXPECT_EQ(signals, 2);
}

}  // namespace
}  // namespace attendee_test
