// The name the SDK start and analytics use for the process-wide processor
// record (one CPUID read per process, in the background-separation code).
#pragma once

#include "bgsep/common/CpuInfo.h"

using CPUInfo = CpuInfo;
