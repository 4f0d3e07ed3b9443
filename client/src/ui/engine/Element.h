// The element records of a page: tag, attributes in document order, parent
// and children, the attached behaviours, and the window-wide focus and mouse
// capture, which the root element keeps. Elements are shared (an "element
// reference" is a shared pointer); a parent owns its children.
//
// Threading: UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/engine/Asset.h"

namespace sciter {
class event_handler;
}

namespace uie {

using NativeHandle = uintptr_t;

class Element : public std::enable_shared_from_this<Element> {
 public:
  static std::shared_ptr<Element> create(std::string tag);
  ~Element();

  const std::string& tag() const { return tag_; }

  // Attribute names and values are UTF-8.
  std::optional<std::string> attribute(std::string_view name) const;
  void setAttribute(std::string_view name, std::string value);
  const std::vector<std::pair<std::string, std::string>>& attributes() const { return attrs_; }

  Element* parent() const { return parent_; }
  // The topmost ancestor (the element itself when it has no parent).
  Element* root();
  Element* appendChild(std::shared_ptr<Element> child);
  const std::vector<std::shared_ptr<Element>>& children() const { return children_; }

  // The native window of the element's document (kept by the root).
  NativeHandle nativeWindow();
  void setNativeWindow(NativeHandle handle) { root()->window_ = handle; }

  // Focus and mouse capture: at most one element of a document has each.
  void setFocus();
  bool hasFocus();
  Element* focused() { return root()->focus_; }
  void captureMouse();
  void releaseCapture();
  bool hasCapture();
  Element* captured() { return root()->capture_; }

  // Behaviours: the element holds one reference on each while attached.
  void attachBehavior(sciter::event_handler* handler);
  void detachBehavior(sciter::event_handler* handler);
  void detachAll();
  const std::vector<AssetHolder<sciter::event_handler>>& behaviors() const { return behaviors_; }

 private:
  explicit Element(std::string tag);

  std::string tag_;
  std::vector<std::pair<std::string, std::string>> attrs_;
  Element* parent_ = nullptr;
  std::vector<std::shared_ptr<Element>> children_;
  std::vector<AssetHolder<sciter::event_handler>> behaviors_;
  // Kept by the root only.
  NativeHandle window_ = 0;
  Element* focus_ = nullptr;
  Element* capture_ = nullptr;
};

}  // namespace uie
