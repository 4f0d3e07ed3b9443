// The analytics controller's providers: the local service's collector.
#include "analytics/AnalyticsController.h"
#include "application/App.h"
#include "application/ServiceSettings.h"
#include "application/wiring/Wiring.h"

namespace Application {

void wireAnalytics(Program& app) {
  app.controllers.analytics->setProviders({{0, {serviceSettings().analyticsCollectorUrl, "", ""}}});
}

}  // namespace Application
