// The version of this library in the application's version record.
#pragma once

namespace Utils {
class AppVersion;
}

// Registers "Lib common" and then "Lib ws2sip" 2.11.0.
void registerLibWs2sipVersion(Utils::AppVersion& app);
