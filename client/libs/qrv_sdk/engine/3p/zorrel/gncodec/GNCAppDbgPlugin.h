// The screen codec's debug-console commands: the block compare mode and the
// decoder's clear-screen test. Made and registered at start-up by the
// static-object manager; the environment variable ZV_GN_BLOCK_CMP_MODE, when
// set, gives the starting compare mode.
//
// Threads: commands run on the console's thread; they touch only the
// process-wide codec settings, which are atomics.
#pragma once

#include <string>

#include "common/AppDebug.h"

class GNCAppDbgPlugin : public Protocols::AppDebug::IPlugin {
 public:
  GNCAppDbgPlugin();
  ~GNCAppDbgPlugin() override;

  void help(ASIO::IOStream& stream) override;
  bool onCommand(ASIO::IOStream& stream, const Utils::StrRef& command, const Protocols::AppDebug::Args& args) override;
  // Runs a command into reply; false for a word that is not the plug-in's.
  static bool execute(const Utils::StrRef& command, const Protocols::AppDebug::Args& args, std::string& reply);

  static const char* const kHelp;
};
