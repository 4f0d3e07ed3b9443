// The phone screen's answers to the user's clicks and keys (see view.js): each
// takes the screen's shared state `s` (the number being typed, the current
// call, the lists' items, the container) and its redraw queue (s.queue,
// s.redraw, s.phoneScreen).

import {clock, dialKeyOf, editNumber, numberChars} from './phone.js';

// Shows a line's playing position on its bar and its clock.
export function showPosition(line, position, duration) {
  const bar = line.querySelector('.line-position');
  const text = `${clock(position)} / ${clock(duration)}`;
  if (bar) {
    bar.value = String(position);
    bar.setAttribute('aria-valuetext', text);
  }
  const label = line.querySelector('.line-clock');
  if (label) label.textContent = text;
}

// Call as unavailable or not (see the dial pad's markup: never disabled).
function markUnavailable(button, on) {
  if (on) button.setAttribute('aria-disabled', 'true');
  else button.removeAttribute('aria-disabled');
}

function pressDialKey(s, key, selection = null) {
  const next = editNumber(s.number, key, selection);
  if (next === null) return;
  s.number = next;
  s.numberError = '';
  s.keyArrived = true;
  // Call follows the number at once: a click right after the first digit
  // finds it enabled; the phone's own state is read again below.
  const call = s.container && s.container.querySelector('[data-action="call"]');
  if (call) markUnavailable(call, !(s.model && s.model.state && s.model.state.canStartCall) || !s.number);
  if (key !== 'Backspace') s.backend.phone.playDialPadKeySound(key).catch(() => {});
  s.queue(async () => {
    const field = s.container && s.container.querySelector('#phone-number');
    if (!field) return;
    field.value = await s.backend.phone.formatNumber(s.number);
    field.removeAttribute('aria-invalid');
    const error = s.container.querySelector('#phone-number-error');
    if (error) error.hidden = true;
    field.closest('.field')?.classList.remove('has-error');
    const button = s.container.querySelector('[data-action="call"]');
    const state = await s.backend.phone.getState();
    if (button) markUnavailable(button, !(state && state.canStartCall) || !s.number);
    // The text message needs a number too, and nothing more.
    const message = s.container.querySelector('[data-action="message"]');
    if (message) message.disabled = !s.number;
  });
}

function startCall(s, text) {
  if (!text) return;
  s.numberError = '';
  s.callError = '';
  s.backend.phone.startCall(text).catch(() => {});
}

// The number as it stands when the dial is pressed, called once the phone
// says a call may start (its state read then, not the one last drawn).
async function dialNumber(s, number) {
  if (!number) return;
  const state = await s.backend.phone.getState();
  if (state && state.canStartCall) startCall(s, number);
}

// A click on Call can overtake keys typed before it: the window hands the
// page its pointer's and its keys' events in queues of their own. The window
// tells how many keys it took before the click (the host's
// keysBeforePress); the click dials once the page has had as many, and after
// DIAL_KEY_WAIT_MS at most (a key the window took that never reached the
// page: the count is then taken as even from there). The view hands the page
// one key at a time, each once the page has answered the one before, so on a
// busy machine a number's last keys trail a click by seconds: the wait is
// for them, not for a lost key, which the window hardly ever has. Where the
// window does not tell, the click dials once no key has reached the field
// for DIAL_SETTLE_MS.
export const DIAL_SETTLE_MS = 300;
export const DIAL_KEY_WAIT_MS = 6000;

// Every key that reaches the page, counted before any handler can stop it.
export function keyCounted(s) {
  s.keysSeen += 1;
}

// After a key has been handled: the click waiting for it dials.
export function keyCame(s) {
  if (s.awaitedKeys !== null && s.keysSeen + s.keyOffset >= s.awaitedKeys) dialAwaited(s, false);
}

function dialAwaited(s, late) {
  const timers = typeof s.timers.clearTimeout === 'function' ? s.timers : globalThis;
  if (s.dialTimer) timers.clearTimeout(s.dialTimer);
  s.dialTimer = null;
  if (late) s.keyOffset = s.awaitedKeys - s.keysSeen;
  s.awaitedKeys = null;
  // Counts made even by a key that did not come are a guess: that key may
  // still be on its way, so the number is taken once the keys settled.
  if (late || s.keyOffset > 0) dialOnceKeysSettle(s);
  else dialNumber(s, s.number).catch(() => {});
}

async function dialAfterKeysBefore(s, e) {
  // A click by the keyboard (Enter or Space on Call) comes after the keys
  // before it.
  const byPointer = e.detail > 0;
  const before = byPointer && typeof s.host?.keysBeforePress === 'function'
    ? await s.host.keysBeforePress().catch(() => null) : null;
  if (byPointer && !Number.isFinite(before)) {
    dialOnceKeysSettle(s);
    return;
  }
  if (s.awaitedKeys !== null || s.dialTimer) return;
  if (!byPointer || s.keysSeen + s.keyOffset >= before) {
    if (byPointer && s.keyOffset > 0) dialOnceKeysSettle(s);
    else dialNumber(s, s.number).catch(() => {});
    return;
  }
  s.awaitedKeys = before;
  const timers = typeof s.timers.setTimeout === 'function' ? s.timers : globalThis;
  s.dialTimer = timers.setTimeout(() => dialAwaited(s, true), DIAL_KEY_WAIT_MS);
}

function dialOnceKeysSettle(s) {
  if (s.dialTimer) return;
  const timers = typeof s.timers.setTimeout === 'function' ? s.timers : globalThis;
  const wait = () => {
    s.keyArrived = false;
    s.dialTimer = timers.setTimeout(() => {
      if (s.keyArrived) {
        wait();
        return;
      }
      s.dialTimer = null;
      dialNumber(s, s.number).catch(() => {});
    }, DIAL_SETTLE_MS);
  };
  wait();
}

function sendTone(s, key) {
  if (!s.call) return;
  s.tones += key;
  s.backend.phone.playDialPadKeySound(key).catch(() => {});
  s.call.sendDTMFCommand(key).catch(() => {});
  const line = s.container && s.container.querySelector('.call-tones');
  if (line) line.textContent = s.tones;
}

function itemOf(s, el) {
  const line = el.closest('li[data-id]');
  return line ? s.items.find((i) => i.value.resourceId === line.dataset.id) : null;
}

// The number of the row becomes its contact's primary one; the contacts'
// news redraws the tab, a refusal is said above the list.
async function makePrimary(s, el) {
  const id = el.closest('[data-contact]')?.dataset.contact;
  const book = s.backend.contacts ? await s.backend.contacts.phone : null;
  if (!id || !book) return;
  const done = await book.setPrimaryPhoneNumberForContact(id, el.dataset.e164 || '').catch(() => false);
  s.contactsError = done ? '' : s.t('The primary number could not be changed.');
  s.redraw();
  await s.rendering;
  s.container?.querySelector(`[data-contact="${CSS.escape(id)}"] [data-action="dial-number"]`)?.focus();
}

export async function onClick(s, e) {
  if (s.isBlocked()) return;
  const el = e.target.closest('button');
  if (!el || el.disabled || !s.container.contains(el)) return;
  if (el.dataset.key) {
    pressDialKey(s, el.dataset.key);
    s.container.querySelector('#phone-number')?.focus();
    return;
  }
  if (el.dataset.tone) { sendTone(s, el.dataset.tone); return; }
  if (el.dataset.panel) {
    // The contacts are the page's own tab; the others are the phone screen's.
    s.localPanel = el.dataset.panel === 'contacts' ? 'contacts' : null;
    s.contactsError = '';
    if (s.localPanel) {
      s.redraw();
      await s.rendering;
    } else {
      const screen = await s.phoneScreen();
      await screen.switchPanel(el.dataset.panel);
      s.redraw();
    }
    s.container?.querySelector(`[data-panel="${el.dataset.panel}"]`)?.focus();
    return;
  }
  const item = itemOf(s, el);
  switch (el.dataset.action) {
    case 'call': await dialAfterKeysBefore(s, e); break;
    // The number's SMS chat, opened on the messages screen.
    case 'message': s.backend.chats?.startSMSChat(s.number).catch(() => {}); break;
    case 'hangup': s.backend.phone.dropCall().catch(() => {}); break;
    case 'mute': s.call?.toggleMute().catch(() => {}); break;
    case 'hold': s.call?.toggleHold().catch(() => {}); break;
    case 'record': s.call?.toggleRecording().catch(() => {}); break;
    case 'keypad': s.keypadOpen = !s.keypadOpen; s.redraw(); break;
    // The connected call moves into the user's own meeting.
    case 'meet': s.call?.meet().catch(() => {}); break;
    case 'resend-validation': s.backend.phone.sendValidationEmail(1).catch(() => {}); break;
    case 'redial': s.redialItem?.callTo().catch(() => {}); break;
    case 'dial-number': startCall(s, el.dataset.dial); break;
    case 'make-primary': await makePrimary(s, el); break;
    case 'close-post-call': s.backend.phone.setPostCallPopupState(false).catch(() => {}); break;
    case 'call-back':
      if (item) item.object.callTo().catch(() => {});
      else if (s.model && s.model.lastCall) startCall(s, s.model.lastCall.number);
      break;
    case 'delete': item?.object.deleteItem().catch(() => {}); break;
    case 'toggle-playback':
      item?.object.togglePlayback().catch(() => {});
      item?.object.useResource().catch(() => {});
      break;
    case 'transcript': item?.object.transcriptDownload().catch(() => {}); break;
    case 'clear-all': (await s.phoneScreen())?.deleteAll(); break;
    default: break;
  }
}

// Keys held down (s.keysDown): a key the system repeats acts only on its
// first press, so that Enter held to place a call does not go on to press the
// button the call puts under the focus (Hang up). Some keyboards' repeats
// carry no repeat flag; a second press without a release is one as well.
export function onKeyDown(s, e) {
  const repeated = e.repeat || s.keysDown.has(e.key);
  s.keysDown.add(e.key);
  if (s.isBlocked() || !s.container) return;
  if (repeated && (e.key === 'Enter' || e.key === ' ')) {
    e.preventDefault();
    return;
  }
  const target = e.target;
  if (target && target.id === 'phone-number') {
    if (e.key === 'Enter') {
      // The keys come in order: the number holds every digit typed before.
      e.preventDefault();
      dialNumber(s, s.number).catch(() => {});
      return;
    }
    const selected = target.selectionEnd > target.selectionStart
      ? {shown: target.value, start: target.selectionStart, end: target.selectionEnd} : null;
    if (e.key === 'Backspace' || dialKeyOf(e) || (e.key === '+' && !e.ctrlKey && !e.altKey) ||
        (e.key === 'Delete' && selected)) {
      e.preventDefault();
      pressDialKey(s, e.key, selected);
      return;
    }
    // Other printable keys are not part of a number.
    if (e.key.length === 1 && !e.ctrlKey && !e.metaKey) e.preventDefault();
    return;
  }
  // Keys typed before a click on the dial pad can reach the page after it,
  // on the control the click focused: they still belong to the number.
  const numberKey = dialKeyOf(e) || (e.key === '+' && !e.ctrlKey && !e.altKey && !e.metaKey);
  if (numberKey && target && target.closest && target.closest('.dialer')) {
    e.preventDefault();
    pressDialKey(s, e.key);
    return;
  }
  if (target && target.getAttribute && target.getAttribute('role') === 'tab' &&
      (e.key === 'ArrowLeft' || e.key === 'ArrowRight' || e.key === 'Home' || e.key === 'End')) {
    const tabs = [...s.container.querySelectorAll('[role="tab"]')];
    const i = tabs.indexOf(target);
    const next = e.key === 'Home' ? 0 : e.key === 'End' ? tabs.length - 1
      : (i + (e.key === 'ArrowRight' ? 1 : -1) + tabs.length) % tabs.length;
    e.preventDefault();
    tabs[next].focus();
    tabs[next].click();
    return;
  }
  const tone = dialKeyOf(e);
  if (tone && s.keypadOpen && s.call && !(target && target.tagName === 'INPUT')) {
    e.preventDefault();
    sendTone(s, tone);
  }
}

export function onPaste(s, e) {
  if (!e.target || e.target.id !== 'phone-number') return;
  e.preventDefault();
  const text = numberChars(e.clipboardData ? e.clipboardData.getData('text') : '');
  for (const c of text) pressDialKey(s, c);
}

export function onInput(s, e) {
  if (!e.target.classList || !e.target.classList.contains('line-position')) return;
  const item = itemOf(s, e.target);
  if (!item) return;
  s.dragging = item.value.resourceId;
  showPosition(e.target.closest('li'), Number(e.target.value), item.value.duration);
}

export function onChange(s, e) {
  if (!e.target.classList || !e.target.classList.contains('line-position')) return;
  const item = itemOf(s, e.target);
  s.dragging = null;
  if (item) item.object.setCurrentTime(Number(e.target.value)).catch(() => {});
}
