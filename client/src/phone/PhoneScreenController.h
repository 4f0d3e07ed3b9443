// The phone screen.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Phone {

class PhoneScreenController : public std::enable_shared_from_this<PhoneScreenController> {
 public:

};

}  // namespace Phone
