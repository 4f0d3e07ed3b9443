#include "phone/PhoneScreenController.h"

#include "registry/AppRegistry.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "phone/PhoneController.h"
#include "phone/PhoneServices.h"
#include "phone/resources/Resources.h"
#include "ui/PhoneUINotifications.h"

namespace Phone {

namespace {

bool counted(int kind) { return kind == 1 || kind == 2; }

void lower(unsigned& value) {
  if (value > 0) --value;
}

}  // namespace

void PhoneScreenController::Counters::changed() const {
  if (listener) listener->notifyCountersChanged();
}

void PhoneScreenController::Counters::resetKind(int kind) {
  if (!counted(kind)) return;
  unsigned& n = count(kind);
  all = all > n ? all - n : 0;
  n = 0;
  for (const ItemPtr& item : items(kind)) item->isNewUI = false;
  items(kind).clear();
  changed();
}

void PhoneScreenController::resourcesChanged() const {
  if (ui_) ui_->notifyResourcesChanged();
}

void PhoneScreenController::init(IUIResourcesNotifications* ui, std::shared_ptr<Resources> resources) {
  ui_ = ui;
  counters_.listener = ui;
  auto* phone = Application::App::getPhoneController();
  resources_ = resources ? std::move(resources) : phone ? phone->getResources() : nullptr;
  connections_.clear();
  if (resources_) {
    for (int kind : {1, 2, 3}) connectStore(kind);
  }
  std::weak_ptr<PhoneScreenController> weak = weak_from_this();
  if (phone)
    connections_.emplace_back(phone->readyChanged.connect([weak](bool ready) {
      if (auto self = weak.lock()) self->onPhoneStateChanged(ready);
    }));
  if (resources_)
    connections_.emplace_back(resources_->cleared.connect([weak] {
      if (auto self = weak.lock()) self->resetCounters();
    }));
}

void PhoneScreenController::connectStore(int kind) {
  std::shared_ptr<ResourceStore> store = resources_->storeByType(kind);
  if (!store) return;
  std::weak_ptr<PhoneScreenController> weak = weak_from_this();
  connections_.emplace_back(store->storeCleared.connect([weak, kind] {
    if (auto self = weak.lock()) self->onStoreCleared(kind);
  }));
  connections_.emplace_back(store->itemChanged.connect([weak](const ItemPtr& item) {
    if (auto self = weak.lock()) self->onItemChanged(item);
  }));
  connections_.emplace_back(store->itemAdded.connect([weak](const ItemPtr& item) {
    if (auto self = weak.lock()) self->onItemAdded(item);
  }));
  connections_.emplace_back(store->itemRemoved.connect([weak](const ItemPtr& item) {
    if (auto self = weak.lock()) self->onItemRemoved(item);
  }));
}

void PhoneScreenController::updatePanelFlags() {
  resourcesListVisible = !((panel_ == 2 && !voicemailsVisible) || (panel_ == 3 && !recordingsVisible));
  itemsDisabled = panel_ == 2 && voicemailsDisabled;
}

void PhoneScreenController::switchPanel(int panel, bool notify) {
  if (panel == panel_) return;
  LOG_DBG("[phone] switchPanel %d", panel);
  panel_ = panel;
  updatePanelFlags();
  store_ = resources_ ? resources_->storeByType(panel) : nullptr;
  counters_.panel = panel;
  if (counted(panel)) {
    unsigned& n = counters_.count(panel);
    counters_.all = counters_.all > n ? counters_.all - n : 0;
    n = 0;
  }
  if (panel == 0) {
    counters_.resetKind(1);
    counters_.resetKind(2);
  }
  counters_.changed();
  if (counted(panel) && store_) store_->markAllOld();
  if (notify) resourcesChanged();
}

void PhoneScreenController::deleteAll() {
  if (itemsDisabled) return;
  std::shared_ptr<ResourceStore> store = store_;
  if (!store) return;
  const char* question = panel_ == 1   ? "Are you sure you want to clear call history?"
                         : panel_ == 2 ? "Are you sure you want to clear voicemail history?"
                                       : "Are you sure you want to clear recording?";
  auto& confirm = PhoneServices::instance().confirm;
  if (!confirm) return;
  confirm(I18n::translate(question), [store](const std::string& answer) {
    if (answer == "yes") store->deleteAll();
  });
}

void PhoneScreenController::clear() {
  connections_.clear();
  store_.reset();
  resources_.reset();
  panel_ = 0;
  counters_ = Counters{};
  ui_ = nullptr;
}

void PhoneScreenController::onItemAdded(const ItemPtr& item) {
  const int kind = item->type();
  if (counted(kind) && item->isNew) {
    item->isNewUI = true;
    counters_.items(kind).insert(item);
    if (kind != panel_) {
      ++counters_.all;
      ++counters_.count(kind);
    }
    counters_.changed();
  }
  if (kind == panel_) resourcesChanged();
}

void PhoneScreenController::onItemRemoved(const ItemPtr& item) {
  const int kind = item->type();
  if (counted(kind) && item->isNewUI) {
    item->isNewUI = false;
    counters_.items(kind).erase(item);
    if (kind != panel_) {
      lower(counters_.all);
      lower(counters_.count(kind));
    }
    counters_.changed();
  }
  if (kind == panel_) resourcesChanged();
}

void PhoneScreenController::onItemChanged(const ItemPtr& item) {
  const int kind = item->type();
  if (counted(kind) && !item->isNewUI && counters_.items(kind).erase(item) && kind != panel_) {
    lower(counters_.all);
    lower(counters_.count(kind));
    counters_.changed();
  }
  if (kind == panel_ && ui_) ui_->notifyResourceItemChanged(item->resourceId);
}

void PhoneScreenController::onStoreCleared(int kind) {
  if (kind == panel_) resourcesChanged();
}

void PhoneScreenController::resetCounters() {
  counters_.all = counters_.history = counters_.voicemail = 0;
  counters_.newHistory.clear();
  counters_.newVoicemails.clear();
  counters_.changed();
  if (panel_ != 0) resourcesChanged();
}

void PhoneScreenController::onPhoneStateChanged(bool ready) {
  if (!ready) return;
  auto* phone = Application::App::getPhoneController();
  if (!phone) return;
  const PhoneState& state = phone->getState();
  const auto level = static_cast<unsigned>(state.level);
  voicemailsVisible = level >= 2;
  voicemailsDisabled = level < 3 && !state.freePlusEnabled;
  recordingsVisible = level >= 2;
  updatePanelFlags();
}

}  // namespace Phone
