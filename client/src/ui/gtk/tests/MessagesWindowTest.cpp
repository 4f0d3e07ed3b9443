// The messages (team chat) screen in the real window, the demo user signed
// in with the local service's chat service: colleagues' chats read,
// answered and edited by keys, a long conversation paged back, the chat's
// options, two colleagues' reactions, deletions, read receipts and pictures
// in their programs; messages written while the service is away, read
// marks that outlast a restart, a chat call nobody answers, and a chat's
// title that follows its renamed contact.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProgramDriver.h"
#include "SignedInDriver.h"
#include "qrv_test/FaultLines.h"
#include "ui/bridge/PageBridge.h"
#include "ui/engine/Image.h"

namespace messages_window_test {

using namespace qrv_program;
using namespace std::chrono_literals;

// Chapters of one run.
class MessagesScreen : public SignedInChapters {};

// The messages screen in the same run: two colleagues write to the demo
// user, whose list shows both unread; one chat is opened by a click, read
// and answered by keys (two lines), the answer edited with Up and an edit
// cancelled with Escape; the other chat is opened from the list by keys.
TEST_F(MessagesScreen, TwoColleaguesWriteAndTheirChatsAreReadAnsweredAndEdited) {
  // This chapter's log only: the run may have written earlier chapters'.
  const size_t logBefore = log().size();
  // Three more accounts: 500000 "First0 Last0", 500001 "First1 Last1" and
  // 500002 "First2 Last2" (whose long conversation comes last).
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/generate",
                            R"({"users": 3, "chats": 0, "members": 1, "owner": 1001})").ok());
  // The first has a picture (the fixture's 32x32 one: red 40 throughout,
  // green and blue ramps), the second none.
  ASSERT_TRUE(service.admin("POST", "/_admin/avatar",
                            R"({"id": "500000", "publish_id": "avatar-shared", "name": "team.png"})").ok());
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.chats).getOnlineStatus()) >= 0")) << lastReply_ << log();
  std::vector<uint64_t> stamps;
  for (const auto& [from, text] : {std::pair<int, std::string>{500000, "Lunch at noon?"},
                                   {500001, "Are the slides <b>ready</b>?"}}) {
    stamps.push_back(sayToDemo(from, text));
    ASSERT_NE(stamps.back(), 0u);
  }
  EXPECT_TRUE(waitForTrue("document.querySelector('#sidebar [data-badge=\"messages\"]')?.textContent === '2'"))
      << pageState();
  ASSERT_NO_FATAL_FAILURE(openScreen("messages"));
  // Each chat's row by its last line: the chat's key.
  const auto keyOfRowSaying = [&](const std::string& text) {
    std::optional<uie::Value> key = eval("return [...document.querySelectorAll('#chat-list .chat-row')].find((r) =>"
                                         " r.querySelector('.chat-last')?.textContent === '" + text + "')"
                                         "?.dataset.chat ?? '';");
    return key ? key->toUtf8() : std::string();
  };
  ASSERT_TRUE(waitForTrue("document.querySelectorAll('#chat-list .chat-row .unread-badge').length === 2"))
      << pageState() << eval("return document.getElementById('chat-list')?.innerHTML;").value_or(uie::Value()).toUtf8();
  // The other's text is text, never markup.
  const std::string first = keyOfRowSaying("Lunch at noon?"), second = keyOfRowSaying("Are the slides <b>ready</b>?");
  ASSERT_NE(first, "") << eval("return document.getElementById('chat-list')?.innerHTML;").value_or(uie::Value()).toUtf8();
  ASSERT_NE(second, "");
  const auto rowOf = [](const std::string& key) { return "#chat-list .chat-row[data-chat=\"" + key + "\"]"; };
  // The first colleague's row shows the picture over the initials, on the
  // screen too; the second's the initials alone.
  const std::string picture = rowOf(first) + " .avatar > img.avatar-image";
  EXPECT_TRUE(waitForTrue(avatarFixtureLoaded(picture)))
      << eval("return document.getElementById('chat-list')?.innerHTML;").value_or(uie::Value()).toUtf8() << log();
  std::string seen;
  EXPECT_TRUE(screenShowsAvatarFixture(picture, &seen)) << "the colleague's picture in the chats list: " << seen;
  EXPECT_TRUE(waitForTrue("document.querySelector('" + rowOf(second) + " .avatar')?.textContent === 'FL' &&"
                          "document.querySelector('" + rowOf(second) + " .avatar img') === null")) << pageState();
  check("messages-list-800x600");
  ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), "1280", "800"}));
  ASSERT_TRUE(waitForTrue("innerWidth === 1280 && innerHeight === 800")) << lastReply_;
  check("messages-list-1280x800");
  ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), "800", "600"}));
  ASSERT_TRUE(waitForTrue("innerWidth === 800 && innerHeight === 600")) << lastReply_;

  // Opened by a click: the composer has the keys.
  clickOn(rowOf(first));
  ASSERT_TRUE(waitForTrue("document.getElementById('conversation-title')?.textContent ==="
                          "document.querySelector('" + rowOf(first) + " .chat-name')?.textContent &&"
                          "document.querySelector('" + rowOf(first) + "').getAttribute('aria-selected') === 'true' &&"
                          "[...document.querySelectorAll('#message-list .message-text')]"
                          ".some((e) => e.textContent === 'Lunch at noon?') &&"
                          "document.activeElement?.id === 'composer-input'"))
      << pageState() << eval("return document.querySelector('.conversation-pane')?.innerHTML;").value_or(uie::Value()).toUtf8()
      << logLinesWith({"[messages]", "page script", "[chat]"});
  // The peer is named from its account, the chat's badge is gone, the
  // sidebar counts the other chat only and the service holds the read mark.
  EXPECT_TRUE(waitForTrue("document.getElementById('conversation-title')?.textContent === 'First0 Last0' &&"
                          "document.querySelector('" + rowOf(first) + " .chat-name')?.textContent === 'First0 Last0' &&"
                          "document.querySelector('" + rowOf(first) + " .unread-badge') === null &&"
                          "document.querySelector('#sidebar [data-badge=\"messages\"]')?.textContent === '1'"))
      << pageState() << eval("return document.getElementById('chat-list')?.innerHTML;").value_or(uie::Value()).toUtf8()
      << logLinesWith({"MRS", "[chat]", "page script", "to history", "skip new message", "AChat["});
  EXPECT_TRUE(serviceHoldsReadMark(500000, stamps[0])) << service.admin("GET", "/_admin/chat/state").body;

  // Answered by keys: two lines, sent with Enter.
  type("Noon works");
  key("shift+Return");
  type("See you there");
  ASSERT_TRUE(waitForTrue("document.getElementById('composer-input').value === 'Noon works\\nSee you there'"))
      << pageState();
  key("Return");
  EXPECT_TRUE(serviceHoldsNewest(500000, "Noon works\nSee you there", false)) << service.admin("GET", "/_admin/chat/state").body;
  ASSERT_TRUE(waitForTrue("document.getElementById('composer-input').value === '' &&"
                          "[...document.querySelectorAll('#message-list .message.mine .message-text')]"
                          ".some((e) => e.textContent === 'Noon works\\nSee you there')")) << pageState();
  check("messages-conversation-800x600");

  // Up in the empty composer edits that answer; the service holds the edit.
  key("Up");
  ASSERT_TRUE(waitForTrue("!document.getElementById('composer-editing').hidden &&"
                          "document.getElementById('composer-input').value === 'Noon works\\nSee you there' &&"
                          "document.querySelector('#message-list .message.editing') !== null")) << pageState();
  key("ctrl+a");
  type("Noon works for me");
  ASSERT_TRUE(waitForTrue("document.getElementById('composer-input').value === 'Noon works for me'")) << pageState();
  check("messages-editing-800x600");
  key("Return");
  EXPECT_TRUE(serviceHoldsNewest(500000, "Noon works for me", true)) << service.admin("GET", "/_admin/chat/state").body;
  EXPECT_TRUE(waitForTrue("document.getElementById('composer-editing').hidden")) << pageState();
  // Escape leaves an edit: nothing is sent.
  key("Up");
  ASSERT_TRUE(waitForTrue("!document.getElementById('composer-editing').hidden")) << pageState();
  key("Escape");
  EXPECT_TRUE(waitForTrue("document.getElementById('composer-editing').hidden &&"
                          "document.getElementById('composer-input').value === '' &&"
                          "document.querySelector('#message-list .message.editing') === null")) << pageState();
  EXPECT_TRUE(serviceHoldsNewest(500000, "Noon works for me", true));
  // The colleague edits the first message: the open conversation shows the new text.
  const auto edited = service.admin("POST", "/_admin/chat/say", "{\"from\": 500000, \"to\": 1001, \"edit\": " +
                                                                   std::to_string(stamps[0]) + ", \"text\": \"Lunch at one?\"}");
  ASSERT_TRUE(edited.ok()) << edited.body;
  EXPECT_TRUE(waitForTrue("[...document.querySelectorAll('#message-list .message-text')]"
                          ".some((e) => e.textContent === 'Lunch at one?') &&"
                          "![...document.querySelectorAll('#message-list .message-text')]"
                          ".some((e) => e.textContent === 'Lunch at noon?')")) << pageState();
  // The conversation's search: the found message is marked and counted, a
  // text found nowhere says so beside the field, Escape closes the search.
  clickOn("#conversation-search");
  type("noon works");
  key("Return");
  EXPECT_TRUE(waitForTrue("document.getElementById('conversation-search-status')?.textContent === '1 of 1' &&"
                          "document.querySelector('#message-list .message.found .message-text')?.textContent ==="
                          "'Noon works for me'")) << pageState();
  check("messages-search-800x600");
  key("ctrl+a");
  type("nowhere said");
  key("Return");
  EXPECT_TRUE(waitForTrue("document.getElementById('conversation-search-status')?.textContent === 'No messages found' &&"
                          "document.querySelector('#message-list .message.found') === null")) << pageState();
  key("Escape");
  EXPECT_TRUE(waitForTrue("document.getElementById('conversation-search-status')?.textContent === '' &&"
                          "document.getElementById('conversation-search').value === '' &&"
                          "[...document.querySelectorAll('#message-list .message-text')]"
                          ".some((e) => e.textContent === 'Lunch at one?')")) << pageState();
  clickOn("#composer-input");

  // Quoting the colleague's message from its row: the bar above the
  // composer names it, Escape drops it; the next quote goes out with the
  // answer, which shows the quoted text.
  const std::string quoteButton = "#message-list .message.theirs button[data-action=\"quote\"]";
  clickOn(quoteButton);
  ASSERT_TRUE(waitForTrue("!document.getElementById('composer-quoting').hidden &&"
                          "document.querySelector('#composer-quoting .quoting-label')?.textContent ==="
                          "'Quoting First0 Last0: Lunch at one?' && document.activeElement?.id === 'composer-input'"))
      << pageState();
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.getElementById('composer-quoting').hidden")) << pageState();
  clickOn(quoteButton);
  ASSERT_TRUE(waitForTrue("!document.getElementById('composer-quoting').hidden")) << pageState();
  type("One it is");
  check("messages-quoting-800x600");
  key("Return");
  EXPECT_TRUE(serviceHoldsNewest(500000, "One it is", false)) << service.admin("GET", "/_admin/chat/state").body;
  EXPECT_TRUE(waitForTrue("document.getElementById('composer-quoting').hidden &&"
                          "[...document.querySelectorAll('#message-list .message.mine')].some((m) =>"
                          " m.querySelector('.message-text')?.textContent === 'One it is' &&"
                          " m.querySelector('.quote-text')?.textContent === 'Lunch at one?')"))
      << pageState() << eval("return [...document.querySelectorAll('#message-list .message.mine')].map((m) =>"
                             " m.outerHTML).join('\\n');").value_or(uie::Value()).toUtf8()
      << service.admin("GET", "/_admin/chat/state").body;
  // The colleague reads the answer: it shows as read once the colleague's
  // read mark reaches this side, not before.
  {
    const std::string answer = "[...document.querySelectorAll('#message-list .message.mine')].find((m) =>"
                               " m.querySelector('.message-text')?.textContent === 'One it is')";
    EXPECT_TRUE(waitForTrue(answer + " !== undefined && " + answer + ".querySelector('.read-mark') === null"))
        << pageState();
    const std::string stamp = newestHeldWith(500000).getOr("stamp").toUtf8();
    ASSERT_FALSE(stamp.empty()) << service.admin("GET", "/_admin/chat/state").body;
    const auto read = service.admin("POST", "/_admin/chat/say",
                                    R"({"from": 500000, "to": 1001, "read": )" + stamp + "}");
    ASSERT_TRUE(read.ok()) << read.body;
    EXPECT_TRUE(waitForTrue(answer + "?.querySelector('.read-mark')?.textContent === 'Read'"))
        << pageState() << eval("return " + answer + "?.outerHTML;").value_or(uie::Value()).toUtf8()
        << logLinesWith({"MRS", "ReadStatus", "read mark"});
  }
  // The colleague answers with a link: its preview shows under the text,
  // its title and description as text, and its picture (a 12x9 PNG the
  // storage publishes) once the program has downloaded it, through the
  // program's picture route.
  {
    const std::string picture = service.storageUrl() + "/p/fixture-picture-png/picture.png";
    const auto said = service.admin(
        "POST", "/_admin/chat/say",
        R"({"from": 500000, "to": 1001, "text": "The menu: https://menu.test/today", "app_meta": )"
        R"("{\"urls\":[{\"url\":\"https://menu.test/today\",\"title\":\"Today's <b>menu</b>\",)"
        R"(\"description\":\"Soup & salad\",\"img\":\")" + picture + R"(\"}]}"})");
    ASSERT_TRUE(said.ok()) << said.body;
    EXPECT_TRUE(waitForTrue("[...document.querySelectorAll('#message-list .message.theirs')].some((m) =>"
                            " m.querySelector('.message-text')?.textContent === 'The menu: https://menu.test/today' &&"
                            " m.querySelector('.link-preview .preview-title')?.textContent === \"Today's <b>menu</b>\" &&"
                            " m.querySelector('.link-preview .preview-description')?.textContent === 'Soup & salad' &&"
                            " m.querySelector('.link-preview b') === null &&"
                            " m.querySelector('.link-preview img.preview-image')?.src.startsWith('this://picture/') &&"
                            " m.querySelector('.link-preview img.preview-image').complete &&"
                            " m.querySelector('.link-preview img.preview-image').naturalWidth === 12)"))
        << pageState() << eval("return [...document.querySelectorAll('#message-list .message.theirs')].map((m) =>"
                               " m.outerHTML).join('\\n');").value_or(uie::Value()).toUtf8()
        << logLinesWith({"[rfm]", "page picture", "link-preview", "preview"});
    check("messages-preview-800x600");
    ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
    check("messages-preview-1280x800");
    ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  }
  // A file: chosen in the file dialog, listed in the composer, sent with
  // Enter; the message shows it once its upload is done.
  {
    const std::filesystem::path file = root_ / "lunch-menu.txt";
    std::ofstream(file) << std::string(256 * 1024, 'm');
    clickOn("[data-action=\"attach\"]");
    ASSERT_NO_FATAL_FAILURE(chooseInFileDialog(file));
    ASSERT_TRUE(waitForTrue("document.querySelector('#composer-files .file-name')?.textContent === 'lunch-menu.txt' &&"
                            "document.activeElement?.id === 'composer-input'")) << pageState();
    check("messages-attaching-800x600");
    key("Return");
    EXPECT_TRUE(waitForTrue("document.getElementById('composer-files').hidden &&"
                            "[...document.querySelectorAll('#message-list .message.mine .attachment')].some((a) =>"
                            " a.querySelector('.file-name')?.textContent === 'lunch-menu.txt' &&"
                            " a.querySelector('progress') === null) &&"
                            "document.querySelector('" + rowOf(first) + " .chat-last')?.textContent === 'lunch-menu.txt'"))
        << pageState() << eval("return [...document.querySelectorAll('#message-list .message.mine')].map((m) =>"
                               " m.outerHTML).join('\\n');").value_or(uie::Value()).toUtf8()
        << logLinesWith({"[chat]", "upload", "Upload", "Transaction"});
    check("messages-file-800x600");
    // Its Save writes a copy where the user said.
    const std::filesystem::path copy = root_ / "saved-menu.txt";
    clickOn("#message-list .message.mine .attachment-save[data-name=\"lunch-menu.txt\"]");
    ASSERT_NO_FATAL_FAILURE(chooseInFileDialog(copy, "Save File"));
    std::error_code ec;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::filesystem::file_size(copy, ec) != 256 * 1024 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(100ms);
    EXPECT_EQ(std::filesystem::file_size(copy, ec), 256u * 1024) << logLinesWith({"[chat]", "ttachment", "ownload"});
    clickOn("#composer-input");
  }
  // 5 MB down: the colleague's file is saved through the save dialog, its
  // bar shown while it comes, the copy whole; 5 MB up: the message shows
  // the upload's bar, then the file. The storage moves both at 1 MiB a
  // second, and an observer of the conversation sees the bars.
  {
    constexpr size_t kSize = 5u << 20;
    const unsigned short storagePort = Testing::LocalService::portOf(service.storageUrl());
    ASSERT_TRUE(eval("window.__bars = []; const list = document.getElementById('message-list');"
                     "window.__barsSeen = new MutationObserver(() => { for (const p of list.querySelectorAll('.attachment progress'))"
                     " window.__bars.push(p.getAttribute('aria-label') + ' ' + p.value); });"
                     "window.__barsSeen.observe(list, {childList: true, subtree: true, attributes: true}); return true;"));
    const auto said = service.admin("POST", "/_admin/chat/say",
                                    R"({"from": 500000, "to": 1001, "text": "", "file": {"name": "minutes.bin", "size": )" +
                                        std::to_string(kSize) + "}}");
    ASSERT_TRUE(said.ok()) << said.body;
    const std::optional<uie::Value> answer = uie::parseJson(said.body);
    ASSERT_TRUE(answer && answer->getOr("file").isString()) << said.body;
    // A resumed download asks again: every request of the file is slow.
    ASSERT_TRUE(service.admin(storagePort, "POST", "/_admin/faults",
                              R"({"path": "/files/)" + answer->getOr("file").toUtf8() +
                                  R"(/data", "fault": "slow", "bytes": 1048576, "count": 5})").ok());
    const std::string save = "#message-list .message.theirs .attachment-save[data-name=\"minutes.bin\"]";
    ASSERT_TRUE(waitForTrue("document.querySelector('" + save + "') !== null"))
        << pageState() << eval("const l = document.getElementById('message-list'); return JSON.stringify({top: l.scrollTop,"
                               " height: l.scrollHeight, view: l.clientHeight, count: l.dataset.count, first: l.dataset.first,"
                               " last: l.dataset.last}) + [...l.querySelectorAll('.message')].slice(-3).map((m) =>"
                               " m.outerHTML).join('\\n');").value_or(uie::Value()).toUtf8()
        << eval("const c = await (await ScriptOM.chats).recentChats(); return (await Promise.all(c.map(async (x) =>"
                " (await x.name)?.main + ': ' + (await x.messageCount)))).join(', ');").value_or(uie::Value()).toUtf8()
        << logLinesWith({"minutes", "[chat]", "page script", "to history", "skip new message", "AChat["});
    const std::filesystem::path copy = root_ / "saved-minutes.bin";
    clickOn(save);
    ASSERT_NO_FATAL_FAILURE(chooseInFileDialog(copy, "Save File"));
    std::error_code ec;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::filesystem::file_size(copy, ec) != kSize && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(100ms);
    EXPECT_EQ(std::filesystem::file_size(copy, ec), kSize) << logLinesWith({"[chat]", "ttachment", "ownload"});
    // The service's pattern: bytes 0 to 255 over and over.
    std::ifstream in(copy, std::ios::binary);
    std::string head(512, '\0');
    in.read(head.data(), 512);
    EXPECT_TRUE(in && static_cast<unsigned char>(head[255]) == 255 && head[256] == 0 && head[257] == 1);
    EXPECT_TRUE(waitForTrue("window.__bars.some((b) => b.startsWith('minutes.bin ')) &&"
                            "document.querySelector('#message-list .attachment progress') === null"))
        << eval("return window.__bars.join(', ');").value_or(uie::Value()).toUtf8() << pageState();
    clickOn("#composer-input");
    ASSERT_TRUE(service.admin(storagePort, "POST", "/_admin/faults",
                              R"({"path": "/files", "method": "POST", "fault": "slow", "bytes": 1048576})").ok());
    const std::filesystem::path file = root_ / "slides.bin";
    std::ofstream(file, std::ios::binary) << std::string(kSize, 's');
    clickOn("[data-action=\"attach\"]");
    ASSERT_NO_FATAL_FAILURE(chooseInFileDialog(file));
    ASSERT_TRUE(waitForTrue("document.querySelector('#composer-files .file-name')?.textContent === 'slides.bin' &&"
                            "document.activeElement?.id === 'composer-input'")) << pageState();
    key("Return");
    EXPECT_TRUE(waitForTrue("[...document.querySelectorAll('#message-list .message.mine .attachment')].some((a) =>"
                            " a.querySelector('.file-name')?.textContent === 'slides.bin' &&"
                            " a.querySelector('progress') === null && !a.closest('.message').matches('.pending')) &&"
                            " window.__bars.some((b) => b.startsWith('slides.bin '))"))
        << pageState() << eval("return window.__bars.join(', ');").value_or(uie::Value()).toUtf8()
        << logLinesWith({"[chat]", "upload", "Upload"});
    eval("window.__barsSeen.disconnect(); return true;");
    clickOn("#composer-input");
  }
  // A file whose name would lie: bell, escape, a line break and a
  // right-to-left override make "...evil<RLO>txt.exe" read as ending in
  // ".txt". The conversation shows it, and the save dialog offers it, with
  // none of them; the saved file's name holds none either.
  {
    const auto said = service.admin(
        "POST", "/_admin/chat/say",
        R"({"from": 500000, "to": 1001, "text": "", "file": {"name": "report-evil\u0007\u001b\r\n\u202etxt.exe", "size": 2048}})");
    ASSERT_TRUE(said.ok()) << said.body;
    const std::string shown = "report-evil txt.exe";
    // Any C0 or C1 control, or a direction override, isolate or mark.
    const std::string tricky = "/[\\u0000-\\u001f\\u007f-\\u009f\\u061c\\u200e\\u200f\\u202a-\\u202e\\u2066-\\u2069]/";
    const std::string save = "#message-list .message.theirs .attachment-save[data-name=\"" + shown + "\"]";
    ASSERT_TRUE(waitForTrue("[...document.querySelectorAll('#message-list .message.theirs .attachment .file-name')].some((n) =>"
                            " n.textContent === '" + shown + "') && document.querySelector('" + save + "') !== null"))
        << pageState() << eval("return [...document.querySelectorAll('#message-list .message.theirs .attachment')].map((a) =>"
                               " JSON.stringify(a.textContent)).join('\\n');").value_or(uie::Value()).toUtf8();
    EXPECT_TRUE(waitForTrue("![...document.querySelectorAll('#message-list .attachment')].some((a) => " + tricky +
                            ".test(a.textContent)) &&"
                            " ![...document.querySelectorAll('#message-list [data-name]')].some((e) => " + tricky +
                            ".test(e.dataset.name))"));
    clickOn(save);
    ASSERT_NO_FATAL_FAILURE(acceptSaveDialog());
    // The dialog opens in the downloads folder, else the home folder.
    std::filesystem::path saved;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (saved.empty() && std::chrono::steady_clock::now() < deadline) {
      for (const auto& folder : {root_ / "Downloads", root_}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
          if (entry.path().filename().string().rfind("report-evil", 0) == 0 &&
              std::filesystem::file_size(entry.path(), ec) == 2048)
            saved = entry.path();
      }
      if (saved.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(saved.empty()) << logLinesWith({"[chat]", "ttachment", "ownload"});
    EXPECT_EQ(saved.filename().string(), shown);
    clickOn("#composer-input");
  }
  // What is written and not sent stays with the chat while another is read.
  type("Draft for First0");

  // The other chat by keys: back over the composer's Attach button, the
  // conversation, its search field, the chat's options and its two call
  // buttons to the list, down to it, Enter.
  for (const char* stop : {"composer-attach", "message-list", "conversation-search", "chat-options", "video-call",
                           "audio-call"}) {
    key("shift+Tab");
    ASSERT_TRUE(waitForTrue("document.activeElement?.id === '" + std::string(stop) + "' ||"
                            "document.activeElement?.classList.contains('" + stop + "') ||"
                            "document.activeElement?.dataset.action === '" + stop + "'")) << stop << pageState();
  }
  key("shift+Tab");
  ASSERT_TRUE(waitForTrue("document.activeElement?.dataset.chat === '" + first + "'")) << pageState();
  // The answered chat may have moved to the top: the other is next to it.
  std::optional<uie::Value> way = eval("const keys = [...document.querySelectorAll('#chat-list .chat-row')]"
                                       ".map((r) => r.dataset.chat); return keys.indexOf('" + second + "') >"
                                       " keys.indexOf('" + first + "') ? 'Down' : 'Up';");
  ASSERT_TRUE(way);
  key(way->toUtf8());
  ASSERT_TRUE(waitForTrue("document.activeElement?.dataset.chat === '" + second + "'")) << pageState();
  key("Return");
  ASSERT_TRUE(waitForTrue("document.querySelector('" + rowOf(second) + "').getAttribute('aria-selected') === 'true' &&"
                          "[...document.querySelectorAll('#message-list .message-text')]"
                          ".some((e) => e.textContent === 'Are the slides <b>ready</b>?') &&"
                          "document.querySelector('#message-list b') === null &&"
                          "document.getElementById('composer-input').value === ''")) << pageState();
  // The colleague types: the conversation says so.
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/say", R"({"from": 500001, "to": 1001, "typing": 30})").ok());
  EXPECT_TRUE(waitForTrue("document.getElementById('typing-line')?.textContent === 'First1 Last1 is typing…'"))
      << pageState();
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("messages-conversation-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  // Back in the first chat its draft is in the composer again.
  clickOn(rowOf(first));
  EXPECT_TRUE(waitForTrue("document.getElementById('composer-input').value === 'Draft for First0' &&"
                          "document.getElementById('typing-line')?.textContent === ''")) << pageState();
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("messages-draft-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  key("ctrl+a");
  key("BackSpace");

  // The chat's calls. The colleague calls: the banner names the chat and
  // the header offers to join; a click on Decline takes the banner away.
  const auto offered = [](const char* action) {
    return "document.querySelector('#call-buttons [data-action=\"" + std::string(action) + "\"]') !== null";
  };
  ASSERT_TRUE(waitForTrue(offered("audio-call"))) << pageState();
  const std::string banner = "document.querySelector('.incoming-banner')";
  const auto rang = service.admin("POST", "/_admin/chat/call/start", R"({"from": 500000, "to": 1001})");
  ASSERT_TRUE(rang.ok()) << rang.body;
  ASSERT_TRUE(waitForTrue(banner + "?.hidden === false && " + banner +
                          ".querySelector('.incoming-name')?.textContent === 'First0 Last0'"))
      << pageState() << logLinesWith({"ring", "Ring", "CnfInvite", "incoming"});
  ASSERT_TRUE(waitForTrue(offered("join-call"))) << pageState();
  check("messages-chat-call-incoming-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("messages-chat-call-incoming-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  clickOn(".incoming-banner [data-action=\"decline\"]");
  ASSERT_TRUE(waitForTrue(banner + ".hidden === true")) << pageState();
  // The call id as the service wrote it (a 64-bit number).
  std::smatch callId;
  ASSERT_TRUE(std::regex_search(rang.body, callId, std::regex("\"call_id\": *([0-9]+)"))) << rang.body;
  const auto ended = service.admin("POST", "/_admin/chat/call/end", "{\"call_id\": " + callId[1].str() + "}");
  ASSERT_TRUE(ended.ok()) << ended.body;
  // Declined, the call is not the user's: the header offers a new one
  // once it has ended, and the chat service holds no call of the demo
  // user's.
  ASSERT_TRUE(waitForTrue(offered("audio-call"))) << pageState() << service.admin("GET", "/_admin/chat/state").body;
  EXPECT_FALSE(std::regex_search(service.admin("GET", "/_admin/chat/state").body,
                                 std::regex("\"starter\": *1001\\b")))
      << service.admin("GET", "/_admin/chat/state").body;

  // A calls the colleague from the header with a click: the chat service
  // holds a call the demo user started in that chat.
  clickOn("#call-buttons [data-action=\"audio-call\"]");
  std::string placed;  // the call's id
  for (int i = 0; i < 300 && placed.empty(); ++i, std::this_thread::sleep_for(100ms)) {
    const std::string state = service.admin("GET", "/_admin/chat/state").body;
    std::smatch call;
    if (std::regex_search(state, call, std::regex("\"call_id\": *([0-9]+)[^}]*\"starter\": *1001\\b")))
      placed = call[1].str();
  }
  ASSERT_NE(placed, "") << service.admin("GET", "/_admin/chat/state").body;
  // The window goes to the call's meeting. The chat service ends the
  // call: the meeting ends with it, no box says anything went wrong, and
  // the messages screen's header offers a new call again.
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting' &&"
                          "document.documentElement.dataset.meetingState === 'in-meeting'")) << pageState();
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/call/end", "{\"call_id\": " + placed + "}").ok());
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen !== 'meeting'")) << pageState();
  EXPECT_TRUE(waitForTrue("document.getElementById('modal-layer').hidden"))
      << pageState() << eval("return document.getElementById('modal-layer').innerText;").value_or(uie::Value()).toUtf8();
  ASSERT_NO_FATAL_FAILURE(openScreen("messages"));
  ASSERT_TRUE(waitForTrue(offered("audio-call"))) << pageState();

  // A colleague without a chat, found by the chats search, is offered to
  // add to the favourites; a click opens the chat with them and the chat
  // service holds the favourite.
  clickOn("#chat-search");
  type("hana");
  const std::string found = "document.querySelector('#chat-list .contact-row')";
  ASSERT_TRUE(waitForTrue(found + "?.querySelector('.chat-name')?.textContent === 'Hana Host' &&" + found +
                          ".querySelector('.contact-action')?.textContent === 'Add to favourites'"))
      << pageState() << eval("return document.getElementById('chat-list')?.innerHTML;").value_or(uie::Value()).toUtf8();
  check("messages-contact-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("messages-contact-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  // The demo user's saves of a non-empty favourites list.
  const auto favouriteSaves = [this] {
    const std::string saves = service.admin("GET", "/_admin/chat/saves").body;
    const std::regex one("\"user_id\": *1001[^}]*\"ids\": *\\[\"[0-9A-F]+:[0-9A-F]+\"");
    return std::distance(std::sregex_iterator(saves.begin(), saves.end(), one), std::sregex_iterator());
  };
  const auto savesBefore = favouriteSaves();
  clickOn("#chat-list .contact-row");
  ASSERT_TRUE(waitForTrue("document.getElementById('conversation-title')?.textContent === 'Hana Host' &&"
                          "document.getElementById('chat-search').value === '' &&"
                          "document.querySelectorAll('#chat-list .chat-row').length > 2"))
      << pageState() << logLinesWith({"[chat]", "avorite"});
  bool saved = false;
  for (int i = 0; i < 300 && !saved; ++i, std::this_thread::sleep_for(100ms)) saved = favouriteSaves() > savesBefore;
  EXPECT_TRUE(saved) << service.admin("GET", "/_admin/chat/saves").body;
  // The chat service makes the favourite's chat when the client first
  // asks for it; made after the long conversation's newest message it
  // would be the newer favourite of the two below.
  EXPECT_TRUE(serviceHoldsChatOf({1001, 1003})) << service.admin("GET", "/_admin/chat/state").body;
  ASSERT_NO_FATAL_FAILURE(openScreen("home"));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'home'")) << pageState();
  EXPECT_EQ(qrv_test::unexpectedFaultLines(log().substr(logBefore),
                                           {&qrv_test::kSignInFaults, &qrv_test::kNoMeetingSessionFaults}),
            "");
}

// A conversation of 10,000 messages over five days with the third
// colleague opens at its newest; Page Up fetches older pages while the
// page holds only a few hundred rows at any time.
TEST_F(MessagesScreen, ALongConversationOpensAtItsNewestAndPagesBack) {
  ASSERT_NO_FATAL_FAILURE(openScreen("messages"));
  const auto seeded = service.admin("POST", "/_admin/chat/seed", R"({"from": 500002, "to": 1001, "count": 10000})");
  ASSERT_TRUE(seeded.ok()) << seeded.body;
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/say",
                            R"({"from": 500002, "to": 1001, "text": "The newest of many"})").ok());
  const std::string row = "[...document.querySelectorAll('#chat-list .chat-row')].find((r) =>"
                          " r.querySelector('.chat-last')?.textContent === 'The newest of many')";
  ASSERT_TRUE(waitForTrue(row + " !== undefined"))
      << pageState() << eval("return [...document.querySelectorAll('#chat-list .chat-row')].map((r) => r.textContent)"
                             ".join(' | ');").value_or(uie::Value()).toUtf8()
      << logLinesWith({"[chat]", "not resolved"});
  const std::optional<uie::Value> key = eval("return " + row + ".dataset.chat;");
  ASSERT_TRUE(key);
  const std::string rows = "document.querySelectorAll('#message-list .message').length";
  // A click lost on a busy machine is given again (opening the open chat again does nothing).
  clickUntil("#chat-list .chat-row[data-chat=\"" + key->toUtf8() + "\"]",
             "[...document.querySelectorAll('#message-list .message-text')]"
             ".some((e) => e.textContent === 'The newest of many')");
  ASSERT_TRUE(waitForTrue("[...document.querySelectorAll('#message-list .message-text')]"
                          ".some((e) => e.textContent === 'The newest of many') && " + rows + " > 10"))
      << pageState();
  // Opened at its newest: the view's bottom.
  EXPECT_TRUE(waitForTrue("(() => { const l = document.getElementById('message-list');"
                          " return l.scrollHeight - l.scrollTop - l.clientHeight < 8; })()")) << pageState();
  // Paged at the larger size: a page is more rows.
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  ASSERT_TRUE(eval("window.__mostRows = 0; const list = document.getElementById('message-list');"
                   "new MutationObserver(() => { window.__mostRows = Math.max(window.__mostRows,"
                   " list.querySelectorAll('.message').length); }).observe(list, {childList: true}); return true;"));
  ASSERT_TRUE(waitForTrue("(document.getElementById('message-list').focus(),"
                          " document.activeElement?.id === 'message-list')")) << pageState();
  // Page Up fetches older pages of the history as the first loaded row
  // comes near, up to the conversation's first message.
  const std::string loaded = "Number(document.getElementById('message-list').dataset.count) > 250";
  const std::string first = "(() => { const l = document.getElementById('message-list');"
                            " return l.dataset.older === 'false' && l.dataset.first === '0' &&"
                            " [...l.querySelectorAll('.message-text')].some((e) => e.textContent === 'Message 1') &&"
                            " l.scrollTop === 0; })()";
  const auto paging = std::chrono::steady_clock::now();
  const auto deadline = paging + 180s;
  bool fetched = false, reached = false;
  int pages = 0;
  // Up to forty keys at a time, a user holding Page Up, but no more than
  // the loaded rows above the view take: a key past their top only draws
  // the same rows again (thousands of such keys held a sanitized page on
  // two busy cores past the deadline). At the top, while older messages are
  // fetched, one key and a wait for them.
  const std::string above = "Math.ceil(document.getElementById('message-list').scrollTop /"
                            " Math.max(1, Math.floor(document.getElementById('message-list').clientHeight * 0.9)))";
  int pagesAbove = 1;
  while (!reached && std::chrono::steady_clock::now() < deadline) {
    // The row's click puts the keyboard into the composer once the chat
    // is drawn: the keys go to the conversation.
    ASSERT_TRUE(waitForTrue("(document.getElementById('message-list').focus(),"
                            " document.activeElement?.id === 'message-list')")) << pageState();
    const int keys = std::clamp(pagesAbove, 1, 40);
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "--repeat", std::to_string(keys), "--delay", "5", "Prior"}));
    pages += keys;
    if (pagesAbove == 0) waitFor(above + " > 0 || " + first, 40);
    const std::optional<uie::Value> seen = eval("return [" + loaded + ", " + first + ", " + above + "];");
    fetched = fetched || (seen && seen->at(0).boolValue());
    reached = seen && seen->at(1).boolValue();
    pagesAbove = seen ? static_cast<int>(seen->at(2).intReading().value_or(1)) : 1;
  }
  // How long the keys took, for the log (the figure to hold is the chat
  // window bench's).
  std::fprintf(stderr, "[paging] %d keys of Page Up to the first message: %.1f s\n", pages,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - paging).count());
  EXPECT_TRUE(fetched && reached) << pages << " pages; " << pageState()
                       << eval("const l = document.getElementById('message-list'); return JSON.stringify({"
                               "top: l.scrollTop, height: l.scrollHeight, ...l.dataset, shown: undefined});")
                              .value_or(uie::Value()).toUtf8();
  const std::optional<uie::Value> most = eval("return window.__mostRows;");
  ASSERT_TRUE(most);
  EXPECT_GT(most->intReading().value_or(0), 10);
  EXPECT_LE(most->intReading().value_or(100000), 300) << "rows held at once";
  // While the user reads the first messages, one comes and the colleague
  // reads the user's: the rows in view stay the same elements (the
  // user's own take their read marks in place) and the focused row keeps
  // the focus.
  const std::optional<uie::Value> held = eval("const l = document.getElementById('message-list');"
                                              "window.__rows = [...l.querySelectorAll('.message')].slice(0, 5);"
                                              "window.__count = Number(l.dataset.count);"
                                              "window.__rows[0].focus(); return document.activeElement === window.__rows[0] &&"
                                              " window.__rows[1].matches('.mine:not(:has(.read-mark))');");
  ASSERT_TRUE(held && held->boolValue()) << pageState();
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/say",
                            R"({"from": 500002, "to": 1001, "text": "Said while the first are read"})").ok());
  const std::string said = newestHeldWith(500002).getOr("stamp").toUtf8();
  ASSERT_FALSE(said.empty());
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/say", R"({"from": 500002, "to": 1001, "read": )" + said + "}").ok());
  EXPECT_TRUE(waitForTrue("(() => { const l = document.getElementById('message-list');"
                          " return Number(l.dataset.count) > window.__count &&"
                          " window.__rows[1].querySelector('.read-mark') !== null &&"
                          " window.__rows.every((r) => r.isConnected) && document.activeElement === window.__rows[0] &&"
                          " window.__rows[0].querySelector('.message-text')?.textContent === 'Message 1'; })()"))
      << pageState() << eval("const l = document.getElementById('message-list'); return JSON.stringify({"
                             "count: l.dataset.count, was: window.__count, kept: window.__rows.filter((r) =>"
                             " r.isConnected).length, read: Boolean(window.__rows[1].querySelector('.read-mark'))});")
                            .value_or(uie::Value()).toUtf8();
  check("messages-older-of-many-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  check("messages-older-of-many-800x600");
}

// The chat's options by keys, on the long conversation's chat: it becomes
// a favourite (first in the list) and is muted; its members panel lists
// the members and finds a colleague of the roster to add; deleting asks
// first.
TEST_F(MessagesScreen, TheLongConversationsChatsOptionsByKeys) {
  // This chapter's log only: the run's earlier chapters wrote theirs.
  const size_t logBefore = log().size();
  ASSERT_NO_FATAL_FAILURE(openScreen("messages"));
  // The screen shows the chat it showed last once its list is drawn again.
  ASSERT_TRUE(waitForTrue("document.querySelector('#chat-list .chat-row[aria-selected=\"true\"]') !== null"))
      << pageState();
  const std::string menu = "#chat-options-menu";
  // The options button takes the focus, Down opens its menu on its first
  // entry and Down walks to the one named.
  const auto openOptionsAt = [&](const std::string& action) {
    const std::string opened = "!document.getElementById('chat-options-menu').hidden &&"
                               "document.activeElement?.dataset.menu === 'members'";
    // A Down lost on a busy machine (the menu still closed) is pressed again.
    for (int attempt = 0; attempt < 2; ++attempt) {
      ASSERT_TRUE(waitForTrue("(document.getElementById('chat-options').focus(),"
                              " document.activeElement?.id === 'chat-options')")) << pageState();
      key("Down");
      if (waitForTrue(opened) ||
          !eval("return document.getElementById('chat-options-menu').hidden;").value_or(uie::Value(false)).boolValue())
        break;
    }
    ASSERT_TRUE(waitForTrue(opened)) << pageState();
    for (int i = 0; i < 8; ++i) {
      std::optional<uie::Value> at = eval("return document.activeElement?.dataset.menu ?? '';");
      if (at && at->toUtf8() == action) break;
      key("Down");
    }
    ASSERT_TRUE(waitForTrue("document.activeElement?.dataset.menu === '" + action + "'")) << pageState();
  };
  const auto entryChecked = [&](const std::string& action, bool on) {
    return "document.querySelector('" + menu + " [data-menu=\"" + action + "\"]')?.getAttribute('aria-checked') === '" +
           (on ? "true" : "false") + "'";
  };
  const std::string chat = eval("return document.querySelector('#chat-list .chat-row[aria-selected=\"true\"]')"
                                "?.dataset.chat ?? '';").value_or(uie::Value()).toUtf8();
  ASSERT_NE(chat, "");
  ASSERT_TRUE(waitForTrue(entryChecked("favorite", false) + " && " + entryChecked("mute", false))) << pageState();
  // A favourite: the menu closes, the mark is on and the chat heads the list.
  ASSERT_NO_FATAL_FAILURE(openOptionsAt("favorite"));
  check("messages-options-800x600");
  key("Return");
  EXPECT_TRUE(waitForTrue("document.getElementById('chat-options-menu').hidden &&"
                          "document.activeElement?.id === 'chat-options' && " + entryChecked("favorite", true) + " &&"
                          "document.querySelector('#chat-list .chat-row')?.dataset.chat === '" + chat + "'"))
      << pageState() << eval("return document.getElementById('chat-list')?.innerHTML;").value_or(uie::Value()).toUtf8();
  // Muted, and Escape closes the menu without a choice.
  ASSERT_NO_FATAL_FAILURE(openOptionsAt("mute"));
  key("space");
  EXPECT_TRUE(waitForTrue(entryChecked("mute", true))) << pageState();
  ASSERT_NO_FATAL_FAILURE(openOptionsAt("members"));
  key("Escape");
  EXPECT_TRUE(waitForTrue("document.getElementById('chat-options-menu').hidden &&"
                          "document.activeElement?.id === 'chat-options' &&"
                          "document.getElementById('members-panel').hidden")) << pageState();
  // The members: the own user and the colleague; another colleague is
  // found by name with its Add button.
  ASSERT_NO_FATAL_FAILURE(openOptionsAt("members"));
  key("Return");
  ASSERT_TRUE(waitForTrue("!document.getElementById('members-panel').hidden &&"
                          "document.getElementById('message-list').hidden &&"
                          "document.activeElement?.id === 'member-search' &&"
                          "[...document.querySelectorAll('#members-panel .member-list:not(#member-found) .member-name')]"
                          ".map((e) => e.textContent).sort().join('|') === 'Dana Demo (you)|First2 Last2'"))
      << pageState() << eval("return document.getElementById('members-panel')?.innerHTML;").value_or(uie::Value()).toUtf8();
  type("Sam");
  ASSERT_TRUE(waitForTrue("document.querySelector('#member-found [data-action=\"add-member\"]')?.getAttribute('aria-label')"
                          " === 'Add Sam Second'"))
      << pageState() << eval("return document.getElementById('members-panel')?.innerHTML;").value_or(uie::Value()).toUtf8();
  check("messages-members-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("messages-members-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.getElementById('members-panel').hidden &&"
                          "document.activeElement?.id === 'chat-options'")) << pageState();
  // Adding the colleague makes a group chat of the three at the chat
  // service, and the screen opens it with the composer ready.
  ASSERT_NO_FATAL_FAILURE(openOptionsAt("members"));
  key("Return");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'member-search'")) << pageState();
  type("Sam");
  // The search runs again at each letter: the click waits for the list
  // that holds only the colleague (the one a shorter text finds more
  // people for is drawn anew under the pointer).
  ASSERT_TRUE(waitForTrue("[...document.querySelectorAll('#member-found [data-action=\"add-member\"]')]"
                          ".map((b) => b.getAttribute('aria-label')).join('|') === 'Add Sam Second'"))
      << pageState() << eval("return document.getElementById('members-panel')?.innerHTML;").value_or(uie::Value()).toUtf8();
  clickOn("#member-found [data-action=\"add-member\"]");
  EXPECT_TRUE(serviceHoldsChatOf({1001, 1002, 500002})) << service.admin("GET", "/_admin/chat/state").body;
  EXPECT_TRUE(waitForTrue("(() => { const row = document.querySelector('#chat-list .chat-row[aria-selected=\"true\"]');"
                          " return row !== null && row.dataset.chat !== '" + chat + "' &&"
                          " !/^0+$/.test(row.dataset.chat) &&"
                          " document.getElementById('members-panel').hidden &&"
                          " document.getElementById('conversation-title').textContent !== '' &&"
                          " document.activeElement?.id === 'composer-input'; })()"))
      << pageState() << eval("return document.getElementById('chat-list')?.innerHTML;").value_or(uie::Value()).toUtf8()
      << logLinesWith({"group", "Group", "startChat", "PChat", "launch"});
  // Named after its other members, each in an isolate of its own, in its
  // row and over the conversation alike.
  const std::string groupTitle = uie::bridge::jsonQuote(isolated("Sam Second") + ", " + isolated("First2 Last2"));
  EXPECT_TRUE(waitForTrue("document.getElementById('conversation-title').textContent === " + groupTitle + " &&"
                          "document.querySelector('#chat-list .chat-row[aria-selected=\"true\"] .chat-name')"
                          "?.textContent === " + groupTitle))
      << pageState() << eval("return document.getElementById('conversation-title').textContent;")
                            .value_or(uie::Value()).toUtf8();
  check("messages-new-group-800x600");
  // Back to the private chat: its row's click puts the keyboard into the
  // composer.
  clickOn("#chat-list .chat-row[data-chat=\"" + chat + "\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('#chat-list .chat-row[data-chat=\"" + chat + "\"]')"
                          "?.getAttribute('aria-selected') === 'true' &&"
                          "document.activeElement?.id === 'composer-input'")) << pageState();
  // Deleting asks first.
  ASSERT_NO_FATAL_FAILURE(openOptionsAt("delete"));
  key("Return");
  ASSERT_TRUE(waitForTrue("document.querySelector('#modal-layer:not([hidden]) button[data-answer=\"yes\"]') !== null"))
      << pageState();
  check("messages-delete-question-800x600");
  // Answered No: the chat stays.
  ASSERT_TRUE(waitForTrue("document.querySelector('#modal-layer:not([hidden]) button[data-answer=\"no\"]') !== null"))
      << pageState() << eval("return [...document.querySelectorAll('#modal-layer button[data-answer]')].map((b) =>"
                             " b.dataset.answer).join(',');").value_or(uie::Value()).toUtf8();
  clickOn("#modal-layer button[data-answer=\"no\"]");
  EXPECT_TRUE(waitForTrue("document.getElementById('modal-layer').hidden &&"
                          "document.querySelector('#chat-list .chat-row[data-chat=\"" + chat + "\"]') !== null"))
      << pageState();
  // Answered Yes: once the chat service has dropped it the chat leaves
  // the list, the conversation pane is empty without a composer or the
  // header's buttons and search, and the keyboard is back in the list.
  ASSERT_NO_FATAL_FAILURE(openOptionsAt("delete"));
  key("Return");
  ASSERT_TRUE(waitForTrue("document.querySelector('#modal-layer:not([hidden]) button[data-answer=\"yes\"]') !== null"))
      << pageState();
  clickOn("#modal-layer button[data-answer=\"yes\"]");
  EXPECT_TRUE(waitForTrue("document.getElementById('modal-layer').hidden &&"
                          "document.querySelector('#chat-list .chat-row[data-chat=\"" + chat + "\"]') === null &&"
                          "document.querySelector('#message-list .conversation-empty') !== null &&"
                          "document.querySelector('.conversation-actions').hidden &&"
                          "document.querySelector('.conversation-search').hidden &&"
                          "document.querySelector('.messages-screen .composer').hidden &&"
                          "document.querySelector('.messages-screen .composer').offsetHeight === 0 &&"
                          "document.activeElement?.closest('#chat-list, .chats-search') != null"))
      << pageState() << logLinesWith({"drop chat", "remove confirmed", "dropChat"});
  check("messages-deleted-800x600");
  EXPECT_EQ(qrv_test::unexpectedFaultLines(log().substr(logBefore),
                                           {&qrv_test::kSignInFaults, &qrv_test::kNoMeetingSessionFaults}),
            "");
}

// Two colleagues signed in in programs of their own, in their private
// chat: the demo user (A) reacts to Sam's (B's) message from the message's
// menu and deletes a message of its own by keys, and B sees both; B reads
// A's next message and A sees B's receipt under it, with the "Read by" list
// on a click; A sends a picture and both see it in the message, opened from
// there.
TEST_F(MessagesScreen, TwoColleaguesReactDeleteSeeTheirReceiptsAndAPictureInTheirChat) {
  // A's log of this chapter only: the run's earlier chapters wrote theirs.
  const size_t logBefore = log().size();
  ASSERT_NO_FATAL_FAILURE(startSecondAccountInItsWindow());
  // The message of a row that says text, in A's or B's window: its key.
  const auto keyOf = [&](const std::string& text, bool inSecond) {
    const std::string js = "return [...document.querySelectorAll('#message-list .message')].find((m) =>"
                           " m.querySelector('.message-text')?.textContent === '" + text + "')?.dataset.key ?? '';";
    std::optional<uie::Value> key = inSecond ? evalSecond(js) : eval(js);
    return key ? key->toUtf8() : std::string();
  };
  const auto rowSaying = [](const std::string& text) {
    return "[...document.querySelectorAll('#message-list .message')].find((m) =>"
           " m.querySelector('.message-text')?.textContent === '" + text + "')";
  };
  const auto chatNamed = [](const std::string& name) {
    return "[...document.querySelectorAll('#chat-list .chat-row')].find((r) =>"
           " r.querySelector('.chat-name')?.textContent === '" + name + "')?.dataset.chat ?? ''";
  };
  const auto pane = [&](bool inSecond) {
    std::optional<uie::Value> html = (inSecond ? evalSecond("return document.getElementById('message-list')?.innerHTML;")
                                               : eval("return document.getElementById('message-list')?.innerHTML;"));
    return html ? html->toUtf8() : lastReply_;
  };

  // B writes to A (as another device of B's would); each opens the chat.
  ASSERT_NE(sayToDemo(1002, "Hello from Sam"), 0u);
  ASSERT_NO_FATAL_FAILURE(openSecondScreen("messages"));
  ASSERT_TRUE(waitForSecondTrue("(" + chatNamed("Dana Demo") + ") !== ''")) << secondPageState();
  const std::string chatOfA = evalSecond("return " + chatNamed("Dana Demo") + ";").value_or(uie::Value()).toUtf8();
  ASSERT_NO_FATAL_FAILURE(clickInSecond("#chat-list .chat-row[data-chat=\"" + chatOfA + "\"]"));
  ASSERT_TRUE(waitForSecondTrue(rowSaying("Hello from Sam") + " !== undefined")) << pane(true);
  ASSERT_NO_FATAL_FAILURE(focusFirst());
  ASSERT_NO_FATAL_FAILURE(openScreen("messages"));
  ASSERT_TRUE(waitForTrue("(" + chatNamed("Sam Second") + ") !== ''")) << pageState();
  const std::string chatOfB = eval("return " + chatNamed("Sam Second") + ";").value_or(uie::Value()).toUtf8();
  clickOn("#chat-list .chat-row[data-chat=\"" + chatOfB + "\"]");
  ASSERT_TRUE(waitForTrue(rowSaying("Hello from Sam") + " !== undefined")) << pane(false);

  // A reacts from the menu of B's message.
  const std::string hello = keyOf("Hello from Sam", false);
  const std::string helloMenu = "#message-list .message[data-key=\"" + hello + "\"] [data-action=\"message-menu\"]";
  clickOn(helloMenu);
  ASSERT_TRUE(waitForTrue("!document.getElementById('message-menu')?.hidden &&"
                          "document.activeElement?.dataset.code === '2714' &&"
                          "document.querySelector('#message-menu [data-menu=\"delete\"]') === null"))
      << pageState() << eval("return document.getElementById('message-menu')?.outerHTML;").value_or(uie::Value()).toUtf8();
  check("messages-message-menu-800x600");
  clickOn("#message-menu [data-code=\"2764\"]");
  ASSERT_TRUE(waitForTrue("document.getElementById('message-menu').hidden &&"
                          "document.querySelector('#message-list .message[data-key=\"" + hello +
                          "\"] .reaction.mine[data-code=\"2764\"]')?.textContent.trim() === '\\u2764 1'"))
      << pane(false) << eval("return document.getElementById('message-menu')?.outerHTML;").value_or(uie::Value()).toUtf8()
      << logLinesWith({"page script", "[chat]"});
  EXPECT_TRUE(waitForSecondTrue(rowSaying("Hello from Sam") + "?.querySelector('.reaction')?.textContent.trim() === '\\u2764 1' &&" +
                                rowSaying("Hello from Sam") + ".querySelector('.reaction').getAttribute('aria-pressed') === 'false'"))
      << pane(true) << secondLog();
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  clickOn(helloMenu);
  ASSERT_TRUE(waitForTrue("!document.getElementById('message-menu')?.hidden &&"
                          "document.activeElement?.getAttribute('aria-checked') === 'true'")) << pageState();
  check("messages-message-menu-1280x800");
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.getElementById('message-menu').hidden &&"
                          "document.activeElement?.dataset.action === 'message-menu'")) << pageState();
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));

  // A's own message, deleted by keys: the row, Tab to its menu button, End
  // to Delete.
  clickOn("#composer-input");
  type("Sent by mistake");
  key("Return");
  ASSERT_TRUE(waitForSecondTrue(rowSaying("Sent by mistake") + " !== undefined")) << pane(true);
  ASSERT_NO_FATAL_FAILURE(focusFirst());
  const std::string mistake = keyOf("Sent by mistake", false);
  ASSERT_NE(mistake, "") << pane(false);
  const std::string mistakeRow = "#message-list .message[data-key=\"" + mistake + "\"]";
  clickOn(mistakeRow + " .message-text");
  ASSERT_TRUE(waitForTrue("document.activeElement === document.querySelector('" + mistakeRow + "')")) << pageState();
  for (int i = 0; i < 4 && !eval("return document.activeElement?.dataset.action === 'message-menu';")
                                .value_or(uie::Value(false)).boolValue(); ++i) {
    key("Tab");
    waitFor("document.activeElement !== document.querySelector('" + mistakeRow + "')", 20);
  }
  ASSERT_TRUE(waitForTrue("document.activeElement === document.querySelector('" + mistakeRow +
                          " [data-action=\"message-menu\"]')")) << pageState();
  key("Return");
  ASSERT_TRUE(waitForTrue("!document.getElementById('message-menu')?.hidden")) << pageState();
  key("End");
  ASSERT_TRUE(waitForTrue("document.activeElement?.dataset.menu === 'delete'")) << pageState();
  key("Return");
  EXPECT_TRUE(waitForTrue("document.querySelector('" + mistakeRow + " .deleted-text') !== null &&" +
                          rowSaying("Sent by mistake") + " === undefined")) << pane(false);
  EXPECT_TRUE(waitForSecondTrue(rowSaying("Sent by mistake") + " === undefined &&"
                                "[...document.querySelectorAll('#message-list .message.theirs .deleted-text')].length === 1"))
      << pane(true);

  // B reads A's next message: A shows B's picture under it, and the list
  // of who read it on a click.
  clickOn("#composer-input");
  type("Read me please");
  key("Return");
  ASSERT_TRUE(waitForSecondTrue(rowSaying("Read me please") + " !== undefined")) << pane(true);
  ASSERT_NO_FATAL_FAILURE(clickInSecond("#message-list"));
  ASSERT_NO_FATAL_FAILURE(focusFirst());
  const std::string readMe = "#message-list .message[data-key=\"" + keyOf("Read me please", false) + "\"]";
  EXPECT_TRUE(waitForTrue("document.querySelector('" + readMe + " .receipts .receipt-face[data-user=\"1002\"]')"
                          "?.textContent === 'SS' &&"
                          "document.querySelector('" + readMe + " .receipts').getAttribute('aria-label') === 'Read by Sam Second'"))
      << pane(false) << logLinesWith({"MRS", "read mark", "seen"});
  check("messages-receipts-800x600");
  clickOn(readMe + " .receipts");
  EXPECT_TRUE(waitForTrue("!document.getElementById('message-menu')?.hidden &&"
                          "[...document.querySelectorAll('#message-menu .read-by-row bdi')].map((b) => b.textContent)"
                          ".join() === 'Sam Second'"))
      << eval("return document.getElementById('message-menu')?.outerHTML;").value_or(uie::Value()).toUtf8();
  check("messages-read-by-800x600");
  key("Escape");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  clickOn(readMe + " .receipts");
  ASSERT_TRUE(waitForTrue("!document.getElementById('message-menu')?.hidden")) << pageState();
  check("messages-read-by-1280x800");
  key("Escape");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));

  // A picture: in both conversations at its thumbnail's size (within the
  // message's 320 by 240).
  const std::filesystem::path harbour = root_ / "harbour.png";
  {
    std::vector<uint8_t> bgra;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x)
        bgra.insert(bgra.end(), {static_cast<uint8_t>(x < 200 ? 200 : 30), 120, static_cast<uint8_t>(x < 200 ? 30 : 220), 0xFF});
    std::vector<uint8_t> png;
    ASSERT_TRUE(uie::Image::fromPixels(400, 300, std::move(bgra))->save(uie::Image::Encoding::Png, png));
    std::ofstream(harbour, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  }
  clickOn("[data-action=\"attach\"]");
  ASSERT_NO_FATAL_FAILURE(chooseInFileDialog(harbour));
  ASSERT_TRUE(waitForTrue("document.querySelector('#composer-files .file-name')?.textContent === 'harbour.png'"))
      << pageState();
  key("Return");
  const std::string shown =
      "[...document.querySelectorAll('#message-list .attachment img.message-picture')].some((i) =>"
      " i.alt === 'harbour.png' && i.complete && i.naturalWidth * 3 === i.naturalHeight * 4 && i.naturalWidth >= 320 &&"
      " i.getBoundingClientRect().width <= 320 && i.getBoundingClientRect().width > 120 &&"
      " Math.abs(i.getBoundingClientRect().width * 3 - i.getBoundingClientRect().height * 4) < 4)";
  const std::string sizes = "return [...document.querySelectorAll('#message-list img.message-picture')].map((i) => [i.complete,"
                " i.naturalWidth, i.naturalHeight, i.getBoundingClientRect().width, i.getBoundingClientRect().height]"
                ".join()).join(' ');";
  EXPECT_TRUE(waitForTrue(shown)) << eval(sizes).value_or(uie::Value()).toUtf8() << pane(false)
                                  << logLinesWith({"thumbnail", "Thumbnail", "upload"});
  EXPECT_TRUE(waitForSecondTrue(shown)) << evalSecond(sizes).value_or(uie::Value()).toUtf8() << pane(true);
  check("messages-picture-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("messages-picture-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  for (const std::string& text : {log().substr(logBefore), secondLog()})
    EXPECT_EQ(qrv_test::unexpectedFaultLines(text, {&qrv_test::kSignInFaults}), "");
}

// 150 rooms of the demo user's, each with one colleague, made while the
// program runs: started again, the program lists the newest batch, and
// the list loads the older ones as the keyboard reaches its end (End)
// until every room is listed. The menu beside "New chat" sorts the list
// by name, by unread and by time again, and marks every chat read.
TEST_F(MessagesScreen, AHundredAndFiftyChatsLoadAtTheListsEndSortEachWayAndAreAllMarkedRead) {
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/generate",
                            R"({"users": 3, "chats": 150, "members": 2, "owner": 1001})").ok());
  // Unread: three messages in Room 7 (of 500000), then one in Room 42 (of
  // 500002), the newest of all.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(service.admin("POST", "/_admin/chat/say", "{\"from\": 500000, \"chat\": [\"1000000000000000\", \"7\"],"
                              " \"text\": \"Room seven, " + std::to_string(i) + "\"}").ok());
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/say",
                            R"({"from": 500002, "chat": ["1000000000000000", "2a"], "text": "Room forty-two"})").ok());
  // The rooms came after the program's first list: it starts again.
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  qrv_ipc_test::removeInstanceObjects(root_ / "run");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  if (!eval("return document.getElementById('account-name')?.textContent === 'Dana Demo';")
           .value_or(uie::Value(false)).boolValue()) {
    ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  }
  ASSERT_NO_FATAL_FAILURE(openScreen("messages"));

  // The rooms' numbers in list order.
  const std::string rooms = "[...document.querySelectorAll('#chat-list .chat-row .chat-name')].map((e) =>"
                            " /^Room (\\d+)$/.exec(e.textContent)?.[1]).filter(Boolean).map(Number)";
  const auto roomsListed = [&] {
    return eval("return " + rooms + ".length;").value_or(uie::Value()).intReading().value_or(0);
  };
  ASSERT_TRUE(waitForTrue(rooms + ".length >= 25 && document.querySelector('#chat-list .chat-list-more') !== null"))
      << pageState() << eval("return document.getElementById('chat-list')?.innerText;").value_or(uie::Value()).toUtf8();
  EXPECT_LT(roomsListed(), 150);
  check("messages-list-tools-800x600");
  // The keyboard in the list: End reaches its end, which loads the next
  // batch; again until the list is whole.
  clickOn("#chat-search");
  key("Down");
  ASSERT_TRUE(waitForTrue("document.activeElement?.classList.contains('chat-row')")) << pageState();
  const std::string more = "document.querySelector('#chat-list .chat-list-more')";
  const auto rows = [&] {
    return eval("return document.querySelectorAll('#chat-list .chat-row').length;").value_or(uie::Value())
        .intReading().value_or(0);
  };
  bool snapped = false;
  for (int round = 0; round < 12 && eval("return " + more + " !== null;").value_or(uie::Value(false)).boolValue();
       ++round) {
    const int before = rows();
    key("End");
    EXPECT_TRUE(waitForTrue("document.querySelectorAll('#chat-list .chat-row').length > " + std::to_string(before) +
                            " || " + more + " === null"))
        << "round " << round << ": " << before << " rows " << pageState()
        << logLinesWith({"recent", "Recent", "loadRecent"});
    if (snapped) continue;
    // Tab from the list reaches the end's button, which loads the next
    // batch too and keeps the keyboard; Shift+Tab goes back to the list.
    snapped = true;
    const int listed = rows();
    key("Tab");
    ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'more-chats' &&"
                            "document.querySelectorAll('#chat-list .chat-row').length > " + std::to_string(listed) +
                            " && document.activeElement.getAttribute('aria-disabled') === null"))
        << pageState();
    check("messages-more-chats-800x600");
    ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
    check("messages-more-chats-1280x800");
    ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
    key("shift+Tab");
    ASSERT_TRUE(waitForTrue("document.activeElement?.classList.contains('chat-row')")) << pageState();
  }
  ASSERT_TRUE(waitForTrue(rooms + ".length === 150 && new Set(" + rooms + ").size === 150 &&"
                          "document.querySelector('#chat-list .chat-list-more') === null"))
      << roomsListed() << " rooms " << pageState();
  // Newest first: Room 42 and Room 7 by their messages, then the rooms by
  // when they were made, the last made first.
  const auto roomOrder = [&] {
    return eval("return " + rooms + ".join(' ');").value_or(uie::Value()).toUtf8();
  };
  std::string newestFirst = "42 7";
  for (int n = 150; n >= 1; --n)
    if (n != 42 && n != 7) newestFirst += " " + std::to_string(n);
  EXPECT_EQ(roomOrder(), newestFirst);

  // The menu by a click; by name with the keys (Down, Enter).
  clickOn("#chats-menu");
  ASSERT_TRUE(waitForTrue("!document.getElementById('chats-menu-list').hidden &&"
                          "document.activeElement?.dataset.listMenu === 'sort-time'")) << pageState();
  check("messages-sort-menu-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("messages-sort-menu-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  key("Down");
  key("Return");
  std::vector<std::string> byName;
  for (int n = 1; n <= 150; ++n) byName.push_back(std::to_string(n));
  std::sort(byName.begin(), byName.end(), [](const std::string& a, const std::string& b) { return "room " + a < "room " + b; });
  std::string byNameText;
  for (const std::string& n : byName) byNameText += (byNameText.empty() ? "" : " ") + n;
  EXPECT_TRUE(waitForTrue(rooms + ".join(' ') === '" + byNameText + "' &&"
                          "document.getElementById('chats-menu-list').hidden && document.activeElement?.id === 'chats-menu'"))
      << roomOrder() << "\n" << pageState();
  // By unread: the most unread first.
  const auto chooseInMenu = [&](const std::string& entry) {
    clickOn("#chats-menu");
    ASSERT_TRUE(waitForTrue("!document.getElementById('chats-menu-list').hidden")) << pageState();
    clickOn("#chats-menu-list [data-list-menu=\"" + entry + "\"]");
  };
  ASSERT_NO_FATAL_FAILURE(chooseInMenu("sort-unread"));
  EXPECT_TRUE(waitForTrue(rooms + ".slice(0, 2).join(' ') === '7 42'")) << roomOrder();
  ASSERT_NO_FATAL_FAILURE(chooseInMenu("sort-time"));
  EXPECT_TRUE(waitForTrue(rooms + ".join(' ') === '" + newestFirst + "'")) << roomOrder();

  // Mark all as read: no count is left in the list or on the sidebar, and
  // the chat service holds the demo user's marks at the rooms' newest.
  ASSERT_TRUE(waitForTrue("document.querySelectorAll('#chat-list .unread-badge').length >= 2")) << pageState();
  ASSERT_NO_FATAL_FAILURE(chooseInMenu("mark-all-read"));
  EXPECT_TRUE(waitForTrue("document.querySelectorAll('#chat-list .unread-badge').length === 0 &&"
                          "document.querySelector('#sidebar [data-badge=\"messages\"]') === null"))
      << pageState() << eval("return document.getElementById('chat-list')?.innerHTML;").value_or(uie::Value()).toUtf8();
  EXPECT_EQ(eval("return (await ScriptOM.chats).unreadChatsCount;").value_or(uie::Value()).intReading().value_or(-1), 0);
}

// A colleague calls the demo user in their private chat: its row carries
// the ringing mark and the strip above the list names the chat with its
// Join. Declined from the banner, the call goes on without the user, marked
// as in progress; the strip's Join (a click) enters the call's meeting.
TEST_F(MessagesScreen, AChatWithACallIsMarkedAndItsJoinEntersTheCall) {
  ASSERT_NO_FATAL_FAILURE(openScreen("messages"));
  const std::string hana = "[...document.querySelectorAll('#chat-list .chat-row')].find((r) =>"
                           " r.querySelector('.chat-name')?.textContent === 'Hana Host')";
  ASSERT_TRUE(waitForTrue(hana + " !== undefined")) << pageState();
  const auto rang = service.admin("POST", "/_admin/chat/call/start", R"({"from": 1003, "to": 1001})");
  ASSERT_TRUE(rang.ok()) << rang.body;
  std::smatch callId;
  ASSERT_TRUE(std::regex_search(rang.body, callId, std::regex("\"call_id\": *([0-9]+)"))) << rang.body;
  const std::string strip = "document.querySelector('#chat-calls .chat-call')";
  ASSERT_TRUE(waitForTrue(hana + "?.querySelector('.chat-call-mark')?.dataset.call === 'ringing' &&"
                          "!document.getElementById('chat-calls').hidden && " + strip +
                          "?.querySelector('.chat-call-name')?.textContent === 'Hana Host' && " + strip +
                          ".querySelector('.chat-call-state')?.textContent === 'Ringing…' && " + strip +
                          ".querySelector('.chat-call-join') !== null"))
      << pageState() << eval("return document.querySelector('.chats-pane')?.innerHTML;").value_or(uie::Value()).toUtf8();
  // The banner over the window rings too; declined, the call runs on.
  const std::string banner = "document.querySelector('.incoming-banner')";
  ASSERT_TRUE(waitForTrue(banner + "?.hidden === false")) << pageState();
  clickOn(".incoming-banner [data-action=\"decline\"]");
  ASSERT_TRUE(waitForTrue(banner + ".hidden === true && " + hana +
                          "?.querySelector('.chat-call-mark')?.dataset.call === 'running' && " + strip +
                          "?.querySelector('.chat-call-state')?.textContent === 'Call in progress'"))
      << pageState() << eval("return document.querySelector('.chats-pane')?.innerHTML;").value_or(uie::Value()).toUtf8();
  check("messages-chat-calls-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("messages-chat-calls-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  clickOn("#chat-calls .chat-call-join");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting' &&"
                          "document.documentElement.dataset.meetingState === 'in-meeting'"))
      << pageState() << logLinesWith({"[teamchat]", "enterChatCall", "joinCall", "[meeting]"});
  // The call ends at the chat service: the meeting with it.
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/call/end", "{\"call_id\": " + callId[1].str() + "}").ok());
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen !== 'meeting'")) << pageState();
  EXPECT_TRUE(waitForTrue("document.getElementById('modal-layer').hidden")) << pageState();
  ASSERT_NO_FATAL_FAILURE(openScreen("messages"));
  EXPECT_TRUE(waitForTrue("document.getElementById('chat-calls').hidden && " + hana +
                          "?.querySelector('.chat-call-mark') === null")) << pageState();
}

// Each with a run of its own: the service goes away or restarts.
class MessagesWithTheService : public SignedInDriver {};

// Messages written while the chat server is away: they stay in the
// conversation marked as waiting to be sent, and once the server is back
// each goes out once and loses the mark.
TEST_F(MessagesWithTheService, MessagesWrittenWhileTheServiceIsAwayWaitMarkedAndGoOnceItIsBack) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/generate", R"({"users": 1, "chats": 0, "members": 1, "owner": 1001})")
                  .ok());
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.chats).getOnlineStatus()) >= 0")) << lastReply_ << log();
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/say", R"({"from": 500000, "to": 1001, "text": "Still there?"})").ok());
  ASSERT_NO_FATAL_FAILURE(openScreen("messages"));
  const std::string row = "#chat-list .chat-row";
  ASSERT_TRUE(waitForTrue("document.querySelector('" + row + " .chat-last')?.textContent === 'Still there?'")) << pageState();
  // A click lost on a busy machine is given again (opening the open chat again does nothing).
  const std::string opened = "document.activeElement?.id === 'composer-input' &&"
                             "[...document.querySelectorAll('#message-list .message-text')]"
                             ".some((e) => e.textContent === 'Still there?')";
  ASSERT_NO_FATAL_FAILURE(clickUntil(row, opened));
  ASSERT_TRUE(waitForTrue(opened)) << pageState();
  const auto heldCount = [&]() -> int64_t {
    std::optional<uie::Value> state = uie::parseJson(service.admin("GET", "/_admin/chat/state").body);
    const uie::Value chats = state ? state->getOr("chats") : uie::Value();
    for (size_t i = 0; i < chats.length(); ++i)
      if (chats.at(i).getOr("newest").isMap()) return chats.at(i).getOr("messages").intReading().value_or(-1);
    return -1;
  };
  const int64_t before = heldCount();
  ASSERT_EQ(before, 1);

  // The service goes away (kept, so that its restart finds its ports and
  // what it stored).
  service.useStateDir(service.stateDir());
  ASSERT_EQ(service.stop(), 0);
  std::this_thread::sleep_for(2s);
  for (const char* text : {"Yes, here", "Are you?"}) {
    type(text);
    key("Return");
    ASSERT_TRUE(waitForTrue(std::string("document.getElementById('composer-input').value === ''"))) << pageState();
  }
  const std::string waiting =
      "[...document.querySelectorAll('#message-list .message.mine')].filter((m) =>"
      "  ['Yes, here', 'Are you?'].includes(m.querySelector('.message-text')?.textContent) &&"
      "  m.querySelector('.message-state')?.textContent === 'Waiting to send').length === 2";
  EXPECT_TRUE(waitForTrue(waiting)) << pageState()
      << eval("return document.getElementById('message-list')?.innerHTML;").value_or(uie::Value()).toUtf8()
      << eval("const chats = await ScriptOM.chats; const id = document.querySelector('#chat-list .chat-row').dataset.chat;"
              "const c = await chats.byId(id); return JSON.stringify([id, c ? await c.messageCount : 'none']);")
             .value_or(uie::Value()).toUtf8()
      << logLinesWith({"AChat", "pending", "Pending", "isconnect", "TeamChat", "[teamchat]", "queue"});
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(waitForTrue(waiting)) << "the waiting messages did not stay" << pageState()
      << eval("return document.getElementById('message-list')?.innerHTML;").value_or(uie::Value()).toUtf8();
  check("messages-waiting-800x600");

  // Back: each goes once, and the marks go.
  ASSERT_NO_THROW(service.start());
  EXPECT_TRUE(serviceHoldsNewest(500000, "Are you?", false)) << service.admin("GET", "/_admin/chat/state").body << log();
  EXPECT_TRUE(waitForTrue("[...document.querySelectorAll('#message-list .message.mine')].filter((m) =>"
                          "  ['Yes, here', 'Are you?'].includes(m.querySelector('.message-text')?.textContent) &&"
                          "  m.querySelector('.message-state') === null).length === 2"))
      << pageState() << eval("return document.getElementById('message-list')?.innerHTML;").value_or(uie::Value()).toUtf8();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(heldCount(), before + 2) << service.admin("GET", "/_admin/chat/state").body;
  EXPECT_EQ(eval("return [...document.querySelectorAll('#message-list .message.mine .message-text')]"
                 ".filter((e) => ['Yes, here', 'Are you?'].includes(e.textContent)).length;")
                .value_or(uie::Value()).intReading().value_or(-1), 2) << pageState();
  EXPECT_EQ(pageScriptFailure(log()), "");
}

// Chats read before the program ends stay read at its next start: two
// colleagues write, the user opens one chat by a click (the service then
// holds the read mark), the program ends and starts again, and only the
// other chat counts as unread, in the sidebar and in the chats list; the
// local service restarts in between, as under `make run`.
TEST_F(MessagesWithTheService, ChatsReadBeforeARestartStayReadAfterIt) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/generate",
                            R"({"users": 2, "chats": 0, "members": 1, "owner": 1001})").ok());
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.chats).getOnlineStatus()) >= 0")) << lastReply_ << log();
  std::vector<uint64_t> stamps;
  for (const auto& [from, text] : {std::pair<int, std::string>{500000, "Read before the restart"},
                                   {500001, "Still unread"}}) {
    stamps.push_back(sayToDemo(from, text));
    ASSERT_NE(stamps.back(), 0u);
  }
  const std::string badge = "document.querySelector('#sidebar [data-badge=\"messages\"]')?.textContent";
  ASSERT_TRUE(waitForTrue(badge + " === '2'")) << pageState();
  ASSERT_NO_FATAL_FAILURE(openScreen("messages"));
  const auto rowSaying = [](const std::string& text) {
    return "[...document.querySelectorAll('#chat-list .chat-row')].find((r) => r.querySelector('.chat-last')"
           "?.textContent === '" + text + "')";
  };
  ASSERT_TRUE(waitForTrue("document.querySelectorAll('#chat-list .chat-row .unread-badge').length === 2")) << pageState();
  std::optional<uie::Value> key = eval("return " + rowSaying("Read before the restart") + "?.dataset.chat ?? '';");
  ASSERT_TRUE(key && !key->toUtf8().empty()) << lastReply_;
  const std::string row = "#chat-list .chat-row[data-chat=\"" + key->toUtf8() + "\"]";
  const std::string read = "document.querySelector('" + row + " .unread-badge') === null && " + badge + " === '1'";
  ASSERT_NO_FATAL_FAILURE(clickUntil(row, read));
  ASSERT_TRUE(waitForTrue(read)) << pageState();
  EXPECT_TRUE(serviceHoldsReadMark(500000, stamps[0])) << service.admin("GET", "/_admin/chat/state").body;
  EXPECT_EQ(stop(), 0);

  // As `make run` does it: the service restarts on its state too, then the program.
  service.useStateDir(service.stateDir());
  ASSERT_EQ(service.stop(), 0);
  ASSERT_NO_THROW(service.start());
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_TRUE(waitForTrue("document.getElementById('account-name')?.textContent === 'Dana Demo'")) << pageState();
  EXPECT_TRUE(waitForTrue(badge + " === '1'")) << pageState() << log();
  ASSERT_NO_FATAL_FAILURE(openScreen("messages"));
  EXPECT_TRUE(waitForTrue(rowSaying("Still unread") + "?.querySelector('.unread-badge')?.textContent === '1' && " +
                          rowSaying("Read before the restart") + " !== undefined && " + rowSaying("Read before the restart") +
                          ".querySelector('.unread-badge') === null"))
      << pageState() << eval("return document.getElementById('chat-list')?.innerHTML;").value_or(uie::Value()).toUtf8();
  snapshot("messages-read-state-after-a-restart-800x600");
  EXPECT_EQ(stop(), 0);
  // The folder kept for the restarts goes with the test.
  const std::filesystem::path kept = service.stateDir();
  EXPECT_EQ(service.stop(), 0);
  std::error_code ignored;
  std::filesystem::remove_all(kept, ignored);
}

// A chat call nobody answers: after its thirty seconds of ringing the
// program shows the contact-unavailable screen with the callee's name, and
// the message written there goes into the chat with the callee.
class UnansweredChatCall : public MeetingDriver {};

TEST_F(UnansweredChatCall, TheContactUnavailableScreenNamesTheCalleeAndSendsTheMessage) {
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  // The private chat with the second account, opened on the messages screen.
  ASSERT_TRUE(waitForTrue("document.querySelector('#sidebar [data-screen=\"messages\"]') !== null")) << lastReply_;
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.chats).getOnlineStatus()) >= 0")) << lastReply_;
  ASSERT_TRUE(eval("(await ScriptOM.chats).startPrivateChat('1002'); return true;")) << lastReply_;
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'messages' &&"
                          "document.querySelector('[data-action=\"audio-call\"]') !== null")) << lastReply_ << log();
  clickOn("[data-action=\"audio-call\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting'"))
      << eval("return [...document.querySelectorAll('[data-action=\"audio-call\"]')].map((b) => b.outerHTML + ' ' +"
              " JSON.stringify(b.getBoundingClientRect())).join(' | ');")
             .value_or(uie::Value())
             .toUtf8()
      << log();

  // Nobody answers: the ringing ends the call after thirty seconds.
  const std::string unavailable = "document.documentElement.dataset.screen === 'contact_unavailable' &&"
                                  "document.getElementById('contact-unavailable-message') !== null";
  bool shown = false;
  for (int i = 0; i < 4 && !shown; ++i) shown = waitForTrue(unavailable);
  ASSERT_TRUE(shown) << eval("const d = document.documentElement.dataset; return JSON.stringify([d.screen,"
                             " d.meetingState, d.meetingLobby, d.meetingAudio, document.title]);")
                            .value_or(uie::Value())
                            .toUtf8();
  EXPECT_EQ(eval("return document.getElementById('contact-unavailable-name').textContent;").value_or(uie::Value()).toUtf8(),
            "Sam Second did not answer.");
  EXPECT_EQ(focused(), "contact-unavailable-message") << "the field takes the keyboard";
  check("contact-unavailable-800x600");

  // Send without a text: the error under the field, nothing sent.
  key("Return");
  ASSERT_TRUE(waitForTrue("!document.getElementById('contact-unavailable-message-error').hidden")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(expectErrorUnder("contact-unavailable-message-error", "#contact-unavailable-message",
                                           "Type a message first."));
  type("Sorry I missed you, call me back");
  key("Return");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'messages'")) << lastReply_ << log();
  bool stored = false;
  for (int i = 0; i < 200 && !stored; ++i) {
    stored = service.admin("GET", "/_admin/chat/state").body.find("Sorry I missed you, call me back") != std::string::npos;
    if (!stored) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(stored) << "the message reached the chat service";
  EXPECT_EQ(pageScriptFailure(log()), "");
}

// A chat's title follows the phone contact it is named after: the demo
// account writes to a contact's number from the phone screen (its SMS chat
// is named after the contact), the contact is renamed on the service as
// another device would do it, and once the program has read the contacts
// again (at the next sign-in) the chat's row and its conversation carry the
// new name. A suite of its own: the rename stays on the service, where the
// chapters above read the contact's first name.
class ChatTitles : public MeetingDriver {
 protected:
  // The row of the chats list whose number is the contact's, as a script
  // expression (undefined while there is none).
  static std::string rowNamed(const std::string& name) {
    return "[...document.querySelectorAll('#chat-list .chat-row')].find((r) =>"
           "  r.querySelector('.chat-name')?.textContent === " + uie::bridge::jsonQuote(name) + ")";
  }
};

TEST_F(ChatTitles, ARenamedContactsChatTitleFollows) {
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());

  // Sam Second's mobile number, written to from the phone screen: the SMS
  // chat takes the contact's name.
  ASSERT_NO_FATAL_FAILURE(openScreen("phone"));
  ASSERT_TRUE(waitForTrue("document.getElementById('phone-number') !== null")) << pageState();
  clickOn("#phone-number");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'phone-number'")) << pageState();
  type("+14155550111");
  ASSERT_TRUE(waitForTrue("document.getElementById('phone-number').value.replace(/\\D/g, '') === '14155550111' &&"
                          "document.querySelector('[data-action=\"message\"]')?.disabled === false"))
      << pageState();
  clickUntil("[data-action=\"message\"]", "document.documentElement.dataset.screen === 'messages'");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'messages' &&"
                          "document.getElementById('conversation-title')?.textContent === 'Sam Second' &&"
                          "!document.getElementById('composer-input').disabled"))
      << pageState() << eval("return document.getElementById('conversation-title')?.textContent;")
                            .value_or(uie::Value()).toUtf8()
      << log();
  clickOn("#composer-input");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'composer-input'")) << pageState();
  type("See you at six");
  key("Return");
  ASSERT_TRUE(waitForTrue("[...document.querySelectorAll('#message-list .message.mine .message-text')]"
                          "  .some((e) => e.textContent === 'See you at six') &&" + rowNamed("Sam Second") +
                          " !== undefined"))
      << pageState();

  // Renamed elsewhere; the program reads its contacts at the next sign-in.
  const auto renamed = service.admin("POST", "/_admin/contacts/name",
                                     R"({"id": "1001", "contact": 501, "display_name": "Samuel Second"})");
  ASSERT_TRUE(renamed.ok()) << renamed.body;
  ASSERT_NO_FATAL_FAILURE(openScreen("home"));
  clickOn("[data-action=\"logout\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('[data-action=\"login\"]') !== null")) << pageState();
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  ASSERT_NO_FATAL_FAILURE(openScreen("messages"));
  ASSERT_TRUE(waitForTrue(rowNamed("Samuel Second") + "?.querySelector('.chat-last')?.textContent ==="
                          "'See you at six' && " + rowNamed("Sam Second") + " === undefined"))
      << pageState()
      << eval("return document.getElementById('chat-list')?.innerHTML;").value_or(uie::Value()).toUtf8();
  std::optional<uie::Value> key = eval("return " + rowNamed("Samuel Second") + ".dataset.chat;");
  ASSERT_TRUE(key && !key->toUtf8().empty()) << lastReply_;
  clickUntil("#chat-list .chat-row[data-chat=\"" + key->toUtf8() + "\"]",
             "document.getElementById('conversation-title')?.textContent === 'Samuel Second'");
  EXPECT_TRUE(waitForTrue("document.getElementById('conversation-title')?.textContent === 'Samuel Second' &&"
                          "[...document.querySelectorAll('#message-list .message.mine .message-text')]"
                          "  .some((e) => e.textContent === 'See you at six')"))
      << pageState();
  ASSERT_NO_FATAL_FAILURE(snapshot("messages-renamed-contact-800x600"));
}

}  // namespace messages_window_test
