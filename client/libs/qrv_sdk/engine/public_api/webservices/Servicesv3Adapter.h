// The adapter of the REST API version 3: the services adapter over the
// version-3 request builder (see ServicesAdapter.h).
#pragma once

#include "webservices/APIv3Wrapper.h"
#include "webservices/ServicesAdapter.h"

namespace tb::web::QRV {

using Servicesv3Adapter = ServicesAdapter<APIv3Wrapper>;
QRV_SERVICES_ADAPTER_MEMBERS(Servicesv3Adapter)

}  // namespace tb::web::QRV
