// The phone screen in the main window: reads the phone's state, the current
// call and the phone screen's lists afresh on each of their events, draws
// them (phone.js), and sends the user's keys and clicks back. The number
// being typed lives here, so a redraw never loses it. A redraw changes the
// screen in place: the elements drawn again stay the same elements (their
// attributes and texts brought up to date), so a click begun on a button
// ends on it and the focused control keeps the focus.
//
// Keys: in the number field the digits, "+", "*", "#" and Backspace edit the
// number (each dial key with its sound) and Enter calls; during a call with
// the keypad open the same keys send touch tones; the tabs move with the
// arrow keys.

import {keyCame, keyCounted, onChange, onClick, onInput, onKeyDown, onPaste, showPosition} from './actions.js';
import {callStage, listsMarkup, numberChars, screenMarkup, screenTexts} from './phone.js';
import {smsFailureText} from './smsfail.js';
import {readCallFacts, redialOf} from './callinfo.js';
import {contactEntries} from './contactnumbers.js';
import {phoneStatus} from './status.js';

export const EVENTS = Object.freeze([
  'phone-change', 'phone-incoming-call-change', 'phone-call-start', 'phone-hold-change', 'phone-mute-change',
  'phone-recording-change', 'phone-resources-change', 'phone-resource-item-change', 'phone-counters-change',
  'phone-dialer-change', 'phone-contacts-change', 'phone-contact-change',
]);

// How often the running call's time and a playing line's position are read.
export const DURATION_MS = 1000;
export const POSITION_MS = 250;

const ITEM_PROPS = Object.freeze([
  'resourceId', 'primaryIdentifier', 'secondaryIdentifier', 'phoneNumberFormatted', 'phoneNumber', 'blocked',
  'startTime', 'isNewUI', 'totalCount', 'direction', 'status', 'duration', 'currentTime', 'playbackStatus',
  'transcriptStatus', 'transcriptText',
]);

// The plain reading of one resource item.
export async function readItem(item) {
  const values = await Promise.all(ITEM_PROPS.map((p) => item[p]));
  const out = {};
  ITEM_PROPS.forEach((p, i) => { out[p] = values[i]; });
  return out;
}

// The current call's reading, or null.
export async function readCall(call) {
  if (!call) return null;
  // A state the call cannot give (its session not there yet) reads as none.
  const read = (value) => Promise.resolve(value).catch(() => undefined);
  const [started, connected, duration, mute, hold, recording] = await Promise.all([
    read(call.isStarted), read(call.isConnected), read(call.duration), read(call.muteState), read(call.holdState),
    read(call.recordingState)]);
  return {
    started: Boolean(started), connected: Boolean(connected), duration: duration || '',
    mute: Boolean(mute && mute.muted), muteProgress: Boolean(mute && mute.progress),
    hold: Boolean(hold && hold.hold), holdProgress: Boolean(hold && hold.progress),
    recording: Boolean(recording && recording.on), recordingProgress: Boolean(recording && recording.progress),
    recordingEnabled: Boolean(recording && recording.enabled),
    ...await readCallFacts(call, mute),
  };
}

// What a drawn element is known by from one drawing to the next: its tag,
// its id, its first class and the data naming what it is for. Text and
// other nodes go by their kind.
function drawnKey(node) {
  if (node.nodeType !== 1) return `#${node.nodeType}`;
  const a = (name) => node.getAttribute(name) ?? '';
  return [node.tagName, a('id'), a('class').split(' ')[0], a('data-action'), a('data-key'), a('data-tone'),
    a('data-panel'), a('data-id'), a('data-screen'), a('data-badge')].join('|');
}

// The node takes what the one made afresh shows.
function keepNode(node, made) {
  if (node.nodeType !== 1) {
    if (node.nodeValue !== made.nodeValue) node.nodeValue = made.nodeValue;
    return;
  }
  for (const name of node.getAttributeNames()) if (!made.hasAttribute(name)) node.removeAttribute(name);
  for (const name of made.getAttributeNames()) {
    const value = made.getAttribute(name);
    if (node.getAttribute(name) !== value) node.setAttribute(name, value);
  }
  // A field's value once typed in no longer follows its attribute.
  if (node.tagName === 'INPUT') {
    const value = made.getAttribute('value') ?? '';
    if (node.value !== value) node.value = value;
  }
  keepChildren(node, made);
}

// The children of parent become those of made (a template's content or an
// element made afresh): each made child takes the next child of parent
// with its key, the children skipped on the way leave, a made child with
// none goes in as it is. Nothing that stays is moved.
export function keepChildren(parent, made) {
  let next = parent.firstChild;
  for (const child of [...made.childNodes]) {
    const key = drawnKey(child);
    let found = next;
    while (found && drawnKey(found) !== key) found = found.nextSibling;
    if (!found) {
      parent.insertBefore(child, next);
      continue;
    }
    while (next !== found) {
      const gone = next;
      next = next.nextSibling;
      gone.remove();
    }
    next = found.nextSibling;
    keepNode(found, child);
  }
  while (next) {
    const gone = next;
    next = next.nextSibling;
    gone.remove();
  }
}

// ---- reading and drawing ---------------------------------------------------
// Each takes the screen's shared state `s` (made by createPhoneView).

function t(s, text, ...args) {
  return s.texts ? s.texts(text, ...args) : text;
}

async function phoneScreen(s) {
  if (!s.screenObject) s.screenObject = await s.backend.phone.screen;
  return s.screenObject;
}

// The phone contacts with their numbers (the contacts tab).
async function readContacts(s) {
  const book = s.backend.contacts ? await s.backend.contacts.phone : null;
  return contactEntries(book ? await book.all : []);
}

async function readModel(s) {
  const phone = s.backend.phone;
  const state = (await phone.getState()) || {};
  s.call = state.currentCall ? await phone.currentCall : null;
  if (!s.call) {
    // The keypad, its tones and the connection belong to one call.
    s.keypadOpen = false;
    s.tones = '';
    s.connected = false;
  }
  const screen = await phoneScreen(s);
  const [screenState, counters, panel, total] = screen
    ? await Promise.all([screen.getState(), screen.getCounters(), screen.currentResource, screen.totalItems()])
    : [{}, {}, undefined, 0];
  const objects = [];
  for (let i = 0; i < (total || 0); i += 1) objects.push(screen.itemAt(i));
  const found = (await Promise.all(objects)).filter(Boolean);
  const values = await Promise.all(found.map(readItem));
  s.items = found.map((object, i) => ({object, value: values[i]}));
  const callReading = await readCall(s.call);
  const status = phoneStatus(state, await Promise.resolve(phone.isPhoneVerified()).catch(() => true));
  // The last call of the history, offered again at the dial pad.
  s.redialItem = screen && !state.currentCall ? await Promise.resolve(screen.lastHistoryItem).catch(() => null) : null;
  const redial = redialOf(s.redialItem ? await readItem(s.redialItem) : null);
  const showContacts = s.localPanel === 'contacts' && state.contactsEnabled === true;
  const contacts = showContacts ? await readContacts(s) : [];
  // A call that connected while this screen was not shown had its
  // "phone-call-start" go by unheard: the call itself says so.
  if (callReading) callReading.connected = callReading.connected || s.connected;
  if (callReading?.connected) s.connected = true;
  const {number} = s;
  return {
    state, call: callReading, screenState: screenState || {}, counters: counters || {},
    panel: showContacts ? 'contacts' : panel || 'history', status, redial, contacts, contactsError: s.contactsError,
    items: values, numberText: await phone.formatNumber(number), numberError: s.numberError,
    callError: s.callError, keypadOpen: s.keypadOpen, tones: s.tones,
    canCall: Boolean(state.canStartCall) && number.length > 0, progress: Boolean(state.progress),
    smsEnabled: Boolean(state.smsEnabled) && Boolean(s.backend.chats),
    canMessage: Boolean(state.smsEnabled) && Boolean(s.backend.chats) && number.length > 0,
    peerName: state.peerName || '', peerNumber: state.peerNumber || '', lastCall: state.lastCall,
  };
}

// The selector of the focused control, to find it again after a redraw.
function focusKey(s) {
  const el = s.doc.activeElement;
  if (!el || !s.container || !s.container.contains(el)) return null;
  if (el.id) return '#' + el.id;
  const line = el.closest('li[data-id]');
  const action = el.dataset.action ? `[data-action="${el.dataset.action}"]` : el.dataset.key
    ? `[data-key="${el.dataset.key}"]` : el.dataset.tone ? `[data-tone="${el.dataset.tone}"]`
      : el.dataset.panel ? `[data-panel="${el.dataset.panel}"]` : el.classList.contains('line-position')
        ? '.line-position' : null;
  if (!action) return null;
  return line ? `li[data-id="${CSS.escape(line.dataset.id)}"] ${action}` : action;
}

function restoreFocus(s, key) {
  if (!key) return;
  const el = s.container.querySelector(key);
  if (el && !el.disabled) el.focus();
  else s.container.querySelector('#phone-number, [data-action="hangup"], [data-action="close-post-call"]')?.focus();
}

function updateTimers(s) {
  const {model, timers} = s;
  const stage = model ? callStage(model.state, model.call) : 'dialer';
  // The time runs while the phone service holds the call.
  const wantDuration = stage === 'connected' && model.state?.ready !== false;
  if (wantDuration && !s.durationTimer) s.durationTimer = timers.setInterval(() => tickDuration(s), DURATION_MS);
  if (!wantDuration && s.durationTimer) { timers.clearInterval(s.durationTimer); s.durationTimer = null; }
  const wantPosition = Boolean(model && model.items.some((i) => i.playbackStatus === 'playing'));
  if (wantPosition && !s.positionTimer) s.positionTimer = timers.setInterval(() => tickPosition(s), POSITION_MS);
  if (!wantPosition && s.positionTimer) { timers.clearInterval(s.positionTimer); s.positionTimer = null; }
}

async function tickDuration(s) {
  if (!s.call || !s.container) return;
  const reading = await readCall(s.call).catch(() => null);
  const status = s.container && s.container.querySelector('.call-status');
  const away = s.model?.state?.ready === false;
  if (reading && status && s.connected && !reading.hold && !away) status.textContent = reading.duration;
}

async function tickPosition(s) {
  if (!s.container) return;
  for (const entry of s.items) {
    if (entry.value.playbackStatus !== 'playing' || entry.value.resourceId === s.dragging) continue;
    const position = await entry.object.currentTime;
    if (!s.container) return;
    const line = s.container.querySelector(`li[data-id="${CSS.escape(entry.value.resourceId)}"]`);
    if (line) showPosition(line, position, entry.value.duration);
  }
}

// Brings the element's children to the markup in place; the focused
// control, when it left, gives the focus to its like or the call area.
function keepMarkup(s, element, markup) {
  const key = focusKey(s);
  const focused = s.doc.activeElement;
  s.template ??= s.doc.createElement('template');
  s.template.innerHTML = markup;
  keepChildren(element, s.template.content);
  if (key && !s.container.contains(focused)) restoreFocus(s, key);
}

async function loadTexts(s) {
  if (!s.texts) s.texts = await screenTexts(s.translate);
}

async function renderOnce(s, target, asOf = s.generation) {
  await loadTexts(s);
  const next = await readModel(s);
  if (asOf !== s.generation) return;
  s.model = next;
  const markup = screenMarkup(s.host, s.model, s.t, s.locale);
  const text = String(markup);
  if (target !== s.container || !target.querySelector('.phone-screen')) {
    s.container = target;
    target.innerHTML = markup;
    s.shownText = text;
    s.shownLists = null;
  } else if (text !== s.shownText) {
    keepMarkup(s, target, markup);
    s.shownText = text;
    s.shownLists = null;
  }
  updateTimers(s);
}

// Only the lists (a line changed): the call area and its field stay.
async function renderLists(s, asOf = s.generation) {
  if (!s.container) return;
  await loadTexts(s);
  const next = await readModel(s);
  if (asOf !== s.generation || !s.container) return;
  s.model = next;
  const lists = s.container.querySelector('.phone-lists');
  const markup = listsMarkup(s.host, s.model, s.t, s.locale);
  if (lists && String(markup) !== s.shownLists) {
    keepMarkup(s, lists, markup);
    s.shownLists = String(markup);
    s.shownText = null;
  }
  updateTimers(s);
}

// The screen's event handlers: each phone event redraws, some first keep
// what it tells.
function eventHandlers(s) {
  const {redraw} = s;
  return {
    'phone-outgoing-call-error': (error) => {
      const text = String(error ?? '');
      if (text === 'invalid_number') s.numberError = s.t('Enter a valid phone number.');
      else s.callError = s.t('The call could not be placed: %1%', text);
      redraw();
    },
    // The number's text-message chat was refused: said by the number.
    'chat-add-fail': (data) => {
      const text = smsFailureText(data);
      if (!text) return;
      s.numberError = s.t(text);
      redraw();
    },
    'phone-dialer-change': (text) => {
      if (typeof text === 'string' && text) s.number = numberChars(text);
      redraw();
    },
    'phone-resource-item-change': () => {
      const asOf = s.generation;
      if (s.container) s.queue(() => renderLists(s, asOf));
    },
    'phone-call-start': () => {
      s.connected = true;
      s.callError = '';
      redraw();
    },
  };
}

// doc: the document; host: the page powers; backend: from backend.js;
// translate(text): a promise of the translated text; isBlocked(): true while a
// modal box takes the keys; timers: setInterval and clearInterval.
export function createPhoneView({doc, host, backend, translate, isBlocked = () => false, timers = globalThis,
  locale = undefined}) {
  const s = {
    doc, host, backend, translate, isBlocked, timers, locale,
    texts: null,
    container: null,
    rendering: Promise.resolve(),
    screenObject: null,
    // The tab the page draws itself (the phone contacts), or null.
    localPanel: null,
    contactsError: '',
    redialItem: null,
    number: '',
    numberError: '',
    callError: '',
    keypadOpen: false,
    // The current call has connected ("phone-call-start"): its time runs.
    connected: false,
    tones: '',
    model: null,
    items: [],  // {object, value} in list order
    call: null,  // the current call's object
    dragging: null,  // the resource id whose position bar is held
    durationTimer: null,
    positionTimer: null,
    // Raised by every detach: a redraw queued before it draws nothing.
    generation: 0,
    // The markup last put in place, of the screen and of its lists.
    shownText: null,
    shownLists: null,
    // Where a redraw's markup is parsed.
    template: null,
    keysDown: new Set(),
    // A Call click waiting for the keys typed before it (actions.js): its
    // timer, whether a key came meanwhile, the keys the page has had, how
    // many the window counts beyond them, and the count the click waits for.
    dialTimer: null,
    keyArrived: false,
    keysSeen: 0,
    keyOffset: 0,
    awaitedKeys: null,
  };
  s.t = (text, ...args) => t(s, text, ...args);
  s.phoneScreen = () => phoneScreen(s);
  s.queue = (step) => {
    s.rendering = s.rendering.then(step, step).catch(() => {});
    return s.rendering;
  };
  s.redraw = () => {
    const asOf = s.generation;
    if (s.container) s.queue(() => (s.container ? renderOnce(s, s.container, asOf) : null));
  };

  function render(target) {
    attach();
    const asOf = s.generation;
    return s.queue(() => renderOnce(s, target, asOf));
  }

  const handlers = eventHandlers(s);
  let attached = false;
  function attach() {
    if (attached) return;
    attached = true;
    for (const name of EVENTS) if (!handlers[name]) handlers[name] = s.redraw;
    for (const [name, fn] of Object.entries(handlers)) host.on(name, fn);
  }

  function detach() {
    s.generation += 1;
    s.shownText = s.shownLists = null;
    if (attached) for (const [name, fn] of Object.entries(handlers)) host.off(name, fn);
    attached = false;
    if (s.dialTimer) (typeof timers.clearTimeout === 'function' ? timers : globalThis).clearTimeout(s.dialTimer);
    s.dialTimer = null;
    s.awaitedKeys = null;
    if (s.durationTimer) timers.clearInterval(s.durationTimer);
    if (s.positionTimer) timers.clearInterval(s.positionTimer);
    s.durationTimer = s.positionTimer = null;
    s.container = null;
  }

  // Listeners on the document: the container's content is replaced when
  // the screen is shown again.
  doc.addEventListener('click', (e) => { if (s.container) onClick(s, e).catch(() => {}); });
  (doc.defaultView?.addEventListener ? doc.defaultView : doc).addEventListener('keydown', () => keyCounted(s), true);
  doc.addEventListener('keydown', (e) => {
    onKeyDown(s, e);
    keyCame(s);
  });
  doc.addEventListener('keyup', (e) => { s.keysDown.delete(e.key); });
  // A key released while another window had the keys sends no release here.
  doc.defaultView?.addEventListener?.('blur', () => { s.keysDown.clear(); });
  doc.addEventListener('paste', (e) => { if (s.container) onPaste(s, e); });
  doc.addEventListener('input', (e) => { if (s.container) onInput(s, e); });
  doc.addEventListener('change', (e) => { if (s.container) onChange(s, e); });

  return {render, detach, get number() { return s.number; }};
}
