#include "meetingclient/DelegatesProvider.h"

namespace tb {

std::shared_ptr<DelegatesProvider> makeDelegatesProvider() { return std::make_shared<DelegatesProvider>(); }

std::shared_ptr<IDelegatesConfiguration> DelegatesProvider::create() { return std::make_shared<DelegatesProvider>(); }

}  // namespace tb
