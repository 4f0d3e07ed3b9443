#include "phone/PhoneScreenController.h"

#include "common/Logger.h"

namespace Phone {

void PhoneScreenController::switchPanel(int panel, int item) {
  LOG_DBG("[phone] switchPanel %d %d", panel, item);
  panel_ = panel;
}

void PhoneScreenController::clear() {
  panel_ = 0;
}

}  // namespace Phone
