// The phone screen with two accounts, each in its own window on one local
// service, by real clicks and keys: a text message written from A's phone
// screen reaches B as an SMS chat in B's chats list, and B's answer from
// there comes back into A's conversation.
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "TwoAccounts.h"
#include "ui/bridge/PageBridge.h"

namespace phone_window_test {

using namespace qrv_program;
using namespace std::chrono_literals;

class PhonePrograms : public TwoAccounts {
 public:
  void smsFromThePhoneScreenAnsweredFromTheChatsList() {
    // B's account number, as the second fixture account lists it.
    const std::string bDigits = "493055501299";

    // A types B's number on the phone screen and presses Message: the
    // number's SMS chat opens on the messages screen, its header offering
    // the number's call.
    ASSERT_NO_FATAL_FAILURE(focusFirst());
    ASSERT_NO_FATAL_FAILURE(openScreen("phone"));
    ASSERT_TRUE(waitForTrue("document.getElementById('phone-number') !== null")) << pageState();
    clickOn("#phone-number");
    ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'phone-number'")) << pageState();
    type("+" + bDigits);
    ASSERT_TRUE(waitForTrue("document.getElementById('phone-number').value.replace(/\\D/g, '') === '" + bDigits +
                            "' && document.querySelector('[data-action=\"message\"]')?.disabled === false"))
        << pageState()
        << eval("return document.getElementById('phone-number').value + ' / ' +"
                "  (document.querySelector('.phone-message-button')?.outerHTML ?? 'no message button');").value_or(uie::Value()).toUtf8();
    clickUntil("[data-action=\"message\"]", "document.documentElement.dataset.screen === 'messages'");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'messages' &&"
                            "document.getElementById('conversation-title')?.textContent.replace(/\\D/g, '')"
                            "  .endsWith('" + bDigits + "') &&"
                            "document.querySelector('#call-buttons [data-action=\"dial\"]') !== null &&"
                            "!document.getElementById('composer-input').disabled"))
        << pageState()
        << eval("return document.querySelector('.conversation-header')?.outerHTML;").value_or(uie::Value()).toUtf8();
    clickOn("#composer-input");
    ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'composer-input'")) << pageState();
    type("Are you there?");
    ASSERT_TRUE(waitForTrue("document.getElementById('composer-input').value === 'Are you there?'")) << pageState();
    key("Return");
    ASSERT_TRUE(waitForTrue("document.getElementById('composer-input').value === '' &&"
                            "[...document.querySelectorAll('#message-list .message.mine .message-text')]"
                            "  .some((e) => e.textContent === 'Are you there?')"))
        << pageState();
    // The chat stands in A's own chats list too, named by the number.
    const std::string aRow = "[...document.querySelectorAll('#chat-list .chat-row')].find((r) =>"
                             "  r.querySelector('.chat-name')?.textContent.replace(/\\D/g, '').endsWith('" + bDigits +
                             "'))";
    EXPECT_TRUE(waitForTrue(aRow + " !== undefined")) << pageState();
    ASSERT_NO_FATAL_FAILURE(snapshot("phone-sms-sent-800x600"));

    // B: the badge on the sidebar, then the SMS chat in the chats list,
    // named by A's number, with A's text as its last line.
    EXPECT_TRUE(waitForSecondTrue("Number(document.querySelector('#sidebar [data-badge=\"messages\"]')?.textContent) >= 1"))
        << secondPageState() << secondLog();
    ASSERT_NO_FATAL_FAILURE(openSecondScreen("messages"));
    // The chat is named by the number A's texts go out from.
    const std::string bRow = "[...document.querySelectorAll('#chat-list .chat-row')].find((r) =>"
                             "  /^[+0-9 ()-]{7,}$/.test(r.querySelector('.chat-name')?.textContent ?? '') &&"
                             "  r.querySelector('.chat-last')?.textContent === 'Are you there?')";
    ASSERT_TRUE(waitForSecondTrue(bRow + " !== undefined"))
        << secondPageState()
        << evalSecond("return document.getElementById('chat-list')?.innerHTML;").value_or(uie::Value()).toUtf8();
    std::optional<uie::Value> key = evalSecond("return " + bRow + ".dataset.chat;");
    ASSERT_TRUE(key && !key->toUtf8().empty()) << lastReply_;
    const std::string row = "#chat-list .chat-row[data-chat=\"" + key->toUtf8() + "\"]";

    // B opens it by a click: an SMS chat, answered by keys.
    ASSERT_NO_FATAL_FAILURE(clickInSecond(row));
    ASSERT_TRUE(waitForSecondTrue("document.querySelector('" + row + "')?.getAttribute('aria-selected') === 'true' &&"
                                  "document.querySelector('#call-buttons [data-action=\"dial\"]') !== null &&"
                                  "[...document.querySelectorAll('#message-list .message.theirs .message-text')]"
                                  "  .some((e) => e.textContent === 'Are you there?')"))
        << secondPageState();
    ASSERT_NO_FATAL_FAILURE(clickInSecond("#composer-input"));
    ASSERT_TRUE(waitForSecondTrue("document.activeElement?.id === 'composer-input'")) << secondPageState();
    type("Yes, here");
    ASSERT_TRUE(waitForSecondTrue("document.getElementById('composer-input').value === 'Yes, here'"))
        << secondPageState();
    this->key("Return");
    ASSERT_TRUE(waitForSecondTrue("[...document.querySelectorAll('#message-list .message.mine .message-text')]"
                                  "  .some((e) => e.textContent === 'Yes, here')"))
        << secondPageState();

    // A's open conversation shows the answer as the other side's.
    ASSERT_NO_FATAL_FAILURE(focusFirst());
    EXPECT_TRUE(waitForTrue("[...document.querySelectorAll('#message-list .message.theirs .message-text')]"
                            "  .some((e) => e.textContent === 'Yes, here')"))
        << pageState() << log();
  }
};

class PhoneScreenWithTwoAccounts : public SharedPrograms<PhonePrograms> {};

TEST_F(PhoneScreenWithTwoAccounts, AnSmsFromThePhoneScreenIsTheOthersSmsChatAndIsAnsweredFromThere) {
  programs().smsFromThePhoneScreenAnsweredFromTheChatsList();
}

}  // namespace phone_window_test
