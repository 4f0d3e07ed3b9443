#include "application/ProcessValues.h"

std::string processProxyAddress;
std::string teamWorkerName;
std::filesystem::path crashReportsPath;
const std::wstring emptyWideText;
