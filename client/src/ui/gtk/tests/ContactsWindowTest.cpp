// The contacts screen in the real window, signed in as the demo account
// against the local service: the search finds a colleague by keys, a
// colleague is added to the own contacts and removed again, a number
// is refused with the error by its field, then blocked and unblocked through
// the web API, and a colleague's row opens the private chat on the messages
// screen. Snapshots at the smallest size and a common one.
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "ProgramDriver.h"
#include "SignedInDriver.h"
#include "qrv_test/FaultLines.h"
#include "ui/bridge/PageBridge.h"

namespace contacts_window_test {

using namespace qrv_program;
using namespace std::chrono_literals;

class ContactsScreen : public MeetingDriver {
 protected:
  // The names of the rows of one list of the screen, joined by commas.
  std::string rowNames(const std::string& section) {
    std::optional<uie::Value> names = eval(
        "return [...document.querySelectorAll('section[data-section=\"" + section + "\"] li .contact-name')]"
        "  .map((e) => e.textContent).join();");
    return names ? names->toUtf8() : "?";
  }
  // The blocked numbers the web API holds for the demo account, as its
  // "blocked" route gives them to the page.
  bool blockedListHas(const std::string& digits) {
    return waitForTrue("(await (await (await ScriptOM.contacts).phone).blocked).some((c) =>"
                       "  String(c.primary?.phone_number ?? '').replace(/\\D/g, '').endsWith('" + digits + "'))");
  }
};

TEST_F(ContactsScreen, FindsAColleagueBlocksAndUnblocksANumberAndOpensAChatFromARow) {
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  ASSERT_NO_FATAL_FAILURE(openScreen("contacts"));
  // The colleagues come with the team chat's roster; the own user is not
  // among them.
  ASSERT_TRUE(waitForTrue("document.querySelector('section[data-section=\"contacts-colleagues\"] li[data-id]')"
                          "  && [...document.querySelectorAll('.contact-name')].some((e) => e.textContent === 'Hana Host')"))
      << pageState() << log();
  EXPECT_EQ(rowNames("contacts-colleagues").find("Dana Demo"), std::string::npos) << rowNames("contacts-colleagues");
  EXPECT_TRUE(waitForTrue("[...document.querySelectorAll('.contact-row[data-kind=\"user\"] .contact-presence')]"
                          "  .every((e) => e.getAttribute('aria-label'))"));
  ASSERT_NO_FATAL_FAILURE(snapshot("contacts-800x600"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  ASSERT_NO_FATAL_FAILURE(snapshot("contacts-1280x800"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));

  // The search, typed: only the colleague it names is left; Escape brings
  // every row back, the field keeping the focus.
  clickOn("#contacts-search");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'contacts-search'")) << pageState();
  type("lobby");
  ASSERT_TRUE(waitForTrue("document.getElementById('contacts-search').value === 'lobby' &&"
                          "[...document.querySelectorAll('section[data-section=\"contacts-colleagues\"] .contact-name')]"
                          "  .map((e) => e.textContent).join() === 'Lou Lobby'"))
      << rowNames("contacts-colleagues");
  EXPECT_TRUE(waitForTrue("document.activeElement?.id === 'contacts-search'"));
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.getElementById('contacts-search').value === '' &&"
                          "[...document.querySelectorAll('.contact-name')].some((e) => e.textContent === 'Hana Host')"))
      << rowNames("contacts-colleagues");

  // Lou Lobby added to my contacts by a click, and removed again by keys
  // (the row's Remove focused, Enter).
  clickOn("li[data-kind=\"user\"][data-id=\"1004\"] [data-action=\"add\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('section[data-section=\"contacts-mine\"] li[data-id=\"1004\"]')"
                          "  ?.querySelector('[data-action=\"remove\"]') != null &&"
                          "!document.querySelector('section[data-section=\"contacts-colleagues\"] li[data-id=\"1004\"]')"))
      << rowNames("contacts-mine") << " / " << rowNames("contacts-colleagues");
  ASSERT_NO_FATAL_FAILURE(snapshot("contacts-mine-800x600"));
  ASSERT_TRUE(eval("document.querySelector('li[data-id=\"1004\"] [data-action=\"remove\"]').focus(); return 0;"));
  key("Return");
  ASSERT_TRUE(waitForTrue("document.querySelector('section[data-section=\"contacts-colleagues\"] li[data-id=\"1004\"]') != null &&"
                          "!document.querySelector('section[data-section=\"contacts-mine\"] li[data-id]')"))
      << rowNames("contacts-mine") << " / " << rowNames("contacts-colleagues");
  // The focus stayed on Lou's row, now among the colleagues.
  EXPECT_TRUE(waitForTrue("document.activeElement?.closest('li')?.dataset.id === '1004'")) << pageState();

  // A number too short is refused next to its field; then one is blocked by
  // Enter, reaches the web API's list and is drawn among the blocked.
  // The field is below the lists, which scroll.
  ASSERT_TRUE(eval("document.getElementById('block-number').scrollIntoView({block: 'center'}); return 0;"));
  clickOn("#block-number");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'block-number'")) << pageState();
  type("12");
  key("Return");
  ASSERT_TRUE(waitForTrue("document.getElementById('block-error') !== null")) << pageState();
  ASSERT_NO_FATAL_FAILURE(expectErrorUnder("block-error", ".block-field", "Enter a valid phone number."));
  ASSERT_NO_FATAL_FAILURE(snapshot("contacts-block-error-800x600"));
  key("ctrl+a");
  type("+1 415 555 0100");
  key("Return");
  ASSERT_TRUE(blockedListHas("4155550100")) << lastReply_ << log();
  const std::string blockedRow =
      "[...document.querySelectorAll('li[data-kind=\"blocked\"]')].find((r) => r.dataset.number.replace(/\\D/g, '')"
      "  .endsWith('4155550100'))";
  ASSERT_TRUE(waitForTrue(blockedRow + " !== undefined && document.getElementById('block-number').value === '' &&"
                          "document.getElementById('block-error') === null"))
      << pageState();

  // Unblocked by keys: the row's button focused, Enter.
  ASSERT_TRUE(eval(blockedRow + ".querySelector('[data-action=\"unblock\"]').focus(); return 0;"));
  ASSERT_TRUE(waitForTrue("document.activeElement?.dataset.action === 'unblock'")) << pageState();
  key("Return");
  ASSERT_TRUE(waitForTrue("!(await (await (await ScriptOM.contacts).phone).blocked).some((c) =>"
                          "  String(c.primary?.phone_number ?? '').replace(/\\D/g, '').endsWith('4155550100'))"))
      << lastReply_;
  ASSERT_TRUE(waitForTrue(blockedRow + " === undefined")) << pageState();

  // A colleague's row opens the private chat: Hana Host's Chat, reached by
  // the arrows from the first row and pressed with Enter.
  ASSERT_TRUE(eval("document.querySelector('section[data-section=\"contacts-colleagues\"] li [data-action=\"chat\"]')"
                   "  .focus(); return 0;"));
  for (int i = 0; i < 20; ++i) {
    std::optional<uie::Value> on = eval("return document.activeElement?.closest('li')?.querySelector('.contact-name')"
                                        "  ?.textContent ?? '';");
    if (!on || on->toUtf8() == "Hana Host") break;
    key("Down");
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(waitForTrue("document.activeElement?.dataset.action === 'chat' &&"
                          "document.activeElement.closest('li').querySelector('.contact-name').textContent === 'Hana Host'"))
      << pageState();
  key("Return");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'messages' &&"
                          "document.getElementById('conversation-title')?.textContent === 'Hana Host'"))
      << pageState() << log();
}

// Two accounts signed in in two programs: each shows the other present,
// the one signed in first (told when the other signs in) and the one
// signed in second (told what was given before); a colleague signed in
// nowhere stays offline.
class ContactsPresence : public SignedInDriver {};

TEST_F(ContactsPresence, ColleaguesSignedInElsewhereShowPresentWhicheverSignedInFirst) {
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  ASSERT_NO_FATAL_FAILURE(startSecondAccountInItsWindow());
  const auto presenceOf = [](const std::string& name) {
    return "[...document.querySelectorAll('.contact-row[data-kind=\"user\"]')].find((r) =>"
           "  r.querySelector('.contact-name')?.textContent === '" + name + "')?.dataset.presence";
  };
  ASSERT_NO_FATAL_FAILURE(openScreen("contacts"));
  EXPECT_TRUE(waitForTrue(presenceOf("Sam Second") + " === 'available' && " + presenceOf("Hana Host") +
                          " === 'offline'"))
      << eval("return " + presenceOf("Sam Second") + " + ' ' + " + presenceOf("Hana Host") + ";")
             .value_or(uie::Value("?")).toUtf8();
  ASSERT_NO_FATAL_FAILURE(snapshot("contacts-presence-800x600"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  ASSERT_NO_FATAL_FAILURE(snapshot("contacts-presence-1280x800"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));

  ASSERT_NO_FATAL_FAILURE(openSecondScreen("contacts"));
  EXPECT_TRUE(waitForSecondTrue(presenceOf("Dana Demo") + " === 'available' && " + presenceOf("Hana Host") +
                                " === 'offline'"))
      << evalSecond("return " + presenceOf("Dana Demo") + " + ' ' + " + presenceOf("Hana Host") + ";")
             .value_or(uie::Value("?")).toUtf8();
  // Two ordinary starts and sign-ins: no fault lines but those a sign-in
  // gives.
  for (const std::string& text : {log(), secondLog()})
    EXPECT_EQ(qrv_test::unexpectedFaultLines(text, {&qrv_test::kSignInFaults}), "");
}

}  // namespace contacts_window_test
