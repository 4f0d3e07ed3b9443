// The version of the data-protocol library in the application's version
// record.
#pragma once

namespace Utils {
class AppVersion;
}

// Registers "Lib common" and then "Lib dp" 0.99.102.
void registerLibDpVersion(Utils::AppVersion& app);
