// The script forms of the media broadcaster's records: a stored file
// resource with its pages and media flags, a list of them, the
// broadcaster's state, one notice, and the way back from a resource map a
// page hands in.
#pragma once

#include "meeting/BroadcasterController.h"
#include "meeting/BroadcasterNotificationList.h"
#include "ui/engine/Value.h"
#include "webapi/webdata/FileRecords.h"

namespace OM::broadcaster {

uie::Value resourceToMap(const web::FileResource& resource);
uie::Value listToMap(const web::FileResourceList& list);
uie::Value stateToMap(const ::Meeting::BroadcasterController::State& state);
uie::Value notificationToMap(const ::Meeting::BroadcasterNotification& notification);
// "success", "uploading", "processing", "fail"; "none" for any other state.
const char* notificationTypeText(int32_t state);
// Keys that are missing read as undefined: 0, false or the undefined text.
// Pages, the preview and the local copy are not read back.
web::FileResource mapToResource(const uie::Value& map);

}  // namespace OM::broadcaster
