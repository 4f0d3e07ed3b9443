// A chat's title in the messages screen follows the phone contact it is
// named after: the demo account writes to a contact's number from the phone
// screen (its SMS chat is named after the contact), the contact is renamed
// on the service as another device would do it, and once the program has
// read the contacts again (at the next sign-in) the chat's row and its
// conversation carry the new name. Real clicks and keys throughout.
#include <optional>
#include <string>

#include "ProgramDriver.h"
#include "ui/bridge/PageBridge.h"

namespace chat_titles_window_test {

using namespace qrv_program;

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

}  // namespace chat_titles_window_test
