#include "om/reportissue/ReportIssue.h"

#include "ui/engine/Binding.h"

namespace OM {

const uie::Passport* ReportIssue::asset_get_passport() const {
  static const uie::Passport p =
      uie::PassportBuilder<ReportIssue>("ReportIssue").method<&ReportIssue::getState>("getState").build();
  return &p;
}

}  // namespace OM
