// The log lines of the presenters relay and of its stack, under one name.
// Private to the video engine.
#pragma once

#include "common/Logger.h"

#define QRV_RELAY_LOG(level, ...)                                                                   \
  do {                                                                                              \
    ::Log::Logger* qrv_log_ = ::Log::published();                                                   \
    if (qrv_log_ && (qrv_log_->mask() & (level)))                                                   \
      ::Log::printf((level), "qrv_sdk/engine/3p/zudoduzuvu/voip/src/vie/presentersrelay", __LINE__, \
                    __VA_ARGS__);                                                                   \
  } while (0)
