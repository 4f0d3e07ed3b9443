// Tone and prompt files through the file source: the bytes are written to a
// file, checked, and played at the file's own rate and at 48 kHz, once and in
// a loop (which starts the file over). Nothing a file holds may abort or read
// outside the samples the file really has.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "voe/FileSource.h"

namespace fuzz_tone_wav {

// The one file every input is written to, removed again when the run ends.
struct InputFile {
  InputFile() {
    char pattern[] = "/tmp/qrv-fuzz-wav-XXXXXX";
    int fd = ::mkstemp(pattern);
    if (fd >= 0) ::close(fd);
    path = pattern;
  }
  ~InputFile() { ::unlink(path.c_str()); }
  std::string path;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const InputFile input;
  const std::string& path = input.path;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  for (bool loop : {false, true}) {
    auto source = std::make_shared<gn::VoE::FileSource>(0, path, loop, [](int32_t, std::shared_ptr<gn::VoE::FileSource>) {});
    webrtc::AudioFrame frame;
    for (int i = 0; i < 8; ++i) {
      source->GetAudioFrameWithInfo(i < 4 ? source->PreferredSampleRate() : 48000, &frame);
      (void)source->level();
    }
  }
  return 0;
}

}  // namespace fuzz_tone_wav
