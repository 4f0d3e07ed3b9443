#include "meetingclient/src/MeetingControllerBase.h"

#include "meetingclient/src/MeetingClient.h"

namespace tb {

MeetingControllerBase::MeetingControllerBase(std::shared_ptr<MeetingClient> meetingClient)
    : client(std::move(meetingClient)) {}

MeetingControllerBase::~MeetingControllerBase() { client.reset(); }

}  // namespace tb
