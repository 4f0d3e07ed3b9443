// The locale controller.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>
#include <string>


namespace I18n {

class I18nController {
 public:
  void start();
  void setLocale(const std::string& locale, bool flag);

  boost::signals2::signal<void()> localeChanged;

 private:
  std::string locale_;
  bool flag_ = false;
};

}  // namespace I18n
