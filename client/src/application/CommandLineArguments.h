// The program's own arguments.
#pragma once

#include <string>
#include <vector>

namespace Application {

// Every argument of the process as UTF-8, the program path first. Read from
// the process's command line on first use and kept for the life of the
// process; when it cannot be read the answer is empty and a later call tries
// again. Any thread.
const std::vector<std::string>& commandLineArguments();

}  // namespace Application
