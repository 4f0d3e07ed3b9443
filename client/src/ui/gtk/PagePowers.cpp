/*
 * Carries out the requests a page makes of its host, each as one method that checks its arguments,
 * does the work through GLib, GTK, the state file or the page object, and reports failure by
 * throwing. Calls that open addresses, touch the state file, show dialogs or use the clipboard
 * first take the window's busy flag through Busy; the video calls go straight to the page. The
 * opener and the list of running dialogs are shared by the whole process, while the flag, state
 * file and page reference belong to one object. The passport at the end decides which methods
 * pages can call by name.
 */
#include "ui/gtk/PagePowers.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Logger.h"
#include "common/UTF8.h"
#include "ui/engine/Binding.h"
#include "ui/engine/FileTokens.h"
#include "ui/engine/Utf.h"
#include "ui/gtk/GtkPage.h"

namespace uie::gtk {
namespace {

// Built on first use and handed out by reference, so setUrlOpener can replace it for every window
// at once.
PagePowers::UrlOpener& opener() {
  static PagePowers::UrlOpener o = [](const std::string& url) {
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    GError* error = nullptr;
    // The address is one argument of its own, so no shell ever splits or expands it. TRUE means
    // only that the child was started: a failure inside xdg-open itself does not come back here.
    const gboolean ok = g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH |
                                                               G_SPAWN_STDOUT_TO_DEV_NULL |
                                                               G_SPAWN_STDERR_TO_DEV_NULL),
                                      nullptr, nullptr, nullptr, &error);
    if (!ok) {
      LOG_WRN("[om] xdg-open failed: %s", error ? error->message : "?");
      if (error) g_error_free(error);
    }
    return ok != FALSE;
  };
  return o;
}

// A missing option and one of another kind both read as empty, so callers treat empty as "not
// given". textArgument, by contrast, throws.
std::string textOption(const Value& options, std::string_view key) {
  const Value* v = options.get(key);
  return v && v->isString() ? v->toUtf8() : std::string();
}

// A text argument: a string, nothing else.
std::string textArgument(const Value& v, const char* what) {
  if (!v.isString()) throw std::runtime_error(std::string(what) + " must be a text");
  return v.toUtf8();
}

// A chosen file as the page sees it.
Value chosenFile(const std::string& path) {
  Value v = Value::map();
  // The page gets a token and the bare name, not the path: for "/home/u/a.png" the name is
  // "a.png".
  v.set("token", Value(files::tokenFor(path)));
  char* name = g_path_get_basename(path.c_str());
  v.set("name", Value(std::string(name)));
  g_free(name);
  return v;
}

// The fields a mail link may carry; others (attach, attachment, ...) could
// make a mail program send the user's files.
bool isAllowedMailField(std::string name) {
  // Lowercased so that "BCC" matches too. The unsigned char parameter matters: tolower is
  // undefined for negative values, which bytes above 0x7f would give as plain char.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name == "to" || name == "cc" || name == "bcc" || name == "subject" || name == "body";
}

// Checks each field after the '?', and one unknown name refuses the whole link. In
// "mailto:x?subject=Hi&attach=f" the first field passes, then "attach" returns false. A link
// without fields passes.
bool isAllowedMailLink(const std::string& url) {
  const size_t q = url.find('?');
  if (q == std::string::npos) return true;
  size_t start = q + 1;
  // The bound is inclusive because a trailing '&' leaves start equal to the size, where substr
  // still gives an empty field, which is skipped. After the last field start is size + 1 and the
  // loop ends.
  while (start <= url.size()) {
    size_t end = url.find('&', start);
    if (end == std::string::npos) end = url.size();
    const std::string field = url.substr(start, end - start);
    if (!field.empty()) {
      // Unescaped before the comparison, so "%61ttach" is judged as "attach". A broken escape
      // gives null, which counts as not allowed.
      char* name = g_uri_unescape_string(field.substr(0, field.find('=')).c_str(), nullptr);
      const bool ok = name && isAllowedMailField(name);
      g_free(name);
      if (!ok) return false;
    }
    start = end + 1;
  }
  return true;
}

// The file dialogs whose run is on the stack, innermost last. Each runs a
// loop of its own until it is answered.
std::vector<GtkNativeDialog*>& runningDialogs() {
  static std::vector<GtkNativeDialog*> dialogs;
  return dialogs;
}

// Runs the dialog until it is answered, or ended by closeDialogs; whether
// the user accepted it. folder: the one it was set to open in, for the log
// (empty: its list of recent files).
bool runDialog(GtkFileChooserNative* chooser, const std::string& folder) {
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(chooser);
  runningDialogs().push_back(dialog);
  // The title belongs to the dialog. It is used again after the run, which works because the
  // caller drops its reference only once this function has returned.
  const char* title = gtk_native_dialog_get_title(dialog);
  LOG_INF("[om] The file dialog \"%s\" opens%s%s", title ? title : "", folder.empty() ? "" : " in ", folder.c_str());
  // Blocks here while a nested main loop goes on handling events. Other windows can open dialogs
  // of their own meanwhile, and further calls from this page can arrive and meet Busy.
  const gint response = gtk_native_dialog_run(dialog);
  auto& dialogs = runningDialogs();
  dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), dialog), dialogs.end());
  LOG_INF("[om] The file dialog \"%s\" ended: %s", title ? title : "",
          response == GTK_RESPONSE_ACCEPT ? "chosen" : "nothing chosen");
  return response == GTK_RESPONSE_ACCEPT;
}

}  // namespace

// Only asks the runs to end. The waiting calls return later, once control is back in their loops,
// so their entries are still on the list when this returns.
size_t PagePowers::closeDialogs() {
  // A copy: the runs take themselves off the list only as they return.
  const std::vector<GtkNativeDialog*> open = runningDialogs();
  for (GtkNativeDialog* dialog : open) {
    const char* title = gtk_native_dialog_get_title(dialog);
    LOG_INF("[om] The file dialog \"%s\" is closed unanswered", title ? title : "");
    // Hiding it ends its run, which answers that nothing was chosen.
    gtk_native_dialog_hide(dialog);
  }
  return open.size();
}

// A scope guard for busy_: taken as the first statement of a call, it frees the flag on every way
// out, exceptions included.
class PagePowers::Busy {
 public:
  explicit Busy(PagePowers& p) : p_(p) {
    // Throws before the flag is touched. The destructor does not run for an object whose
    // constructor threw, so a refused call leaves the running call's flag set.
    if (p_.busy_) throw std::runtime_error("another request of this window is running");
    p_.busy_ = true;
  }
  ~Busy() { p_.busy_ = false; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  PagePowers& p_;
};

PagePowers::PagePowers(std::string stateFilePath, std::weak_ptr<GtkPage> page)
    : state_(std::move(stateFilePath)), page_(std::move(page)) {}

// Turns the weak reference into a strong one for the length of a call. Callers need no null check,
// as a window that is gone or closed throws.
std::shared_ptr<GtkPage> PagePowers::page() const {
  std::shared_ptr<GtkPage> p = page_.lock();
  if (!p || p->isClosed()) throw std::runtime_error("the window is closed");
  return p;
}

void PagePowers::setUrlOpener(UrlOpener o) { opener() = std::move(o); }

// The scheme is checked first, then the characters, then what each scheme needs. The character
// loop runs over the whole string, so an embedded zero byte is refused too; otherwise the C
// functions would judge only the part before it.
bool PagePowers::isOpenableUrl(const std::string& url) {
  char* scheme = g_uri_parse_scheme(url.c_str());
  if (!scheme) return false;
  const std::string s = scheme;
  g_free(scheme);
  if (s != "http" && s != "https" && s != "mailto") return false;
  // A web address must name a host; control characters never pass.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  // Decided before the host test, since a mail address has no host part and would fail it.
  if (s == "mailto") return isAllowedMailLink(url);
  GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  const bool hasHost = parsed && g_uri_get_host(parsed) && *g_uri_get_host(parsed);
  if (parsed) g_uri_unref(parsed);
  return hasHost;
}

bool PagePowers::openUrl(Value address) {
  Busy busy(*this);
  const std::string url = textArgument(address, "the address");
  if (!isOpenableUrl(url)) throw std::runtime_error("only http, https and mailto addresses can be opened");
  return opener()(url);
}

std::string PagePowers::readState() {
  Busy busy(*this);
  std::optional<std::string> text = state_.read();
  // Only a failed read throws; an empty text is returned as it is.
  if (!text) throw std::runtime_error("the state file cannot be read");
  return *text;
}

bool PagePowers::writeState(Value state) {
  Busy busy(*this);
  const std::string text = textArgument(state, "the state");
  std::string error;
  // Failure reaches the page as an exception with the store's own message, so this method never
  // returns false.
  if (!state_.write(text, &error)) throw std::runtime_error(error);
  return true;
}

std::vector<Value> PagePowers::openFileDialog(Value options) {
  Busy busy(*this);
  // Held until the method returns: the window may be closed while the dialog's loop runs, and the
  // page object must outlast that.
  const std::shared_ptr<GtkPage> owner = page();
  // The title is the program's: a page's text could pass for a question of
  // the system's.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Open File", GTK_WINDOW(owner->window()), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.getOr("multiple").boolValue());
  const Value filters = options.getOr("filters");
  for (size_t i = 0; i < filters.length(); ++i) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, textOption(filters.at(i), "name").c_str());
    const Value patterns = filters.at(i).getOr("patterns");
    for (size_t k = 0; k < patterns.length(); ++k)
      gtk_file_filter_add_pattern(filter, patterns.at(k).toUtf8().c_str());
    // The chooser takes over the new filter's floating reference, so it is not released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
  // Without a folder the dialog opens in its list of recent files, which
  // holds none of the user's pictures.
  std::string folder;
  // Only this one word has an effect. Any other value leaves the folder empty, so a page cannot
  // point the dialog at a path of its choice.
  if (textOption(options, "folder") == "pictures") {
    // GLib owns this string, so it is not freed; it is null when the desktop names no such folder.
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    folder = pictureFolder(pictures ? pictures : "", g_get_home_dir());
    if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  }
  std::vector<Value> out;
  if (runDialog(dialog, folder)) {
    // The list and its strings belong to the caller: each string is freed once its token and name
    // are made, then the list cells.
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* f = files; f; f = f->next) {
      out.push_back(chosenFile(static_cast<char*>(f->data)));
      g_free(f->data);
    }
    g_slist_free(files);
  }
  // Released last, because the chosen names are read from the chooser after the run.
  g_object_unref(dialog);
  return out;
}

// With no downloads folder and home "/home/u", it tries "/home/u/Downloads", then returns
// "/home/u" untested. An empty home comes back empty, and the caller then sets no folder.
std::string PagePowers::saveFolder(const std::string& downloads, const std::string& home) {
  const auto isFolder = [](const std::string& path) {
    return !path.empty() && g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
  };
  if (isFolder(downloads)) return downloads;
  if (!home.empty() && isFolder(home + "/Downloads")) return home + "/Downloads";
  return home;
}

// Unlike saveFolder, this tries no fixed name under the home folder.
std::string PagePowers::pictureFolder(const std::string& pictures, const std::string& home) {
  if (!pictures.empty() && g_file_test(pictures.c_str(), G_FILE_TEST_IS_DIR)) return pictures;
  return home;
}

// Writes nothing itself: it only turns the chosen path into a token. The result stays undefined on
// cancel, and also when the choice has no local path.
Value PagePowers::saveFileDialog(Value options) {
  Busy busy(*this);
  const std::shared_ptr<GtkPage> owner = page();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Save File", GTK_WINDOW(owner->window()), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::string folder = saveFolder(downloads ? downloads : "", g_get_home_dir());
  if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  // The name a page suggests may come from outside: no control or direction
  // character reaches the file's name.
  const std::string name = Utils::neutralizeText(textOption(options, "name"));
  if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
  Value out;
  if (runDialog(dialog, folder)) {
    char* path = gtk_file_chooser_get_filename(chooser);
    if (path) out = chosenFile(path);
    g_free(path);
  }
  g_object_unref(dialog);
  return out;
}

std::string PagePowers::getClipboardText() {
  Busy busy(*this);
  // What the user copied elsewhere (a password, say) is read only when the
  // user just acted in this window.
  if (!page()->hadUserInput(kGestureWindow))
    throw std::runtime_error("reading the clipboard needs the user's action in this window");
  // Waits in a main loop for the clipboard's owner to answer, so other events are handled
  // meanwhile. Null, meaning no text, becomes an empty string.
  char* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

bool PagePowers::setClipboardText(Value value) {
  Busy busy(*this);
  const std::string text = textArgument(value, "the text");
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  // Asks for the text to be kept after the program ends, where the desktop has a clipboard
  // manager.
  gtk_clipboard_store(clipboard);
  return true;
}

namespace {

int32_t intArgument(const Value& v, const char* what) {
  // The kind is tested first, so the text "5" is refused whatever intReading would make of it.
  const bool number = v.kind() == ValueKind::Int || v.kind() == ValueKind::Float;
  const std::optional<int32_t> n = number ? v.intReading() : std::nullopt;
  if (!n) throw std::runtime_error(std::string(what) + " must be a number");
  return *n;
}

}  // namespace

// The video calls do not take Busy, so a page can still bind, move and end video while a dialog of
// its window is open.
bool PagePowers::bindVideo(Value id, Value number, Value behaviours) {
  // The element's further behaviours, as names separated by blanks.
  std::vector<std::string> names;
  if (behaviours.isString()) {
    std::istringstream words(behaviours.toUtf8());
    // Keeps the first eight names and silently drops the rest.
    for (std::string name; words >> name && names.size() < 8;) names.push_back(name);
  }
  return page()->bindVideo(intArgument(id, "the video id"), intArgument(number, "the stream number"), names);
}

bool PagePowers::placeVideo(Value id, Value x, Value y, Value width, Value height, Value cuts, Value clip) {
  std::vector<VideoCut> rects;
  if (!cuts.isUndefined() && !cuts.isNull()) {
    // Six numbers fail the test for whole rectangles, and more than 256 (4 * 64) exceed the limit.
    // An empty array passes and means no cuts. The multiple of four also keeps the i + 3 below
    // within the array.
    if (!cuts.isArray() || cuts.length() % 4 != 0 || cuts.length() > 4 * kMostVideoCuts)
      throw std::runtime_error("the cuts must be an array of numbers, four to a rectangle, at most " +
                               std::to_string(kMostVideoCuts) + " rectangles");
    for (size_t i = 0; i < cuts.length(); i += 4)
      rects.push_back({intArgument(cuts.at(i), "a cut's x"), intArgument(cuts.at(i + 1), "a cut's y"),
                       intArgument(cuts.at(i + 2), "a cut's width"), intArgument(cuts.at(i + 3), "a cut's height")});
  }
  // Left empty for "no clip", which shows the whole box; a clip of zero size is different and
  // leaves nothing to show.
  std::optional<VideoCut> seen;
  if (!clip.isUndefined() && !clip.isNull()) {
    if (!clip.isArray() || clip.length() != 4)
      throw std::runtime_error("the clip must be an array of four numbers: x, y, width, height");
    seen = VideoCut{intArgument(clip.at(0), "the clip's x"), intArgument(clip.at(1), "the clip's y"),
                    intArgument(clip.at(2), "the clip's width"), intArgument(clip.at(3), "the clip's height")};
  }
  return page()->placeVideo(intArgument(id, "the video id"), intArgument(x, "x"), intArgument(y, "y"),
                            intArgument(width, "the width"), intArgument(height, "the height"), rects, seen);
}

bool PagePowers::unbindVideo(Value id) { return page()->unbindVideo(intArgument(id, "the video id")); }

double PagePowers::keysBeforePress() { return static_cast<double>(page()->keysBeforePress()); }

// Built once and shared by all instances, so the returned pointer stays valid. The strings are the
// names page scripts use, so changing one breaks its callers. The static functions, such as
// closeDialogs, are not listed here.
const Passport* PagePowers::asset_get_passport() const {
  static const Passport p = PassportBuilder<PagePowers>("Host")
                                .method<&PagePowers::openUrl>("openUrl")
                                .method<&PagePowers::readState>("readState")
                                .method<&PagePowers::writeState>("writeState")
                                .method<&PagePowers::openFileDialog>("openFileDialog")
                                .method<&PagePowers::saveFileDialog>("saveFileDialog")
                                .method<&PagePowers::getClipboardText>("getClipboardText")
                                .method<&PagePowers::setClipboardText>("setClipboardText")
                                .method<&PagePowers::bindVideo>("bindVideo")
                                .method<&PagePowers::placeVideo>("placeVideo")
                                .method<&PagePowers::unbindVideo>("unbindVideo")
                                .method<&PagePowers::keysBeforePress>("keysBeforePress")
                                .build();
  return &p;
}

}  // namespace uie::gtk
