/*
 * Holds the one process-wide settings object, built on first use.
 */
#include "gncodec/CodecSettings.h"

namespace gn {

CodecSettings& codecSettings() {
  static CodecSettings settings;
  return settings;
}

}  // namespace gn
