// The meeting security code. Until it is built: made on first use, neutral.
// Thread: UI thread only.
#pragma once

#include <memory>

namespace Meeting {

class SecurityCodeController : public std::enable_shared_from_this<SecurityCodeController> {};

}  // namespace Meeting
