// The program's entry point.
#include "application/App.h"
#include "application/MessageLoop.h"

int main() {
  Application::App& app = Application::App::instance();
  app.run(Application::runMessageLoop);
  return app.exitCode();
}
