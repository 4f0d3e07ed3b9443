/*
 * Copies the sounds packed in the program into a folder, each through a temporary file renamed
 * into place; a sound that fails is logged and the loop goes on.
 */
#include "phone/sounds/PhoneSoundFiles.h"

#include <fstream>
#include <system_error>

#include "common/Logger.h"

namespace Phone {

int installPhoneSounds(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  int written = 0;
  for (const PackedSound& sound : packedSounds()) {
    const std::filesystem::path target = folder / sound.name;
    if (std::filesystem::exists(target, error)) continue;
    // Written beside the target and renamed, so that a player never reads
    // half a file.
    const std::filesystem::path temporary = folder / (std::string(sound.name) + ".part");
    {
      // The inner block closes the stream before the rename, which Windows can refuse for an open
      // file.
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(sound.data), static_cast<std::streamsize>(sound.size));
      // A failed open or write also lands here, since the stream keeps its error state.
      if (!out.flush()) {
        LOG_WRN("[phone][audio] Cannot write %s", temporary.string().c_str());
        continue;
      }
    }
    std::filesystem::rename(temporary, target, error);
    if (error) {
      LOG_WRN("[phone][audio] Cannot put %s in place: %s", target.string().c_str(), error.message().c_str());
      std::filesystem::remove(temporary, error);
      continue;
    }
    ++written;
  }
  return written;
}

}  // namespace Phone
