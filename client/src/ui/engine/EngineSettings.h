// Engine-wide settings made before any window exists: options, the media
// variables that style sheets query, the global asset every page sees, and
// the debug-output hook.
//
// Threading: UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace uie {

enum class EngineOption : uint32_t {
  ScriptRuntimeFeatures = 1,  // bits: file I/O 1, socket I/O 2, eval 4, system info 8
};

void setOption(EngineOption option, uint64_t value);
uint64_t option(EngineOption option);

// The media variables of all windows (a map of name to value).
void setMediaVars(const Value& vars);
const Value& mediaVars();

// The global asset: pages see it under its passport's class name. The engine
// keeps one reference on it; null clears it.
void setGlobalAsset(som_asset_t* object);
som_asset_t* globalAsset();

}  // namespace uie

namespace sciter {

// Receives the engine's diagnostics: severity 0 info, 1 warning, 2 error;
// subsystem 0 DOM, 1 CSS parser, 2 CSS, 3 script. The text is UTF-16 and
// zero-terminated at length.
class debug_output {
 public:
  virtual ~debug_output() = default;
  virtual void output(uint32_t subsystem, uint32_t severity, const char16_t* text,
                      size_t length) = 0;
};

}  // namespace sciter

namespace uie {

// Installs the handler for all windows; not owned, null removes it.
void setDebugOutput(sciter::debug_output* handler);
sciter::debug_output* debugOutput();
// Hands a diagnostic to the installed handler, if any.
void emitDebugOutput(uint32_t subsystem, uint32_t severity, std::u16string_view text);

}  // namespace uie
