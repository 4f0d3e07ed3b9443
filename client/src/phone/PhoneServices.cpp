#include "phone/PhoneServices.h"

namespace Phone {

PhoneServices& PhoneServices::instance() {
  static PhoneServices services;
  return services;
}

}  // namespace Phone
