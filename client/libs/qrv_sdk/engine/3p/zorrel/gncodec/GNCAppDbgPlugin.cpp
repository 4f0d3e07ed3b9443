/*
 * Connects the debug console to the codec's process-wide settings. A static object registers a
 * handler for the plug-in at start-up, and the plug-in's constructor adds it to the console, which
 * its destructor undoes. Console commands enter through onCommand, which lets execute do the work
 * and sends back the reply, if there is one. The commands only read or store atomics, which the
 * encoders and decoders pick up on their own later calls.
 */
#include "gncodec/GNCAppDbgPlugin.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/SOM.h"
#include "common/StrRef.h"
#include "common/TxtProtocol.h"
#include "gncodec/CodecSettings.h"

namespace {

GNCAppDbgPlugin* g_plugin = nullptr;

struct Registration {
  Registration() { Utils::SOM::instance().addHandler(new Utils::StdSOMHandler<GNCAppDbgPlugin>(99, 99, &g_plugin)); }
} g_registration;

// Formats that use fewer than three numbers are fine, as snprintf ignores surplus arguments. Text
// beyond 159 characters is cut.
std::string formatted(const char* format, int a, int b = 0, int c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

bool is(const Utils::StrRef& word, const char* name) { return word == Utils::StrRef(name); }

}  // namespace

const char* const GNCAppDbgPlugin::kHelp =
    "  --- Glintor Codec plugin commands ---\r\n"
    "  gncSetCmpBlock <1|2|3|4|5|6> - chage implementation of isBlockChanged\r\n"
    "     1 - original\t\n"
    "     2 - distance mask (DM) 0xE0, 3 - DM 0xF0, 4 - DM 0xF8\r\n"
    "     5 - compare encoded bits ((p0 ^ p1) & 0x00F8F8F8)\r\n"
    "     6 - dynamic\r\n"
    "  gncShowCmpBlock - show active implementation of isBlockChanged\r\n"
    "  gncClearScreen 0xAARRGGBB - clear current scrren buffer with AARRGGBB color\r\n";

GNCAppDbgPlugin::GNCAppDbgPlugin() {
  // A variable that is set but empty counts as unset and leaves the default mode in place.
  if (const char* mode = std::getenv("ZV_GN_BLOCK_CMP_MODE"); mode && *mode)
    gn::codecSettings().compareMode.store(Utils::decimalToInt(Utils::StrRef(std::string_view(mode))));
  Protocols::AppDebug::addPlugin(this);
}

GNCAppDbgPlugin::~GNCAppDbgPlugin() { Protocols::AppDebug::removePlugin(this); }

void GNCAppDbgPlugin::help(ASIO::IOStream& stream) { ASIO::sendText(stream, kHelp); }

bool GNCAppDbgPlugin::execute(const Utils::StrRef& command, const Protocols::AppDebug::Args& args, std::string& reply) {
  gn::CodecSettings& settings = gn::codecSettings();
  if (is(command, "gncSetCmpBlock")) {
    if (args.empty()) {
      reply = "ERROR: please use gncSetCmpBlock <1|2>\r\n";
      return true;
    }
    // The number is stored without a range check; the encoder's blockChanged handles values
    // outside 1 to 6 like mode 5.
    settings.compareMode.store(Utils::decimalToInt(args[0]));
    reply = formatted("isBlockChanged use V%i implemeation\r\n", settings.compareMode.load());
    return true;
  }
  if (is(command, "gncShowCmpBlock")) {
    reply = formatted("isBlockChanged use V%i implemeation (BWBalance=%i, Dynamic type: %i)\r\n",
                      settings.compareMode.load(), settings.bandwidthBalance.load(), settings.dynamicType.load());
    return true;
  }
  if (is(command, "gncClearScreen")) {
    if (args.empty()) {
      reply = "ERROR: please use gncClearScreen 0xAARRGGBB\r\n";
      return true;
    }
    // strtoul needs a terminated string, which a data-and-size pair does not promise, hence the
    // copy. Base 16 accepts the number with or without 0x, and text that is not hexadecimal gives
    // 0.
    const std::string text(args[0].data(), args[0].size());
    settings.requestClear(static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16)));
    reply.clear();
    return true;
  }
  return false;
}

bool GNCAppDbgPlugin::onCommand(ASIO::IOStream& stream, const Utils::StrRef& command,
                                const Protocols::AppDebug::Args& args) {
  std::string reply;
  // An empty reply still counts as handled: gncClearScreen succeeds without sending anything.
  if (!execute(command, args, reply)) return false;
  if (!reply.empty()) ASIO::sendText(stream, reply);
  return true;
}
