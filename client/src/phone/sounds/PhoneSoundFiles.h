// The phone sounds and dial-pad tones packed with the program, and their
// installation into the per-user resources folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace Phone {

struct PackedSound {
  const char* name;
  const unsigned char* data;
  size_t size;
};

const std::vector<PackedSound>& packedSounds();

// Writes every packed sound that the folder does not hold yet (a file there
// is kept, whatever it holds); answers how many were written. A file that
// cannot be written is logged and skipped.
int installPhoneSounds(const std::filesystem::path& folder);

}  // namespace Phone
