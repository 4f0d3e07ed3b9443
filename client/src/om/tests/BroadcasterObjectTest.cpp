// The broadcaster script object and the script forms of its records,
// reached as a page reaches them: through the object's passport, over the
// real meeting controller's broadcaster and a fake broadcast feature.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MeetingFixture.h"
#include "meeting/BroadcasterController.h"
#include "meeting/MeetingController.h"
#include "meetingclient/MeetingFeatures.h"
#include "om/meeting/Broadcaster.h"
#include "om/meeting/BroadcasterForms.h"
#include "ui/engine/Binding.h"
#include "ui/engine/Utf.h"

namespace qrv_test {
namespace {

using uie::Value;

// The player's calls, recorded.
class RecordingFeature : public tb::meeting::MeetingBroadcastFeature {
 public:
  tb::meeting::MeetingSession* session() override { return nullptr; }
  tb::meeting::MeetingConfiguration* configuration() override { return nullptr; }
  void startRecording(const std::string& url, bool flag, const std::string& password, const std::string& id) override {
    calls.push_back("startRecording " + url + " " + std::to_string(flag) + " " + password + " " + id);
  }
  void playRecording() override { calls.push_back("playRecording"); }
  void pauseRecording() override { calls.push_back("pauseRecording"); }
  void seekRecording(int32_t position) override { calls.push_back("seekRecording " + std::to_string(position)); }
  int32_t getRecordingBroadcastDuration() override { return 360; }
  int32_t getRecordingBroadcastProgress() override { return 12; }
  std::string getBroadcastResourceAudioUrl() override { return {}; }
  std::string getBroadcastResourceGlintorUrl() override { return {}; }
  void startPresentation(const std::string& url, const std::string& id) override {
    calls.push_back("startPresentation " + url + " " + id);
  }
  void showPresentationPage(const std::string& page) override { calls.push_back("showPresentationPage " + page); }
  std::string getPresentationUrl() override { return {}; }
  std::string getPresentationPageUrl() override { return {}; }
  void stop() override { calls.push_back("stop"); }
  int32_t getBroadcastingState() override { return state; }
  tb::types::SessionId getBroadcasterOwnerId() override { return {}; }
  std::vector<std::string> calls;
  int32_t state = 2;
};

web::FileResource deck(int32_t pages) {
  web::FileResource r;
  r.id = "42";
  r.created_at = 1700000000;
  r.description = "Plan";
  r.resource_type = "broadcast_resource";
  r.url = "https://files.test/p/x";
  r.conversion_progress = 100;
  r.icon_type = "pdf";
  r.size = 4294967296LL;  // 4 GiB: beyond the script integer
  r.duration = pages;
  r.password = "pw";
  r.reference_number = "ref";
  r.name = "plan.pdf";
  r.owner = "someone";
  r.resource_password_required = true;
  for (int32_t i = 0; i < pages; ++i) r.pages.push_back({i + 7, "n", "img", "th", "int" + std::to_string(i)});
  r.thumbnail_url = "thumb";
  r.preview_url = "preview";
  r.local_url = "/local";
  r.media.document = true;
  r.media.video = true;
  return r;
}

std::vector<std::string> keys(const Value& map) {
  std::vector<std::string> out;
  for (const auto& e : map.entries()) out.push_back(uie::utf16ToUtf8(e.first));
  return out;
}

TEST(BroadcasterForms, ResourceListStateAndNoticeMapsAndTheWayBack) {
  const Value m = OM::broadcaster::resourceToMap(deck(3));
  EXPECT_EQ(keys(m), (std::vector<std::string>{"id", "created_at", "description", "resource_type", "url",
                                               "conversion_progress", "icon_type", "size", "conversion_error",
                                               "duration", "password", "reference_number", "name", "pages",
                                               "thumbnail_url", "preview_url", "local_url", "media"}));
  EXPECT_EQ(m.getOr("size").floatReading().value_or(0), 4294967296.0);  // a number, not a negative integer
  const Value pages = m.getOr("pages");
  ASSERT_EQ(pages.length(), 3u);
  EXPECT_EQ(pages.at(2).getOr("idx").intReading(), 9);
  EXPECT_EQ(keys(pages.at(0)), (std::vector<std::string>{"idx", "name", "image_url", "thumbnail_url", "image_url_internal"}));
  EXPECT_EQ(keys(m.getOr("media")), (std::vector<std::string>{"audio", "document", "screen_sharing", "video"}));
  web::FileResource audio = deck(0);
  audio.media = {};
  audio.media.audio = true;
  audio.conversion_error = true;
  audio.conversion_progress = 60;
  const Value a = OM::broadcaster::resourceToMap(audio);
  EXPECT_TRUE(a.getOr("pages").isUndefined());
  EXPECT_TRUE(a.getOr("conversion_error").boolValue());
  EXPECT_EQ(a.getOr("conversion_progress").intReading(), 60);

  web::FileResourceList empty;
  empty.total = 5;
  const Value l = OM::broadcaster::listToMap(empty);
  EXPECT_TRUE(l.getOr("files").isUndefined());
  EXPECT_EQ(l.getOr("meta").getOr("total").intReading(), 5);

  const Value s = OM::broadcaster::stateToMap({true, false, "not_enough_space"});
  EXPECT_EQ(keys(s), (std::vector<std::string>{"filesLoaded", "recordingsLoaded", "uploadingError"}));
  struct Type {
    int32_t state;
    const char* text;
  } types[] = {{0, "success"}, {1, "uploading"}, {2, "processing"}, {3, "fail"}, {7, "none"}, {-1, "none"}};
  for (const auto& t : types) {
    const Value n = OM::broadcaster::notificationToMap({"k", t.state, "f.pdf", 5});
    EXPECT_EQ(n.getOr("type").toUtf8(), t.text) << t.state;
    EXPECT_EQ(keys(n), (std::vector<std::string>{"id", "type", "filename", "progress"}));
  }

  // The way back keeps what a page hands back and nothing of the pages or
  // the preview; owner and the password flag are read back too.
  Value handed = m;
  handed.set("owner", Value("someone"));
  handed.set("resource_password_required", Value(true));
  const web::FileResource back = OM::broadcaster::mapToResource(handed);
  const web::FileResource want = deck(3);
  EXPECT_EQ(back.id, want.id);
  EXPECT_EQ(back.created_at, want.created_at);
  EXPECT_EQ(back.size, want.size);
  EXPECT_EQ(back.url, want.url);
  EXPECT_EQ(back.password, want.password);
  EXPECT_EQ(back.owner, "someone");
  EXPECT_TRUE(back.resource_password_required);
  EXPECT_TRUE(back.media.document && back.media.video && !back.media.audio);
  EXPECT_TRUE(back.pages.empty());
  EXPECT_TRUE(back.preview_url.empty() && back.local_url.empty());
  EXPECT_EQ(back.thumbnail_url, "thumb");
  // Without "media" every flag is false.
  Value bare = Value::map();
  bare.set("id", Value("1"));
  const web::FileResource b = OM::broadcaster::mapToResource(bare);
  EXPECT_FALSE(b.media.audio || b.media.document || b.media.screen_sharing || b.media.video);
  EXPECT_EQ(b.size, 0);
  const char* texts[] = {"error", "idle", "preparing", "playing", "paused", "seeking", "error", "error"};
  for (int32_t i = -1; i <= 6; ++i) EXPECT_STREQ(OM::Broadcaster::stateText(i), texts[i + 1]) << i;
}

class BroadcasterObjectTest : public MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    broadcaster = meeting->broadcasterController();
    ASSERT_TRUE(broadcaster);
    broadcaster->onMeetingStarted();
    object.reset(new OM::Broadcaster);
  }
  void TearDown() override {
    object.reset(nullptr);
    broadcaster->setFeatureSource(nullptr);
    broadcaster.reset();
    MeetingFixture::TearDown();
  }
  Value call(const char* name, std::vector<Value> args = {}) { return uie::callMethod(object.get(), name, args); }
  Value get(const char* name) { return uie::getProperty(object.get(), name); }
  static Value with(const char* key, Value v) {
    Value m = Value::map();
    m.set(key, std::move(v));
    return m;
  }
  void useFeature() {
    broadcaster->setFeatureSource([this]() -> std::shared_ptr<tb::meeting::MeetingBroadcastFeature> { return feature; });
  }

  std::shared_ptr<Meeting::BroadcasterController> broadcaster;
  std::shared_ptr<RecordingFeature> feature = std::make_shared<RecordingFeature>();
  uie::AssetHolder<OM::Broadcaster> object;
};

TEST_F(BroadcasterObjectTest, WithoutASessionThePlayerIsIdleAndTheListsUndefined) {
  broadcaster->setFeatureSource([]() -> std::shared_ptr<tb::meeting::MeetingBroadcastFeature> { return nullptr; });
  EXPECT_EQ(get("broadcastingState").toUtf8(), "idle");
  EXPECT_EQ(get("broadcastingDuration").intReading(), 0);
  EXPECT_EQ(get("broadcastingProgress").intReading(), 0);
  EXPECT_TRUE(get("files").isUndefined());
  EXPECT_TRUE(get("recordings").isUndefined());
  EXPECT_TRUE(get("broadcastingResource").isUndefined());
  EXPECT_FALSE(get("isUploading").boolValue());
  const Value notices = get("notifications");
  EXPECT_TRUE(notices.isArray());
  EXPECT_EQ(notices.length(), 0u);
  EXPECT_TRUE(call("resourceByID", {Value("nothing")}).isUndefined());
  EXPECT_EQ(call("getState").getOr("uploadingError").toUtf8(), "");
  call("stop");
  call("seek", {with("position", Value(3))});
  events.clear();
  call("closeNotification", {Value("nothing")});
  EXPECT_TRUE(events.empty());
  // A page cannot name a file by its path: only a file dialog's token.
  EXPECT_TRUE(call("uploadFile", {with("path", Value("/etc/passwd"))}).isError());
}

TEST_F(BroadcasterObjectTest, ThePlayerCallsReachTheFeature) {
  useFeature();
  // A recording: seek passes the position on, none seeks to 0.
  call("seek", {with("position", Value(75))});
  call("seek");
  call("play");
  call("pause");
  EXPECT_EQ(get("broadcastingState").toUtf8(), "playing");
  EXPECT_EQ(get("broadcastingDuration").intReading(), 360);
  // A document: seek shows a page when there is one.
  broadcaster->current = deck(3);
  call("seek", {with("position", Value(3))});
  call("seek", {with("position", Value(2))});
  call("seek", {with("position", Value(-1))});
  EXPECT_EQ(get("broadcastingDuration").intReading(), 3);
  broadcaster->currentPage = 1;
  EXPECT_EQ(get("broadcastingProgress").intReading(), 1);
  const Value resource = get("broadcastingResource");
  EXPECT_EQ(resource.getOr("id").toUtf8(), "42");
  EXPECT_EQ(keys(resource).back(), "media_url");
  EXPECT_EQ(feature->calls, (std::vector<std::string>{"seekRecording 75", "seekRecording 0", "playRecording",
                                                      "pauseRecording", "showPresentationPage int2"}));
  feature->state = 9;
  EXPECT_EQ(get("broadcastingState").toUtf8(), "error");
}

}  // namespace
}  // namespace qrv_test
