// The program's entry point.
#include <iostream>
#include <sstream>
#include <string>

#include "application/App.h"
#include "application/MessageLoop.h"
#include "commandline/CommandLineOptions.h"
#include "commandline/CommandLineParser.h"

namespace {

// The usage text belongs to the terminal that asked for it, so it is written
// here and the program ends before it starts or reaches any instance.
bool helpWritten(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) text += std::string(argv[i]) + " ";
  std::ostringstream ignored;
  CMD::CommandLineParser parser(std::cout, ignored);
  CMD::CommandLineOptions options;
  return parser.parse(text, options);
}

}  // namespace

int main(int argc, char** argv) {
  if (helpWritten(argc, argv)) return 0;
  Application::App& app = Application::App::instance();
  app.run(Application::runMessageLoop);
  return app.exitCode();
}
