// One softphone client.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Phone {

class PhoneClient : public std::enable_shared_from_this<PhoneClient> {
 public:

};

}  // namespace Phone
