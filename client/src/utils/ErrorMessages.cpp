/*
 * Turns numeric result codes and textual end reasons into messages for the user. joinResultMessage
 * is the widest entry: by the result's kind it answers directly, hands a web-service code to
 * errorCodeMessage, or looks the end reason up through sessionEndMessage. An empty string from the
 * lower functions means that there is no text, and the caller decides what to show instead. The
 * link and telephone number come from callbacks held in one shared object, which is read at the
 * time a message is built.
 */
#include "utils/ErrorMessages.h"

#include <locale>
#include <map>
#include <utility>

#include "i18n/Translate.h"

namespace Utils {
namespace {

// Built on first use, so it exists whenever the setter or a message function first needs it. It
// has no lock and relies on its callers staying on one thread.
ErrorTextSources& sources() {
  static ErrorTextSources s;
  return s;
}

// Keys must be in lower case, because the reason is lower-cased before the lookup and a key with a
// capital would not be found. The values are the untranslated texts; translation happens at each
// lookup, so the table does not fix a language.
const std::map<std::string, const char*>& reasonTexts() {
  static const std::map<std::string, const char*> table{
      {"terminated",
       "Your session was terminated unexpectedly. Most likely this is due to intermittent network connection."},
      {"dropped", "Session dropped"},
      {"ended", "The meeting has ended"},
      {"conference_stop_failed", "Failed to end the meeting. Leaving"},
      {"moderator left the conference",
       "The host is no longer present. The meeting has ended.\nPlease contact the meeting organizer for assistance"},
      {"moderator did not show up",
       "The host has not arrived. Due to audio setting, the meeting will be cancelled.\nPlease contact your meeting "
       "organizer for assistance"},
      {"conference calls count exceeded",
       "This meeting is full.\nPlease contact your meeting organizer for assistance"},
      {"conference duration exceeded",
       "Meeting policy doesn't allow this meeting any longer.\nPlease contact your meeting organizer for assistance"},
      {"distributed conference ended", "The meeting has ended"},
      {"dropped by moderator", "The meeting has ended"},
      {"conference dropped by moderator", "The meeting has ended"},
      {"keepalive timeout", "Connection to the server timed out. Please check your Internet connection"},
      {"session terminated connection", "Please check your Internet connection and Proxy settings"},
      {"secured conference",
       "The conference has been locked. Please contact your meeting organizer for more information"},
      {"schedule: conference time exceeded", "The meeting has ended"},
      {"lobby reject", "The host denied your request."},
      {"no connection",
       "Unable to reach the server, please check your Internet connection and Proxy setting in %s Preferences "
       "dialog and try again"},
      {kNoGatewayReason,
       "This meeting cannot start: the service gave no address of a meeting server to connect to. Please contact "
       "Customer Support."},
  };
  return table;
}

}  // namespace

// Replaces both callbacks together: a struct with only one of them set puts the other back to its
// fallback.
void setErrorTextSources(ErrorTextSources s) { sources() = std::move(s); }

std::string errorCodeMessage(int code, const std::string& notFoundText) {
  switch (code) {
    case 0:
      return I18n::translate("Everything is OK !");
    case 1:
      // The caller's text is returned as it is, so it must already be translated, as
      // notFoundMessage does.
      return notFoundText.empty() ? I18n::translate("We cannot find requested record") : notFoundText;
    case 2:
      return I18n::translate("The password on your account has changed.Please log in to continue.");
    case 3:
      return I18n::translate("Server error. Please try again later");
    case 4:
      return I18n::translate("Application error. Please try again later");
    case -1:
      return I18n::translate(
          "Unable to reach the server, please check your Internet connection and Proxy setting in Preferences "
          "dialog and try again");
    case -2:
      return I18n::translate("Application error. Query incomplete");
    case -3:
      return I18n::translate("Operation cancelled");
    default:
      return std::string();
  }
}

std::string notFoundMessage(bool ownAccount) {
  return ownAccount ? I18n::translate("Invalid email or password.")
                    : I18n::translate("Invalid online meeting ID or Unidial");
}

std::string webErrorMessage(int code) { return errorCodeMessage(code, I18n::translate("Invalid email or password.")); }

std::string joinResultMessage(const JoinResult& result) {
  switch (result.kind) {
    case 0:
      return "Everything is OK";
    case 1: {
      if (!result.ownAccount)
        return I18n::translate("This account is no longer active. Contact the host for more information.");
      // Calling an empty std::function throws, so the callback is tested first; with none set the
      // link stays empty.
      const std::string url = sources().webLoginUrl ? sources().webLoginUrl() : std::string();
      // Translated first and filled afterwards, so that the text looked up is the same for every
      // URL; a translation has to keep the %s.
      return I18n::fillPlaceholder(
          I18n::translate(
              "Your account has been suspended by the service provider. Click [here](%s) for more information"),
          "%s", url);
    }
    case 2:
      return "Must update";
    case 3:
      return "Alert";
    case 4:
      return I18n::translate("Security code required");
    case 5:
      // A code that errorCodeMessage does not know, such as 9, makes this result empty, with no
      // general text in its place.
      return errorCodeMessage(result.errorCode, notFoundMessage(result.ownAccount));
    case 6: {
      std::string text = sessionEndMessage(result.reason);
      // An unknown reason, or an empty one, has no table entry and falls through to the server
      // error with the support number.
      if (!text.empty()) return text;
      const std::string phone =
          sources().supportTelephone ? sources().supportTelephone() : std::string(kDefaultSupportTelephone);
      return I18n::fillPlaceholder(
          "Our server has experienced an internal server error. Please try again later or contact Customer Support "
          "at %s",
          "%s", phone);
    }
    case -1:
      return "Applicatin error. Incomplete";
    default:
      return "Unspecified error message";
  }
}

std::string sessionEndMessage(const std::string& reason) {
  const std::locale locale;
  std::string key = reason;
  // Only ASCII bytes are changed, so "Lobby Reject" finds "lobby reject" while the bytes of
  // multi-byte UTF-8 characters stay whole. The cast matters where char is signed: such bytes
  // would be negative and pass the comparison.
  for (char& c : key)
    if (static_cast<unsigned char>(c) < 0x80) c = std::tolower(c, locale);
  const auto& table = reasonTexts();
  const auto it = table.find(key);
  if (it == table.end()) return std::string();
  std::string text = I18n::translate(it->second);
  // The one text in the table with a placeholder. The test uses the lower-cased key, so the
  // reason's spelling does not matter.
  if (key == "no connection") text = I18n::fillPlaceholder(std::move(text), "%s", "Quorvane");
  return text;
}

}  // namespace Utils
