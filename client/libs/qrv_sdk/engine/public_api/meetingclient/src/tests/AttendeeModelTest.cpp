// The attendee record, the identity rules and the bundle, first on their
// own, then with a meeting client whose commands they send.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MeetingFixture.h"
#include "meetingclient/src/AttendeeIdentity.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/BundledAttendee.h"
#include "meetingclient/src/MeetingAttendee.h"

namespace attendee_model_test {

using tb::AttendeeIdentity;
using tb::BundledAttendee;
using tb::MeetingAttendee;
using tb::types::CallRole;
using tb::types::MutePolicy;
using tb::types::SessionId;

// Builds a record with no meeting client, so its operations send nothing until a caller sets
// client. Every record gets audio key 40, which lets kind 2 count as part of a bundle by default.
// The name passes through the same quote rule as setName: "'Ann'" given here is stored as "Ann"
// and marked as customized.
std::shared_ptr<MeetingAttendee> connection(uint32_t id, int32_t kind, uint32_t media = 0,
                                            const std::string& name = "", const std::string& number = "") {
  return std::make_shared<MeetingAttendee>(SessionId{id}, name, CallRole::Speaker, tb::types::AudioKey{40}, kind,
                                           media, number, "identity-" + std::to_string(id), 1, false,
                                           MutePolicy::None, MutePolicy::None, MutePolicy::None, 0, 0);
}

// A name counts as customized when it has at least two characters and begins and ends with the
// same quote mark; those two marks are then removed. "'Ann'" becomes "Ann", while a lone "'" or a
// pair of unlike marks stays as it is and counts as original.
TEST(MeetingAttendeeTest, NamesInQuotesAreCustomized) {
  struct Case {
    const char* text;
    const char* stored;
    bool customized;
  } cases[] = {{"'Ann'", "Ann", true},          {"\"Bob\"", "Bob", true}, {"'Ann\"", "'Ann\"", false},
               {"'", "'", false},               {"\"\"", "", true},       {"Cy", "Cy", false},
               {"'Dee Lee'", "Dee Lee", true}};
  MeetingAttendee a;
  std::string previous;
  for (const auto& c : cases) {
    // setName returns the name it replaces. One attendee serves all the cases, so the expected
    // return is the stored text of the case before, starting from the empty name of a new record.
    EXPECT_EQ(a.setName(c.text), previous) << c.text;
    EXPECT_EQ(a.getName(), c.stored) << c.text;
    EXPECT_EQ(a.hasOriginalName(), !c.customized) << c.text;
    previous = c.stored;
  }
}

// Tags change the effective role of a Moderator only: a Speaker with tags 6 remains a Speaker. Bit
// 2 is tested ahead of bit 4, so 6 (4 + 2) gives CoHost and not Panelist.
TEST(MeetingAttendeeTest, EffectiveRoleFollowsTheModeratorsTags) {
  struct Case {
    CallRole role;
    uint32_t tags;
    CallRole effective;
  } cases[] = {{CallRole::Moderator, 6, CallRole::CoHost},  {CallRole::Moderator, 2, CallRole::CoHost},
               {CallRole::Moderator, 4, CallRole::Panelist}, {CallRole::Moderator, 0, CallRole::Moderator},
               {CallRole::Speaker, 6, CallRole::Speaker},    {CallRole::Listener, 4, CallRole::Listener}};
  for (const auto& c : cases) {
    MeetingAttendee a;
    a.setRole(c.role);
    a.setTags(tb::types::CallTags{c.tags});
    EXPECT_EQ(a.getEffectiveRole(), c.effective) << static_cast<int>(c.role) << "/" << c.tags;
  }
}

// The name must match exactly, including case ("recplayer" gives 0), and the kind must be 1.
// Either condition alone leaves the player kind at 0.
TEST(MeetingAttendeeTest, PlayersAreKindOneConnectionsWithAPlayerName) {
  struct Case {
    int32_t kind;
    const char* name;
    int32_t player;
  } cases[] = {{1, "RecPlayer", 1}, {1, "PrPlayer", 2}, {1, "Movie Broadcaster", 3},
               {0, "RecPlayer", 0}, {1, "recplayer", 0}, {2, "PrPlayer", 0}};
  for (const auto& c : cases) {
    auto a = connection(5, c.kind, 0, c.name);
    EXPECT_EQ(a->getPlayerKind(), c.player) << c.kind << c.name;
    EXPECT_EQ(a->isPlayer(), c.player != 0) << c.kind << c.name;
    a->setName("Someone");  // the kind is fixed at construction
    EXPECT_EQ(a->getPlayerKind(), c.player);
  }
  // The console is recognised by its calling number, not its name, and again only for kind 1.
  EXPECT_TRUE(connection(5, 1, 0, "x", "Moderator-Console")->isModeratorConsole());
  EXPECT_FALSE(connection(5, 0, 0, "x", "Moderator-Console")->isModeratorConsole());
}

TEST(MeetingAttendeeTest, RoomsSpeakingAndBundleMembership) {
  MeetingAttendee main;
  MeetingAttendee breakout;
  breakout.setSubconferenceRoom(3);
  // Room -2 matches whatever room the attendee is in, and -1 is the main conference, which is also
  // where a new record starts. Other values must equal the stored room.
  EXPECT_TRUE(main.isInSubconferenceRoom(-2));
  EXPECT_TRUE(breakout.isInSubconferenceRoom(-2));
  EXPECT_TRUE(main.isInSubconferenceRoom(-1));
  EXPECT_FALSE(breakout.isInSubconferenceRoom(-1));
  EXPECT_TRUE(breakout.isInSubconferenceRoom(3));

  EXPECT_TRUE(main.getSpeakingSince().is_not_a_date_time());
  // A speaking level also sets the time the attendee began to speak, which is not_a_date_time
  // until then.
  main.setSpeaking(40);
  EXPECT_TRUE(main.isSpeaking());
  EXPECT_EQ(main.getSpeakerLevel(), 40u);
  EXPECT_FALSE(main.getSpeakingSince().is_not_a_date_time());
  // State 2 keeps the level at 40, while state 1 below makes the attendee active and resets the
  // level to 0. Code that needs the level must read it before that change.
  main.setActiveSpeakerState(2);
  EXPECT_EQ(main.getSpeakerLevel(), 40u);
  main.setActiveSpeakerState(1);
  EXPECT_TRUE(main.isSpeakerActive());
  EXPECT_EQ(main.getSpeakerLevel(), 0u);

  // Bundle membership needs both a telephone connection (kind 2) and a usable audio key. Kind 0
  // with key 40 fails, and so does kind 2 once its key is -1.
  EXPECT_TRUE(connection(5, 2)->belongsToBundle());
  EXPECT_FALSE(connection(5, 0)->belongsToBundle());
  auto unkeyed = connection(5, 2);
  unkeyed->setAudioKey(tb::types::AudioKey{-1});
  EXPECT_FALSE(unkeyed->belongsToBundle());
}

TEST(MeetingAttendeeTest, CopiesLeaveReactionAndSpeakingTimeBehind) {
  auto source = connection(5, 0, 5, "'Ann'", "555");
  source->setReaction(static_cast<tb::types::ReactionType>(3));
  source->setSpeaking(20);
  source->setPrimaryIdentifier("Ann");

  // The copy takes the level of 20 but not the time speaking began, so a copied record can show a
  // level and still have no start time.
  MeetingAttendee copy(*source);
  EXPECT_EQ(copy.getName(), "Ann");
  EXPECT_FALSE(copy.hasOriginalName());
  EXPECT_EQ(copy.getMediaFlags(), 5u);
  EXPECT_EQ(copy.getPrimaryIdentifier(), "Ann");
  EXPECT_TRUE(copy.isAlive());
  EXPECT_EQ(copy.getSpeakerLevel(), 20u);
  EXPECT_FALSE(copy.hasReaction());
  EXPECT_TRUE(copy.getSpeakingSince().is_not_a_date_time());

  MeetingAttendee assigned;
  assigned.setReaction(static_cast<tb::types::ReactionType>(7));
  // Assignment leaves the target's reaction alone: it keeps 7 and neither takes the source's 3 nor
  // is cleared.
  assigned = *source;
  EXPECT_EQ(assigned.getSessionId(), SessionId{5});
  EXPECT_EQ(static_cast<int>(assigned.getReaction()), 7);  // its own
  // Assigning a record to itself must not lose its strings.
  assigned = assigned;
  EXPECT_EQ(assigned.getName(), "Ann");

  // Only the record is moved from, not the shared pointer, so source can still be read. Its name
  // and number must then be empty.
  MeetingAttendee moved(std::move(*source));
  EXPECT_EQ(moved.getName(), "Ann");
  EXPECT_EQ(source->getName(), "");
  EXPECT_EQ(source->getCallingNumber(), "");
}

// The first four calls pass simply by returning, since there is no client to send through. Without
// a client the Q&A policy alone is enough for strict mute; with a client it counts only in Q&A
// mode.
TEST(MeetingAttendeeTest, WithoutAMeetingClientOperationsDoNothingAndStrictMuteReadsBothPolicies) {
  auto a = connection(5, 0);
  a->drop();
  a->mute();
  a->holdWithPrompt(true);
  a->setCustomName("x");
  EXPECT_FALSE(a->hasStrictMute());
  a->setQAMutePolicy(MutePolicy::Strict);
  EXPECT_TRUE(a->hasStrictMute());
  a->setSubconferenceRoom(2);
  EXPECT_FALSE(a->hasStrictMute());  // never in a breakout room
}

// --- identity rules ---

struct IdentityCase {
  const char* label;
  const char* name;
  const char* number;
  // Kind 2 is a telephone leg and 0 a computer. The kind decides whether the number is shown to
  // others and which identifier leads after a rename.
  int32_t kind;
  const char* primary;
  const char* secondary;
  // For kind 2 this is primary and secondary joined by " - ", or the primary alone if there is no
  // secondary. For kind 0 it is just the primary.
  const char* display;
  // Filled when the calling text is an e-mail address, in lower case, or with the anonymous
  // address when neither name nor number identifies the attendee. Otherwise it is empty.
  const char* email;  // what the resolver gives
};

// Normally the name is primary and the formatted number secondary. If the name is missing or
// anonymous, the number moves up to primary and no secondary remains. A renamed telephone leg
// swaps the two: "'Ann'" on kind 2 gives the number first and "Ann" second, whereas on kind 0 the
// name stays first. Terminal sequences are removed whole and a line break becomes one space. One
// literal is split before "evil" because its e would otherwise be read as part of the hex escape.
const IdentityCase kIdentityCases[] = {
    {"anonymous, no number", "Anonymous", "", 0, "Anonymous", "", "Anonymous", "anonymous@anonymous.invalid"},
    {"nothing at all", "", "", 2, "Anonymous", "", "Anonymous", "anonymous@anonymous.invalid"},
    {"ANONYMOUS telephone leg", "ANONYMOUS", "+15550100199", 2, "+1 (555) 010-0199", "", "+1 (555) 010-0199", ""},
    {"telephone leg", "Ann", "+15550100199", 2, "Ann", "+1 (555) 010-0199", "Ann - +1 (555) 010-0199", ""},
    {"computer", "Ann", "+15550100199", 0, "Ann", "+1 (555) 010-0199", "Ann", ""},
    {"number at a host", "Ann", "+1 555 010 0199@sip.example.test", 0, "Ann", "+1 (555) 010-0199", "Ann", ""},
    {"e-mail in mixed case", "Ann", " Ann.Lee@Example.COM ", 0, "Ann", "ann.lee@example.com", "Ann",
     "ann.lee@example.com"},
    {"internal client", "Bob", "tessan_client@sip.example.com", 2, "Bob", "", "Bob", ""},
    {"anonymous address", "Bob", "ANONYMOUS@anonymous.invalid", 2, "Bob", "", "Bob", ""},
    {"anonymous number", "Bob", "anonymous", 2, "Bob", "", "Bob", ""},
    {"three digits", "Cy", "123", 2, "Cy", "123", "Cy - 123", ""},
    {"only a number", "", "5550100", 0, "5550100", "", "5550100", ""},
    {"renamed telephone leg", "'Ann'", "+15550100199", 2, "+1 (555) 010-0199", "Ann", "+1 (555) 010-0199 - Ann",
     ""},
    {"renamed computer", "'Ann'", "+15550100199", 0, "Ann", "+1 (555) 010-0199", "Ann", ""},
    {"not an address", "Dee", "dee@nowhere", 0, "Dee", "dee@nowhere", "Dee", ""},
    // What others see holds no control or direction character.
    {"a name that would pass for another's", "Eve\a\x1B[31m\r\nX\xE2\x80\xAE" "evil", "", 0, "Eve Xevil", "",
     "Eve Xevil", ""},
    {"a calling text that would", "Eve", "x\x1B]0;t\a\xE2\x80\xAEy", 2, "Eve", "xy", "Eve - xy", ""},
    {"nothing left of the name", "\x1B[0m\xE2\x80\xAE", "5550100", 0, "5550100", "", "5550100", ""},
};

// The identifiers are derived from name, number and kind together, so all three are set before the
// identity is built. The attendee's own getDisplayName must give the same text as the identity
// object.
TEST(AttendeeIdentityTest, PrimarySecondaryAndDisplayName) {
  for (const auto& c : kIdentityCases) {
    MeetingAttendee a;
    a.setName(c.name);
    a.updateCallingNumber(c.number);
    a.setConnectionKind(c.kind);
    AttendeeIdentity identity(a);
    EXPECT_EQ(identity.getPrimaryIdentifier(), c.primary) << c.label;
    EXPECT_EQ(identity.getSecondaryIdentifier(), c.secondary) << c.label;
    EXPECT_EQ(identity.getDisplayName(), c.display) << c.label;
    EXPECT_EQ(a.getDisplayName(), c.display) << c.label;
  }
}

// Runs the same table through the resolver, so a change to the naming rules has to be made in both
// places or this fails.
TEST(AttendeeIdentityTest, TheResolverAgreesWithTheIdentityRules) {
  for (const auto& c : kIdentityCases) {
    MeetingAttendee a;
    a.setName(c.name);
    a.updateCallingNumber(c.number);
    a.setConnectionKind(c.kind);
    tb::AttendeeNameResolver names(a);
    EXPECT_EQ(names.name, AttendeeIdentity(a).getDisplayName()) << c.label;
    EXPECT_EQ(names.email, c.email) << c.label;
  }
}

// Kind 1 is a telephone number, 2 an e-mail address and 0 neither, in which case value is empty. A
// number keeps its digits and a leading plus, drops a bracketed zero ("(0)30 1234" gives 301234),
// and ends at "*" or "@". "123" is too short to be a number, which is why the identity table shows
// those three digits unformatted.
TEST(AttendeeIdentityTest, CallerAddresses) {
  struct Case {
    const char* text;
    int kind;
    const char* value;
  } cases[] = {{"", 0, ""},
               {"  +1 (555) 010-0199 ", 1, "+15550100199"},
               {"555-0100*12#", 1, "5550100"},
               {"(0)30 1234", 1, "301234"},
               {"5550100@host.test", 1, "5550100"},
               {"Ann@Example.Test", 2, "ann@example.test"},
               {"ann@example", 0, ""},
               {"123", 0, ""},
               {"Lobby", 0, ""}};
  for (const auto& c : cases) {
    tb::CallerAddress address(c.text);
    // raw keeps the text exactly as given, including the outer spaces that value loses.
    EXPECT_EQ(address.raw, c.text);
    EXPECT_EQ(address.kind, c.kind) << c.text;
    EXPECT_EQ(address.value, c.value) << c.text;
  }
  // A text far longer than any address is plain text, not a matcher's
  // stack-deep walk.
  std::string longText(200000, 'a');
  longText += "@example.test";
  EXPECT_EQ(tb::CallerAddress(longText).kind, 0);
  // Text that is no address is not lost: it still serves whole as the secondary identifier.
  EXPECT_EQ(AttendeeIdentity("x", longText, 0, false).getSecondaryIdentifier(), longText);
}

// --- bundles ---

TEST(BundledAttendeeTest, AnEmptyBundleAnswersDefaults) {
  // With no members the getters fall back to fixed answers: session id 0, and -1 for both kind and
  // room. An empty bundle counts as belonging to a bundle, yet is not alive, and its speaker is
  // not quiet either.
  BundledAttendee bundle;
  EXPECT_EQ(bundle.getSessionId(), SessionId{0});
  EXPECT_EQ(bundle.getConnectionKind(), -1);
  EXPECT_EQ(bundle.getSubconferenceRoom(), -1);
  EXPECT_EQ(bundle.getName(), "");
  EXPECT_TRUE(bundle.getSpeakingSince().is_not_a_date_time());
  EXPECT_FALSE(bundle.isAlive());
  EXPECT_EQ(bundle.getConnectionCount(), 0u);
  EXPECT_TRUE(bundle.belongsToBundle());
  EXPECT_FALSE(bundle.isAudioMuted());
  EXPECT_FALSE(bundle.isSpeakerQuiet());
  EXPECT_FALSE(bundle.hasPrimaryMember());
}

// The first member is primary whatever its kind. Any computer connection added later takes over,
// even from another computer: 21 replaces 20, then 22 replaces 21. When the primary leaves, only a
// computer can succeed it, so with just the phone left there is no primary and the session id is
// 0.
TEST(BundledAttendeeTest, ComputerConnectionsBecomePrimaryAndRemovalChoosesAgain) {
  BundledAttendee bundle;
  auto phone = connection(20, 2, 1, "Ann", "555");
  auto computer = connection(21, 0, 4, "Ann");
  auto laptop = connection(22, 0, 0, "Ann (2)");
  struct Step {
    const char* label;
    std::function<void()> change;
    uint32_t primary;  // 0: none
    uint32_t count;
  } steps[] = {
      {"phone first", [&] { bundle.addMember(phone); }, 20, 1},
      {"computer second", [&] { bundle.addMember(computer); }, 21, 2},
      {"phone again", [&] { bundle.addMember(phone); }, 21, 2},
      {"a later computer", [&] { bundle.addMember(laptop); }, 22, 3},
      {"primary gone", [&] { bundle.removeMember(SessionId{22}); }, 21, 2},
      {"computer gone", [&] { bundle.removeMember(SessionId{21}); }, 0, 1},
  };
  for (const auto& s : steps) {
    // The steps share one bundle and build on each other, so their order matters. Adding the phone
    // a second time changes neither the count nor the primary.
    s.change();
    EXPECT_EQ(bundle.getSessionId(), SessionId{s.primary}) << s.label;
    EXPECT_EQ(bundle.hasPrimaryMember(), s.primary != 0) << s.label;
    EXPECT_EQ(bundle.getConnectionCount(), s.count) << s.label;
  }
  // Without a primary the defaults answer; the members still count.
  EXPECT_EQ(bundle.getName(), "");
  // Membership and liveness are read from the members themselves, so they still work without a
  // primary. Clearing the phone's flag makes the bundle not alive, as it is the only member left.
  EXPECT_TRUE(bundle.hasSessionId(SessionId{20}));
  EXPECT_FALSE(bundle.belongsToBundle());
  EXPECT_TRUE(bundle.isAlive());
  phone->alive = false;
  EXPECT_FALSE(bundle.isAlive());
}

TEST(BundledAttendeeTest, MembersAnswerTogether) {
  auto phone = connection(20, 2, 1);
  auto computer = connection(21, 0, 4 | 16);
  BundledAttendee bundle({phone, computer});
  EXPECT_EQ(bundle.getSessionId(), SessionId{21});
  EXPECT_TRUE(bundle.hasSessionId(SessionId{20}));
  EXPECT_TRUE(bundle.hasSessionId(SessionId{21}));
  // Media flags are the union of the members' flags: 1 | (4 | 16) = 21. The bundle can therefore
  // have audio through the phone and video through the computer at once.
  EXPECT_EQ(bundle.getMediaFlags(), 21u);
  EXPECT_TRUE(bundle.hasAudio() && bundle.hasVideo() && bundle.isVideoPresenter());

  // The audio member (the first with audio) answers the mute questions.
  phone->setMuted(true);
  phone->setSelfMutePolicy(MutePolicy::Strict);
  // isAudioMuted asks the audio member, here the phone, while isMuted asks the primary, here the
  // computer. With only the phone muted they differ, so callers must choose the one they mean.
  EXPECT_TRUE(bundle.isAudioMuted());
  EXPECT_FALSE(bundle.isMuted());  // the primary's
  EXPECT_EQ(bundle.getSelfMutePolicy(), MutePolicy::Strict);
  EXPECT_EQ(bundle.audioMember(), phone);

  phone->setSpeaking(30);
  computer->setActiveSpeakerState(1);
  // The bundle reports the highest state among its members: 2 from the phone beats 1 from the
  // computer. Once the phone falls to 0 the computer's 1 shows through, and the bundle becomes
  // active.
  EXPECT_EQ(bundle.getSpeakerState(), 2);
  EXPECT_FALSE(bundle.isSpeakerActive());
  EXPECT_EQ(bundle.getSpeakerLevel(), 30u);
  phone->setActiveSpeakerState(0);
  EXPECT_EQ(bundle.getSpeakerState(), 1);
  EXPECT_TRUE(bundle.isSpeakerActive());
  computer->setActiveSpeakerState(0);
  EXPECT_TRUE(bundle.isSpeakerQuiet());

  // The setters for every member reach both.
  bundle.setHeldByGroup(true);
  EXPECT_TRUE(phone->isHeldByGroup() && computer->isHeldByGroup());
  bundle.setName("'Ann'");  // the primary's
  EXPECT_EQ(computer->getName(), "Ann");
  EXPECT_EQ(phone->getName(), "");
}

// --- with a meeting client: the commands the attendee and bundle send ---

class AttendeeCommandsTest : public qrv_test::MeetingFixture {
 protected:
  // The group line sets the mute policy to Relaxed, which the moderator's MUTE commands below
  // carry. The log is cleared afterwards so the connection traffic is not counted.
  void SetUp() override {
    MeetingFixture::SetUp();
    startAndConnect();  // own id 7
    rt("NOTIFY-GROUP Speaker x Relaxed x False x");
    sip.clear();
  }
  // Like connection, but with the client set so that commands go out. Media defaults to 1, which
  // gives the record audio and lets it be a bundle's audio member.
  std::shared_ptr<MeetingAttendee> linked(uint32_t id, int32_t kind, uint32_t media = 1) {
    auto a = connection(id, kind, media);
    a->client = client;
    return a;
  }
  // The commands sent by f, each with its request id as "#".
  std::vector<std::string> sent(const std::function<void()>& f) {
    sip.clear();
    onLoop(f);
    std::vector<std::string> out;
    // Replaces the second word, the request id, which varies between runs: "MUTE 12 Relaxed 5"
    // becomes "MUTE # Relaxed 5". A line with nothing after the id ends in "#".
    for (auto line : sentLines()) {
      size_t a = line.find(' ');
      size_t b = line.find(' ', a + 1);
      out.push_back(line.substr(0, a) + " #" + (b == std::string::npos ? "" : line.substr(b)));
    }
    return out;
  }
  using Lines = std::vector<std::string>;
};

TEST_F(AttendeeCommandsTest, MuteAndHoldChooseTheSelfOrTheModeratorCommand) {
  auto own = linked(7, 0);
  auto other = linked(5, 0);
  // Id 7 is the client's own, so the self command is chosen, and it asks for Strict although the
  // group policy is Relaxed. The plain call adds "novoice" and the prompt variant leaves it out.
  // Commands for others carry no such word either way.
  EXPECT_EQ(sent([&] { own->mute(); }), Lines{"MUTE-SELF # Strict 7 novoice"});
  EXPECT_EQ(sent([&] { own->muteWithPrompt(true); }), Lines{"MUTE-SELF # Strict 7"});
  EXPECT_EQ(sent([&] { own->unmute(); }), Lines{"MUTE-SELF # False 7 novoice"});
  EXPECT_EQ(sent([&] { other->mute(); }), Lines{"MUTE # Relaxed 5"});
  EXPECT_EQ(sent([&] { other->unmute(); }), Lines{"MUTE # False 5"});
  EXPECT_EQ(sent([&] { own->hold(); }), Lines{"HOLD-SELF # True 7 novoice"});
  EXPECT_EQ(sent([&] { other->holdWithPrompt(true); }), Lines{"HOLD # True 5"});

  // Q&A mode: not allowed to talk and not muted gives the strict state.
  rt("NOTIFY-QA_MODE True x");
  EXPECT_EQ(sent([&] { other->mute(); }), Lines{"MUTE # Strict 5"});
  // Being allowed to talk brings back the group's policy, so the same call sends Relaxed again
  // while Q&A mode is still on.
  other->setQATalk(true);
  EXPECT_EQ(sent([&] { other->mute(); }), Lines{"MUTE # Relaxed 5"});
  // The strict-mute question reads the Q&A policy in Q&A mode.
  other->setQAMutePolicy(MutePolicy::Strict);
  EXPECT_TRUE(other->hasStrictMute());
  rt("NOTIFY-QA_MODE False x");
  // The attendee's Q&A policy is still Strict here; outside Q&A mode it is just not consulted.
  EXPECT_FALSE(other->hasStrictMute());
  rt("NOTIFY-GROUP Speaker x Strict x False x");
  other->setQATalk(false);
  // Q&A mode is off, so Strict now comes from the changed group policy and not from the missing
  // permission to talk.
  EXPECT_EQ(sent([&] { other->mute(); }), Lines{"MUTE # Strict 5"});

  // Unholding oneself lifts the own hold, and a moderator's hold too.
  own->setHeldBySelf(true);
  own->setHeldByModerator(true);
  // Both holds are set, but a Speaker lifts only its own. As a Moderator the same call sends a
  // second command that lifts the moderator's hold as well.
  EXPECT_EQ(sent([&] { own->unhold(); }), Lines{"HOLD-SELF # False 7 novoice"});
  own->setRole(CallRole::Moderator);
  EXPECT_EQ(sent([&] { own->unhold(); }), (Lines{"HOLD-SELF # False 7 novoice", "HOLD # False 7"}));

  // Once the client is gone nothing is sent.
  auto orphan = connection(5, 0);
  EXPECT_TRUE(sent([&] { orphan->drop(), orphan->mute(); }).empty());
}

TEST_F(AttendeeCommandsTest, ANewcomerIsMutedToMatchItsBundle) {
  // The first member is added outside sent(), so the commands checked later come from the newcomer
  // alone. The bundle gets its client before any member is added.
  auto bundleWith = [&](std::shared_ptr<MeetingAttendee> first) {
    auto b = std::make_shared<BundledAttendee>();
    b->client = client;
    onLoop([&] { b->addMember(first); });
    return b;
  };
  // The bundle's audio member muted itself: the newcomer gets the self
  // command, without voice for a computer connection.
  auto self = linked(7, 2);
  self->setMuted(true);
  self->setSelfMutePolicy(MutePolicy::Strict);
  auto bundle = bundleWith(self);
  // The command names the newcomer, 30 or 31, not the member that was muted. The self form is used
  // because the bundle's audio member carries a self-mute policy.
  EXPECT_EQ(sent([&] { bundle->addMember(linked(30, 0)); }), Lines{"MUTE-SELF # Strict 30 novoice"});
  EXPECT_EQ(sent([&] { bundle->addMember(linked(31, 2)); }), Lines{"MUTE-SELF # Strict 31"});

  // Muted by a moderator: the newcomer mutes itself as a remote attendee.
  auto held = linked(40, 2);
  held->setMuted(true);
  auto other = bundleWith(held);
  // Member 40 is muted but has no self-mute policy, so the newcomer gets the moderator's form with
  // the group's Relaxed.
  EXPECT_EQ(sent([&] { other->addMember(linked(41, 0)); }), Lines{"MUTE # Relaxed 41"});

  // A muted newcomer mutes the bundle's members instead.
  auto open = bundleWith(linked(50, 2));
  auto mutedNewcomer = linked(51, 0);
  mutedNewcomer->setMuted(true);
  EXPECT_EQ(sent([&] { open->addMember(mutedNewcomer); }), Lines{"MUTE # Relaxed 50"});
  // Alike mute states ask nothing.
  EXPECT_TRUE(sent([&] { open->addMember(linked(52, 2)); }).empty());
}

TEST_F(AttendeeCommandsTest, BundleOperationsReachTheirMembers) {
  auto phone = linked(20, 2);
  auto computer = linked(21, 0, 4);
  auto bundle = std::make_shared<BundledAttendee>();
  bundle->client = client;
  onLoop([&] {
    bundle->addMember(phone);
    bundle->addMember(computer);
  });
  // Members are addressed in the order they were added, whichever of them is primary. The computer
  // is muted too, though it has no audio flag.
  EXPECT_EQ(sent([&] { bundle->mute(); }), (Lines{"MUTE # Relaxed 20", "MUTE # Relaxed 21"}));
  EXPECT_EQ(sent([&] { bundle->drop(); }), (Lines{"DROP # 20", "DROP # 21"}));
  // Q&A commands go to the audio member only.
  EXPECT_EQ(sent([&] { bundle->qaRequest(true); }), Lines{"QA-REQUEST # 20 True"});
  // Moving to a room goes to the primary only, here the computer 21, unlike the Q&A request, which
  // went to the phone.
  EXPECT_EQ(sent([&] { bundle->enterSubconference(2); }), Lines{"SUBCONFERENCE # 21 Attach 2"});

  // The own bundle mutes itself; the computer connection without voice.
  auto ownPhone = linked(8, 2);
  auto own = linked(7, 0);
  auto mine = std::make_shared<BundledAttendee>();
  mine->client = client;
  onLoop([&] {
    mine->addMember(ownPhone);
    mine->addMember(own);
  });
  // Holding the own id 7 makes the whole bundle the user's own, so 8 gets the self command too,
  // although 8 is not the client's id. With a prompt, "novoice" disappears for the computer as
  // well.
  EXPECT_EQ(sent([&] { mine->mute(); }), (Lines{"MUTE-SELF # Strict 8", "MUTE-SELF # Strict 7 novoice"}));
  EXPECT_EQ(sent([&] { mine->unmuteWithPrompt(true); }), (Lines{"MUTE-SELF # False 8", "MUTE-SELF # False 7"}));
}

}  // namespace attendee_model_test
