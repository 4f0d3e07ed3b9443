#include "screen/CobrandController.h"

#include "common/Logger.h"

namespace Screen {

void CobrandController::start(const std::string& name) {
  LOG_DBG("[cobrand] CobrandController::start");
  name_ = name;
  if (!name_.empty()) loadCobrand();
}

void CobrandController::loadCobrand() {
  LOG_DBG("[cobrand] CobrandController::loadCobrand");
}

const std::string& CobrandController::name() const {
  return name_;
}

}  // namespace Screen
