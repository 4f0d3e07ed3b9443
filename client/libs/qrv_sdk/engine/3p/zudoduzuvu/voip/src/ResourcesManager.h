// The folders the VoIP library loads its files from: the base resources
// folder, its sound files (prompts and tones) and the noise-cancellation
// kit's model folder. Folder texts keep their trailing '/', so names are
// joined by plain concatenation.
//
// Threads: set by the SDK before the VoIP service starts; read after.
#pragma once

#include <string>

#include "voe/VoETypes.h"

namespace gn {

class ResourcesManager {
 public:
  // An empty path keeps the folders; both cases log the base folder.
  void setResourcesPath(const std::string& path);
  // A name below the base folder, or an absolute folder; an empty name
  // makes the folder the base folder.
  void setSoundsFolder(const std::string& name);
  void setNoiseModelFolder(const std::string& name);
  const std::string& basePath() const { return m_base; }
  const std::string& soundsFolder() const { return m_sounds; }
  std::string noiseModelFolder() const { return m_noiseModel; }
  // The sounds folder's file when it exists there, else the base folder's.
  std::string soundFile(const std::string& name) const;
  // The same folders as the voice engine reads them: names resolve as
  // soundFile does, the model folder is the noise model folder.
  MediaResources media() const;

 private:
  std::string m_base;
  std::string m_sounds;
  std::string m_noiseModel;
};

}  // namespace gn
