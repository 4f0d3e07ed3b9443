// The meeting screen's style sheets, one per part, in the order its pages
// link them: the later parts' rules come after the earlier ones' in the
// cascade (the compact window's after the lobby's, say). The main window
// links them when the screen is first shown; the whiteboard's window page
// links the same list.
export const MEETING_SHEETS = Object.freeze([
  'meeting/meeting.css', 'meeting/meeting-panel.css', 'meeting/meeting-toolbar.css', 'meeting/meeting-lobby.css',
  'meeting/meeting-compact.css', 'meeting/meeting-video.css', 'meeting/meeting-sharing.css',
  'meeting/meeting-rooms.css', 'meeting/meeting-notices.css', 'meeting/meeting-whiteboard.css',
  'meeting/meeting-chat.css', 'meeting/meeting-host.css',
]);
