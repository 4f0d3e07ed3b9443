// Translation of a meeting setting, as the settings panels name and value it,
// into the account attributes a running conference understands.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Settings {

// Meeting-setting name -> the attribute keys that carry it, in the order in
// which they are applied.
extern const std::map<std::string, std::vector<std::string>> meetingSettingAttributes;

// Attribute key -> (setting value -> attribute value). Every key named above
// has a row. Keys and values are compared exactly: "On" is not "on".
extern const std::map<std::string, std::map<std::string, std::string>> attributeValueMaps;

// Applies a setting through both maps: for each attribute key of the setting,
// in order, translates the value and calls apply(key, translated value). A
// name, key or value without a row ends the mapping: logs "[settings] Error
// mapping attribute <name> = <value>" at FLT and answers false; attributes
// applied before that point stay applied.
bool applyMeetingSetting(
    const std::string& name, const std::string& value,
    const std::function<void(const std::string& key, const std::string& value)>& apply);

}  // namespace Settings
