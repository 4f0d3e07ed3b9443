#include "om/meeting/Statistic.h"

#include "ui/engine/Binding.h"

namespace OM {

uie::Value Statistic::getState() {
  return uie::Value();
}
void Statistic::show() {}
void Statistic::close() {}
void Statistic::setSimulateOveruse(bool /*on*/) {}

const uie::Passport* Statistic::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<Statistic>("Statistic")
      .method<&Statistic::getState>("getState")
      .method<&Statistic::show>("show")
      .method<&Statistic::close>("close")
      .method<&Statistic::setSimulateOveruse>("setSimulateOveruse")
      .build();
  return &p;
}

}  // namespace OM
