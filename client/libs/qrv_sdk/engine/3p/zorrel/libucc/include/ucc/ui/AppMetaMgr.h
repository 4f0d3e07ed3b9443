// The app meta of a message: its link previews ("urls") and voicemail
// details. Reads a text into links and a voicemail record, writes the links
// back, and replaces or strips the "urls" of a stored text while keeping
// its other keys. No call throws; malformed text is logged and changes
// nothing.
//
// Threads: any; one record is not shared between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/StrRef.h"

namespace UCC::UI {

class AppMetaMgr {
 public:
  enum Type : uint32_t { kNone = 0, kLinks = 1, kVoicemail = 2 };
  enum TranscriptStatus : uint32_t { kTranscriptUnknown = 0, kTranscriptPending = 1, kTranscriptReady = 2,
                                     kTranscriptFailed = 3 };

  struct Link {
    std::string url;
    std::string title;
    std::string description;
    std::string img;
  };

  struct Voicemail {
    std::string id;
    std::string url;
    std::string transcriptUrl;
    uint32_t duration = 0;
    uint32_t transcriptStatus = kTranscriptUnknown;
  };

  AppMetaMgr() = default;
  AppMetaMgr(const AppMetaMgr&) = delete;
  AppMetaMgr& operator=(const AppMetaMgr&) = delete;
  ~AppMetaMgr() { reset(); }

  // Starts from an empty record.
  void parse(const Utils::StrRef& text);
  // Replaces text by {"urls":[...]}, or empties it when there are no links.
  void writeUrls(std::string& text) const;
  // Drops the voicemail record and the links; the type becomes 0.
  void reset();

  // Replaces the "urls" of the target app meta by the source's (removing
  // them when the source has none); the target's other keys stay.
  static void mergeUrls(std::string& target, const std::string& source);
  // Removes "urls" from an app meta text.
  static void stripUrls(std::string& text);

  uint32_t type = kNone;
  std::vector<Link> urls;
  // Only with type 2.
  Voicemail* voicemail = nullptr;
};

}  // namespace UCC::UI
