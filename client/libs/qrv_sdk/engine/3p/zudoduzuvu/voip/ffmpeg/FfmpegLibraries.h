// FFmpeg's decoding libraries (libavcodec and libavutil), which the media
// engine's H.264 decoder calls. The program does not link them: they and the
// forty-odd libraries they need in turn (encoders of every format among
// them) would be loaded, relocated and initialised at every start, and would
// lengthen every symbol look-up of the libraries loaded after them, for a
// codec that only some calls use. This library defines the FFmpeg functions
// the media engine calls, and loads the packaged libraries the first time one
// of them is called. When they cannot be loaded (logged once), the decoder's
// set-up fails as it does without an H.264 decoder, and nothing else changes.
//
// Thread-safe: the libraries are loaded once, by whichever thread first
// calls; the functions may be called from any thread after that.
#pragma once

#include <string>

namespace gn::ffmpeg {

// Whether the libraries are loaded, loading them on the first call.
bool available();

// Tests: the file names to load instead of the packaged libraries'. Only
// before the first use; later calls change nothing.
void setLibraryNames(const std::string& codec, const std::string& util);

}  // namespace gn::ffmpeg
