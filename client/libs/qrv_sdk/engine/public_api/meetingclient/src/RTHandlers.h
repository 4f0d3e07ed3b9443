// The four standard real-time handlers that the real-time notifications
// controller creates and registers. The broadcast and recording handlers
// register their names with their controllers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "meetingclient/Types.h"

#include "meetingclient/src/NotificationHandler.h"

namespace tb {

class MeetingClient;
class ConferenceDescriptor;
class GroupDescriptor;
class MeetingAttendee;

// Turns the bridge's conference, attendee, sub-conference and proposal
// notifications into changes of the meeting model and delegate calls. The
// frame here registers its 51 names in order, checks each line's token count
// and, where token 1 names an attendee, its session id, before the routine
// runs (a handler without a meeting client stops there); the routines read
// further tokens with the conversions below, all before they change
// anything, so a line that fails a conversion changes nothing.
//
// Threads: the SDK worker, one line after the other; the tables are written
// only by the constructor. A conversion error a routine lets escape is caught
// by the notifications controller for that line (FLT, line dropped).
class BasicHandler : public NotificationHandler {
 public:
  BasicHandler(std::shared_ptr<MeetingClient> client, std::shared_ptr<ConferenceDescriptor> conference,
               std::shared_ptr<GroupDescriptor> groups, std::shared_ptr<BridgeDetails> bridge);
  ~BasicHandler();

  // --- conversions (a failure throws a std::bad_cast) ---
  // Decimal digits only, at most 2^32 - 1.
  static uint32_t toUnsigned(const std::string& text);
  // Decimal with an optional sign.
  static int32_t toSigned(const std::string& text);
  // Decimal with an optional "+" or "-"; "-" negates modulo 2^64.
  static uint64_t toUnsigned64(const std::string& text);
  // True exactly for "True".
  static bool toFlag(const std::string& text) { return text == "True"; }
  // A session id token: 0 and an FLT "Can't parse %s, error=%s" when
  // unreadable.
  static types::SessionId tryParseUnsigned(const std::string& text);

  // --- the bridge protocol version, compared as text ---
  static bool versionAtLeast(const std::string& version, const std::string& gate) {
    return version.compare(gate) >= 0;
  }

  // --- value formats shared by the routines ---
  static types::CallRole parseRole(const std::string& text);
  static types::MutePolicy parseMutePolicy(const std::string& text);
  // Media flags: 1 audio, 2 screen sharing, 4 video, 8 screen-sharing
  // presenter, 16 video presenter.
  static uint32_t parseMediaState(const std::string& text);
  // "mode=director,from=17" and the like; the mode goes into the text in
  // decimal (1 return, 2 director), the proposer into from.
  static types::ProposalParams parseBroadcastProposalParams(const std::string& text);
  static types::MediaHoldType parseMediaHold(const std::string& text);
  static types::DialoutState parseDialoutStatus(const std::string& text);
  static types::LobbyMode parseLobbyMode(const std::string& text);
  static std::vector<uint32_t> parseRooms(const std::string& text);

  // Cuts at every occurrence of the separator; empty pieces dropped.
  static std::vector<std::string> splitAll(const std::string& text, const std::string& separator);
  // The conference attributes that "NOTIFY-ENDOFJOINING" asks for, for the
  // bridge protocol version.
  static std::vector<std::string> attributeNames(const std::string& version);

 private:
  using Member = void (BasicHandler::*)(const Tokens&);
  // How the frame checks a line before its routine: the least token count
  // (0: the NOTIFY-JOIN rule by protocol version) and, when set, the FLT text
  // for an invalid session id in token 1.
  struct Entry {
    const char* name;
    const char* label;  // the routine's name, for the DBG trace
    Member routine;
    size_t minimum;
    const char* invalidSession;
  };
  static const Entry kEntries[];

  void run(const Entry& entry, const Tokens& tokens);
  size_t joinMinimum() const;
  // Sub-conferences (breakout rooms) and video proposals.
  void handleNotifyVideoProposal(const Tokens& t);
  void handleNotifyVideoReject(const Tokens& t);
  void handleNotifySubConferenceEnter(const Tokens& t);
  void handleNotifySubConferenceLeave(const Tokens& t);
  void handleNotifySubConferenceRooms(const Tokens& t);
  // Consumed without effect.
  void ignore(const Tokens&) {}
  // The attendee's screen-sharing broadcast started.
  void handleNotifyBroadcastStart(const Tokens& t);
  void handleNotifyBroadcastProposal(const Tokens& t);
  void handleNotifyBroadcastReject(const Tokens& t);

  // --- attendee notifications ---
  void handleNotifyJoin(const Tokens& t);
  void handleNotifyAttendee(const Tokens& t);
  void handleNotifyAttendeeLast(const Tokens& t);
  void handleNotifyDrop(const Tokens& t);
  void handleNotifySetCustomName(const Tokens& t);
  void handleNotifySetCallingNumber(const Tokens& t);
  void handleNotifySetRole(const Tokens& t);
  void handleNotifyTags(const Tokens& t);
  void handleNotifyMute(const Tokens& t);
  void handleNotifyHold(const Tokens& t);
  void handleNotifyQAStatus(const Tokens& t);
  void handleNotifyAssociate(const Tokens& t);
  void handleNotifySetMedia(const Tokens& t);
  void handleNotifyLobbyAdmit(const Tokens& t);
  void handleNotifyLobbyReject(const Tokens& t);
  void handleNotifyTelemoji(const Tokens& t);

  // --- conference and session notifications ---
  void handleNotifyConference(const Tokens& t);
  void handleNotifyEndOfJoining(const Tokens& t);
  void handleNotifyEndOfWelcome(const Tokens& t);
  void handleNotifyTermination(const Tokens& t);
  void handleNotifyLock(const Tokens& t);
  void handleNotifyQAMode(const Tokens& t);
  void handleNotifyRecording(const Tokens& t);
  void handleNotifyRecordingWarning(const Tokens& t);
  void handleNotifyRecordingFailure(const Tokens& t);
  void handleNotifyGroup(const Tokens& t);
  void handleNotifyAttributes(const Tokens& t);
  void handleNotifyGUID(const Tokens& t);
  void handleNotifyPin(const Tokens& t);
  void handlePasswordRequired(const Tokens& t);
  void handleNotifyAppData(const Tokens& t);
  void handleNotifyTimeLimit(const Tokens& t);
  void handleNotifySetTimer(const Tokens& t);
  void handleNotifyExecTimer(const Tokens& t);
  void handleNotifyDeleteTimer(const Tokens& t);
  void handleNotifyDialout(const Tokens& t);
  void handleNotifyLobbyMode(const Tokens& t);
  void handleNotifyMediaHold(const Tokens& t);
  void handleNotifyChatId(const Tokens& t);
  void handleChatMessage(const Tokens& t);

  bool isOwn(types::SessionId id) const;
  // The attendee of that connection; null, with a warning logged, when it is
  // unknown.
  std::shared_ptr<MeetingAttendee> knownAttendee(types::SessionId id) const;

  std::shared_ptr<MeetingClient> m_client;
  std::shared_ptr<ConferenceDescriptor> m_conference;
  std::shared_ptr<GroupDescriptor> m_groups;
  std::shared_ptr<BridgeDetails> m_bridge;
};

// The broadcast and recording handlers share one form.
class RTBroadcastHandlerBase : public NotificationHandler {
 public:
  RTBroadcastHandlerBase(std::shared_ptr<MeetingClient> client, std::shared_ptr<BridgeDetails> bridge)
      : m_client(std::move(client)), m_bridge(std::move(bridge)) {}

 protected:
  ~RTBroadcastHandlerBase() = default;
  std::shared_ptr<MeetingClient> m_client;
  std::shared_ptr<BridgeDetails> m_bridge;
};

// The recording broadcast's seven notices, handed to the meeting client's
// recording broadcast controller. A line with fewer tokens than its notice
// needs is ignored; a numeric token that does not read as a decimal number
// drops the notice with a WRN line.
class RTRecordingBroadcastHandler : public RTBroadcastHandlerBase {
 public:
  RTRecordingBroadcastHandler(std::shared_ptr<MeetingClient> client, std::shared_ptr<BridgeDetails> bridge);
  ~RTRecordingBroadcastHandler() = default;
};

// The presentation broadcast's six notices, handed to the meeting client's
// presentation broadcast controller, under the same rules.
class RTPresentationBroadcastHandler : public RTBroadcastHandlerBase {
 public:
  RTPresentationBroadcastHandler(std::shared_ptr<MeetingClient> client, std::shared_ptr<BridgeDetails> bridge);
  ~RTPresentationBroadcastHandler() = default;
};

// A decimal token of a broadcast notice: digits only, within 32 bits.
bool readBroadcastNumber(const std::string& token, uint32_t& value);

// The softphone-call recording notices: which party records
// ("NOTIFY-SPC-RECORDING <sid> True|...") and the storage quota
// ("NOTIFY-SPC-RECORDING-QUOTA WARNING|REJECT"), handed to the meeting
// client's softphone-call recording controller.
class RTSPCRecordingHandler : public RTBroadcastHandlerBase {
 public:
  RTSPCRecordingHandler(std::shared_ptr<MeetingClient> client, std::shared_ptr<BridgeDetails> bridge);
  ~RTSPCRecordingHandler() = default;
};

// A party's id in a recording notice: an optional sign, then decimal digits
// within 32 bits; a minus sign negates the id.
bool readRecordingParty(const std::string& token, uint32_t& value);

}  // namespace tb
