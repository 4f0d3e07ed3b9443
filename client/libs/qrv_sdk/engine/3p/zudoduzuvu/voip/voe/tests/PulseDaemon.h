// The window tests still include this header by its former place; what it
// held is in the test-support library now.
#pragma once

#include "../../../../../../../../../test_support/qrv_test/PulseDaemon.h"
