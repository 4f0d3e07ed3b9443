#include "i18n/I18nController.h"

#include "common/Logger.h"

namespace I18n {

void I18nController::start() {
  LOG_DBG("[loc] I18nController::start");
}

void I18nController::setLocale(const std::string& locale, bool flag) {
  (void)flag;
  LOG_DBG("[loc] I18nController::setLocale %s", locale.c_str());
}

}  // namespace I18n
