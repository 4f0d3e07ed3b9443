// Copying a newer value into a field, saying whether it changed anything.
#pragma once

namespace UCC::UI {

// Stores value into field when they differ; true when it did.
template <class T>
bool take(T& field, const T& value) {
  if (field == value)
    return false;
  field = value;
  return true;
}

}  // namespace UCC::UI
