// One usage event and the settings of one analytics back-end.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "common/Exception.h"

namespace tb::Analytics {

// The numbered kinds by which the application names an event's attributes;
// each back-end maps a kind to its own attribute name (empty: not known).
enum AttributeKind : int {
  Category = 0,
  Action = 1,
  Label = 2,
  Value = 3,
  Service = 4,
  Client = 5,
  SubscriptionId = 6,
  SessionId = 7,
  OsPlatform = 8,
  OsVersion = 9,
  AppVersion = 10,
  Processor = 11,
  Graphics = 12,
  ShortMessage = 13,
  Rating = 14,
  RemoteParty = 15,
  Comment = 16,
  AccessToken = 17,
  Hardware = 18,
  Button = 19,
  Name = 20,
  Decision = 21,
  DeviceId = 22,
  UserInput = 23,
};

// Attribute name to value, ordered by name (byte-wise).
using Attributes = std::map<std::string, std::string>;

// An event is nothing but its attributes; category, action, label and value
// are entries like the others. A value: copied wherever it goes.
class Event : public Printable {
 public:
  Event() = default;
  explicit Event(Attributes attributes) : attributes(std::move(attributes)) {}
  Event(const Event&) = default;
  Event& operator=(const Event&) = default;
  // Moved through the queue and into a pass without copying the attributes.
  Event(Event&&) noexcept = default;
  Event& operator=(Event&&) noexcept = default;
  ~Event() override = default;

  // name:'value', for each attribute in order (a trailing blank included).
  void print(std::ostream& out) const override;

  Attributes attributes;
};

// The settings of one back-end: the collector's base URL, an account
// identifier and a text the back-ends keep without reading it.
struct ProviderSettings {
  std::string url;
  std::string account;
  std::string extra;
  bool operator==(const ProviderSettings&) const = default;
};

}  // namespace tb::Analytics
