// The program's entry point.
#include <glib.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "application/App.h"
#include "application/MessageLoop.h"
#include "commandline/CommandLineOptions.h"
#include "commandline/CommandLineParser.h"
#include "commandline/CommandLineText.h"
#include "ipc/UniqueObject.h"
#include "platform/PlatformLinux.h"

#ifdef QRV_LSAN_OPTIONS
// Sanitizer builds: what GTK, WebKit and the system libraries keep until the
// process ends is left out of the leak report at exit (cmake/lsan.supp), the
// same whether the program runs under a test or is started by hand.
extern "C" const char* __lsan_default_options() { return QRV_LSAN_OPTIONS; }
#endif

namespace {

// The usage text belongs to the terminal that asked for it, so it is written
// here and the program ends before it starts or reaches any instance.
bool helpWritten(int argc, char** argv) {
  const std::string text = CMD::joinWinArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  std::ostringstream ignored;
  CMD::CommandLineParser parser(std::cout, ignored);
  CMD::CommandLineOptions options;
  return parser.parse(text, options);
}

// The graphics library of the page processes keeps a shader cache; it goes
// with the program's own cache rather than beside it. Set before any thread
// or child process exists.
void keepShaderCacheInOurFolder() {
  if (std::getenv("MESA_SHADER_CACHE_DIR")) return;
  const std::string folder = (PlatformLinux::getCacheFolder() / "mesa_shader_cache").string();
  ::setenv("MESA_SHADER_CACHE_DIR", folder.c_str(), 1);
}

// The pages' scripts are a small interface, which the script engine's
// interpreter runs well: its compilers would reserve their code region and
// add megabytes of their own code and data to every page process (about
// 4.5 MB for the main window), for no time a user could see. They stay off
// unless the environment chooses; set before any page process or thread
// exists, so that the page processes inherit it.
void keepPageScriptsInTheInterpreter() {
  ::setenv("JSC_useJIT", "false", 0);
  ::setenv("JSC_useDFGJIT", "false", 0);
}

// The page processes' sandbox and the program make their sockets below the
// runtime folder (GLib's, as the page engine reads it); one too deep for them
// would end the program in a crash at the first window. Such a start ends here
// with one line instead.
bool runtimeFolderFits() {
  const std::string problem = IPC::runtimeFolderProblem(g_get_user_runtime_dir());
  if (problem.empty()) return true;
  std::cerr << problem << std::endl;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (helpWritten(argc, argv)) return 0;
  if (!runtimeFolderFits()) return 1;
  keepShaderCacheInOurFolder();
  keepPageScriptsInTheInterpreter();
  Application::Program& app = Application::Program::instance();
  app.run(Application::runMessageLoop);
  return app.exitCode();
}
