// The typed records of a message's meta, user data and app meta: what they
// read (defaults, bad input) and, for attachments, quotes and link
// previews, the exact texts they write.
#include <gtest/gtest.h>

#include <string>

#include "qrv_test/LogCapture.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/AMetaMessage.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AppMetaMgr.h"
#include "ucc/ui/AttachmentMessage.h"
#include "ucc/ui/LinkNumber.h"
#include "ucc/ui/OutgoingMessage.h"
#include "ucc/ui/QuoteMessage.h"
#include "ucc/ui/TCCCallMessage.h"

namespace meta_records_test {

using namespace UCC::UI;

// A counted message owned by the test.
struct Message {
  Message() : ptr(RefObj::Ptr::adopt(new AMessage)) {}
  AMessage* operator->() const { return ptr.as<AMessage>(); }
  AMessage* get() const { return ptr.as<AMessage>(); }
  RefObj::Ptr ptr;
};

Message withMeta(const std::string& meta, const std::string& userData = std::string()) {
  Message m;
  m->metaText = meta;
  m->userData = userData;
  return m;
}

bool loggedPrefix(qrv_test::ScopedCapture& log, const std::string& prefix) {
  for (const std::string& m : log->messages())
    if (m.rfind(prefix, 0) == 0)
      return true;
  return false;
}

TEST(MetaKind, NamesTheTopLevelType) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"", 0},
      {R"({"type":"TCC"})", 1},
      {R"({"type":"attachment","items":[{"type":"quote"}]})", 2},
      {R"({"sentTS":1,"type":"quote"})", 3},
      {R"({"type":"SPCRecording"})", 4},
      {R"({"type":"ConfRecording"})", 5},
      {R"({"atype":"file"})", 0},
      {R"({"preview":{"type":"TCC"}})", 0},
      {R"({"type":"tcc"})", 0},
      {R"({"type":)", 0},
  };
  qrv_test::ScopedCapture log;
  for (const auto& [text, kind] : cases)
    EXPECT_EQ(AMetaMessage::metaKind(text), kind) << text;
  EXPECT_TRUE(log->contains("UCC::UI unknown meta type [tcc]"));
}

TEST(MetaKind, WriteTypeNamesKindsOneToFiveAndNumbersTheRest) {
  const std::pair<uint32_t, const char*> cases[] = {
      {1, R"({"type":"TCC"})"},          {2, R"({"type":"attachment"})"},    {3, R"({"type":"quote"})"},
      {4, R"({"type":"SPCRecording"})"}, {5, R"({"type":"ConfRecording"})"}, {0, R"({"type":0})"},
      {6, R"({"type":6})"}};
  for (const auto& [kind, expected] : cases) {
    std::string out;
    {
      JSON::ObjectWriter w(out);
      AMetaMessage::writeType(w, kind);
    }
    EXPECT_EQ(out, expected);
  }
}

TEST(TCCCallMessage, ReadsVersionStatusAndUserState) {
  struct Case {
    const char* label;
    const char* meta;
    const char* userData;
    int32_t version;
    uint32_t status, endReason, userState;
  };
  const Case cases[] = {
      {"no version keeps state 0 despite user data", R"({"type":"TCC","status":"finished"})",
       R"({"type":"call_state", "state":"JOINED"})", 1, 2, 0, 0},
      {"version 2 without user data is missing", R"({"type":"TCC","version":2,"status":"live"})", "", 2, 4, 0, 4},
      {"version 2 with user data", R"({"type":"TCC","version":2,"status":"moved"})",
       R"({"type":"call_state", "state":"JOINED"})", 2, 3, 0, 2},
      {"version 2 with an unknown state", R"({"type":"TCC","version":2})", R"({"state":"joined"})", 2, 0, 0, 0},
      {"failed and rejected", R"({"type":"TCC","status":"failed","end_reason":"REJECTED"})", "", 1, 1, 1, 0},
      {"ended is no status", R"({"type":"TCC","status":"ended","end_reason":"UNANSWERED"})", "", 1, 0, 2, 0},
      {"empty meta", "", "", 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Message m = withMeta(c.meta, c.userData);
    TCCCallMessage call(m.get(), "", "");
    EXPECT_EQ(call.kind(), 1u);
    EXPECT_EQ(call.version, c.version) << c.label;
    EXPECT_EQ(call.status, c.status) << c.label;
    EXPECT_EQ(call.endReason, c.endReason) << c.label;
    EXPECT_EQ(call.userState, c.userState) << c.label;
  }
}

TEST(TCCCallMessage, BuildsRecordingAndPlayerLinks) {
  Message zero = withMeta(R"({"type":"TCC","conf_number":0,"conf_parts":[{"id":0,"rec":true}]})");
  TCCCallMessage bare(zero.get(), "R", "P");
  ASSERT_EQ(bare.parts.size(), 1u);
  EXPECT_EQ(bare.parts[0].recordingLink, "R//");
  EXPECT_EQ(bare.parts[0].playerLink, "P?audioRecordingUrl=R%2F%2F");

  Message m = withMeta(
      R"({"type":"TCC","conf_number":62,"conf_parts":[{"id":61,"rec":true},{"id":2,"rec":false},{"id":3},)"
      R"(7,{"id":3843,"rec":"https://play/x"}]})");
  qrv_test::ScopedCapture log;
  TCCCallMessage call(m.get(), "https://rec.example/a b/", "https://player.example/p");
  ASSERT_EQ(call.parts.size(), 2u) << "parts whose rec is false or missing are dropped";
  EXPECT_EQ(call.parts[0].id, 61u);
  EXPECT_EQ(call.parts[0].recordingLink, "https://rec.example/a b/10/z");
  EXPECT_EQ(call.parts[0].playerLink,
            "https://player.example/p?audioRecordingUrl=https%3A//rec.example/a%20b/10%2Fz");
  EXPECT_EQ(call.parts[1].recordingLink, "https://rec.example/a b/10/zz");
  EXPECT_EQ(call.parts[1].playerLink, "https://play/x");
  EXPECT_TRUE(log->contains("UCC::UI skip not object entry in conf_parts"));

  // The number may follow the parts; parts that are no array are none.
  Message late = withMeta(R"({"conf_parts":[{"rec":true,"id":1}],"type":"TCC","conf_number":62})");
  TCCCallMessage after(late.get(), "R/", "P");
  ASSERT_EQ(after.parts.size(), 1u);
  EXPECT_EQ(after.parts[0].recordingLink, "R/10/1");
  Message object = withMeta(R"({"type":"TCC","conf_number":62,"conf_parts":{"id":1,"rec":true}})");
  EXPECT_TRUE(TCCCallMessage(object.get(), "R", "P").parts.empty());

  TCCCallMessage noBases(m.get(), "", "");
  ASSERT_EQ(noBases.parts.size(), 2u);
  EXPECT_EQ(noBases.parts[0].recordingLink, "");
  EXPECT_EQ(noBases.parts[0].playerLink, "");
}

TEST(TCCCallMessage, BadMetaKeepsWhatWasReadAndDurationIsTheEditGap) {
  qrv_test::ScopedCapture log;
  Message m = withMeta(R"({"type":"TCC","version":2,"status":"finished",)", R"({"state":"JOINED"})");
  m->ts = UCC::MessageTS(100ull << 32);
  m->editTs = UCC::MessageTS((160ull << 32) | 9);
  TCCCallMessage call(m.get(), "", "");
  EXPECT_EQ(call.version, 2);
  EXPECT_EQ(call.status, 2u);
  EXPECT_EQ(call.userState, 2u);
  EXPECT_EQ(call.duration(), 60u);
  EXPECT_TRUE(loggedPrefix(log, "UCC::UI:: fail parse message meta [{\"type\":\"TCC\""));
  m->editTs = UCC::MessageTS();
  EXPECT_EQ(call.duration(), 0u);
}

TEST(LinkNumber, EncodesBase62WithTheConfiguredAlphabet) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, ""}, {9, "9"}, {10, "A"}, {36, "a"}, {61, "z"}, {62, "10"}, {3843, "zz"}, {~0ull, "LygHa16AHYF"}};
  for (const auto& [number, text] : cases) {
    std::string out;
    LinkNumber::append(out, number);
    EXPECT_EQ(out, text) << number;
  }
  const std::string reversed(LinkNumber::kDefaultAlphabet, LinkNumber::kDefaultAlphabet + 62);
  EXPECT_FALSE(LinkNumber::setAlphabet("0123"));
  EXPECT_FALSE(LinkNumber::setAlphabet(std::string(62, 'a')));
  ASSERT_TRUE(LinkNumber::setAlphabet(std::string(reversed.rbegin(), reversed.rend())));
  std::string out;
  LinkNumber::append(out, 62);
  EXPECT_EQ(out, "yz");
  ASSERT_TRUE(LinkNumber::setAlphabet(LinkNumber::kDefaultAlphabet));
}

TEST(AttachmentMessage, WritesOneAndThreeFiles) {
  AttachmentMessage one;
  one.attachmentType = AttachmentMessage::kImage;
  one.device = "dev-1";
  AttachmentMessage::File pic;
  pic.status = AttachmentMessage::kReady;
  pic.name = "cat \"1\".png";
  pic.size = 5000000000ull;
  pic.width = 640;
  pic.height = 480;
  pic.sid = "S1";
  pic.publishURI = "https://f/1";
  pic.previewSid = "P1";
  pic.previewSize = 300;
  pic.previewWidth = 64;
  one.files.push_back(pic);
  std::string text;
  one.write(text);
  EXPECT_EQ(text,
            R"({"type":"attachment","atype":"image","device":"dev-1","status":"ready","name":"cat \"1\".png",)"
            R"("size":5000000000,"width":640,"height":480,"sid":"S1","publishURI":"https://f/1",)"
            R"("preview":{"sid":"P1","size":300,"width":64}})");

  AttachmentMessage three;
  three.attachmentType = AttachmentMessage::kFile;
  AttachmentMessage::File a, b, c;
  a.status = AttachmentMessage::kPending;
  a.name = "a.txt";
  b.status = AttachmentMessage::kFailed;
  b.name = "b.txt";
  b.duration = 12;
  c.status = 5;
  c.sid = "S3";
  three.files = {a, b, c};
  text.clear();
  three.write(text);
  EXPECT_EQ(text, R"({"type":"attachment","atype":"file","status":"pending","name":"a.txt",)"
                  R"("items":[{"status":"failed","name":"b.txt","duration":12},{"status":5,"sid":"S3"}]})");

  // Read back, the three files come out as they went in.
  Message m = withMeta(text);
  AttachmentMessage read(m.get());
  ASSERT_EQ(read.files.size(), 3u);
  EXPECT_EQ(read.files[1].duration, 12u);
  EXPECT_EQ(read.files[2].status, 5u);
  std::string again;
  read.write(again);
  EXPECT_EQ(again, text);
}

TEST(AttachmentMessage, ReadsTypesStatusesNamesAndUploadPaths) {
  {
    Message m = withMeta(R"({"type":"attachment","atype":"12","status":"7","sid":"S","device":"d"})");
    AttachmentMessage read(m.get());
    EXPECT_EQ(read.attachmentType, 12u);
    EXPECT_EQ(read.device, "d");
    ASSERT_EQ(read.files.size(), 1u);
    EXPECT_EQ(read.files[0].status, 7u);
    std::string text;
    read.write(text);
    EXPECT_EQ(text, R"({"type":"attachment","atype":12,"device":"d","status":7,"sid":"S"})");
  }
  {
    // A top-level file without a name takes the message text; upload data
    // entry i belongs to file i; an object without "sid" or "status" is no
    // file; a "sid" without "status" leaves the status 0.
    Message m = withMeta(R"({"type":"attachment","atype":"sound","sid":"S0","preview":{"sid":"PS","publishURI":"pu",)"
                         R"("size":9,"width":3,"height":4},"items":[{"name":"none"},{"sid":"S1","status":"ready",)"
                         R"("name":"n1"},5]})");
    m->text = "voice note";
    m->appData = std::make_unique<UCC::UI::UploaderAppData>(UCC::UI::UploaderAppData::Files{{"/tmp/a", "/tmp/a.prev"}});
    AttachmentMessage read(m.get());
    EXPECT_EQ(read.attachmentType, 3u);
    ASSERT_EQ(read.files.size(), 2u);
    EXPECT_EQ(read.files[0].name, "voice note");
    EXPECT_EQ(read.files[0].status, 0u);
    EXPECT_EQ(read.files[0].localPath, "/tmp/a");
    EXPECT_EQ(read.files[0].localPreviewPath, "/tmp/a.prev");
    EXPECT_EQ(read.files[0].previewPublishURI, "pu");
    EXPECT_EQ(read.files[0].previewHeight, 4u);
    EXPECT_EQ(read.files[1].name, "n1");
    EXPECT_EQ(read.files[1].status, 4u);
    EXPECT_EQ(read.files[1].localPath, "");
  }
  {
    qrv_test::ScopedCapture log;
    Message m = withMeta(R"({"type":"attachment","atype":"file","sid":"S",)");
    AttachmentMessage read(m.get());
    EXPECT_EQ(read.attachmentType, 0u);
    EXPECT_TRUE(read.files.empty());
    EXPECT_TRUE(loggedPrefix(log, "Fail parse message meta [{\"type\":\"attachment\""));
  }
}

// A persona without a network client whose chats list holds nothing.
class QuotePersona : public APersona {
 public:
  using APersona::APersona;
  BaseChatsList* createChatsList() override { return nullptr; }
};

TEST(QuoteMessage, WritesByAuthorKind) {
  // One persona with its own user, named, and one whose lists were never
  // made.
  RefObj::Ptr persona = RefObj::Ptr::adopt(new QuotePersona(nullptr, 10));
  persona.as<APersona>()->init();
  persona.as<APersona>()->me()->info().displayName = "Me \"myself\"";
  RefObj::Ptr bare = RefObj::Ptr::adopt(new QuotePersona(nullptr, 10));
  Message quoted;
  quoted->ts = UCC::MessageTS((5ull << 32) | 3);
  quoted->authorUID = 10;
  quoted->authorName = "Someone";
  quoted->guestId = "g-7";

  struct Case {
    const char* label;
    uint32_t flags;
    bool haveMe;
    const char* expected;
  };
  const Case cases[] = {
      {"own message", AMessage::kOwn, true,
       R"({"type":"quote","sentTS":21474836483,"fromUID":10,"fromName":"Me \"myself\""})"},
      {"own message without the own user", AMessage::kOwn, false,
       R"({"type":"quote","sentTS":21474836483,"fromUID":10})"},
      {"guest's message", AMessage::kGuestAuthor, true,
       R"({"type":"quote","sentTS":21474836483,"fromGID":"g-7","fromName":"Someone"})"},
      {"another user's message", 0, true,
       R"({"type":"quote","sentTS":21474836483,"fromUID":10,"fromName":"Someone"})"},
  };
  for (const Case& c : cases) {
    quoted->flags = c.flags;
    const APersona* p = (c.haveMe ? persona : bare).as<APersona>();
    qrv_test::ScopedCapture log;
    std::string text;
    QuoteMessage::write(text, *quoted.get(), *p);
    EXPECT_EQ(text, c.expected) << c.label;
    EXPECT_EQ(log->contains("UCC::UI:: self user not found"), !c.haveMe) << c.label;
  }
}

TEST(QuoteMessage, ReadsItsKeysAndTheQuotedText) {
  Message m = withMeta(R"({"type":"quote","sentTS":21474836483,"fromGID":"g-7","fromName":"Someone"})");
  m->quotedText = "hello";
  QuoteMessage q(m.get());
  EXPECT_EQ(q.kind(), 3u);
  EXPECT_EQ(q.sentTS, (5ull << 32) | 3);
  EXPECT_EQ(q.authorUID, 0u);
  EXPECT_EQ(q.authorGuestId, "g-7");
  EXPECT_EQ(q.authorName, "Someone");
  EXPECT_EQ(q.quotedText, "hello");
}

TEST(AppMetaMgr, ParsesLinksAndVoicemail) {
  AppMetaMgr meta;
  meta.parse(R"({"urls":[{"url":"u1","title":"t1","description":"d1","img":"i1"},3,{"url":"u2"}]})");
  EXPECT_EQ(meta.type, AppMetaMgr::kLinks);
  ASSERT_EQ(meta.urls.size(), 2u);
  EXPECT_EQ(meta.urls[0].img, "i1");
  EXPECT_EQ(meta.urls[1].title, "");

  std::string text;
  meta.writeUrls(text);
  EXPECT_EQ(text, R"({"urls":[{"url":"u1","title":"t1","description":"d1","img":"i1"},)"
                  R"({"url":"u2","title":"","description":"","img":""}]})");

  const std::pair<const char*, uint32_t> statuses[] = {
      {"pending", 1}, {"ready", 2}, {"failed", 3}, {"Ready", 0}};
  for (const auto& [name, status] : statuses) {
    meta.parse(std::string(R"({"type":"voicemail","voicemail":{"id":"v1","url":"vu","duration":31,)") +
               R"("transcript_status":")" + name + R"(","transcript_url":"tu"}})");
    EXPECT_EQ(meta.type, AppMetaMgr::kVoicemail);
    ASSERT_NE(meta.voicemail, nullptr);
    EXPECT_EQ(meta.voicemail->transcriptStatus, status) << name;
    EXPECT_EQ(meta.voicemail->duration, 31u);
    EXPECT_EQ(meta.voicemail->transcriptUrl, "tu");
    EXPECT_TRUE(meta.urls.empty());
  }

  qrv_test::ScopedCapture log;
  meta.parse(R"({"type":"fax"})");
  EXPECT_EQ(meta.type, AppMetaMgr::kNone);
  EXPECT_EQ(meta.voicemail, nullptr);
  EXPECT_TRUE(log->contains("UCC:: app meta type [fax] not supported"));
  meta.parse("{");
  EXPECT_TRUE(loggedPrefix(log, "UCC::UI::AppMetaMgr fail parse APP META [{]: "));
  meta.parse("");
  EXPECT_EQ(meta.type, AppMetaMgr::kNone);
  text = "stale";
  meta.writeUrls(text);
  EXPECT_EQ(text, "") << "no links write nothing";
}

TEST(AppMetaMgr, ResetDeletesAVoicemailRecordOfAnotherType) {
  // Under the leak checker a record dropped without deletion fails the run.
  AppMetaMgr meta;
  meta.type = AppMetaMgr::kLinks;
  meta.voicemail = new AppMetaMgr::Voicemail;
  qrv_test::ScopedCapture log;
  meta.reset();
  EXPECT_EQ(meta.voicemail, nullptr);
  EXPECT_TRUE(log->contains("UCC::AppMetaMgr info is NOT NULL but type 1 is not supported"));
}

TEST(AppMetaMgr, MergeAndStripKeepTheOtherKeys) {
  struct Case {
    const char* label;
    const char* target;
    const char* source;
    const char* merged;
  };
  const Case cases[] = {
      {"urls replaced, other keys kept", R"({"urls":[{"url":"old"}],"x":1})", R"({"urls":[{"url":"new"}]})",
       R"({"urls":[{"url":"new"}],"x":1})"},
      {"an empty source removes the urls", R"({"urls":[{"url":"old"}],"x":1})", "", R"({"x":1})"},
      {"an empty urls array removes them", R"({"urls":[{"url":"old"}]})", R"({"urls":[]})", ""},
      {"an empty target takes the source's urls", "", R"({"urls":[{"url":"new"}],"y":2})",
       R"({"urls":[{"url":"new"}]})"},
      {"both empty", "", "", ""},
      {"a bad source changes nothing", R"({"urls":[{"url":"old"}]})", "{", R"({"urls":[{"url":"old"}]})"},
      {"a bad target changes nothing", "[1,", R"({"urls":[{"url":"new"}]})", "[1,"},
  };
  qrv_test::ScopedCapture log;
  for (const Case& c : cases) {
    std::string target = c.target;
    AppMetaMgr::mergeUrls(target, c.source);
    EXPECT_EQ(target, c.merged) << c.label;
  }

  std::string text = R"({"type":"voicemail","urls":[{"url":"u"}]})";
  AppMetaMgr::stripUrls(text);
  EXPECT_EQ(text, R"({"type":"voicemail"})");
  text = R"({"urls":[]})";
  AppMetaMgr::stripUrls(text);
  EXPECT_EQ(text, "");
  text = "{bad";
  AppMetaMgr::stripUrls(text);
  EXPECT_EQ(text, "{bad");
}

TEST(OutgoingMessage, NamesFilesAfterTheirPathAndHoldsTheQuote) {
  OutgoingMessage out;
  out.addFile("/home/u/a.png", 2);
  out.addFile("C:\\Users\\u\\b.txt", 1);
  out.addFile("plain", 0);
  ASSERT_EQ(out.files.size(), 3u);
  EXPECT_EQ(out.files[0].name, "a.png");
  EXPECT_EQ(out.files[1].name, "b.txt");
  EXPECT_EQ(out.files[2].name, "plain");
  EXPECT_EQ(out.files[0].kind, 2);
  EXPECT_EQ(out.authorNumber, -1);

  Message first, second;
  out.setQuote(first.get(), "one");
  EXPECT_EQ(first->refCount(), 2);
  out.setQuote(second.get(), "two");
  EXPECT_EQ(first->refCount(), 1) << "the former quote is released";
  EXPECT_EQ(out.quoted(), second.get());
  EXPECT_EQ(out.quotedText, "two");
}

}  // namespace meta_records_test
