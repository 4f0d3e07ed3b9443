/*
 * Lists, selects and controls the playout and recording devices of one audio device module. Two
 * numberings meet here: the module's own index, which is what gets stored and passed to the
 * module, and the position in the offered list, where the default device comes first. Callers pass
 * list positions, select() turns them into module indices, and listIndex() turns them back. Both
 * directions rest on a snapshot of the devices, taken anew for each question. Most entry points do
 * nothing, or answer empty, 0 or -1, when there is no module.
 */
#include "voe/DeviceManager.h"

#include <algorithm>
#include <cstring>

#include "adm/AudioDeviceFactory.h"
#include "common/Logger.h"

namespace gn {
namespace VoE {

namespace {

constexpr uint16_t kDefaultDevice = 0xFFFF;  // the module's default communication device
// Volumes are exchanged with callers on a scale of 0 to 255, whatever range the device has.
constexpr uint32_t kScaleMax = 255;

// Where the module's device `admIndex` stands in the list the devices are
// offered in: the default first, the others in the module's order.
int32_t listOrder(int32_t admIndex, int32_t defaultIndex) {
  // With no known default the list keeps the module's order, so the index stands. With default 2,
  // module indices 0, 1, 2, 3 become 1, 2, 0, 3.
  if (admIndex < 0 || defaultIndex < 0) return admIndex;
  if (admIndex == defaultIndex) return 0;
  return admIndex < defaultIndex ? admIndex + 1 : admIndex;
}

}  // namespace

DeviceManager::DeviceManager() : m_module(createAudioDeviceModule()) { init(); }

DeviceManager::DeviceManager(rtc::scoped_refptr<webrtc::AudioDeviceModule> module)
    : m_module(std::move(module)) {
  init();
}

void DeviceManager::init() {
  if (!m_module) {
    LOG_FLT("Failed to create AudioDeviceModule");
    return;
  }
  // The module stays in use after a failed initialisation; its answers then
  // are whatever it gives uninitialised (usually nothing).
  if (m_module->Init() != 0) LOG_FLT("AudioDeviceModule initialization error");
}

DeviceManager::~DeviceManager() {
  if (!m_module) return;
  // Streams stop before the callback is taken away, and Terminate() comes last. A module that
  // never initialised has nothing to undo.
  if (m_module->Initialized()) {
    m_module->StopRecording();
    m_module->StopPlayout();
    m_module->RegisterAudioCallback(nullptr);
    m_module->Terminate();
  }
}

int32_t DeviceManager::Snapshot::defaultIndex() const {
  // The first match wins. A slot whose device could not be read compares as an empty guid.
  for (size_t i = 0; i < devices.size(); ++i)
    if ((devices[i] ? devices[i]->guid : std::string()) == defaultGuid) return static_cast<int32_t>(i);
  return -1;
}

DeviceManager::Snapshot DeviceManager::snapshot(bool playout) const {
  Snapshot s;
  if (!m_module) return s;
  // Our PulseAudio module names them all in two requests to the server;
  // index by index, every name is a request of its own.
  if (const auto* listing = dynamic_cast<const DeviceListing*>(m_module.get())) {
    // Every slot is filled on this path; without a reported default, defaultGuid stays empty.
    DeviceListing::Listing l = listing->listDevices(playout);
    for (DeviceListing::Named& d : l.devices) s.devices.emplace_back(Device(d.name, d.guid));
    if (l.byDefault) s.defaultGuid = l.byDefault->guid;
    return s;
  }
  const int32_t count = playout ? m_module->PlayoutDevices() : m_module->RecordingDevices();
  if (count <= 0) return s;
  {
    char name[webrtc::kAdmMaxDeviceNameSize] = {};
    char guid[webrtc::kAdmMaxGuidSize] = {};
    playout ? m_module->PlayoutDeviceName(kDefaultDevice, name, guid)
            : m_module->RecordingDeviceName(kDefaultDevice, name, guid);
    s.defaultGuid = guid;
  }
  // A failed slot is kept as nullopt rather than skipped, so that a position in the snapshot
  // remains the module's index, which select() hands back to the module.
  for (int32_t i = 0; i < count; ++i) {
    char name[webrtc::kAdmMaxDeviceNameSize] = {};
    char guid[webrtc::kAdmMaxGuidSize] = {};
    const int32_t rc = playout ? m_module->PlayoutDeviceName(static_cast<uint16_t>(i), name, guid)
                               : m_module->RecordingDeviceName(static_cast<uint16_t>(i), name, guid);
    // A device that went away since the count was read is left out.
    s.devices.push_back(rc == 0 ? std::optional<Device>(Device(name, guid)) : std::nullopt);
  }
  return s;
}

int32_t DeviceManager::defaultIndex(bool playout) const { return snapshot(playout).defaultIndex(); }

std::vector<Device> DeviceManager::devices(bool playout) const {
  std::vector<Device> list;
  const Snapshot s = snapshot(playout);
  const int32_t d = s.defaultIndex();
  for (size_t i = 0; i < s.devices.size(); ++i) {
    // Unreadable slots are dropped only here, after the default was found by its snapshot
    // position.
    if (!s.devices[i]) continue;
    if (static_cast<int32_t>(i) == d)
      list.insert(list.begin(), *s.devices[i]);
    else
      list.push_back(*s.devices[i]);
  }
  return list;
}

std::vector<Device> DeviceManager::playoutDevices() const { return devices(true); }
std::vector<Device> DeviceManager::recordDevices() const { return devices(false); }

// devices() puts the default first, so its position is 0 as soon as the list has an entry.
int32_t DeviceManager::defaultPlayoutDevice() const { return playoutDevices().empty() ? -1 : 0; }

int32_t DeviceManager::defaultRecordDevice() const {
  if (!m_module) return -1;
  char name[webrtc::kAdmMaxDeviceNameSize] = {};
  char guid[webrtc::kAdmMaxGuidSize] = {};
  // Matches by name, unlike defaultIndex(), which compares guids; of two devices with the same
  // name the first in the list is answered.
  if (m_module->RecordingDeviceName(kDefaultDevice, name, guid) != 0) return -1;
  std::vector<Device> list = recordDevices();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

// A negative index passes through unchanged. The default is looked up on every call, so the
// position answered can change when the system's default does, though the selection has not.
int32_t DeviceManager::listIndex(int32_t s, bool playout) const {
  return s < 0 ? s : listOrder(s, defaultIndex(playout));
}

int32_t DeviceManager::playoutDevice() const { return listIndex(m_playoutIndex, true); }
int32_t DeviceManager::recordDevice() const { return listIndex(m_recordIndex, false); }

void DeviceManager::select(int32_t a, bool start, bool playout) {
  if (!m_module) return;
  // Holds the caller's position only briefly; the module index replaces it below.
  int32_t& stored = playout ? m_playoutIndex : m_recordIndex;
  stored = a;
  (playout ? m_toldNoPlayoutVolume : m_toldNoRecordVolume) = false;
  // One snapshot serves the default, the count and the name, so they cannot disagree within a
  // call.
  const Snapshot s = snapshot(playout);
  int32_t d = s.defaultIndex();
  int32_t count = static_cast<int32_t>(s.devices.size());
  int32_t i = a;
  // Undoes listOrder(). With default 2, positions 0, 1, 2, 3 become module indices 2, 0, 1, 3.
  // When the default is 0 or unknown, both numberings are the same.
  if (d > 0) {
    if (a == 0)
      i = d;
    else if (a >= 1 && a <= d)
      i = a - 1;
  }
  // A position past the end falls back to the default, or to -1 when there is none.
  if (i >= count) i = d;
  stored = i;
  Device& named = playout ? m_playoutSelected : m_recordSelected;
  int32_t& at = playout ? m_playoutSelectedAt : m_recordSelectedAt;
  named = Device();
  at = -1;
  // Nothing to select: the remembered device is already cleared, and the module is left as it was,
  // including a running stream.
  if (i < 0) return;
  if (s.devices[static_cast<size_t>(i)]) {
    named = *s.devices[static_cast<size_t>(i)];
    // As listIndex numbers it, from the same listing.
    at = listOrder(i, d);
  }

  if (playout) {
    // The stream must be down before the device is changed, and initialised before it starts. A
    // failing step is logged and the next still tried.
    m_module->StopPlayout();
    if (int32_t code = m_module->SetPlayoutDevice(static_cast<uint16_t>(i)))
      LOG_FLT("Failed to set playout device with idx=%d (code=%d)", i, code);
    if (int32_t code = m_module->InitPlayout()) LOG_FLT("Failed to init playout (code=%d)", code);
    if (start)
      if (int32_t code = m_module->StartPlayout())
        LOG_FLT("Failed to start playout (code=%d)", code);
  } else {
    m_module->StopRecording();
    if (int32_t code = m_module->SetRecordingDevice(static_cast<uint16_t>(i)))
      LOG_FLT("Failed to set record device with idx=%d (code=%d)", i, code);
    if (int32_t code = m_module->InitRecording())
      LOG_FLT("Failed to init recording (code=%d)", code);
    if (start)
      if (int32_t code = m_module->StartRecording())
        LOG_FLT("Failed to start recording (code=%d)", code);
  }
}

void DeviceManager::setPlayoutDevice(int32_t index, bool start) { select(index, start, true); }
void DeviceManager::setRecordDevice(int32_t index, bool start) { select(index, start, false); }

// Answers 0 when the range is unknown, which callers must test before dividing by it. They also
// check m_module first, as it is used here unchecked. The log line comes once per selection, since
// select() clears the flag.
uint32_t DeviceManager::maxVolume(bool speaker) const {
  uint32_t m = 0;
  int32_t rc = speaker ? m_module->MaxSpeakerVolume(&m) : m_module->MaxMicrophoneVolume(&m);
  if (rc != 0 || m == 0) {
    bool& told = speaker ? m_toldNoPlayoutVolume : m_toldNoRecordVolume;
    if (!told) {
      told = true;
      LOG_INF("Failed to get %s device max volume", speaker ? "playout" : "record");
    }
    return 0;
  }
  return m;
}

// Asks the module directly rather than through maxVolume(), so that merely asking neither logs nor
// uses up the one log line.
bool DeviceManager::hasMicrophoneVolume() const {
  uint32_t m = 0;
  return m_module && m_module->MaxMicrophoneVolume(&m) == 0 && m != 0;
}

uint32_t DeviceManager::speakerVolume() const {
  if (!m_module) return 0;
  uint32_t m = maxVolume(true);
  if (m == 0) return 0;
  uint32_t v = 0;
  if (m_module->SpeakerVolume(&v) != 0) return 0;
  // With a maximum of 100, a volume of 50 gives (12750 + 127) / 100 = 128. Full volume is answered
  // directly, as the added 127 could pass 255: 10 of 10 would give 267. The product is 64 bits
  // wide so that large device ranges do not overflow.
  return v >= m ? kScaleMax : uint32_t((uint64_t(v) * kScaleMax + 127) / m);
}

uint32_t DeviceManager::microphoneVolume() const {
  if (!m_module) return 0;
  uint32_t m = maxVolume(false);
  if (m == 0) return 0;
  uint32_t v = 0;
  // A 0 answered here may mean a silent microphone, an unknown range or a failed query;
  // hasMicrophoneVolume() tells whether there is a range.
  if (m_module->MicrophoneVolume(&v) != 0) return 0;
  return v >= m ? kScaleMax : uint32_t((uint64_t(v) * kScaleMax + 127) / m);
}

void DeviceManager::setSpeakerVolume(uint32_t volume) {
  if (!m_module) return;
  // Above 255 would land above the device's maximum.
  volume = std::min(volume, kScaleMax);
  uint32_t m = maxVolume(true);
  // Without the device's range the volume cannot be placed; setting 0 would
  // silence the device.
  if (m == 0) return;
  // Adding 127, half the divisor, rounds to the nearest step: with a maximum of 100, volume 1
  // gives 0, 2 gives 1 and 255 gives exactly 100.
  uint32_t v = uint32_t((uint64_t(volume) * m + 127) / kScaleMax);
  if (m_module->SetSpeakerVolume(v) != 0) LOG_WRN("Failed to set speaker volume");
}

void DeviceManager::setMicrophoneVolume(uint32_t volume) {
  if (!m_module) return;
  volume = std::min(volume, kScaleMax);
  uint32_t m = maxVolume(false);
  // Without the device's range the volume cannot be placed; setting 0 would
  // silence the device.
  if (m == 0) return;
  uint32_t v = uint32_t((uint64_t(volume) * m + 127) / kScaleMax);
  if (m_module->SetMicrophoneVolume(v) != 0) LOG_WRN("Failed to set microphone volume");
}

// Stops both streams and removes the callback like the destructor, but without Terminate(), so the
// module stays initialised and the selection remembered.
void DeviceManager::detach() {
  if (!m_module) return;
  m_module->StopRecording();
  m_module->StopPlayout();
  m_module->RegisterAudioCallback(nullptr);
}

}  // namespace VoE
}  // namespace gn
