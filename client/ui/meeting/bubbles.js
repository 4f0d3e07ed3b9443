// The hint bubbles over the meeting's toolbar, as the bubble object's state
// says: the audio tips (muted, or a camera that could be on), the Q&A tip,
// the waiting-list bubble (its text opens the participants) and the
// security-code notice. Each has its close button; only the waiting list's
// text is a button of its own (the other bubbles' presses do nothing).
//
// No DOM at import.

import {bubbleMarkup, icon} from './meeting.js';

export const BUBBLE_TEXTS = Object.freeze([
  'You are muted. Unmute when you want to speak.', 'Turn on your camera so that others can see you.',
  'Questions and answers have started: raise your hand to ask.',
  'Protect your meetings with a security code in Settings.', 'Close',
  'Uploading your file…', 'Your file has been uploaded.',
]);

// The bubbles shown, in the order drawn: [{kind, id, text}].
export function shownBubbles(state) {
  if (!state) return [];
  const out = [];
  if (state.audioBubble?.muteShown) {
    out.push({kind: 'audio', id: 'bubble-mute', text: 'You are muted. Unmute when you want to speak.'});
  } else if (state.audioBubble?.videoShown) {
    out.push({kind: 'audio', id: 'bubble-video', text: 'Turn on your camera so that others can see you.'});
  }
  // An upload on its way, else one that arrived.
  if (state.uploadBubble?.uploadProgress) {
    out.push({kind: 'upload-status', id: 'bubble-upload', text: 'Uploading your file…', progress: true});
  } else if (state.uploadBubble?.uploadSuccess) {
    out.push({kind: 'upload-status', id: 'bubble-upload', text: 'Your file has been uploaded.'});
  }
  if (state.qaBubbleShown) {
    out.push({kind: 'qa', id: 'bubble-qa', text: 'Questions and answers have started: raise your hand to ask.'});
  }
  if (state.securityCodeBubbleShown) {
    out.push({kind: 'security-code', id: 'bubble-security-code',
      text: 'Protect your meetings with a security code in Settings.'});
  }
  return out;
}

export function bubblesMarkup(host, t, state) {
  // An upload under way is cancelled where it shows (the share dialog's
  // media library): its bubble has no close.
  const tips = shownBubbles(state).map((b) => host.html`<div class="meeting-bubble" id="${b.id}" role="status" data-bubble="${
    b.kind}"${b.progress ? host.html` aria-busy="true"` : ''}>${b.progress ? host.html`<span class="spinner" aria-hidden="true"></span>` : ''}<span class="bubble-text">${
    t(b.text)}</span>${b.progress ? '' : host.html`<button type="button" class="bubble-close" data-action="bubble-close" data-bubble="${
    b.kind}" aria-label="${t('Close')}" title="${t('Close')}">${icon(host, 'close')}</button>`}</div>`);
  return host.html`${tips}${bubbleMarkup(host, t, state)}`;
}
