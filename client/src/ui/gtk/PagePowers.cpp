#include "ui/gtk/PagePowers.h"

#include <gtk/gtk.h>

#include <stdexcept>

#include "common/Logger.h"
#include "ui/engine/Binding.h"
#include "ui/engine/Utf.h"

namespace uie::gtk {
namespace {

PagePowers::UrlOpener& opener() {
  static PagePowers::UrlOpener o = [](const std::string& url) {
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    GError* error = nullptr;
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

std::string textOption(const Value& options, std::string_view key) {
  const Value* v = options.get(key);
  return v && v->isString() ? v->toUtf8() : std::string();
}

GtkWindow* activeWindow() {
  GList* list = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = list; l; l = l->next)
    if (gtk_window_is_active(GTK_WINDOW(l->data))) found = GTK_WINDOW(l->data);
  g_list_free(list);
  return found;
}

}  // namespace

PagePowers::PagePowers(std::string stateFilePath) : state_(std::move(stateFilePath)) {}

void PagePowers::setUrlOpener(UrlOpener o) { opener() = std::move(o); }

bool PagePowers::isOpenableUrl(const std::string& url) {
  char* scheme = g_uri_parse_scheme(url.c_str());
  if (!scheme) return false;
  const std::string s = scheme;
  g_free(scheme);
  if (s != "http" && s != "https" && s != "mailto") return false;
  // A web address must name a host; control characters never pass.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  if (s == "mailto") return true;
  GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  const bool hasHost = parsed && g_uri_get_host(parsed) && *g_uri_get_host(parsed);
  if (parsed) g_uri_unref(parsed);
  return hasHost;
}

bool PagePowers::openUrl(const std::string& url) {
  if (!isOpenableUrl(url)) throw std::runtime_error("only http, https and mailto addresses can be opened");
  return opener()(url);
}

std::string PagePowers::readState() {
  std::optional<std::string> text = state_.read();
  if (!text) throw std::runtime_error("the state file cannot be read");
  return *text;
}

bool PagePowers::writeState(const std::string& text) {
  std::string error;
  if (!state_.write(text, &error)) throw std::runtime_error(error);
  return true;
}

std::vector<Value> PagePowers::openFileDialog(Value options) {
  const std::string title = textOption(options, "title");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.empty() ? "Open" : title.c_str(), activeWindow(), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.getOr("multiple").boolValue());
  const Value filters = options.getOr("filters");
  for (size_t i = 0; i < filters.length(); ++i) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, textOption(filters.at(i), "name").c_str());
    const Value patterns = filters.at(i).getOr("patterns");
    for (size_t k = 0; k < patterns.length(); ++k)
      gtk_file_filter_add_pattern(filter, patterns.at(k).toUtf8().c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  std::vector<Value> out;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* f = files; f; f = f->next) {
      out.emplace_back(std::string(static_cast<char*>(f->data)));
      g_free(f->data);
    }
    g_slist_free(files);
  }
  g_object_unref(dialog);
  return out;
}

std::string PagePowers::saveFileDialog(Value options) {
  const std::string title = textOption(options, "title");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.empty() ? "Save" : title.c_str(), activeWindow(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const std::string name = textOption(options, "name");
  if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
  std::string out;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    char* path = gtk_file_chooser_get_filename(chooser);
    if (path) out = path;
    g_free(path);
  }
  g_object_unref(dialog);
  return out;
}

std::string PagePowers::getClipboardText() {
  char* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

bool PagePowers::setClipboardText(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  gtk_clipboard_store(clipboard);
  return true;
}

const Passport* PagePowers::asset_get_passport() const {
  static const Passport p = PassportBuilder<PagePowers>("Host")
                                .method<&PagePowers::openUrl>("openUrl")
                                .method<&PagePowers::readState>("readState")
                                .method<&PagePowers::writeState>("writeState")
                                .method<&PagePowers::openFileDialog>("openFileDialog")
                                .method<&PagePowers::saveFileDialog>("saveFileDialog")
                                .method<&PagePowers::getClipboardText>("getClipboardText")
                                .method<&PagePowers::setClipboardText>("setClipboardText")
                                .build();
  return &p;
}

}  // namespace uie::gtk
