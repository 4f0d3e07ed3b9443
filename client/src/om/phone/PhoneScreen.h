// The script objects of the phone screen's lists: "PhoneScreen", the current
// panel with its items by index, the counters and the panel switch; and
// "ResourceItem", one line of a list (a call, a voicemail or a recording)
// with its fields and actions. Both only forward and convert: every read
// goes to the controller or the item afresh.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Phone {
class PhoneScreenController;
class ResourceItem;
}  // namespace Phone

namespace OM {

// 1 "history", 2 "voicemail", 3 "recording"; 0 for any other text.
int panelNumber(const std::string& name);
// Undefined for 0 and above 3.
uie::Value panelName(int panel);

class PhoneScreen : public sciter::om::asset<PhoneScreen> {
 public:
  explicit PhoneScreen(std::shared_ptr<::Phone::PhoneScreenController> controller)
      : controller_(std::move(controller)) {}

  uie::Value itemAt(int32_t index);
  int32_t totalItems();
  int32_t indexOf(uie::Value item) { (void)item; return 0; }
  void switchPanel(std::string panel);
  uie::Value getState();
  void deleteAll();
  uie::Value getCounters();
  uie::Value currentResource();
  uie::Value lastHistoryItem();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~PhoneScreen() override = default;

 private:
  const std::shared_ptr<::Phone::PhoneScreenController> controller_;
};

class ResourceItem : public sciter::om::asset<ResourceItem> {
 public:
  explicit ResourceItem(std::shared_ptr<::Phone::ResourceItem> item) : item_(std::move(item)) {}

  void deleteItem();
  void download();
  void togglePlayback();
  std::string formatDuration(int32_t seconds);
  void setCurrentTime(double seconds);
  void useResource();
  void callTo();
  void transcriptDownload();

  std::string resourceId();
  std::string primaryIdentifier();
  std::string secondaryIdentifier();
  std::string phoneNumberFormatted();
  std::string phoneNumber();
  bool blocked();
  uie::Value startTime();
  bool isNewUI();
  int32_t totalCount();
  int32_t direction();
  int32_t status();
  int32_t duration();
  double currentTime();
  uie::Value playbackStatus();
  uie::Value transcriptStatus();
  std::string transcriptText();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~ResourceItem() override = default;

 private:
  const std::shared_ptr<::Phone::ResourceItem> item_;
};

}  // namespace OM
