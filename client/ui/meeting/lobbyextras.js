// What every lobby card offers beside its own content: the way to the
// meeting's audio and video settings, the PIN that joins a phone already
// in the meeting to this session, a word that the meeting is the user's own
// room, and the wait while the meeting's video is made ready behind the
// card.
//
// No DOM at import.

export const LOBBY_EXTRA_TEXTS = Object.freeze([
  'Audio and video settings', 'Your own meeting room', 'Already joined by phone? Enter %s on the phone.',
  'Getting the meeting ready…',
]);

function format(text, ...args) {
  let i = 0;
  return String(text).replace(/%s/g, () => String(args[i++] ?? ''));
}

// The PIN shown: "syncPin" (the PIN between two "#"), unless the meeting
// gave no PIN ("#****#").
export function shownSyncPin(lobby) {
  const pin = String(lobby?.syncPin ?? '');
  return /^#\d+#$/.test(pin) ? pin : '';
}

// Whether the meeting's video waits behind the card: in the meeting, the
// card still up and the video not ready ("viewerReady").
export function viewerWaits(lobby) {
  return Boolean(lobby?.shown && lobby.inMeeting && !lobby.viewerReady);
}

// The lines over the card's buttons (the own room, the PIN on the audio
// choice and the dial-in card) and the settings link at its foot. panel:
// the card shown.
export function lobbyExtrasMarkup(host, t, lobby, panel) {
  if (!lobby) return '';
  const own = lobby.adhocMeeting && panel === 'choose-audio-option'
    ? host.html`<p class="lobby-detail lobby-own-room" id="lobby-own-room">${t('Your own meeting room')}</p>` : '';
  const pin = shownSyncPin(lobby);
  const sync = pin && (panel === 'choose-audio-option' || panel === 'dial-in')
    ? host.html`<p class="lobby-detail lobby-sync-pin" id="lobby-sync-pin">${format(t('Already joined by phone? Enter %s on the phone.'),
      pin)}</p>` : '';
  const waiting = viewerWaits(lobby) && panel === 'waiting'
    ? host.html`<p class="lobby-detail" id="lobby-viewer-wait" role="status">${t('Getting the meeting ready…')}</p>` : '';
  // Disabled with the card's other controls while a choice is under way.
  const busy = lobby.voipInProgress || lobby.noAudioInProgress ? host.html` disabled` : '';
  return host.html`${own}${sync}${waiting}<div class="lobby-links"><button type="button" class="link-button" id="lobby-preferences" data-action="lobby-preferences"${busy}>${
    t('Audio and video settings')}</button></div>`;
}
