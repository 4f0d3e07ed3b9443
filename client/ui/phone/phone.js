// The phone screen as markup: on the left the call area (the dial pad, the
// call in progress or the panel after a call), on the right the lists (call
// history, voicemails, recordings) as tabs with their new-item badges.
// Numbers and names are outside text: every one goes through host.html.
//
// No DOM at import: view.js puts the markup in place, wires the keys and
// follows the phone's events.

import {fill} from '../i18n/hooks.js';
import {SMS_FAIL_TEXTS} from './smsfail.js';
import {CALL_TEXTS, audioNoteMarkup, directionMarkup, meetButtonMarkup, redialMarkup, silentMarkup} from './callinfo.js';
import {CONTACT_TEXTS, contactsPanelMarkup} from './contactnumbers.js';
import {STATUS_TEXTS, ownNumberMarkup, statusMarkup} from './status.js';

// The English message ids the screen shows; the view translates them once.
export const TEXTS = Object.freeze([
  'Phone', 'Number', 'Dial pad', 'Call', 'Calling…', 'Ringing…', 'On hold', 'Mute', 'Unmute', 'Hold', 'Resume',
  'Keypad', 'Hide keypad', 'Record', 'Stop recording', 'Hang up', 'Call ended', 'Call back', 'Close', 'History',
  'Voicemail', 'Recordings', 'Clear all', 'Delete', 'Play', 'Pause', 'Downloading…', 'The file could not be loaded.',
  'Show transcript', 'Loading transcript…', 'No transcript', 'Incoming', 'Outgoing', 'Missed', 'Declined',
  'No calls yet', 'No voicemails', 'No recordings', 'Your plan does not include voicemail.',
  'Enter a valid phone number.',
  'The call could not be placed: %1%', 'Playback position', 'Duration %1%', 'Blocked', 'Answer', 'Decline',
  'Answer in my meeting', 'Incoming call', 'This caller is blocked.', 'Touch tones', 'new', 'Send a text message',
  'Connection to the phone service lost. Reconnecting…',
  'The call was cut off: the connection to the phone service was lost.',
  ...SMS_FAIL_TEXTS, ...CALL_TEXTS, ...STATUS_TEXTS, ...CONTACT_TEXTS,
]);

// The screen's texts translated once (translate(text): a promise of the
// translation): a function of a text and its "%N%" arguments.
export async function screenTexts(translate) {
  const list = await Promise.all(TEXTS.map((text) => translate(text)));
  const texts = new Map(TEXTS.map((text, i) => [text, list[i]]));
  return (text, ...args) => fill(texts.has(text) ? texts.get(text) : text, ...args);
}

// The twelve keys of the dial pad in reading order, with their letters.
export const DIAL_KEYS = Object.freeze([
  ['1', ''], ['2', 'ABC'], ['3', 'DEF'], ['4', 'GHI'], ['5', 'JKL'], ['6', 'MNO'], ['7', 'PQRS'], ['8', 'TUV'],
  ['9', 'WXYZ'], ['*', ''], ['0', '+'], ['#', ''],
].map(([key, letters]) => Object.freeze({key, letters})));

// The panels of the lists: the name the phone screen object knows each by.
export const PANELS = Object.freeze([
  Object.freeze({name: 'history', label: 'History', empty: 'No calls yet'}),
  Object.freeze({name: 'voicemail', label: 'Voicemail', empty: 'No voicemails'}),
  Object.freeze({name: 'recording', label: 'Recordings', empty: 'No recordings'}),
  Object.freeze({name: 'contacts', label: 'Contacts', empty: 'No phone contacts'}),
]);

const NUMBER_CHARS = '0123456789+*#';

// The typed number after one key: digits, "+", "*" and "#" are added,
// Backspace takes the last one away; any other key changes nothing (null).
// With part of the field selected (selection: {shown, start, end}, the
// field's text and the selection's offsets in it), Backspace and Delete take
// the selected characters of the number away, and a number's character takes
// their place (Ctrl+A then Backspace empties the field).
export function editNumber(text, key, selection = null) {
  const raw = String(text || '');
  const isChar = typeof key === 'string' && key.length === 1 && NUMBER_CHARS.includes(key);
  const {shown = '', start = 0, end = 0} = selection || {};
  if (selection && end > start && (isChar || key === 'Backspace' || key === 'Delete')) {
    const from = numberChars(String(shown).slice(0, start)).length;
    const to = numberChars(String(shown).slice(0, end)).length;
    return raw.slice(0, from) + (isChar ? key : '') + raw.slice(to);
  }
  if (key === 'Backspace') return raw.slice(0, -1);
  if (isChar) return raw + key;
  return null;
}

// Pasted or typed text reduced to what a number may hold.
export function numberChars(text) {
  return [...String(text || '')].filter((c) => NUMBER_CHARS.includes(c)).join('');
}

// What the call area shows, from the phone's state map and the current
// call's reading ({connected, duration, hold, mute, recording}, or null);
// connected: the call says so, or "phone-call-start" has come for it. A call
// is being placed from Call pressed on: the phone's progress with no ringing
// call to answer is the check before the call, then the outgoing call until
// the other side rings.
export function callStage(state, call) {
  if (state && state.currentCall && call) return call.connected ? 'connected' : 'ringing';
  if (state && (state.outgoingCall || (state.progress && !state.incomingCall && !state.currentCall))) return 'calling';
  if (state && state.lastCall && state.postCallDialogEnabled) return 'postcall';
  return 'dialer';
}

// The tabs the account may see: the history always, the others as the phone
// screen's state allows (voicemail not where the plan has it off) and the
// contacts where the phone's state has them on.
export function visiblePanels(screenState, phoneState) {
  const s = screenState || {};
  return PANELS.filter((p) => p.name === 'history' ||
      (p.name === 'voicemail' && s.voicemailsVisible && !s.voicemailsDisabled) ||
      (p.name === 'recording' && s.recordingsVisible) || (p.name === 'contacts' && phoneState && phoneState.contactsEnabled));
}

// Seconds as the lines show them: "m:ss", or "h:mm:ss" from an hour on.
export function clock(seconds) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const ss = String(s % 60).padStart(2, '0');
  return h ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

// A line's time: the day and the time of day in the user's locale.
export function lineTime(date, locale) {
  const d = date instanceof Date ? date : new Date(date);
  if (Number.isNaN(d.getTime())) return '';
  return d.toLocaleString(locale, {dateStyle: 'medium', timeStyle: 'short'});
}

// The direction of a history line: 1 incoming, 2 outgoing. The status is
// the last one the call reached: an incoming call that stopped at ringing
// (3) was missed; one the user declined while it rang carries the status of
// its end, finished (6), and is no missed call.
const KIND_TEXTS = {missed: 'Missed', declined: 'Declined', outgoing: 'Outgoing', incoming: 'Incoming'};

export function lineKind(item) {
  if (item.direction === 1 && item.status === 3) return 'missed';
  if (item.direction === 1 && item.status === 6) return 'declined';
  return item.direction === 2 ? 'outgoing' : 'incoming';
}

function disabledAttr(h, on) { return on ? h.html` disabled` : ''; }
// Call is never disabled outright: a click that overtook the number's keys
// (the window hands the page pointer and keys in queues of their own) would
// land on a disabled button and be dropped. It says it is unavailable, and
// its click waits for the keys before it and checks again.
function unavailableAttr(h, on) { return on ? h.html` aria-disabled="true"` : ''; }

function dialerMarkup(h, model, t) {
  const keys = DIAL_KEYS.map((k) => h.html`<button type="button" class="dial-key" data-key="${k.key}" aria-label="${
    k.key}"><span class="dial-digit">${k.key}</span><span class="dial-letters" aria-hidden="true">${
    k.letters}</span></button>`);
  const error = model.numberError || '';
  // The phone service away between calls: said above the number, as the
  // call panel says it during a call.
  const lost = model.state && model.state.lost ? h.html`<p class="phone-status" role="status">${
    t('Connection to the phone service lost. Reconnecting…')}</p>` : '';
  return h.html`<div class="dialer">${lost}<div class="field${error ? h.html` has-error` : ''}"><label class="field-label" for="phone-number">${
    t('Number')}</label><input id="phone-number" class="field-input phone-number" type="text" inputmode="tel" autocomplete="off" spellcheck="false" value="${
    model.numberText || ''}" aria-describedby="phone-number-error"${error ? h.html` aria-invalid="true"` : ''}><p id="phone-number-error" class="field-error" role="alert"${
    error ? '' : h.html` hidden`}>${error}</p></div>${model.state && model.state.lost ? '' : redialMarkup(h, model.redial, t)}<div class="dialpad" role="group" aria-label="${t('Dial pad')}">${keys}</div><button type="button" class="button primary phone-call-button" data-action="call"${
    unavailableAttr(h, !model.canCall)}>${t('Call')}</button>${!model.smsEnabled ? '' : h.html`<button type="button" class="button phone-message-button" data-action="message"${
    disabledAttr(h, !model.canMessage)}>${t('Send a text message')}</button>`}</div>`;
}

function toggle(h, action, pressed, label, progress, hidden = false) {
  return hidden ? '' : h.html`<button type="button" class="button call-control" data-action="${action}" aria-pressed="${
    pressed ? 'true' : 'false'}"${disabledAttr(h, progress)}>${label}</button>`;
}

function callMarkup(h, model, t, stage) {
  const call = model.call || {};
  // While the phone service is away the call's time does not run on.
  const lost = (stage === 'connected' || stage === 'ringing') && model.state && model.state.currentCall &&
    model.state.ready === false;
  const status = lost ? t('Connection to the phone service lost. Reconnecting…')
    : stage === 'calling' ? t('Calling…') : stage === 'ringing' ? t('Ringing…')
      : call.hold ? t('On hold') : call.duration || '';
  const connected = stage === 'connected';
  const controls = connected ? h.html`<div class="call-controls" role="group" aria-label="${t('Call')}">${
    toggle(h, 'mute', call.mute, call.mute ? t('Unmute') : t('Mute'), call.muteProgress)}${
    toggle(h, 'hold', call.hold, call.hold ? t('Resume') : t('Hold'), call.holdProgress)}${
    toggle(h, 'keypad', model.keypadOpen, model.keypadOpen ? t('Hide keypad') : t('Keypad'), false)}${
    toggle(h, 'record', call.recording, call.recording ? t('Stop recording') : t('Record'), call.recordingProgress,
      !call.recordingEnabled)}${model.keypadOpen ? '' : meetButtonMarkup(h, t, model.progress)}</div>${audioNoteMarkup(h, call, t)}` : '';
  const keypad = connected && model.keypadOpen ? h.html`<div class="dialpad call-keypad" role="group" aria-label="${
    t('Touch tones')}">${DIAL_KEYS.map((k) => h.html`<button type="button" class="dial-key" data-tone="${k.key}" aria-label="${
    k.key}"><span class="dial-digit">${k.key}</span></button>`)}</div><p class="call-tones" aria-live="polite">${
    model.tones || ''}</p>` : '';
  const error = model.callError || '';
  // Before the phone knows the call, the number being called.
  const name = model.peerName || model.peerNumber || (stage === 'calling' ? model.numberText || '' : '');
  const number = model.peerName && model.peerName !== model.peerNumber ? model.peerNumber || '' : '';
  return h.html`<div class="call-panel" data-stage="${stage}"${lost ? h.html` data-connection="lost"` : ''}><p class="call-name" dir="auto">${name}</p><p class="call-number" dir="auto">${
    number}</p>${directionMarkup(h, call, t)}<p class="call-status" aria-live="polite">${status}</p>${controls}${keypad}<p class="field-error call-error" role="alert"${
    error ? '' : h.html` hidden`}>${error}</p><button type="button" class="button danger hangup-button" data-action="hangup"${
    disabledAttr(h, model.progress)}>${t('Hang up')}</button></div>`;
}

function postCallMarkup(h, model, t) {
  const last = model.lastCall || {};
  // A call that neither party ended says why.
  const reason = last.reason === 'lost'
    ? h.html`<p class="call-reason" role="alert">${t('The call was cut off: the connection to the phone service was lost.')}</p>` : '';
  return h.html`<div class="call-panel post-call" data-stage="postcall"><p class="call-status">${t('Call ended')}</p>${reason}<p class="call-name" dir="auto">${
    last.primaryName || ''}</p><p class="call-number" dir="auto">${last.secondaryName || ''}</p><p class="call-duration">${
    t('Duration %1%', last.duration || '00:00')}</p><div class="call-actions"><button type="button" class="button primary" data-action="call-back"${
    disabledAttr(h, !last.number || last.blocked)}>${t('Call back')}</button><button type="button" class="button" data-action="close-post-call">${
    t('Close')}</button></div></div>`;
}

// The call area for the stage.
export function callAreaMarkup(host, model, t) {
  const stage = callStage(model.state, model.call);
  if (stage === 'dialer') return dialerMarkup(host, model, t);
  if (stage === 'postcall') return postCallMarkup(host, model, t);
  return callMarkup(host, model, t, stage);
}

function playerMarkup(h, item, t) {
  const status = item.playbackStatus;
  const playing = status === 'playing';
  const duration = Math.max(1, Number(item.duration) || 0);
  const position = Math.min(duration, Math.max(0, Number(item.currentTime) || 0));
  const note = status === 'downloading' ? h.html`<span class="line-note" role="status">${t('Downloading…')}</span>`
    : status === 'error' ? h.html`<span class="line-note line-error" role="alert">${t('The file could not be loaded.')}</span>` : '';
  return h.html`<div class="line-player"><button type="button" class="button line-play" data-action="toggle-playback" aria-pressed="${
    playing ? 'true' : 'false'}">${playing ? t('Pause') : t('Play')}</button><input type="range" class="line-position" min="0" max="${
    duration}" step="0.25" value="${position}" aria-label="${t('Playback position')}" aria-valuetext="${clock(position)} / ${
    clock(duration)}"><span class="line-clock">${clock(position)} / ${clock(duration)}</span>${note}</div>`;
}

function transcriptMarkup(h, item, t) {
  switch (item.transcriptStatus) {
    case 'available':
      return h.html`<button type="button" class="link-button" data-action="transcript">${t('Show transcript')}</button>`;
    case 'loading':
      return h.html`<p class="line-transcript" role="status">${t('Loading transcript…')}</p>`;
    case 'ready':
      return h.html`<p class="line-transcript">${item.transcriptText || ''}</p>`;
    case 'not_available':
      return h.html`<p class="line-transcript line-muted">${t('No transcript')}</p>`;
    default:
      return '';
  }
}

// One line of a list; item: the plain reading of a resource item.
export function lineMarkup(host, panel, item, t, locale) {
  const h = host;
  const kind = panel === 'history' ? lineKind(item) : '';
  const kindText = kind ? t(KIND_TEXTS[kind]) : '';
  const count = item.totalCount > 1 ? h.html` <span class="line-count">(${item.totalCount})</span>` : '';
  const isNew = item.isNewUI ? h.html`<span class="badge line-new">${t('new')}</span>` : '';
  const blocked = item.blocked ? h.html`<span class="line-blocked">${t('Blocked')}</span>` : '';
  const details = panel === 'history' ? '' : h.html`${playerMarkup(h, item, t)}${panel === 'voicemail' ? transcriptMarkup(h, item, t) : ''}`;
  return h.html`<li class="line${kind === 'missed' ? h.html` line-missed` : ''}" data-id="${item.resourceId}"${
    item.isNewUI ? h.html` data-new=""` : ''}><div class="line-head"><div class="line-names"><span class="line-primary" dir="auto">${
    item.primaryIdentifier || item.phoneNumberFormatted || ''}</span>${count}${isNew}<span class="line-secondary" dir="auto">${
    item.secondaryIdentifier || ''}</span></div><div class="line-meta">${kind ? h.html`<span class="line-kind" data-kind="${kind}">${kindText}</span>` : ''}${
    blocked}<time class="line-time">${lineTime(item.startTime, locale)}</time></div><div class="line-actions"><button type="button" class="button" data-action="call-back"${
    disabledAttr(h, !item.phoneNumber || item.blocked)}>${t('Call back')}</button><button type="button" class="button" data-action="delete" aria-label="${
    t('Delete')} ${item.primaryIdentifier || ''}">${t('Delete')}</button></div></div>${details}</li>`;
}

// The lists: the tabs with their badges, the current panel's lines and its
// Clear all.
export function listsMarkup(host, model, t, locale) {
  const h = host;
  const panels = visiblePanels(model.screenState, model.state);
  const current = panels.some((p) => p.name === model.panel) ? model.panel : 'history';
  const counters = model.counters || {};
  const tabs = panels.map((p) => {
    const count = p.name === 'history' ? counters.history : p.name === 'voicemail' ? counters.voicemail : 0;
    const selected = p.name === current;
    return h.html`<button type="button" role="tab" class="tab" id="phone-tab-${p.name}" data-panel="${p.name}" aria-selected="${
      selected ? 'true' : 'false'}" aria-controls="phone-panel" tabindex="${selected ? '0' : '-1'}">${t(p.label)}${
      count > 0 ? h.html`<span class="badge" aria-label="${count} ${t('new')}">${count}</span>` : ''}</button>`;
  });
  const s = model.screenState || {};
  const items = model.items || [];
  const panel = PANELS.find((p) => p.name === current);
  let body;
  if (current === 'contacts') {
    body = contactsPanelMarkup(h, model.contacts, t, model.contactsError);
  } else if (current === 'voicemail' && s.itemsDisabled) {
    body = h.html`<p class="list-empty">${t('Your plan does not include voicemail.')}</p>`;
  } else if (!items.length) {
    body = h.html`<p class="list-empty">${t(panel.empty)}</p>`;
  } else {
    body = h.html`<ul class="phone-list">${items.map((i) => lineMarkup(h, current, i, t, locale))}</ul>`;
  }
  return h.html`<div class="phone-tabs" role="tablist" aria-label="${t('Phone')}">${tabs}</div><div class="phone-panel" id="phone-panel" role="tabpanel" aria-labelledby="phone-tab-${
    current}">${current === 'contacts' ? '' : h.html`<div class="list-toolbar"><button type="button" class="button" data-action="clear-all"${
    disabledAttr(h, !items.length || s.itemsDisabled)}>${t('Clear all')}</button></div>`}<div class="list-scroll">${body}</div></div>`;
}

// The whole screen.
export function screenMarkup(host, model, t, locale) {
  return host.html`<main class="screen phone-screen" data-screen="phone"><div class="phone-title-row"><h1 class="screen-title">${t('Phone')}</h1>${
    ownNumberMarkup(host, model.status, t)}</div>${statusMarkup(host, model.status, t)}<div class="phone-columns"><section class="phone-call-area" aria-label="${
    t('Call')}">${callAreaMarkup(host, model, t)}</section><section class="phone-lists">${listsMarkup(host, model, t, locale)}</section></div></main>`;
}

// The incoming call, as the banner of the main window and the incoming-call
// window show it. call: {first, second, blocked, acceptType, title}; title
// (already translated) replaces "Incoming call". acceptType
// holds the modes offered: 2 answers by replacing the running meeting (else
// a plain answer, 1), 4 answers into the own meeting.
export function incomingMarkup(host, call, t) {
  const h = host;
  const c = call || {};
  const type = Number(c.acceptType) || 1;
  const answerMode = type & 2 ? 2 : 1;
  const inMeeting = type & 4
    ? h.html`<button type="button" class="button" data-action="answer" data-mode="4">${t('Answer in my meeting')}</button>` : '';
  const blocked = c.blocked ? h.html`<p class="incoming-blocked" role="alert">${t('This caller is blocked.')}</p>` : '';
  return h.html`<div class="incoming-call" role="alertdialog" aria-labelledby="incoming-name" aria-describedby="incoming-title"><p class="incoming-title" id="incoming-title">${
    c.title || t('Incoming call')}</p><p class="incoming-name" id="incoming-name" dir="auto">${c.first || ''}</p><p class="incoming-number" dir="auto">${c.second || ''}</p>${
    silentMarkup(h, c, t)}${blocked}<div class="incoming-actions"><button type="button" class="button primary" data-action="answer" data-mode="${answerMode}"${
    disabledAttr(h, c.blocked)}>${t('Answer')}</button>${c.blocked ? '' : inMeeting}<button type="button" class="button danger" data-action="decline">${
    t('Decline')}</button></div></div>`;
}

// The key of the dial pad a key event stands for, or null.
export function dialKeyOf(event) {
  if (!event || event.ctrlKey || event.metaKey || event.altKey) return null;
  return DIAL_KEYS.some((k) => k.key === event.key) ? event.key : null;
}
