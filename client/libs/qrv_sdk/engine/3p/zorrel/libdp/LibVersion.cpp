#include "libdp/LibVersion.h"

#include "common/Version.h"

void registerLibDpVersion(Utils::AppVersion& app) {
  Utils::registerLibCommonVersion(app);
  app.setLibraryVersion("Lib dp", Utils::Version(0, 99, 102));
}
