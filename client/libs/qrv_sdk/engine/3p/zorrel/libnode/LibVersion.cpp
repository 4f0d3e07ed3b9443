/*
 * Adds the node library's version after letting its base library register.
 */
#include "libnode/LibVersion.h"

#include "common/Version.h"
#include "libdp/LibVersion.h"

void registerLibNodeVersion(Utils::AppVersion& app) {
  registerLibDpVersion(app);
  app.setLibraryVersion("Lib node", Utils::Version(0, 99, 102));
}
