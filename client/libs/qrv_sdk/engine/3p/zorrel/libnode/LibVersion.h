// The version of the data-protocol client node library in the application's
// version record.
#pragma once

namespace Utils {
class AppVersion;
}

// Registers the data-protocol library first, then "Lib node" 0.99.102.
void registerLibNodeVersion(Utils::AppVersion& app);
