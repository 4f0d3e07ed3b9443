// What the call panel tells of a call beyond its stage: which way it goes,
// whether its sound is there, the move of the call into the own meeting;
// and what the incoming call tells beyond its names (a silent ring).
//
// No DOM at import: phone.js draws with these, view.js reads the call.

// The English message ids these parts show (added to the screen's texts).
export const CALL_TEXTS = Object.freeze([
  'Outgoing call', 'Incoming call', 'Move to meeting', 'No sound yet: the call\'s audio is still connecting.',
  'No microphone or speaker: the call has no sound on this computer.', 'Rings silently', 'Redial %1%',
]);

// The direction, from the call's two flags: "incoming", "outgoing" or ''.
export function directionOf(incoming, outgoing) {
  if (incoming === true) return 'incoming';
  if (outgoing === true) return 'outgoing';
  return '';
}

// The reading of a call's direction and sound: call, the current call's
// object; mute, its mute state map as already read (or undefined): its
// "audioEnabled" says the computer has a microphone and a speaker, its
// "hasAudio" that the call's audio has come.
export async function readCallFacts(call, mute) {
  const read = (value) => Promise.resolve(value).catch(() => undefined);
  const [incoming, outgoing] = await Promise.all([read(call.isIncoming), read(call.isOutgoing)]);
  // Without a mute state the call's sound is not known yet: nothing said.
  const audioEnabled = mute ? mute.audioEnabled !== false : true;
  return {
    direction: directionOf(incoming, outgoing),
    audioEnabled,
    hasAudio: mute ? mute.hasAudio !== false : true,
  };
}

// The line under the name: "Outgoing call" or "Incoming call".
export function directionMarkup(h, call, t) {
  const d = call && call.direction;
  if (!d) return '';
  return h.html`<p class="call-direction" data-direction="${d}">${d === 'incoming' ? t('Incoming call') : t('Outgoing call')}</p>`;
}

// A note when a connected call has no sound: no devices to hear and speak
// with, or the call's audio has not come.
export function audioNoteMarkup(h, call, t) {
  if (!call) return '';
  if (call.audioEnabled === false) {
    return h.html`<p class="call-note" data-audio="off" role="status">${t('No microphone or speaker: the call has no sound on this computer.')}</p>`;
  }
  if (call.hasAudio === false) {
    return h.html`<p class="call-note" data-audio="waiting" role="status">${t('No sound yet: the call\'s audio is still connecting.')}</p>`;
  }
  return '';
}

// The button that moves the connected call into the user's own meeting.
export function meetButtonMarkup(h, t, busy) {
  return h.html`<button type="button" class="button call-control call-meet" data-action="meet"${
    busy ? h.html` disabled` : ''}>${t('Move to meeting')}</button>`;
}

// The incoming call's silent ring, said under its names.
export function silentMarkup(h, call, t) {
  return call && call.silent ? h.html`<p class="incoming-silent" role="note">${t('Rings silently')}</p>` : '';
}

// The last call of the history as the dial pad offers it again: its
// number and the name it is shown by, or null. item: a resource item's
// plain reading ({phoneNumber, primaryIdentifier, phoneNumberFormatted}).
export function redialOf(item) {
  if (!item || !item.phoneNumber) return null;
  return {number: String(item.phoneNumber),
    label: String(item.primaryIdentifier || item.phoneNumberFormatted || item.phoneNumber), blocked: item.blocked === true};
}

// A sentence with its "%1%" a name in an isolate of its own.
export function isolated(h, sentence, name) {
  const at = sentence.indexOf('%1%');
  return at < 0 ? sentence : h.html`${sentence.slice(0, at)}<bdi>${name}</bdi>${sentence.slice(at + 3)}`;
}

export function redialMarkup(h, redial, t) {
  if (!redial) return '';
  return h.html`<button type="button" class="button phone-redial" data-action="redial"${
    redial.blocked ? h.html` disabled` : ''}>${isolated(h, t('Redial %1%'), redial.label)}</button>`;
}
