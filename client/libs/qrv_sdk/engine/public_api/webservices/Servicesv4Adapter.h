// The adapter of the REST API version 4: the services adapter over the
// version-4 request builder (see ServicesAdapter.h).
#pragma once

#include "webservices/APIv4Wrapper.h"
#include "webservices/ServicesAdapter.h"

namespace tb::web::QRV {

using Servicesv4Adapter = ServicesAdapter<APIv4Wrapper>;
QRV_SERVICES_ADAPTER_MEMBERS(Servicesv4Adapter)

}  // namespace tb::web::QRV
