// The home screen.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Screen {

class HomeScreenController : public std::enable_shared_from_this<HomeScreenController> {
 public:

};

}  // namespace Screen
