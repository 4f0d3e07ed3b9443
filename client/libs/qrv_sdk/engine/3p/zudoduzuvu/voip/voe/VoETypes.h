// Small value records the voice engine's parts pass to each other: an audio
// endpoint, a codec entry, the noise-cancellation indicators and the folders
// where tones, prompts and the noise model are found.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace gn {
namespace VoE {

// One audio endpoint as the device manager lists it.
struct Device {
  Device() = default;
  Device(std::string name_, std::string guid_) : name(std::move(name_)), guid(std::move(guid_)) {}

  bool operator==(const Device& o) const { return name == o.name && guid == o.guid; }
  bool operator!=(const Device& o) const { return !(*this == o); }

  std::string name;  // friendly name
  std::string guid;  // the endpoint's unique id
};

// One entry of the engine's audio codec list.
struct CodecInfo {
  int32_t payloadType = -1;  // -1 when none
  int32_t clockRate = 0;     // Hz, the RTP clock rate
  std::string name;          // as the media engine spells it
  int32_t channels = 0;
};

// What the noise-cancellation processor derives from its statistics.
struct NcIndicators {
  bool operator!=(const NcIndicators& o) const { return first != o.first || second != o.second; }
  bool operator==(const NcIndicators& o) const { return !(*this != o); }

  bool first = false;   // speech active
  bool second = false;  // noise active
};

}  // namespace VoE

// Where media files are found. Each folder text keeps its trailing separator:
// names are joined by plain concatenation.
struct MediaResources {
  // overrideFolder + name when that folder is set and the entry exists,
  // else defaultFolder + name. An empty override never touches the disk.
  std::string resolve(const std::string& name) const;

  std::string defaultFolder;
  std::string overrideFolder;
  std::string modelFolder;
};

}  // namespace gn
