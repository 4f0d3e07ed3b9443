/*
 * Gives page scripts their translated texts: general lookups by id, context and plural, and ready
 * sentences whose English wording is fixed here. Counts arrive as script values and pass through
 * countOf before they choose a plural form. The language, the writing direction and the host check
 * come from callables in sources_, each tested for being set before it is called. The English
 * literals are the lookup ids, in the manner of gettext, so editing one separates it from its
 * translations.
 */
#include "om/i18n/I18n.h"

#include "i18n/Translate.h"
#include "ui/engine/Binding.h"

namespace OM {
namespace {

// A value with no integer reading counts as 0 instead of raising an error. With an undefined
// count, getCurrentParticipantsCount thus answers that there are no attendees.
int countOf(const uie::Value& value) { return value.intReading().value_or(0); }

}  // namespace

std::string I18n::gettext(std::string id) { return ::I18n::translate(id); }

std::string I18n::ngettext(std::string singular, std::string plural, uie::Value count) {
  return ::I18n::translatePlural(singular, plural, countOf(count));
}

std::string I18n::pgettext(std::string context, std::string id) { return ::I18n::translateContext(context, id); }

std::string I18n::npgettext(std::string context, std::string singular, std::string plural, uie::Value count) {
  return ::I18n::translateContextPlural(context, singular, plural, countOf(count));
}

std::string I18n::getAttendeesCountAreInTheMeeting(uie::Value count) {
  return ::I18n::formatPlural("There is one attendee in the meeting", "There are %d attendees in the meeting",
                              countOf(count));
}

std::string I18n::getAttendeesCountAreInThisVideoMeeting(uie::Value count) {
  // The host gets an empty text instead of the sentence, so a page must be ready to show nothing.
  // When the callable is not set, the user is treated as not being the host.
  if (sources_.localUserIsHost && sources_.localUserIsHost()) return std::string();
  return ::I18n::formatPlural("There is %d attendee in this video meeting.",
                              "There are %d attendees in this video meeting.", countOf(count));
}

std::string I18n::getCurrentParticipantsCount(uie::Value count) {
  const int n = countOf(count);
  // Zero has a sentence of its own, since the plural form would put the number 0 into the text. In
  // English, 1 gives "Currently there is 1 attendee" and 5 gives "Currently there are 5
  // attendees".
  if (n == 0) return ::I18n::translate("Currently there are no attendees");
  return ::I18n::formatPlural("Currently there is 1 attendee", "Currently there are %d attendees", n);
}

std::string I18n::getAssignParticipantsPerRoomCount(uie::Value count) {
  return ::I18n::formatPlural("This will assign 1 attendee per room, excluding hosts.",
                              "This will assign %d attendees per room, excluding hosts.", countOf(count));
}

std::string I18n::getThisMeetingWillEndInNMinutes(uie::Value count) {
  return ::I18n::formatPlural("This meeting will end in %d minute.", "This meeting will end in %d minutes.",
                              countOf(count));
}

// Goes through translatePlural like ngettext, not through formatPlural like the sentences above:
// the count is passed to choose the form, and this method puts no number in place of %1% itself.
// The other methods with Template in their names work the same way.
std::string I18n::getCreateNRoomsTemplate(uie::Value count) {
  return ::I18n::translatePlural("Create %1% room", "Create %1% rooms", countOf(count));
}

std::string I18n::getSetRoomTimerForNMinTemplate(uie::Value count) {
  return ::I18n::translatePlural("Set room timer for %1% minute", "Set room timer for %1% minutes", countOf(count));
}

// The name is both the page's input and the lookup id. The fixed context keeps a country apart
// from an equal word used elsewhere, and a script gets the same result from pgettext with "Country
// name".
std::string I18n::getCountryName(std::string name) { return ::I18n::translateContext("Country name", name); }

std::string I18n::getAddMoreTimeTemplate(uie::Value count) {
  return ::I18n::translatePlural("Add more time: %1% minute", "Add more time: %1% minutes", countOf(count));
}

std::string I18n::getSetTimerForTemplate(uie::Value count) {
  return ::I18n::translatePlural("Set timer for %1% minute.", "Set timer for %1% minutes.", countOf(count));
}

// The result is markup, not plain text: the page has to insert it as such, and a translation has
// to keep the div and its %1%. getTrialEndsInDays follows the same pattern.
std::string I18n::getFreeTrialExpiresDays(uie::Value count) {
  return ::I18n::formatPlural("Free Trial Expires in <div .day_count> %1%</div> Day",
                              "Free Trial Expires in <div .day_count> %1%</div> Days", countOf(count));
}

std::string I18n::getTrialEndsInDays(uie::Value count) {
  return ::I18n::formatPlural("Trial Ends in <div .day_count> %1%</div> Day",
                              "Trial Ends in <div .day_count> %1%</div> Days", countOf(count));
}

std::string I18n::getPagesCountForDocument(uie::Value count) {
  return ::I18n::formatPlural("%1% page", "%1% pages", countOf(count));
}

// Empty when no source is set; unlike systemLang, it puts no default language in its place.
std::string I18n::lang() { return sources_.language ? sources_.language() : std::string(); }

std::string I18n::systemLang() {
  const std::string name = sources_.systemLanguage ? sources_.systemLanguage() : std::string();
  // One test covers both cases, a source that is not set and one that answers with an empty name:
  // either way the page gets "en".
  return name.empty() ? std::string("en") : name;
}

bool I18n::rtl() { return sources_.rtl && sources_.rtl(); }

const uie::Passport* I18n::asset_get_passport() const {
  static const uie::Passport p =
      uie::PassportBuilder<I18n>("I18n")
          .method<&I18n::gettext>("gettext")
          .method<&I18n::ngettext>("ngettext")
          .method<&I18n::pgettext>("pgettext")
          .method<&I18n::npgettext>("npgettext")
          .method<&I18n::getAttendeesCountAreInTheMeeting>("getAttendeesCountAreInTheMeeting")
          .method<&I18n::getAttendeesCountAreInThisVideoMeeting>("getAttendeesCountAreInThisVideoMeeting")
          .method<&I18n::getCurrentParticipantsCount>("getCurrentParticipantsCount")
          .method<&I18n::getAssignParticipantsPerRoomCount>("getAssignParticipantsPerRoomCount")
          .method<&I18n::getThisMeetingWillEndInNMinutes>("getThisMeetingWillEndInNMinutes")
          .method<&I18n::getCreateNRoomsTemplate>("getCreateNRoomsTemplate")
          .method<&I18n::getSetRoomTimerForNMinTemplate>("getSetRoomTimerForNMinTemplate")
          .method<&I18n::getCountryName>("getCountryName")
          .method<&I18n::getAddMoreTimeTemplate>("getAddMoreTimeTemplate")
          .method<&I18n::getSetTimerForTemplate>("getSetTimerForTemplate")
          .method<&I18n::getFreeTrialExpiresDays>("getFreeTrialExpiresDays")
          .method<&I18n::getTrialEndsInDays>("getTrialEndsInDays")
          .method<&I18n::getPagesCountForDocument>("getPagesCountForDocument")
          .property<&I18n::lang>("lang")
          .property<&I18n::systemLang>("systemLang")
          .property<&I18n::rtl>("rtl")
          .build();
  return &p;
}

}  // namespace OM
