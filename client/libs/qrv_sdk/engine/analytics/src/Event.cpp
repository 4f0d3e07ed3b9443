/*
 * Prints an event's attributes as name:'value' pairs, each followed by a comma and a space.
 */
#include "analytics/Event.h"

namespace tb::Analytics {

void Event::print(std::ostream& out) const {
  for (const auto& [name, value] : attributes) out << name << ":'" << value << "', ";
}

}  // namespace tb::Analytics
