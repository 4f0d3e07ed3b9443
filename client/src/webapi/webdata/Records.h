// Every web data record and its reader.
#pragma once

#include "webapi/webdata/AccountRecords.h"
#include "webapi/webdata/FileRecords.h"
#include "webapi/webdata/MeetingRecords.h"
#include "webapi/webdata/RateRecords.h"
#include "webapi/webdata/Subscription.h"
