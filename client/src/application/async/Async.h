// The UI thread's task library in one include.
#pragma once

#include "async/CancellablePeriodicTask.h"
#include "async/Clock.h"
#include "async/CompletionCallbackTask.h"
#include "async/DeferTask.h"
#include "async/Job.h"
#include "async/PeriodicTask.h"
#include "async/TaskList.h"
#include "async/ThrottleCallTask.h"
#include "async/WaitForTask.h"
#include "async/WaitForWithTimeoutTask.h"
