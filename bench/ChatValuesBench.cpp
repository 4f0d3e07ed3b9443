// The chat screen's values beside RapidJSON: the value of a chat with 2, 50
// and 500 members, and of two messages (one with 10 files, one with a
// quote, both with 5 link previews and reactions), each beside a RapidJSON
// document of the same keys and values built from the same chat objects,
// parsing the same meta texts. Goal: at least 1.0x.
#if defined(__SSE4_2__)
#define RAPIDJSON_SSE42
#elif defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "BenchRatios.h"
#include "registry/AppRegistry.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "om/chatvalues/ChatValues.h"
#include "om/chatvalues/MessageValues.h"
#include "preferences/PreferencesController.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/TeamChatSearch.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "ucc/ContactStatus.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/AUsersList.h"
#include "ucc/ui/AppMetaMgr.h"
#include "ucc/ui/AttachmentMessage.h"
#include "ucc/ui/QuoteMessage.h"

namespace {

constexpr uint64_t kMe = 77;
using Doc = rapidjson::Document;
using Alloc = rapidjson::Document::AllocatorType;

// Pads to 20 digits, the length of the largest 64-bit number, so that text order is also number
// order; with the closing zero that takes 21 of the 24 bytes. The value 7 becomes
// 00000000000000000007.
std::string stamp(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%020llu", static_cast<unsigned long long>(v));
  return text;
}

// Builds the one client that both sides of the comparison read: 500 users, three chats, and two
// messages in the middle chat. The constructor's order matters: the client is made current and
// initialised before its persona and chat list are used, the users are there before the chats that
// name them, and the chats before the messages.
struct Setup {
  Setup() {
    teamWorkerName = "TEAM";
    if (!Team::TeamClientThread::instance()->isServing()) Team::TeamClientThread::instance()->start();
    Application::App::instance().controllers.preferences = std::make_shared<Controllers::PreferencesController>();
    client = new Team::TeamClient();
    Team::TeamClient::setCurrent(client);
    client->setDispatcher(ThreadDispatcher::install());
    client->init(kMe, "", false);
    // Ids 1000 to 1499 cover the largest chat exactly. Each user gets a group because userDoc
    // reports a user with no groups as removed, and the status kinds run through 1 to 5, so user
    // 1000 gets 1 and user 1004 gets 5.
    for (uint64_t id = 1000; id < 1500; ++id) {
      RefObj::Ptr info = RefObj::Ptr::adopt(new UCC::UI::AUserInfo(id));
      auto* i = info.as<UCC::UI::AUserInfo>();
      i->addGroup(4);
      i->displayName = "User Number " + std::to_string(id);
      i->firstName = "User";
      i->lastName = "Number " + std::to_string(id);
      i->email = "user" + std::to_string(id) + "@example.com";
      RefObj::Ptr status = RefObj::Ptr::adopt(new UCC::ContactStatus(1 + id % 5, ""));
      i->setStatus(status.as<UCC::ContactStatus>());
      client->mainPersona()->usersList()->syncUserInfo(i);
    }
    for (size_t members : {2u, 50u, 500u}) {
      // The member count doubles as the second part of the chat id, which keeps the three ids
      // distinct. Members are numbered from 1000 up, so the chat of 50 holds users 1000 to 1049.
      auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(0x1000000000000001ull, members, kMe), 2);
      info->profile.title = "Project room with " + std::to_string(members);
      // The seconds sit in the upper 32 bits and a counter in the lower ones: chatDoc writes the
      // whole value as the timestamp and, shifted right by 32, 123456 as the seconds.
      info->la = (123456ull << 32) | 7;
      for (uint64_t id = 1000; id < 1000 + members; ++id) info->members[id] = {};
      chats.push_back(static_cast<Team::TeamChat*>(list().applyChatInfo(info)));
      // Gives up the reference held since the new above, and only after applyChatInfo has had the
      // record.
      info->release();
    }
    chat = chats[1];
    files = addMessage(2000, filesMeta());
    // The message with files has to be added first, so that the history has an oldest message
    // whose stamp the quote can name. With an empty history the quote would carry the stamp 0.
    quote = addMessage(2001, quoteMeta(chat->messages().oldest() ? chat->messages().oldest()->ts.value : 0));
  }
  Team::TeamChatList& list() { return *static_cast<Team::TeamChatList*>(client->mainChatList()); }
  std::string filesMeta() {
    UCC::UI::AttachmentMessage meta;
    for (int i = 0; i < 10; ++i) {
      UCC::UI::AttachmentMessage::File f;
      f.name = "report part " + std::to_string(i) + ".PDF";
      f.publishURI = "https://files.example/p/" + std::to_string(i);
      f.sid = "5c1f0a9e-77d2-4b1c-9d0e-00000000000" + std::to_string(i);
      f.size = 100000 + i;
      f.status = UCC::UI::AttachmentMessage::kReady;
      meta.files.push_back(f);
    }
    std::string text;
    // The library's own writer makes the text, so both sides parse the format the client uses.
    // messageDoc expects it to hold the first file at the top level and the others under items.
    meta.write(text);
    return text;
  }
  // The stamp is written as a JSON string, and messageDoc reads it back with GetString and stoull;
  // a bare number here would break that reader.
  static std::string quoteMeta(uint64_t ts) {
    return "{\"type\":\"quote\",\"sentTS\":\"" + std::to_string(ts) +
           "\",\"fromUID\":\"1001\",\"fromName\":\"User Number 1001\"}";
  }
  Team::TeamChatMessage* addMessage(uint32_t seconds, const std::string& meta) {
    auto* m = new Team::TeamChatMessage();
    // The seconds go into the upper half of the stamp, so 2000 becomes 8589934592000 and high()
    // gives 2000 again. The edit stamp is the same, as for a message never edited.
    m->ts = UCC::MessageTS(static_cast<uint64_t>(seconds) << 32);
    m->editTs = m->ts;
    m->authorUID = 1001;
    m->text = "Here are the numbers we talked about, with a few links.";
    m->altText = "the quoted text";
    m->setMeta(meta);
    std::string urls = "{\"urls\":[";
    for (int i = 0; i < 5; ++i)
      urls += std::string(i ? "," : "") + "{\"url\":\"https://news.example/" + std::to_string(i) +
              "\",\"title\":\"Title " + std::to_string(i) + "\",\"description\":\"A description of link " +
              std::to_string(i) + "\",\"img\":\"https://pics.example/" + std::to_string(i) + ".png\"}";
    m->appMeta = urls + "]}";
    // Three users give two reactions: one code from kMe alone, the other shared by 1002 and 1003.
    // The first must stay in step with the fixed my_reaction text at the end of messageDoc.
    m->setEmoji(kMe, 0x1F44D);
    m->setEmoji(1002, 0x2764);
    m->setEmoji(1003, 0x2764);
    chat->messages().addMessage(m);
    return m;
  }

  // This initializer runs before the constructor's body, so the window exists before the worker
  // thread is started and the client is made.
  std::unique_ptr<Application::MessageWindow> window = std::make_unique<Application::MessageWindow>();
  Team::TeamClient* client = nullptr;
  std::vector<Team::TeamChat*> chats;
  Team::TeamChat* chat = nullptr;
  Team::TeamChatMessage* files = nullptr;
  Team::TeamChatMessage* quote = nullptr;
};

// Built on the first call and kept until exit. As main calls it before running the benchmarks,
// building it is not part of any timing.
Setup& setup() {
  static Setup s;
  return s;
}

// ---- the yardstick: the same keys and values into a RapidJSON document ----

void addString(rapidjson::Value& object, const char* key, const std::string& text, Alloc& a) {
  // The key is only referenced, so it must outlive the document, as string literals do. The text
  // is copied into the allocator, which is why callers may pass temporaries such as the result of
  // stamp().
  object.AddMember(rapidjson::StringRef(key), rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), a), a);
}

// The allocator has to be that of the document the value ends up in, because the strings copied
// here live in its memory.
rapidjson::Value userDoc(UCC::UI::AUser* user, bool typing, Alloc& a) {
  rapidjson::Value v(rapidjson::kObjectType);
  const UCC::UI::AUserInfo& info = user->info();
  addString(v, "id", Team::uidToString(info.userId), a);
  v.AddMember("isSelf", user->isMe(), a);
  addString(v, "name", info.displayName, a);
  addString(v, "firstName", info.firstName, a);
  addString(v, "lastName", info.lastName, a);
  addString(v, "email", info.email, a);
  v.AddMember("onlineStatus", static_cast<int>(info.status().kind), a);
  v.AddMember("isRemoved", info.groupCount() == 0, a);
  v.AddMember("isFavorite", false, a);
  v.AddMember("typing", typing, a);
  return v;
}

void chatDoc(Team::TeamChat* chat, Doc& d) {
  Alloc& a = d.GetAllocator();
  d.SetObject();
  const UCC::UI::AChatInfo& info = chat->info();
  d.AddMember("position", chat->place, a);
  d.AddMember("runtimeId", static_cast<int>(info.serial), a);
  d.AddMember("isGroup", info.type != 1, a);
  d.AddMember("isPrivate", info.type == 1, a);
  addString(d, "id", Team::chatIdToString(chat->id()), a);
  addString(d, "title", info.profile.title, a);
  rapidjson::Value name(rapidjson::kObjectType);
  addString(name, "main", chat->name().main, a);
  addString(name, "additional", chat->name().additional, a);
  // AddMember moves the value and leaves name null, so its own members have to be in place before
  // this line. The same holds for the nested objects and arrays further down.
  d.AddMember("name", name, a);
  addString(d, "timestamp", stamp(info.la), a);
  addString(d, "seconds", stamp(info.la >> 32), a);
  d.AddMember("inChat", chat->isMember(), a);
  d.AddMember("hasCall", chat->currentCall() != nullptr, a);
  d.AddMember("isFavorite", chat->isFavorite(), a);
  d.AddMember("isRemoved", false, a);
  d.AddMember("isMuted", chat->isMuted(), a);
  d.AddMember("hasUnread", chat->messages().hasUnread(), a);
  d.AddMember("unreadMessageCount", chat->messages().unreadCount(), a);
  d.AddMember("type", info.type, a);
  d.AddMember("isConference", info.type == 4, a);
  d.AddMember("isSMS", chat->isSms(), a);
  addString(d, "phoneNumber", "", a);
  d.AddMember("blocked", false, a);
  rapidjson::Value mrs(rapidjson::kObjectType);
  addString(mrs, "val", stamp(chat->messages().mrs().first.value), a);
  addString(mrs, "ts", stamp(chat->messages().mrs().second.value), a);
  d.AddMember("mrs", mrs, a);
  rapidjson::Value members(rapidjson::kArrayType);
  // The members form a linked list. One without a user is left out, so the count of 500 that main
  // asks for also shows that every member of the large chat found its user.
  for (UCC::UI::AMember* m = chat->firstMember(); m; m = m->next)
    if (m->user()) members.PushBack(userDoc(m->user(), m->typingUntil != 0, a), a);
  d.AddMember("members", members, a);
}

void messageDoc(Team::TeamChat* chat, Team::TeamChatMessage* m, Doc& d) {
  Alloc& a = d.GetAllocator();
  d.SetObject();
  addString(d, "chatId", Team::chatIdToString(chat->id()), a);
  addString(d, "id", stamp(m->localId), a);
  addString(d, "text", m->text, a);
  addString(d, "userData", m->userData, a);
  addString(d, "from", Team::uidToString(m->authorUID), a);
  d.AddMember("mine", false, a);
  d.AddMember("loaded", true, a);
  // Seconds become milliseconds, 2000 giving 2000000. The cast comes before the product so that it
  // is worked out in 64 bits.
  d.AddMember("date", static_cast<int64_t>(m->ts.high()) * 1000, a);
  d.AddMember("editDate", static_cast<int64_t>(m->editTs.high()) * 1000, a);
  d.AddMember("isNewDay", true, a);
  d.AddMember("private", false, a);
  d.AddMember("guest", false, a);
  d.AddMember("group", true, a);
  addString(d, "type", "text", a);
  d.AddMember("hasUnread", chat->messages().hasUnread(), a);
  addString(d, "timestamp", stamp(m->ts.value), a);
  addString(d, "alt_text", m->altText, a);
  // The texts the message carries, read from their JSON.
  Doc links;
  // This parse is part of the measured work. Text that is not valid JSON leaves links null, and
  // the array of urls then stays empty. The strings are copied into the target document because
  // links is gone when the function returns.
  links.Parse(m->appMeta.c_str(), m->appMeta.size());
  rapidjson::Value urls(rapidjson::kArrayType);
  if (links.IsObject() && links.HasMember("urls") && links["urls"].IsArray())
    for (const auto& link : links["urls"].GetArray()) {
      rapidjson::Value entry(rapidjson::kObjectType);
      for (const char* key : {"url", "img", "title", "description"}) {
        auto it = link.FindMember(key);
        std::string text = it != link.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
        addString(entry, key, text, a);
      }
      urls.PushBack(entry, a);
    }
  rapidjson::Value previews(rapidjson::kObjectType);
  previews.AddMember("urls", urls, a);
  d.AddMember("links_preview_data", previews, a);
  Doc meta;
  meta.Parse(m->metaText.c_str(), m->metaText.size());
  // The key sentTS decides the shape: with it the meta is a quote, and any other object is taken
  // as files. For a quote of the message with files, 8589934592000 is read back and the shift
  // gives 2000 seconds.
  if (meta.IsObject() && meta.HasMember("sentTS")) {
    rapidjson::Value q(rapidjson::kObjectType);
    const uint64_t ts = std::stoull(meta["sentTS"].GetString());
    addString(q, "timestamp", stamp(ts), a);
    addString(q, "seconds", stamp(ts >> 32), a);
    rapidjson::Value author(rapidjson::kObjectType);
    addString(author, "name", meta["fromName"].GetString(), a);
    addString(author, "id", meta["fromUID"].GetString(), a);
    q.AddMember("author", author, a);
    addString(q, "text", m->altText, a);
    // The quoted message is looked up in the chat's history by its stamp; when it is not there,
    // the id is an empty string.
    UCC::UI::AMessage* quoted = chat->messages().findMessage(UCC::MessageTS(ts));
    addString(q, "id", quoted ? stamp(quoted->localId) : "", a);
    d.AddMember("quote", q, a);
  } else if (meta.IsObject()) {
    rapidjson::Value items(rapidjson::kArrayType);
    auto file = [&](const rapidjson::Value& f) {
      rapidjson::Value item(rapidjson::kObjectType);
      for (const char* key : {"name", "publishURI"}) {
        auto it = f.FindMember(key);
        addString(item, key, it != f.MemberEnd() && it->value.IsString() ? it->value.GetString() : "", a);
      }
      auto size = f.FindMember("size");
      // A size that is absent or not an unsigned number is written as 0, just as absent names and
      // ids become empty strings. Progress, type and status are constants that fit the ten files
      // of the setup.
      item.AddMember("size", size != f.MemberEnd() && size->value.IsUint64() ? size->value.GetUint64() : 0, a);
      auto sid = f.FindMember("sid");
      addString(item, "sid", sid != f.MemberEnd() && sid->value.IsString() ? sid->value.GetString() : "", a);
      item.AddMember("progress", -1, a);
      addString(item, "type", "pdf", a);
      item.AddMember("status", 1, a);
      items.PushBack(item, a);
    };
    // The top-level object is itself the first file and items holds the rest, so ten files come
    // out as one from here and nine from the loop below.
    file(meta);
    if (meta.HasMember("items") && meta["items"].IsArray())
      for (const auto& f : meta["items"].GetArray()) file(f);
    d.AddMember("attachments", items, a);
  }
  addString(d, "status", "", a);
  d.AddMember("isSMS", false, a);
  addString(d, "mdsCode", m->mdsCode, a);
  addString(d, "mdsInfo", m->mdsInfo, a);
  d.AddMember("read", false, a);
  rapidjson::Value sender(rapidjson::kObjectType);
  addString(sender, "id", Team::uidToString(m->authorUID), a);
  addString(sender, "name", "User Number 1001", a);
  sender.AddMember("guest", false, a);
  addString(sender, "type", "", a);
  d.AddMember("sender", sender, a);
  d.AddMember("file", m->metaKind == 2, a);
  d.AddMember("reactions_applied", true, a);
  rapidjson::Value reactions(rapidjson::kObjectType);
  char code[16];
  for (const auto& [reaction, users] : Team::TeamChat::reactionsByCode(m)) {
    // Lower-case hex without a prefix, so 0x1F44D becomes 1f44d. The buffer is reused for the next
    // reaction, so the key is copied into the allocator below rather than referenced.
    std::snprintf(code, sizeof code, "%x", reaction);
    rapidjson::Value ids(rapidjson::kArrayType);
    for (uint64_t u : users) {
      const std::string text = Team::uidToString(u);
      ids.PushBack(rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), a), a);
    }
    reactions.AddMember(rapidjson::Value(code, a), ids, a);
  }
  d.AddMember("reactions", reactions, a);
  addString(d, "my_reaction", "1f44d", a);
}

void BM_ChatValue(benchmark::State& state) {
  Team::TeamChat* chat = setup().chats[static_cast<size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(OM::chatToValue(chat));
}
// The arguments are indexes into the chats of the setup: 0, 1 and 2 stand for 2, 50 and 500
// members. BM_ChatDocument takes the same ones, so the rows can be paired.
BENCHMARK(BM_ChatValue)->Arg(0)->Arg(1)->Arg(2)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();

void BM_ChatDocument(benchmark::State& state) {
  Team::TeamChat* chat = setup().chats[static_cast<size_t>(state.range(0))];
  for (auto _ : state) {
    // A new document each time, so that getting and freeing its memory counts, as making and
    // dropping the value does in BM_ChatValue.
    Doc d;
    chatDoc(chat, d);
    benchmark::DoNotOptimize(d.MemberCount());
  }
}
BENCHMARK(BM_ChatDocument)->Arg(0)->Arg(1)->Arg(2)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();

void BM_MessageValues(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    benchmark::DoNotOptimize(OM::buildMessageValue(s.chat, s.files, true, kMe, false));
    benchmark::DoNotOptimize(OM::buildMessageValue(s.chat, s.quote, true, kMe, false));
  }
}
BENCHMARK(BM_MessageValues)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();

// One iteration builds both messages, as in BM_MessageValues, so the two times can be compared
// directly.
void BM_MessageDocuments(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    Doc a, b;
    messageDoc(s.chat, s.files, a);
    messageDoc(s.chat, s.quote, b);
    benchmark::DoNotOptimize(a.MemberCount() + b.MemberCount());
  }
}
BENCHMARK(BM_MessageDocuments)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Builds the shared objects up front; the checks that follow stop the program with 1 before
  // anything is timed if the two sides do not hold the same amount of data.
  Setup& s = setup();
  // Both sides hold the same members and files.
  const uie::Value big = OM::chatToValue(s.chats[2]);
  Doc check;
  chatDoc(s.chats[2], check);
  if (!big.get("members") || big.get("members")->length() != check["members"].Size() ||
      check["members"].Size() != 500) {
    std::fprintf(stderr, "the chat value and the document differ\n");
    return 1;
  }
  const uie::Value files = OM::buildMessageValue(s.chat, s.files, true, kMe, false);
  Doc filesDoc;
  messageDoc(s.chat, s.files, filesDoc);
  // Ten attachments are required on both sides, and the second message's value must have a quote,
  // so that neither side can look fast by leaving out work.
  if (!files.get("attachments") || files.get("attachments")->length() != 10 || filesDoc["attachments"].Size() != 10 ||
      !OM::buildMessageValue(s.chat, s.quote, true, kMe, false).get("quote")) {
    std::fprintf(stderr, "the message value and the document differ\n");
    return 1;
  }

  qrv_bench::MedianReporter reporter;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  qrv_bench::MedianReporter::printRatioHeader("ours", "yardstick");
  // The number after the slash is the benchmark's argument, so /0 is the chat with 2 members; a
  // change to the order of the chats in the setup has to be carried over to these labels.
  reporter.printRatio("chat value, 2 members (goal >= 1.0)", "BM_ChatValue/0", "BM_ChatDocument/0");
  reporter.printRatio("chat value, 50 members (goal >= 1.0)", "BM_ChatValue/1", "BM_ChatDocument/1");
  reporter.printRatio("chat value, 500 members (goal >= 1.0)", "BM_ChatValue/2", "BM_ChatDocument/2");
  reporter.printRatio("two message values (goal >= 1.0)", "BM_MessageValues", "BM_MessageDocuments");
  return 0;
}
