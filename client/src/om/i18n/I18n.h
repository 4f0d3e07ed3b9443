// The script object "I18n" that ScriptOM hands out: the pages' translations
// (gettext-style calls, plural forms, counted messages and templates) and the
// current language, the system's language and the writing direction.
//
// Stateless: every call reads the global locale and its sources at that
// moment, so texts follow a language switch from the next call on.
// Threading: UI thread, like every script object.
#pragma once

#include <functional>
#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace OM {

class I18n : public sciter::om::asset<I18n> {
 public:
  struct Sources {
    std::function<std::string()> language;        // "" before the first switch
    std::function<bool()> rtl;
    std::function<std::string()> systemLanguage;  // "en" when unknown
    // True when the local user is the host of the running conference.
    std::function<bool()> localUserIsHost;
  };
  explicit I18n(Sources sources = {}) : sources_(std::move(sources)) {}

  std::string gettext(std::string id);
  std::string ngettext(std::string singular, std::string plural, uie::Value count);
  std::string pgettext(std::string context, std::string id);
  std::string npgettext(std::string context, std::string singular, std::string plural, uie::Value count);
  std::string getAttendeesCountAreInTheMeeting(uie::Value count);
  std::string getAttendeesCountAreInThisVideoMeeting(uie::Value count);
  std::string getCurrentParticipantsCount(uie::Value count);
  std::string getAssignParticipantsPerRoomCount(uie::Value count);
  std::string getThisMeetingWillEndInNMinutes(uie::Value count);
  std::string getCreateNRoomsTemplate(uie::Value count);
  std::string getSetRoomTimerForNMinTemplate(uie::Value count);
  std::string getCountryName(std::string name);
  std::string getAddMoreTimeTemplate(uie::Value count);
  std::string getSetTimerForTemplate(uie::Value count);
  std::string getFreeTrialExpiresDays(uie::Value count);
  std::string getTrialEndsInDays(uie::Value count);
  std::string getPagesCountForDocument(uie::Value count);

  std::string lang();
  std::string systemLang();
  bool rtl();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~I18n() override = default;

 private:
  Sources sources_;
};

}  // namespace OM
