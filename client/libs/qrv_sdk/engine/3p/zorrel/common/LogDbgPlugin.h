// The logger's console commands: list the sinks and change their masks.
#pragma once

#include "common/AppDebug.h"

namespace Utils {
class StrBuffer;
}

namespace Log {

class DbgPlugin : public Protocols::AppDebug::IPlugin {
 public:
  void help(ASIO::IOStream& stream) override;
  // Answers false for any word but "log_list" and "log_setmask".
  bool onCommand(ASIO::IOStream& stream, const Utils::StrRef& command,
                 const Protocols::AppDebug::Args& args) override;
  // Runs one of the two commands into reply; false for any other word.
  // Throws Exception on a missing logger or missing arguments.
  bool execute(const Utils::StrRef& command, const Protocols::AppDebug::Args& args,
               Utils::StrBuffer& reply);
};

}  // namespace Log
