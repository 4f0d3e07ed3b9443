#include "phone/PhoneServices.h"

#include "registry/AppRegistry.h"

namespace Phone {

PhoneServices& PhoneServices::instance() {
  static PhoneServices services;
  return services;
}

int PhoneServices::meetingState() const {
  return meetingStateHook ? meetingStateHook() : Application::App::getMeetingState();
}

}  // namespace Phone
