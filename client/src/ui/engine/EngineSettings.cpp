/*
 * Keeps the process-wide engine settings in one function-local static that is built on first use,
 * so setters can run before any window exists. The functions work on that shared object without a
 * lock. An option that was never set reads as 0.
 */
#include "ui/engine/EngineSettings.h"

#include <map>
#include <string>

namespace uie {
namespace {

struct Settings {
  std::map<EngineOption, uint64_t> options;
  Value mediaVars;
  som_asset_t* globalAsset = nullptr;
  sciter::debug_output* debug = nullptr;
};

Settings& settings() {
  static Settings s;
  return s;
}

}  // namespace

void setOption(EngineOption o, uint64_t value) { settings().options[o] = value; }

uint64_t option(EngineOption o) {
  auto it = settings().options.find(o);
  return it == settings().options.end() ? 0 : it->second;
}

void setMediaVars(const Value& vars) { settings().mediaVars = vars; }

const Value& mediaVars() { return settings().mediaVars; }

void setGlobalAsset(som_asset_t* object) {
  // The new reference is taken before the old one is released, so setting the same asset again
  // cannot drop its last reference in between.
  if (object) assetAddRef(object);
  som_asset_t* old = settings().globalAsset;
  settings().globalAsset = object;
  if (old) assetRelease(old);
}

som_asset_t* globalAsset() { return settings().globalAsset; }

void setDebugOutput(sciter::debug_output* handler) { settings().debug = handler; }

sciter::debug_output* debugOutput() { return settings().debug; }

void emitDebugOutput(uint32_t subsystem, uint32_t severity, std::u16string_view text) {
  if (!settings().debug) return;
  const std::u16string z(text);  // zero-terminated copy
  settings().debug->output(subsystem, severity, z.c_str(), z.size());
}

}  // namespace uie
