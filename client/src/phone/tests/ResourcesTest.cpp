// The phone lists as the client's events fill them: merged call lines, the
// new mark, removals, voicemail changes, attaching to a client, and the
// items' local files, playback positions and downloads.
#include <gtest/gtest.h>

#include "qrv_test/LogCapture.h"
#include "StoresTestSupport.h"
#include "common/Processor.h"
#include "contacts/PhoneContacts.h"
#include "phone/PhoneClient.h"
#include "phone/resources/Resources.h"
#include "spc/PhoneNumber.h"

namespace resources_test {

using phone_test::call;
using phone_test::StoreLog;
using Lines = std::vector<std::string>;

Phone::CallHistoryItem& line(Phone::ResourceStore& store, size_t index) {
  return static_cast<Phone::CallHistoryItem&>(*store.itemAt(index));
}

TEST(CallHistoryStore, ConsecutiveMatchingCallsShareALineAtEitherEnd) {
  Phone::CallHistory store;
  StoreLog log(store);
  const auto first = call(1, "15550111", 1700000100, 3, 1, true);
  const auto second = call(2, "15550111", 1700000200, 3, 1, true);
  store.onHistoryItemAdded(&first, 0, true);
  store.onHistoryItemAdded(&second, 0, true);
  ASSERT_EQ(store.size(), 1u);
  EXPECT_EQ(line(store, 0).totalCount(), 2);
  EXPECT_EQ(line(store, 0).startTime, 1700000200u);
  EXPECT_EQ(line(store, 0).callIds, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(log.take(), (Lines{"added 1", "added 1"}));

  // Only one new: two lines. Other status, direction or number: no merge.
  const auto old = call(3, "15550111", 1700000300, 3, 1, false);
  const auto answered = call(4, "15550111", 1700000050, 4, 1, false);
  store.onHistoryItemAdded(&old, 0, false);
  store.onHistoryItemAdded(&answered, 3, false);
  EXPECT_EQ(store.size(), 3u);

  // Removing the first call of the merged pair: the line stands for the other.
  store.onHistoryItemRemoved(&first, 1);
  auto& pair = line(store, 1);
  EXPECT_EQ(pair.totalCount(), 1);
  EXPECT_EQ(pair.callId, 2u);
  EXPECT_TRUE(pair.callIds.empty());
  store.onHistoryItemRemoved(&second, 1);
  store.onHistoryItemRemoved(&second, 1);  // gone already: nothing
  EXPECT_EQ(log.take(), (Lines{"added 3", "added 4", "changed 1", "removed 1"}));
  EXPECT_EQ(store.size(), 2u);
}

TEST(CallHistoryStore, ACallAtAMiddleIndexGoesWhereTheLibraryPutIt) {
  Phone::CallHistory store;
  // The list after a load: a line of two missed calls from A, then B.
  const auto a1 = call(10, "A", 500), a2 = call(11, "A", 400), b = call(12, "B", 300, 4);
  store.onHistoryItemAdded(&a1, 0, false);
  store.onHistoryItemAdded(&a2, 1, false);
  store.onHistoryItemAdded(&b, 2, false);
  ASSERT_EQ(store.size(), 2u);
  // A reconnect brings two newer calls, newest first: C at 0, then D at 1.
  const auto c = call(13, "C", 700, 4), d = call(14, "D", 600, 4);
  store.onHistoryItemAdded(&c, 0, true);
  store.onHistoryItemAdded(&d, 1, true);
  std::vector<std::string> order;
  for (size_t i = 0; i < store.size(); ++i) order.push_back(store.itemAt(i)->phoneNumber);
  EXPECT_EQ(order, (Lines{"C", "D", "A", "B"}));
  // A call that lands after the A line (library index 4 = C, D, A, A above)
  // joins only the line above it.
  const auto a3 = call(15, "A", 350);
  store.onHistoryItemAdded(&a3, 4, true);
  EXPECT_EQ(store.size(), 4u);
  EXPECT_EQ(line(store, 2).totalCount(), 3);
  EXPECT_EQ(line(store, 2).callIds, (std::vector<uint64_t>{10, 11, 15}));
}

TEST(CallHistoryStore, CallsAppendedByALoadAndRemovedKeepMiddleIndexesInPlace) {
  Phone::CallHistory store;
  // A load, newest first: every call lands at the end; A's two share a line.
  const auto a1 = call(1, "A", 900), a2 = call(2, "A", 800), b = call(3, "B", 700, 4), c = call(4, "C", 600, 4);
  store.onHistoryItemAdded(&a1, 0, false);
  store.onHistoryItemAdded(&a2, 1, false);
  store.onHistoryItemAdded(&b, 2, false);
  store.onHistoryItemAdded(&c, 3, false);
  ASSERT_EQ(store.size(), 3u);
  // Removals, one of a call no line holds: the calls left are A, B, C.
  const auto absent = call(99, "Z", 1);
  store.onHistoryItemRemoved(&absent, 0);
  store.onHistoryItemRemoved(&a2, 1);
  // A call the library put at 2 (after A and B) goes before C, not last.
  const auto d = call(5, "D", 650, 4);
  store.onHistoryItemAdded(&d, 2, true);
  // One at the end: after C.
  const auto e = call(6, "E", 500, 4);
  store.onHistoryItemAdded(&e, 4, true);
  Lines order;
  for (const auto& item : store.items()) order.push_back(item->phoneNumber);
  EXPECT_EQ(order, (Lines{"A", "B", "D", "C", "E"}));
  // Emptied: the next calls start a new count.
  store.clear();
  store.onHistoryItemAdded(&b, 0, false);
  store.onHistoryItemAdded(&c, 1, false);
  store.onHistoryItemAdded(&d, 1, false);
  order.clear();
  for (const auto& item : store.items()) order.push_back(item->phoneNumber);
  EXPECT_EQ(order, (Lines{"B", "D", "C"}));
}

TEST(CallHistoryStore, NoCallFromBeforeTheCutOffIsNew) {
  Phone::CallHistory store;
  const auto before = call(1, "X", 1628672399, 3, 1, true);
  const auto after = call(2, "Y", 1628672400, 3, 1, true);
  store.onHistoryItemAdded(&before, 0, true);
  store.onHistoryItemAdded(&after, 1, true);
  EXPECT_FALSE(store.itemAt(0)->isNew);
  EXPECT_TRUE(store.itemAt(1)->isNew);
  EXPECT_EQ(store.itemAt(2), nullptr);
}

// Each kind of line names a number's contact, found through the context,
// first and the number second; without a contact, or with no way to look one
// up, the number comes first and the name the service gave second.
TEST(ResourceItems, IdentifiersNameTheContactTheContextFinds) {
  Phone::ItemContext& context = Phone::ItemContext::instance();
  const Phone::ItemContext saved = context;
  auto ann = std::make_shared<phone_contacts::PhoneContact>();
  ann->displayName = "Ann Lee";
  std::vector<std::string> looked;
  auto lookUp = [&](const std::string& number) -> std::shared_ptr<phone_contacts::PhoneContact> {
    looked.push_back(number);
    return number == "15550111" ? ann : nullptr;
  };
  SPP::VoiceMail vm;
  vm.id = "v1";
  vm.caller = "15550111";
  vm.callerName = "Caller";
  SPP::Recording rec;
  rec.id = "r1";
  rec.remote = "15550111";
  rec.remoteName = "Caller";
  auto known = call(1, "15550111", 1700000000);
  known.remoteName = "Caller";
  auto unknown = call(2, "15550222", 1700000000);
  unknown.remoteName = "Stranger";

  struct Case {
    bool lookUp;
    std::string primary, secondary;
  };
  const std::string formatted = ::formatPhoneNumber("15550111", false);
  for (const Case& c : std::vector<Case>{{true, "Ann Lee", formatted}, {false, formatted, "Caller"}}) {
    context.contact = c.lookUp ? std::function(lookUp) : nullptr;
    const Phone::CallHistoryItem line(known);
    const Phone::VoicecMailItem mail(vm);
    const Phone::RecordingItem recording(rec);
    for (const Phone::ResourceItem* item : std::vector<const Phone::ResourceItem*>{&line, &mail, &recording}) {
      EXPECT_EQ(item->primaryIdentifier, c.primary) << item->type() << c.lookUp;
      EXPECT_EQ(item->secondaryIdentifier, c.secondary) << item->type() << c.lookUp;
      EXPECT_EQ(item->phoneNumberFormatted, formatted) << item->type();
    }
  }
  EXPECT_EQ(looked, (Lines{"15550111", "15550111", "15550111"}));
  context.contact = lookUp;
  const Phone::CallHistoryItem other(unknown);
  EXPECT_EQ(other.primaryIdentifier, ::formatPhoneNumber("15550222", false));
  EXPECT_EQ(other.secondaryIdentifier, "Stranger");
  context = saved;
}

TEST(PlaybackStores, VoiceMailsChangeTheirTranscriptAndUnknownIdsAreLogged) {
  qrv_test::ScopedCapture capture;
  Phone::VoiceMailStore store;
  StoreLog log(store);
  SPP::VoiceMail vm;
  vm.id = "v1";
  vm.callTime = 1700000000;
  vm.isNew = true;
  vm.url = "http://h/media/v1.wav";
  store.onVoiceMailAdded(&vm, 0, true);
  auto item = store.itemAt(0);
  EXPECT_TRUE(item->isNew);
  EXPECT_EQ(item->transcript()->status, 0);
  EXPECT_EQ(item->totalCount(), 1);
  EXPECT_EQ(item->direction() + item->status(), 0);
  vm.transcriptURL = "http://h/media/v1.txt";
  store.onVoiceMailChanged(&vm, 0);
  EXPECT_EQ(item->transcript()->status, 1);
  EXPECT_EQ(item->transcript()->url, vm.transcriptURL);
  SPP::VoiceMail absent;
  absent.id = "zz";
  store.onVoiceMailRemoved(&absent, 0);
  EXPECT_TRUE(capture->contains("[phone][voicemail] Cannot find by id zz"));
  store.onVoiceMailRemoved(&vm, 5);
  EXPECT_EQ(log.take(), (Lines{"added v1", "changed v1", "removed v1"}));
  Phone::RecordingStore recordings;
  recordings.markAllOld();
  EXPECT_TRUE(capture->contains("[phone] Must not be here"));
}

TEST(PlaybackStores, AttachingToANewClientEmptiesAFilledStoreOnce) {
  ASIO::Processor worker{"PHONE"};
  Phone::Resources resources(worker);
  EXPECT_EQ(resources.storeByType(0), nullptr);
  EXPECT_EQ(resources.storeByType(4), nullptr);
  EXPECT_EQ(resources.storeByType(2), resources.voiceMails());
  StoreLog log(*resources.callHistory());
  auto client = std::make_shared<Phone::PhoneClient>(worker);
  resources.setPhoneClient(client);
  EXPECT_TRUE(client->hasObserver(resources.callHistory().get()));
  const auto c = call(1, "X", 1700000000);
  resources.callHistory()->onHistoryItemAdded(&c, 0, false);
  auto next = std::make_shared<Phone::PhoneClient>(worker);
  resources.setPhoneClient(next);
  EXPECT_FALSE(client->hasObserver(resources.callHistory().get()));
  EXPECT_EQ(resources.callHistory()->size(), 0u);
  resources.setPhoneClient(next);
  EXPECT_EQ(log.take(), (Lines{"added 1", "cleared"}));
  resources.setPhoneClient(nullptr);
  EXPECT_EQ(next->observerCount(), 0u);
}

// The playback in progress, as the items see it.
struct FakePlayback : Playback::CurrentPlayback {
  double position() const override { return at; }
  void seek(double seconds) override { seeks.push_back(seconds); }
  double at = 0;
  std::vector<double> seeks;
};

TEST(PlaybackItems, LocalFilesPositionsAndDownloads) {
  qrv_test::ScopedCapture capture;
  Phone::ItemContext& context = Phone::ItemContext::instance();
  const Phone::ItemContext saved = context;
  context.voicemailFolder = "/data/voicemail";
  std::vector<std::string> opened;
  context.openUrl = [&](const std::string& url) { opened.push_back(url); };
  auto playback = std::make_shared<FakePlayback>();
  context.currentPlayback = [&] { return playback; };

  struct Case {
    std::string url, file;
  };
  for (const Case& c : std::vector<Case>{{"http://h/media/abc.wav", "v_1_abc.wav"},
                                         {"abc.wav", "v_1_abc.wav"},
                                         {"http://h/media/..", "v_1"},
                                         {"http://h/media/", "v_1"},
                                         {"http://h/a\\..\\b", "v_1"},
                                         {"http://h/a/b\x01", "v_1"}}) {
    SPP::VoiceMail vm;
    vm.id = "v/1";
    vm.url = c.url;
    Phone::VoicecMailItem item(vm);
    EXPECT_EQ(item.localPath(), "/data/voicemail/" + c.file) << c.url;
  }
  EXPECT_TRUE(capture->contains("[playback] Failed to extract file name from URL: abc.wav"));

  SPP::Recording rec;
  rec.id = "r1";
  rec.url = "https://h/media/r1.mp3";
  rec.duration = 60;
  Phone::RecordingItem item(rec);
  const std::string first = item.localPath();
  // Another item whose URL ends in the same name has a file of its own.
  SPP::Recording other = rec;
  other.id = "r2";
  other.url = "https://other/media/r1.mp3";
  EXPECT_EQ(first, "/data/voicemail/r1_r1.mp3");
  EXPECT_EQ(Phone::RecordingItem(other).localPath(), "/data/voicemail/r2_r1.mp3");
  context.voicemailFolder = "/elsewhere";
  EXPECT_EQ(item.localPath(), first) << "computed once";

  playback->at = 59.8;
  item.setPlaybackStatus(Audio::Complete);
  EXPECT_EQ(item.currentTime(), 0.0);
  playback->at = 30;
  item.setPlaybackStatus(Audio::Complete);
  EXPECT_EQ(item.currentTime(), 30.0);
  item.setPlaybackStatus(Audio::Downloading);
  playback->at = 12;
  EXPECT_EQ(item.currentTime(), 30.0) << "the stored position while downloading";
  item.setPlaybackStatus(Audio::Playing);
  EXPECT_EQ(item.currentTime(), 12.0);
  item.setCurrentTime(5);
  EXPECT_EQ(playback->seeks, (std::vector<double>{5}));
  item.setPlaybackStatus(Audio::Error);
  EXPECT_EQ(item.currentTime(), 0.0);

  item.download();
  Phone::RecordingItem file(SPP::Recording{"r2", "file:///etc/passwd", 0, "", "", 0, 0});
  file.download();
  Phone::RecordingItem js(SPP::Recording{"r3", "javascript:alert(1)", 0, "", "", 0, 0});
  js.download();
  EXPECT_EQ(opened, (Lines{"https://h/media/r1.mp3"}));
  context = saved;
}

}  // namespace resources_test
