// Loaded into a program with LD_PRELOAD by idle_bench: which GLib sources
// fire, on which thread. With QRV_GSOURCE_TRACE naming a file prefix, each
// process writes <prefix>.<pid>, one line per dispatch: "<thread id>
// <monotonic us> <what>", what being the source's name, or the function it
// runs (a symbol name, or "<file>+0x<offset>" for one the file does not
// export, which the bench looks up in the file's symbol table).
//
// GLib calls its own functions directly, so only what other libraries and
// the program call can be caught: timeouts and idles added by a function
// (g_timeout_add*, g_idle_add*, g_main_context_invoke*), the callback set
// on a timeout or idle source that the caller attaches, and the dispatch of
// every other kind of source a caller attaches (GDK's events, WebKit's run
// loop, the program's message window). GLib's own I/O watches and child
// watches stay uncounted.
#include <dlfcn.h>
#include <glib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex& lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

FILE* traceFile() {
  static FILE* file = [] {
    const char* prefix = std::getenv("QRV_GSOURCE_TRACE");
    if (!prefix || !*prefix) return static_cast<FILE*>(nullptr);
    return std::fopen((std::string(prefix) + "." + std::to_string(getpid())).c_str(), "a");
  }();
  return file;
}

void record(const char* what) {
  FILE* file = traceFile();
  if (!file) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  std::lock_guard<std::mutex> guard(lock());
  std::fprintf(file, "%ld %lld %s\n", static_cast<long>(syscall(SYS_gettid)),
               static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000, what);
  std::fflush(file);
}

// A function's name: its exported symbol, or its file and offset. Kept for
// the process's life.
const char* nameOf(const void* function) {
  static auto* names = new std::map<const void*, std::string>;
  std::lock_guard<std::mutex> guard(lock());
  auto it = names->find(function);
  if (it != names->end()) return it->second.c_str();
  Dl_info info{};
  std::string name;
  if (dladdr(function, &info) && info.dli_sname && info.dli_saddr == function) {
    name = info.dli_sname;
  } else if (info.dli_fname) {
    char offset[32];
    std::snprintf(offset, sizeof offset, "+0x%lx",
                  static_cast<unsigned long>(static_cast<const char*>(function) -
                                             static_cast<const char*>(info.dli_fbase)));
    name = std::string(info.dli_fname) + offset;
  } else {
    name = "?";
  }
  return names->emplace(function, name).first->second.c_str();
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// A callback wrapped to note its calls.
struct Wrapped {
  GSourceFunc function;
  gpointer data;
  GDestroyNotify notify;
  const char* name;
};

gboolean callWrapped(gpointer p) {
  auto* w = static_cast<Wrapped*>(p);
  record(w->name);
  return w->function(w->data);
}

void freeWrapped(gpointer p) {
  auto* w = static_cast<Wrapped*>(p);
  if (w->notify) w->notify(w->data);
  delete w;
}

Wrapped* wrap(GSourceFunc function, gpointer data, GDestroyNotify notify) {
  return new Wrapped{function, data, notify, nameOf(reinterpret_cast<const void*>(function))};
}

// Dispatch of an attached source of another kind: the copies of their
// function tables, by copy, with the original's dispatch.
std::map<const GSourceFuncs*, std::pair<GSourceFuncs*, const GSourceFuncs*>>& tables() {
  static auto* t = new std::map<const GSourceFuncs*, std::pair<GSourceFuncs*, const GSourceFuncs*>>;
  return *t;
}

gboolean tracedDispatch(GSource* source, GSourceFunc callback, gpointer data) {
  const GSourceFuncs* original = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock());
    auto it = tables().find(source->source_funcs);
    if (it != tables().end()) original = it->second.second;
  }
  if (!original) return FALSE;
  const char* name = g_source_get_name(source);
  record(name ? name : nameOf(reinterpret_cast<const void*>(original->dispatch)));
  return original->dispatch(source, callback, data);
}

}  // namespace

extern "C" {

guint g_timeout_add_full(gint priority, guint interval, GSourceFunc function, gpointer data, GDestroyNotify notify) {
  static auto next = real<guint (*)(gint, guint, GSourceFunc, gpointer, GDestroyNotify)>("g_timeout_add_full");
  return next(priority, interval, callWrapped, wrap(function, data, notify), freeWrapped);
}

guint g_timeout_add(guint interval, GSourceFunc function, gpointer data) {
  return g_timeout_add_full(G_PRIORITY_DEFAULT, interval, function, data, nullptr);
}

guint g_timeout_add_seconds_full(gint priority, guint interval, GSourceFunc function, gpointer data,
                                 GDestroyNotify notify) {
  static auto next = real<guint (*)(gint, guint, GSourceFunc, gpointer, GDestroyNotify)>("g_timeout_add_seconds_full");
  return next(priority, interval, callWrapped, wrap(function, data, notify), freeWrapped);
}

guint g_timeout_add_seconds(guint interval, GSourceFunc function, gpointer data) {
  return g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, interval, function, data, nullptr);
}

guint g_idle_add_full(gint priority, GSourceFunc function, gpointer data, GDestroyNotify notify) {
  static auto next = real<guint (*)(gint, GSourceFunc, gpointer, GDestroyNotify)>("g_idle_add_full");
  return next(priority, callWrapped, wrap(function, data, notify), freeWrapped);
}

guint g_idle_add(GSourceFunc function, gpointer data) {
  return g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, function, data, nullptr);
}

void g_main_context_invoke_full(GMainContext* context, gint priority, GSourceFunc function, gpointer data,
                                GDestroyNotify notify) {
  static auto next =
      real<void (*)(GMainContext*, gint, GSourceFunc, gpointer, GDestroyNotify)>("g_main_context_invoke_full");
  next(context, priority, callWrapped, wrap(function, data, notify), freeWrapped);
}

void g_main_context_invoke(GMainContext* context, GSourceFunc function, gpointer data) {
  g_main_context_invoke_full(context, G_PRIORITY_DEFAULT, function, data, nullptr);
}

void g_source_set_callback(GSource* source, GSourceFunc function, gpointer data, GDestroyNotify notify) {
  static auto next = real<void (*)(GSource*, GSourceFunc, gpointer, GDestroyNotify)>("g_source_set_callback");
  // Only timeouts and idles call their callback as a GSourceFunc.
  if (function && (source->source_funcs == &g_timeout_funcs || source->source_funcs == &g_idle_funcs))
    next(source, callWrapped, wrap(function, data, notify), freeWrapped);
  else
    next(source, function, data, notify);
}

guint g_source_attach(GSource* source, GMainContext* context) {
  static auto next = real<guint (*)(GSource*, GMainContext*)>("g_source_attach");
  const GSourceFuncs* funcs = source->source_funcs;
  if (funcs && funcs->dispatch && funcs != &g_timeout_funcs && funcs != &g_idle_funcs &&
      funcs != &g_io_watch_funcs && funcs != &g_child_watch_funcs && funcs != &g_unix_signal_funcs &&
      funcs != &g_unix_fd_source_funcs) {
    std::lock_guard<std::mutex> guard(lock());
    auto& known = tables();
    GSourceFuncs* copy = nullptr;
    for (auto& [table, entry] : known)
      if (entry.second == funcs) copy = entry.first;
    if (!copy && known.find(funcs) == known.end()) {
      copy = new GSourceFuncs(*funcs);
      copy->dispatch = tracedDispatch;
      known[copy] = {copy, funcs};
    }
    if (copy) source->source_funcs = copy;
  }
  return next(source, context);
}

}  // extern "C"
