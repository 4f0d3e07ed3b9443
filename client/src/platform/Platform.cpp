#include "platform/Platform.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/Exception.h"
#include "common/LogHandler.h"
#include "common/Logger.h"

namespace {

std::filesystem::path home() {
  const char* value = std::getenv("HOME");
  return value && *value ? std::filesystem::path(value) : std::filesystem::path(".");
}

uint32_t maskForLevel(const std::string& level) {
  if (level == "none") return 0;
  if (level == "error") return Log::PNC | Log::FLT | Log::WRN;
  if (level == "normal") return 0x1F;
  return 0xFFFFFFFFu;
}

}  // namespace

std::filesystem::path Platform::getAppDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const std::filesystem::path base =
      xdg && *xdg == '/' ? std::filesystem::path(xdg) : home() / ".local" / "share";
  return base / "QRV";
}

std::filesystem::path Platform::getLogFolder() { return home() / ".qrv"; }

std::string Platform::readPreferences() {
  const std::filesystem::path path = getAppDataFolder() / "QRV.json";
  LOG_EVT("Reading preferences file %s", path.c_str());
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    LOG_WRN("Error opening preferences file %s", path.c_str());
    return {};
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Platform::initLogging(const std::string& logLevel, const std::string& installationId) {
  Log::Logger* logger = Log::Logger::instance();
  if (!logger) return;
  const std::filesystem::path folder = getLogFolder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  auto* sink = new Log::FileHandler("", true);
  try {
    sink->openFile((folder / "QRV.log").string(), maskForLevel(logLevel), false);
    logger->addHandler(sink);
  } catch (const Exception& e) {
    delete sink;
    LOG_FLT("%s", e.what());
  }
  logger->setThreadName("MAIN");
  LOG_INF("New application instance");
  LOG_INF("Installation ID: %s", installationId.c_str());
}

void Platform::startCrashReporter() { LOG_DBG("[platform] Platform::startCrashReporter"); }

std::string Platform::getConfigServerProxy() { return {}; }
