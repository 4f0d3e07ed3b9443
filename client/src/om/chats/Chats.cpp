#include "om/chats/Chats.h"

#include "ui/engine/Binding.h"

namespace OM {

const uie::Passport* Chats::asset_get_passport() const {
  static const uie::Passport p =
      uie::PassportBuilder<Chats>("Chats").method<&Chats::getState>("getState").build();
  return &p;
}

}  // namespace OM
