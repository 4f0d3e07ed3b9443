/*
 * Passes the caller's record to the common library before adding this library's own entry.
 */
#include "libws2sip/xfl/LibVersion.h"

#include "common/Version.h"

void registerLibWs2sipVersion(Utils::AppVersion& app) {
  Utils::registerLibCommonVersion(app);
  app.setLibraryVersion("Lib ws2sip", Utils::Version(2, 11, 0));
}
