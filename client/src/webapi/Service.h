// The web-service facade: web API calls as tasks of the UI thread.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace WebAPI {

class Service : public std::enable_shared_from_this<Service> {
 public:

};

}  // namespace WebAPI
