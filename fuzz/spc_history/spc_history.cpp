// Sequences of what the phone service can say about the call history,
// voicemails and recordings (items, list ends, marks, deletions, clears, in
// any order), handed to the history of a phone client whose lists are
// attached. After every step the library's lists must be sorted newest first
// without a duplicate id, the voicemail and recording lists must hold what the
// library holds, and the call lines must stand for every library call once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>

#include "common/Processor.h"
#include "phone/PhoneClient.h"
#include "phone/resources/Resources.h"
#include "support/ByteInput.h"
#include "support/QuietLog.h"

namespace fuzz_spc_history {

using Input = Fuzz::ByteInput;

// Aborting instead of returning a result ends the run at the first broken rule, so the code after
// a call to this may take the rule as kept.
void fail(const char* what) {
  std::fprintf(stderr, "spc_history: %s\n", what);
  std::abort();
}

// Equal times are allowed, since an entry fails only when it is strictly newer than the one before
// it: times 9, 9, 4 pass, while 4, 9 fails. Ids are collected over the whole list, so duplicates
// need not be neighbours to be found.
template <class List, class Time, class Id>
void checkSorted(const List& list, Time time, Id id, const char* what) {
  std::set<decltype(id(*list.front()))> ids;
  bool first = true;
  // This starts at zero, which nearly any real time exceeds, so the first entry must skip the
  // comparison; that is what the flag is for.
  decltype(time(*list.front())) last{};
  for (const auto* entry : list) {
    if (!first && time(*entry) > last) fail(what);
    if (!ids.insert(id(*entry)).second) fail(what);
    last = time(*entry);
    first = false;
  }
}

void check(Phone::PhoneClient& client, Phone::Resources& lists) {
  Phone::History& h = *client.history;
  if (!h.items().empty()) {
    checkSorted(
        h.items(), [](const SPC::AHistoryItem& i) { return i.record().mtime; },
        [](const SPC::AHistoryItem& i) { return i.record().id; }, "history order or duplicate");
  }
  if (!h.voiceMails().empty()) {
    checkSorted(
        h.voiceMails(), [](const SPC::AVoiceMail& v) { return v.record().callTime; },
        [](const SPC::AVoiceMail& v) { return v.record().id; }, "voicemail order or duplicate");
  }
  if (!h.recordings().empty()) {
    checkSorted(
        h.recordings(), [](const SPC::ARecording& r) { return r.record().startTime; },
        [](const SPC::ARecording& r) { return r.record().id; }, "recording order or duplicate");
  }
  // Every library call stands in exactly one line, and nothing else does.
  std::multiset<uint64_t> inLines;
  // Kept apart from the collected ids, so that the count a line claims is tested as well as the
  // ids it holds.
  size_t total = 0;
  for (const auto& item : lists.callHistory()->items()) {
    const auto& line = static_cast<const Phone::CallHistoryItem&>(*item);
    total += static_cast<size_t>(line.totalCount());
    // A line without a list of ids stands for its single callId. Should it claim 2 calls, inLines
    // gains one id but total gains two, and the comparison below fails.
    if (line.callIds.empty()) {
      inLines.insert(line.callId);
    } else {
      if (line.callIds.size() != static_cast<size_t>(line.totalCount())) fail("line count and ids differ");
      inLines.insert(line.callIds.begin(), line.callIds.end());
    }
  }
  // Multisets keep repeats: call 5 shown in two lines gives {5, 5} against the library's {5}, a
  // difference plain sets would hide.
  std::multiset<uint64_t> library;
  for (const auto* i : h.items()) library.insert(i->record().id);
  if (total != h.items().size() || inLines != library) fail("call lines do not add up to the library's calls");
  std::multiset<std::string> vms, recs, libVms, libRecs;
  // Only membership is compared here; the order of these two stores is not checked.
  for (const auto& i : lists.voiceMails()->items()) vms.insert(i->resourceId);
  for (const auto& i : lists.recordings()->items()) recs.insert(i->resourceId);
  for (const auto* v : h.voiceMails()) libVms.insert(v->record().id);
  for (const auto* r : h.recordings()) libRecs.insert(r->record().id);
  if (vms != libVms || recs != libRecs) fail("voicemail or recording store differs from the library");
}

void run(const uint8_t* data, size_t size) {
  std::deque<std::function<void()>> ui;
  // Posted tasks are collected and never executed in this function, so every check sees the lists
  // as they stand with those tasks still pending.
  Phone::PhoneClient::uiPoster() = [&ui](std::function<void()> task) {
    ui.push_back(std::move(task));
    return true;
  };
  ASIO::Processor processor("PHONE");  // never started: requests stay queued
  auto client = std::make_shared<Phone::PhoneClient>(processor);
  client->createComponents();
  Phone::Resources lists(processor);
  // Attached before the first operation, because check() compares these lists with the library
  // after each one.
  lists.setPhoneClient(client);
  Phone::History& h = *client->history;
  static const char* const kNumbers[] = {"15550111", "15550122", "15550133"};
  Input in(data, size);
  // An operation cut short by the end of the input is completed with zeros, and the loop then
  // stops.
  while (!in.empty()) {
    const uint8_t op = in.byte();
    switch (op % 14) {
      case 0:
      case 1: {
        SPP::HistoryItem r;
        // Marks and deletions draw from the same twelve ids, so they often hit an existing call,
        // and an id often arrives again with other fields.
        r.id = in.byte() % 12;
        r.mtime = in.byte() % 32;
        // One byte sets four fields: 13 (binary 1101) gives isNew true, direction 1, status 4 and
        // the second number.
        const uint8_t f = in.byte();
        r.isNew = f & 1;
        r.direction = 1 + ((f >> 1) & 1);
        r.status = 3 + ((f >> 2) & 1);
        r.remote = kNumbers[(f >> 3) % 3];
        // Chosen independently of mtime, so the two times can order the same calls differently;
        // check() sorts by mtime.
        r.startTime = 1628672390u + in.byte() % 32;
        h.onHistoryItem(r);
        break;
      }
      case 2:
        h.historyListEnd(in.byte(), in.byte());
        break;
      case 3:
        h.loadCalls(1 + in.byte() % 60);
        break;
      case 4:
        h.markCallOld(in.byte() % 12);
        break;
      case 5:
        h.deleteCall(in.byte() % 12);
        break;
      case 6:
        h.clearCalls(in.byte() % 32);
        break;
      case 7: {
        SPP::VoiceMail v;
        // Ids run from 'a' to 'f' (byte 7 gives 'b'), the range that marking and deleting use
        // below.
        v.id = std::string(1, static_cast<char>('a' + in.byte() % 6));
        v.callTime = in.byte() % 16;
        const uint8_t f = in.byte();
        v.isNew = f & 1;
        // A voicemail reported again can gain, change or lose its transcript: f = 6 gives one
        // ending in t1, f = 4 gives none.
        if (f & 2) v.transcriptURL = "http://h/t" + std::to_string(f >> 2);
        v.url = "http://h/phone/media/" + v.id + ".wav";
        h.onVoiceMail(v);
        break;
      }
      case 8:
        if (in.byte() & 1) {
          h.loadVoiceMails(50);
        } else {
          h.voiceMailListEnd(0, 0);
        }
        break;
      case 9: {
        const std::string id(1, static_cast<char>('a' + in.byte() % 6));
        if (in.byte() & 1) {
          h.markVoiceMailOld(id);
        } else {
          h.deleteVoiceMail(id);
        }
        break;
      }
      case 10: {
        SPP::Recording r;
        r.id = std::string(1, static_cast<char>('p' + in.byte() % 6));
        r.startTime = in.byte() % 16;
        r.url = "http://h/phone/media/" + r.id;
        h.onRecording(r);
        break;
      }
      case 11:
        if (in.byte() & 1) {
          h.loadRecordings(50);
        } else {
          h.recordingListEnd(0, 0);
        }
        break;
      case 12:
        h.deleteRecording(std::string(1, static_cast<char>('p' + in.byte() % 6)));
        break;
      case 13:
        // The two events need not alternate; either can come twice in a row.
        if (in.byte() & 1) {
          h.onDisconnected();
        } else {
          h.onConnected();
        }
        break;
    }
    check(*client, lists);
  }
  // The lists let go of the client before the local reference is dropped, and the tasks left over
  // are discarded unrun while the lists and the processor still exist.
  lists.setPhoneClient(nullptr);
  client.reset();
  ui.clear();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  run(data, size);
  return 0;
}

}  // namespace fuzz_spc_history
