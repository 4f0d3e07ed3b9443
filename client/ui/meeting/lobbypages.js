// The lobby's cards after the audio choice: the camera check before joining
// with computer audio, the dial-in steps (with the call to the user's own
// phone where the meeting offers it) and the call on its way.
//
// No DOM at import: the meeting view passes the lobby's state and what the
// card itself keeps (camera on, the number typed, its error).

import {phoneErrorMarkup, phoneFieldMarkup} from './phonenumber.js';
import {lobbyBackgroundMarkup} from './backgrounds.js';

export const LOBBY_PAGE_TEXTS = Object.freeze([
  'Check your camera', 'Your camera is off', 'Turn camera on', 'Turn camera off', 'Join',
  'The camera could not be started.', 'The camera is used by another application.',
  'Dial-in number', 'Copy', 'Copy the number', 'Number copied', 'Call %1%', 'Enter the access code', 'Enter your PIN',
  'No dial-in number is available for this meeting.', 'Or let the meeting call you', 'Your phone number', 'Call me',
  'Enter your phone number.', 'Phone number is not valid',
  'Calling your phone', 'The call comes from %1%. Answer it to join the meeting audio.',
  'Answer the call to join the meeting audio.', 'Back', 'Join without audio',
  'Joining is taking longer than expected.', 'Try again, or leave the meeting.', 'Try again',
]);

// What the cards say when the choice made could not be carried out in time
// (the lobby's joinStalled: "voip" or "none"): the line over the buttons,
// which then offer the choice again.
export function stalledMarkup(host, t, lobby) {
  if (!lobby?.joinStalled) return '';
  return host.html`<p class="field-error lobby-stalled" id="lobby-stalled" role="alert">${
    t('Joining is taking longer than expected.')} ${t('Try again, or leave the meeting.')}</p>`;
}

// The local camera's own view (the render stream of the self view).
export const SELF_VIEW_STREAM = 256;

const ICONS = Object.freeze({
  'camera': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><rect x="2.5" y="6" width="13" height="12" rx="2"/><path d="M15.5 10.5l6-3.5v10l-6-3.5z"/></svg>`,
  'camera-off': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M3 3l18 18"/><path d="M15.5 12V8a2 2 0 0 0-2-2H9.5"/><path d="M5 6.2A2 2 0 0 0 2.5 8v8a2 2 0 0 0 2 2h9a2 2 0 0 0 1.7-.9"/><path d="M15.5 10.5l6-3.5v10l-3-1.7"/></svg>`,
  'copy': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><rect x="8" y="8" width="12" height="12" rx="2"/><path d="M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2"/></svg>`,
});

function format(text, ...args) {
  return String(text).replace(/%(\d+)%/g, (whole, n) => (args[n - 1] !== undefined ? String(args[n - 1]) : whole));
}

// The camera failure to say beside the camera button; the lobby's state has
// carried the flags under two spellings.
export function captureErrorText(lobby) {
  const e = lobby?.videoErrors || {};
  if (e.captureAlreadyUsed || e.capture_already_used) return 'The camera is used by another application.';
  if (e.captureUnknown || e.capture_unknown) return 'The camera could not be started.';
  return '';
}

// The camera card: the preview with the user's name and the camera button
// over it, the failure beside the button, the background choice, Back and
// Join. previewOn: the user turned the camera on (the lobby's state does not
// say so); background: the virtual-background state and its error's text.
export function cameraMarkup(host, t, lobby, {previewOn = false, background} = {}) {
  const busy = Boolean(lobby.voipInProgress || lobby.noAudioInProgress);
  const disabled = busy ? host.html` disabled` : '';
  const error = captureErrorText(lobby);
  const showing = previewOn && !error;
  const picture = showing
    ? host.html`<div class="lobby-preview-video" data-src="${SELF_VIEW_STREAM}" style="behavior: ucc-video-stream video"></div>`
    : host.html`<div class="lobby-preview-off">${ICONS['camera-off'](host)}<span>${t('Your camera is off')}</span></div>`;
  const label = t(previewOn ? 'Turn camera off' : 'Turn camera on');
  const described = error ? host.html` aria-describedby="lobby-camera-error"` : '';
  const errorLine = error
    ? host.html`<p class="field-error lobby-camera-error" id="lobby-camera-error" role="alert">${t(error)}</p>` : '';
  return host.html`<h2 class="lobby-title" id="lobby-title">${t('Check your camera')}</h2><div class="lobby-preview" id="lobby-preview"${
    showing ? host.html` data-camera="on"` : host.html` data-camera="off"`}>${picture}<div class="lobby-preview-bar" data-covers-video><span class="lobby-name" dir="auto" title="${
    lobby.name || ''}">${lobby.name || ''}</span><button type="button" class="button small camera-toggle${
    previewOn ? ' on' : ''}" id="lobby-camera" data-action="lobby-camera" aria-pressed="${previewOn ? 'true' : 'false'}"${
    described}${disabled}>${ICONS[previewOn ? 'camera' : 'camera-off'](host)}<span>${label}</span></button></div></div>${
    errorLine}${lobbyBackgroundMarkup(host, t, background)}${stalledMarkup(host, t, lobby)}<div class="lobby-buttons"><button type="button" class="button" data-action="lobby-back"${disabled}>${
    t('Back')}</button><button type="button" class="button primary" id="lobby-primary" data-action="lobby-join"${
    disabled}${busy ? host.html` aria-busy="true"` : ''}><span class="spinner" aria-hidden="true"${
    busy ? '' : host.html` hidden`}></span><span>${t(lobby.joinStalled ? 'Try again' : 'Join')}</span></button></div>`;
}

// The dial-in numbers as one list, and the one chosen (the first when the
// chosen id matches none).
export function dialNumbers(lobby) {
  const numbers = (lobby?.phoneNumbersInfo?.allGroups || []).flatMap((g) => g?.numbers || []);
  return {numbers, chosen: numbers.find((n) => n.id === lobby?.dialNumberId) || numbers[0] || null};
}

// The steps of dialling in, in order: the number, then the access code and
// the PIN where the chosen number needs them. A meeting without an access
// code has only its closing "*": no step to take.
export function dialSteps(lobby) {
  const {chosen} = dialNumbers(lobby);
  if (!chosen) return [];
  const steps = [{text: 'Call %1%', value: chosen.display_name}];
  if (lobby.accessCodeShown && /\d/.test(String(lobby.accessCode ?? ''))) {
    steps.push({text: 'Enter the access code', value: lobby.accessCode});
  }
  if (lobby.sessionPinShown) steps.push({text: 'Enter your PIN', value: lobby.sessionPin});
  return steps;
}

// What the call-me form says beside its field: the card's own check first,
// else the dial-out's answer.
export function callErrorText(form, dialout) {
  if (form?.error) return form.error;
  return dialout?.error ? String(dialout.error) : '';
}

// The dial-in card: the number chooser with Copy, the steps, and where the
// meeting offers it (and the dial-out object is there) the call to the
// user's phone. form: {number, error, copied}; dialout: the dial-out's state.
export function dialInMarkup(host, t, lobby, {form = {}, dialout = null} = {}) {
  const busy = Boolean(lobby.voipInProgress || lobby.noAudioInProgress);
  const disabled = busy ? host.html` disabled` : '';
  const groups = lobby.phoneNumbersInfo?.allGroups || [];
  const {chosen} = dialNumbers(lobby);
  let numbers;
  if (!chosen) {
    numbers = host.html`<p class="lobby-detail">${t('No dial-in number is available for this meeting.')}</p>`;
  } else {
    const option = (n) => host.html`<option value="${n.id}"${n === chosen ? host.html` selected` : ''}>${n.display_name}</option>`;
    const options = groups.map((g) => (g.country_name
      ? host.html`<optgroup label="${g.country_name}">${(g.numbers || []).map(option)}</optgroup>`
      : (g.numbers || []).map(option)));
    const copied = form.copied ? host.html`<span class="lobby-copied" role="status">${t('Number copied')}</span>` : '';
    const steps = dialSteps(lobby).map((s, i) => host.html`<li class="dial-step"><span class="dial-step-text">${
      format(t(s.text), s.value)}</span>${i > 0 ? host.html`<span class="dial-step-value">${s.value}</span>` : ''}</li>`);
    numbers = host.html`<div class="lobby-field"><label for="lobby-dial-number">${
      t('Dial-in number')}</label><div class="field-line"><select id="lobby-dial-number" name="dial-number"${disabled}>${
      options}</select><button type="button" class="button" data-action="lobby-copy" aria-label="${
      t('Copy the number')}" title="${t('Copy the number')}"${disabled}>${ICONS.copy(host)}<span>${
      t('Copy')}</span></button></div>${copied}</div><ol class="dial-steps" id="lobby-dial-steps">${steps}</ol>`;
  }
  let callMe = '';
  if (lobby.withDialOut && dialout) {
    const error = callErrorText(form, dialout);
    const waiting = Boolean(dialout.progress);
    callMe = host.html`<div class="lobby-field lobby-call-me"><label for="lobby-call-number">${
      t('Or let the meeting call you')}</label><div class="field-line">${phoneFieldMarkup(host, {id: 'lobby-call-number', name: 'call-number',
      placeholder: t('Your phone number'), value: form.number || '', error, disabled: waiting || busy,
      errorId: 'lobby-call-error'})}<button type="button" class="button" data-action="lobby-call-me"${
      waiting || busy ? host.html` disabled` : ''}${waiting ? host.html` aria-busy="true"` : ''}>${t('Call me')}</button></div>${
      phoneErrorMarkup(host, 'lobby-call-error', error && t(error))}</div>`;
  }
  return host.html`<h2 class="lobby-title" id="lobby-title">${t('Dial in')}</h2>${numbers}${callMe}<div class="lobby-buttons"><button type="button" class="button" data-action="lobby-back">${
    t('Back')}</button><button type="button" class="button" id="lobby-primary" data-action="lobby-no-audio"${disabled}>${
    t('Join without audio')}</button></div>`;
}

// The call to the user's phone on its way, with the number it comes from.
export function dialOutMarkup(host, t, lobby) {
  const from = lobby.phoneCallFrom;
  const detail = from ? format(t('The call comes from %1%. Answer it to join the meeting audio.'), from)
    : t('Answer the call to join the meeting audio.');
  return host.html`<span class="spinner large" aria-hidden="true"></span><h2 class="lobby-title" id="lobby-title">${
    t('Calling your phone')}</h2><p class="lobby-detail" id="lobby-call-from">${detail}</p><div class="lobby-buttons"><button type="button" class="button" data-action="lobby-back">${
    t('Back')}</button><button type="button" class="button" id="lobby-primary" data-action="lobby-no-audio">${
    t('Join without audio')}</button></div>`;
}
