// Moved to the meeting client's public folder, where the application includes it.
#pragma once

#include "meetingclient/MeetingAttendee.h"
