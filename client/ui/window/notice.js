// Whether the main window says that the connection to the service was lost:
// the team chat or the phone, up before, is being restored. No DOM; main.js
// draws the notice.

// chatWasUp: the team chat was up, as the reading before left it (false at
// first). chatStatus: the chats' online status (-2 while the team chat
// connects, -1 while it is not connected otherwise, else up); chatRetrying:
// the team chat's last connection event said it tries again by itself
// (also while it waits between two tries); phone: the phone's state map;
// screen: the screen state; inMeeting: the meeting screen is shown (it says
// so itself). Answers whether the notice shows, and chatWasUp for the next
// reading.
export function serviceNotice(chatWasUp, {chatStatus, chatRetrying = false, phone, screen, inMeeting}) {
  const signedOut = screen?.loggedIn === false;
  const chatUp = typeof chatStatus === 'number' && chatStatus >= 0;
  // A team chat that was up is restored while it tries (also between two
  // tries); one that stopped trying has been given up for good.
  const chatRestored = !signedOut && chatWasUp && !chatUp && (chatStatus === -2 || chatRetrying === true);
  // The phone tells itself whether a service it had is being restored: it
  // stops once signed out, switched off or refused for good.
  const phoneRestored = !signedOut && phone?.phoneEnabled !== false && phone?.lost === true && phone?.ready !== true;
  return {
    lost: !inMeeting && (chatRestored || phoneRestored),
    chatWasUp: chatUp || chatRestored,
  };
}
