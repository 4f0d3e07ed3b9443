// Connects the conference's video layout (Video::VideoController) to the
// meeting: the SDK session, the attendees, the preferences, the windows and
// the render streams.
// Thread: UI thread only.
#pragma once

namespace Meeting {

// Once per process; later calls do nothing.
void installVideoLayoutServices();

}  // namespace Meeting
