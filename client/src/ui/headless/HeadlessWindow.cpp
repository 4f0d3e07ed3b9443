/*
 * Runs a window without a display: the owner's loadData supplies the page text, the root's
 * attributes are parsed from it, and the behaviours its style names are attached before document
 * complete goes to them and then to the owner. Custom events are matched by name against listeners
 * in the order they subscribed. A second load, destroy and the destructor all detach the tree, so
 * behaviours hear of the end. The free functions at the bottom act as a page's script would,
 * finding objects by passport name and calling them through the binding.
 */
#include "ui/headless/HeadlessWindow.h"

#include <cctype>

#include "common/Logger.h"
#include "ui/engine/Binding.h"
#include "ui/engine/EngineSettings.h"

namespace uie::headless {
namespace {

// The step is added before returning, so the first handle is 0x1010 and the second 0x1020; a
// window's handle is therefore not zero, which would read as having none.
NativeHandle nextHandle() {
  static NativeHandle next = 0x1000;
  return next += 0x10;
}

// Depth first, so children are detached before their parent.
void detachTree(Element* e) {
  for (const auto& c : e->children()) detachTree(c.get());
  e->detachAll();
}

// Works in one pass and does not look at its own output again, so "&amp;lt;" becomes "&lt;" and
// goes no further. An ampersand that starts none of the five names is copied as it is.
std::string decodeEntities(std::string_view s) {
  static const std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool replaced = false;
    if (s[i] == '&') {
      for (const auto& [name, c] : kEntities) {
        if (s.substr(i, name.size()) == name) {
          out.push_back(c);
          i += name.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out.push_back(s[i++]);
  }
  return out;
}

// The word must be given in lower case, since only the text is folded. The position must not lie
// past the end of the text: the subtraction is unsigned and would wrap.
bool startsWithNoCase(std::string_view s, size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(s[at + k])) != word[k]) return false;
  return true;
}

}  // namespace

// For "behavior: a b; color: red" the scan covers " a b" and yields a, then b. A style without the
// property gives an empty list.
std::vector<std::string> styleBehaviorNames(const std::string& style) {
  std::vector<std::string> names;
  const size_t at = style.find("behavior:");
  if (at == std::string::npos) return names;
  size_t i = at + 9;
  // With no semicolon, find returns npos and the minimum brings the end back to the length of the
  // style.
  const size_t end = std::min(style.find(';', i), style.size());
  while (i < end) {
    while (i < end && std::isspace(static_cast<unsigned char>(style[i]))) ++i;
    size_t j = i;
    while (j < end && !std::isspace(static_cast<unsigned char>(style[j]))) ++j;
    if (j > i) names.push_back(style.substr(i, j - i));
    i = j;
  }
  return names;
}

std::vector<std::pair<std::string, std::string>> parseRootAttributes(std::string_view html) {
  std::vector<std::pair<std::string, std::string>> attrs;
  size_t i = 0;
  // Find "<html" followed by a space, "/" or ">", outside comments.
  for (;; ++i) {
    i = html.find('<', i);
    if (i == std::string_view::npos) return attrs;
    if (html.substr(i, 4) == "<!--") {
      const size_t end = html.find("-->", i + 4);
      if (end == std::string_view::npos) return attrs;
      // This is the '>' that closes the comment; the loop's own increment steps past it.
      i = end + 2;
      continue;
    }
    // The character after the name must end it, so "<htmlx" is passed over, as is a tag cut off
    // right after its name.
    if (startsWithNoCase(html, i + 1, "html") && i + 5 < html.size() &&
        (std::isspace(static_cast<unsigned char>(html[i + 5])) || html[i + 5] == '>' ||
         html[i + 5] == '/'))
      break;
  }
  i += 5;
  auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (i < html.size()) {
    while (i < html.size() && (isSpace(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size() || html[i] == '>') break;
    size_t j = i;
    while (j < html.size() && !isSpace(html[j]) && html[j] != '=' && html[j] != '>' && html[j] != '/')
      ++j;
    std::string name(html.substr(i, j - i));
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    i = j;
    while (i < html.size() && isSpace(html[i])) ++i;
    std::string value;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && isSpace(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char q = html[i++];
        const size_t end = html.find(q, i);
        if (end == std::string_view::npos) break;  // unterminated: stop at the damage
        value = decodeEntities(html.substr(i, end - i));
        i = end + 1;
      } else {
        // A bare value ends at a space or '>' only, so a slash stays part of it: a=x/y gives
        // "x/y".
        size_t end = i;
        while (end < html.size() && !isSpace(html[end]) && html[end] != '>') ++end;
        value = decodeEntities(html.substr(i, end - i));
        i = end;
      }
    }
    // The name is empty only when the scan stopped on a stray '='. That sign was consumed above,
    // so the loop still moves forward, but no attribute is added.
    if (!name.empty()) attrs.emplace_back(std::move(name), std::move(value));
  }
  return attrs;
}

HeadlessWindow::HeadlessWindow(sciter::window& owner, uint32_t flags)
    : owner_(owner), flags_(flags), handle_(nextHandle()) {}

HeadlessWindow::~HeadlessWindow() {
  // A window can be dropped without destroy having been called, so the tree is detached here too.
  if (root_) detachTree(root_.get());
}

bool HeadlessWindow::load(const std::string& url) {
  // Holds the request through the call, as the load data carries only a plain pointer. A host that
  // wants it for longer must add its own reference.
  RequestRef rq(HeadlessRequest::make(url));
  LoadDataRequest ld;
  ld.url = url;
  ld.request = rq.get();
  const LoadResult r = owner_.loadData(ld);
  // A page needs its data at once, so a delayed or kept request counts as a failure too. Nothing
  // has been changed yet, and the previous page and root stay in place.
  if (r != LoadResult::Ok || !ld.hasData) {
    LOG_WRN("[om] headless window cannot load %s", url.c_str());
    return false;
  }
  if (root_) detachTree(root_.get());
  url_ = url;
  page_.assign(ld.data.begin(), ld.data.end());
  root_ = Element::create("html");
  // The handle and attributes are set before behaviours are attached, because a behaviour may read
  // both from its attached call.
  root_->setNativeWindow(handle_);
  for (auto& [name, value] : parseRootAttributes(page_)) root_->setAttribute(name, value);
  if (auto style = root_->attribute("style")) {
    for (const std::string& name : styleBehaviorNames(*style))
      if (sciter::event_handler* h = owner_.attachBehavior(root_.get(), name))
        root_->attachBehavior(h);
  }
  BehaviorEvent done;
  done.cmd = kDocumentComplete;
  done.target = root_.get();
  // Keep the document while behaviours react to its completion.
  const std::shared_ptr<Element> keep = root_;
  dispatchBehaviorEvent(keep.get(), done);
  // The owner hears of completion last, after the behaviours have reacted.
  owner_.handleEvent(keep.get(), done);
  return true;
}

void HeadlessWindow::setState(WindowState state, int param) {
  state_ = state;
  lastParam_ = param;
}

// The root is detached but not reset, so root() and the page text can still be read after closing.
void HeadlessWindow::destroy(int param) {
  lastParam_ = param;
  state_ = WindowState::Closed;
  if (root_) detachTree(root_.get());
}

void HeadlessWindow::activate(bool) { ++activations_; }

bool HeadlessWindow::deliver(const BehaviorEvent& event) {
  // Recorded before the listeners run, so events that nobody listens for appear in the record too.
  received_.push_back(event);
  const std::string name = utf16ToUtf8(event.name);
  bool handled = false;
  // Listeners may subscribe others while we walk: go by index.
  for (size_t i = 0; i < listeners_.size(); ++i) {
    if (listeners_[i].first != name) continue;
    // Called through a copy: a listener that subscribes another may make the vector reallocate,
    // which would destroy the function while it runs.
    Listener l = listeners_[i].second;
    l(event.data);
    handled = true;
  }
  return handled;
}

void HeadlessWindow::onGlobalEvent(std::string name, Listener listener) {
  listeners_.emplace_back(std::move(name), std::move(listener));
}

// The returned reference is the caller's, so the answer can be read whenever it comes. A discarded
// request and one without data both end as 404.
RequestRef HeadlessWindow::fetch(const std::string& url, uint32_t type,
                                 std::vector<NameValue> params, std::vector<NameValue> headers,
                                 std::vector<uint8_t> body) {
  RequestRef rq(HeadlessRequest::make(url, type, std::move(params), std::move(headers),
                                      std::move(body)));
  LoadDataRequest ld;
  ld.url = url;
  ld.request = rq.get();
  switch (owner_.loadData(ld)) {
    case LoadResult::Ok:
      // The headless engine has no loader of its own for other URLs.
      if (ld.hasData) rq->succeeded(200, ld.data.data(), ld.data.size());
      else rq->failed(404);
      break;
    case LoadResult::Discard: rq->failed(404); break;
    // Left unanswered here: whoever took the request answers it later, and the caller sees that
    // through the same object.
    case LoadResult::Delayed:
    case LoadResult::Myself: break;
  }
  return rq;
}

void installHeadlessBackend() {
  setWindowBackend([](sciter::window& owner, uint32_t flags) -> std::unique_ptr<WindowBackend> {
    return std::make_unique<HeadlessWindow>(owner, flags);
  });
}

// A window with no back end, or with one of another kind, gives null through the cast.
HeadlessWindow* headlessOf(const sciter::window& w) {
  return dynamic_cast<HeadlessWindow*>(w.backend());
}

Value pageGlobal(std::string_view name) {
  som_asset_t* g = globalAsset();
  const Passport* p = assetPassport(g);
  if (!p || atomName(p->name) != name) return Value();
  return Value::asset(g);
}

// When several behaviours share the class name, the one that comes first in the element's list is
// returned.
Value pageElementProperty(Element* he, std::string_view name) {
  if (!he) return Value();
  for (const auto& h : he->behaviors()) {
    const Passport* p = h->asset_get_passport();
    if (p && atomName(p->name) == name) return Value::asset(h.get());
  }
  return Value();
}

Value pageCall(const Value& object, std::string_view method, const std::vector<Value>& args) {
  return callMethod(object.assetValue(), method, args);
}

Value pageGet(const Value& object, std::string_view property) {
  return getProperty(object.assetValue(), property);
}

bool pageSet(const Value& object, std::string_view property, const Value& value) {
  return setProperty(object.assetValue(), property, value);
}

}  // namespace uie::headless
