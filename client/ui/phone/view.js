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

import {callStage, clock, dialKeyOf, editNumber, listsMarkup, numberChars, screenMarkup, screenTexts} from './phone.js';

export const EVENTS = Object.freeze([
  'phone-change', 'phone-incoming-call-change', 'phone-call-start', 'phone-hold-change', 'phone-mute-change',
  'phone-recording-change', 'phone-resources-change', 'phone-resource-item-change', 'phone-counters-change',
  'phone-dialer-change',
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

// doc: the document; host: the page powers; backend: from backend.js;
// translate(text): a promise of the translated text; isBlocked(): true while a
// modal box takes the keys; timers: setInterval and clearInterval.
export function createPhoneView({doc, host, backend, translate, isBlocked = () => false, timers = globalThis,
  locale = undefined}) {
  let texts = null;
  let container = null;
  let rendering = Promise.resolve();
  let screenObject = null;
  let number = '';
  let numberError = '';
  let callError = '';
  let keypadOpen = false;
  // The current call has connected ("phone-call-start"): its time runs.
  let connected = false;
  let tones = '';
  let model = null;
  let items = [];  // {object, value} in list order
  let call = null;  // the current call's object
  let dragging = null;  // the resource id whose position bar is held
  let durationTimer = null;
  let positionTimer = null;
  // Raised by every detach: a redraw queued before it draws nothing.
  let generation = 0;
  // The markup last put in place, of the screen and of its lists.
  let shownText = null;
  let shownLists = null;
  // Where a redraw's markup is parsed.
  let template = null;

  async function loadTexts() {
    if (!texts) texts = await screenTexts(translate);
  }

  function t(text, ...args) {
    return texts ? texts(text, ...args) : text;
  }

  async function phoneScreen() {
    if (!screenObject) screenObject = await backend.phone.screen;
    return screenObject;
  }

  async function readModel() {
    const phone = backend.phone;
    const state = (await phone.getState()) || {};
    call = state.currentCall ? await phone.currentCall : null;
    if (!call) {
      // The keypad, its tones and the connection belong to one call.
      keypadOpen = false;
      tones = '';
      connected = false;
    }
    const screen = await phoneScreen();
    const [screenState, counters, panel, total] = screen
      ? await Promise.all([screen.getState(), screen.getCounters(), screen.currentResource, screen.totalItems()])
      : [{}, {}, undefined, 0];
    const objects = [];
    for (let i = 0; i < (total || 0); i += 1) objects.push(screen.itemAt(i));
    const found = (await Promise.all(objects)).filter(Boolean);
    const values = await Promise.all(found.map(readItem));
    items = found.map((object, i) => ({object, value: values[i]}));
    const callReading = await readCall(call);
    // A call that connected while this screen was not shown had its
    // "phone-call-start" go by unheard: the call itself says so.
    if (callReading) callReading.connected = callReading.connected || connected;
    if (callReading?.connected) connected = true;
    return {
      state, call: callReading, screenState: screenState || {}, counters: counters || {}, panel: panel || 'history',
      items: values, numberText: await phone.formatNumber(number), numberError, callError, keypadOpen, tones,
      canCall: Boolean(state.canStartCall) && number.length > 0, progress: Boolean(state.progress),
      smsEnabled: Boolean(state.smsEnabled) && Boolean(backend.chats),
      canMessage: Boolean(state.smsEnabled) && Boolean(backend.chats) && number.length > 0,
      peerName: state.peerName || '', peerNumber: state.peerNumber || '', lastCall: state.lastCall,
    };
  }

  // The selector of the focused control, to find it again after a redraw.
  function focusKey() {
    const el = doc.activeElement;
    if (!el || !container || !container.contains(el)) return null;
    if (el.id) return '#' + el.id;
    const line = el.closest('li[data-id]');
    const action = el.dataset.action ? `[data-action="${el.dataset.action}"]` : el.dataset.key
      ? `[data-key="${el.dataset.key}"]` : el.dataset.tone ? `[data-tone="${el.dataset.tone}"]`
        : el.dataset.panel ? `[data-panel="${el.dataset.panel}"]` : el.classList.contains('line-position')
          ? '.line-position' : null;
    if (!action) return null;
    return line ? `li[data-id="${CSS.escape(line.dataset.id)}"] ${action}` : action;
  }

  function restoreFocus(key) {
    if (!key) return;
    const el = container.querySelector(key);
    if (el && !el.disabled) el.focus();
    else container.querySelector('#phone-number, [data-action="hangup"], [data-action="close-post-call"]')?.focus();
  }

  function updateTimers() {
    const stage = model ? callStage(model.state, model.call) : 'dialer';
    // The time runs while the phone service holds the call.
    const wantDuration = stage === 'connected' && model.state?.ready !== false;
    if (wantDuration && !durationTimer) durationTimer = timers.setInterval(tickDuration, DURATION_MS);
    if (!wantDuration && durationTimer) { timers.clearInterval(durationTimer); durationTimer = null; }
    const wantPosition = Boolean(model && model.items.some((i) => i.playbackStatus === 'playing'));
    if (wantPosition && !positionTimer) positionTimer = timers.setInterval(tickPosition, POSITION_MS);
    if (!wantPosition && positionTimer) { timers.clearInterval(positionTimer); positionTimer = null; }
  }

  async function tickDuration() {
    if (!call || !container) return;
    const reading = await readCall(call).catch(() => null);
    const status = container && container.querySelector('.call-status');
    const away = model?.state?.ready === false;
    if (reading && status && connected && !reading.hold && !away) status.textContent = reading.duration;
  }

  function showPosition(line, position, duration) {
    const bar = line.querySelector('.line-position');
    const text = `${clock(position)} / ${clock(duration)}`;
    if (bar) {
      bar.value = String(position);
      bar.setAttribute('aria-valuetext', text);
    }
    const label = line.querySelector('.line-clock');
    if (label) label.textContent = text;
  }

  async function tickPosition() {
    if (!container) return;
    for (const entry of items) {
      if (entry.value.playbackStatus !== 'playing' || entry.value.resourceId === dragging) continue;
      const position = await entry.object.currentTime;
      if (!container) return;
      const line = container.querySelector(`li[data-id="${CSS.escape(entry.value.resourceId)}"]`);
      if (line) showPosition(line, position, entry.value.duration);
    }
  }

  // Brings the element's children to the markup in place; the focused
  // control, when it left, gives the focus to its like or the call area.
  function keepMarkup(element, markup) {
    const key = focusKey();
    const focused = doc.activeElement;
    template ??= doc.createElement('template');
    template.innerHTML = markup;
    keepChildren(element, template.content);
    if (key && !container.contains(focused)) restoreFocus(key);
  }

  async function renderOnce(target, asOf = generation) {
    await loadTexts();
    const next = await readModel();
    if (asOf !== generation) return;
    model = next;
    const markup = screenMarkup(host, model, t, locale);
    const text = String(markup);
    if (target !== container || !target.querySelector('.phone-screen')) {
      container = target;
      target.innerHTML = markup;
      shownText = text;
      shownLists = null;
    } else if (text !== shownText) {
      keepMarkup(target, markup);
      shownText = text;
      shownLists = null;
    }
    updateTimers();
  }

  // Only the lists (a line changed): the call area and its field stay.
  async function renderLists(asOf = generation) {
    if (!container) return;
    await loadTexts();
    const next = await readModel();
    if (asOf !== generation || !container) return;
    model = next;
    const lists = container.querySelector('.phone-lists');
    const markup = listsMarkup(host, model, t, locale);
    if (lists && String(markup) !== shownLists) {
      keepMarkup(lists, markup);
      shownLists = String(markup);
      shownText = null;
    }
    updateTimers();
  }

  function queue(step) {
    rendering = rendering.then(step, step).catch(() => {});
    return rendering;
  }

  function render(target) {
    attach();
    const asOf = generation;
    return queue(() => renderOnce(target, asOf));
  }

  const redraw = () => {
    const asOf = generation;
    if (container) queue(() => (container ? renderOnce(container, asOf) : null));
  };
  const handlers = {
    'phone-outgoing-call-error': (error) => {
      const text = String(error ?? '');
      if (text === 'invalid_number') numberError = t('Enter a valid phone number.');
      else callError = t('The call could not be placed: %1%', text);
      redraw();
    },
    'phone-dialer-change': (text) => {
      if (typeof text === 'string' && text) number = numberChars(text);
      redraw();
    },
    'phone-resource-item-change': () => {
      const asOf = generation;
      if (container) queue(() => renderLists(asOf));
    },
    'phone-call-start': () => {
      connected = true;
      callError = '';
      redraw();
    },
  };
  let attached = false;
  function attach() {
    if (attached) return;
    attached = true;
    for (const name of EVENTS) if (!handlers[name]) handlers[name] = redraw;
    for (const [name, fn] of Object.entries(handlers)) host.on(name, fn);
  }

  function detach() {
    generation += 1;
    shownText = shownLists = null;
    if (attached) for (const [name, fn] of Object.entries(handlers)) host.off(name, fn);
    attached = false;
    if (durationTimer) timers.clearInterval(durationTimer);
    if (positionTimer) timers.clearInterval(positionTimer);
    durationTimer = positionTimer = null;
    container = null;
  }

  // ---- the user's actions ----------------------------------------------------

  function pressDialKey(key, selection = null) {
    const next = editNumber(number, key, selection);
    if (next === null) return;
    number = next;
    numberError = '';
    if (key !== 'Backspace') backend.phone.playDialPadKey(key).catch(() => {});
    queue(async () => {
      const field = container && container.querySelector('#phone-number');
      if (!field) return;
      field.value = await backend.phone.formatNumber(number);
      field.removeAttribute('aria-invalid');
      const error = container.querySelector('#phone-number-error');
      if (error) error.hidden = true;
      field.closest('.field')?.classList.remove('has-error');
      const button = container.querySelector('[data-action="call"]');
      const state = await backend.phone.getState();
      if (button) button.disabled = !(state && state.canStartCall) || !number;
      // The text message needs a number too, and nothing more.
      const message = container.querySelector('[data-action="message"]');
      if (message) message.disabled = !number;
    });
  }

  function startCall(text) {
    if (!text) return;
    numberError = '';
    callError = '';
    backend.phone.startCall(text).catch(() => {});
  }

  function sendTone(key) {
    if (!call) return;
    tones += key;
    backend.phone.playDialPadKey(key).catch(() => {});
    call.sendDTMFCommand(key).catch(() => {});
    const line = container && container.querySelector('.call-tones');
    if (line) line.textContent = tones;
  }

  function itemOf(el) {
    const line = el.closest('li[data-id]');
    return line ? items.find((i) => i.value.resourceId === line.dataset.id) : null;
  }

  async function onClick(e) {
    if (isBlocked()) return;
    const el = e.target.closest('button');
    if (!el || el.disabled || !container.contains(el)) return;
    if (el.dataset.key) {
      pressDialKey(el.dataset.key);
      container.querySelector('#phone-number')?.focus();
      return;
    }
    if (el.dataset.tone) { sendTone(el.dataset.tone); return; }
    if (el.dataset.panel) {
      const screen = await phoneScreen();
      await screen.switchPanel(el.dataset.panel);
      container.querySelector(`[data-panel="${el.dataset.panel}"]`)?.focus();
      return;
    }
    const item = itemOf(el);
    switch (el.dataset.action) {
      case 'call': startCall(number); break;
      // The number's SMS chat, opened on the messages screen.
      case 'message': backend.chats?.startSMSChat(number).catch(() => {}); break;
      case 'hangup': backend.phone.dropCall().catch(() => {}); break;
      case 'mute': call?.toggleMute().catch(() => {}); break;
      case 'hold': call?.toggleHold().catch(() => {}); break;
      case 'record': call?.toggleRecording().catch(() => {}); break;
      case 'keypad': keypadOpen = !keypadOpen; redraw(); break;
      case 'close-post-call': backend.phone.setPostCallDialogEnabled(false).catch(() => {}); break;
      case 'call-back':
        if (item) item.object.callTo().catch(() => {});
        else if (model && model.lastCall) startCall(model.lastCall.number);
        break;
      case 'delete': item?.object.deleteItem().catch(() => {}); break;
      case 'toggle-playback':
        item?.object.togglePlayback().catch(() => {});
        item?.object.useResource().catch(() => {});
        break;
      case 'transcript': item?.object.transcriptDownload().catch(() => {}); break;
      case 'clear-all': (await phoneScreen())?.deleteAll(); break;
      default: break;
    }
  }

  // Keys held down: a key the system repeats acts only on its first press,
  // so that Enter held to place a call does not go on to press the button
  // the call puts under the focus (Hang up). Some keyboards' repeats carry
  // no repeat flag; a second press without a release is one as well.
  const keysDown = new Set();

  function onKeyDown(e) {
    const repeated = e.repeat || keysDown.has(e.key);
    keysDown.add(e.key);
    if (isBlocked() || !container) return;
    if (repeated && (e.key === 'Enter' || e.key === ' ')) {
      e.preventDefault();
      return;
    }
    const target = e.target;
    if (target && target.id === 'phone-number') {
      if (e.key === 'Enter') {
        e.preventDefault();
        if (model && model.state.canStartCall) startCall(number);
        return;
      }
      const selected = target.selectionEnd > target.selectionStart
        ? {shown: target.value, start: target.selectionStart, end: target.selectionEnd} : null;
      if (e.key === 'Backspace' || dialKeyOf(e) || (e.key === '+' && !e.ctrlKey && !e.altKey) ||
          (e.key === 'Delete' && selected)) {
        e.preventDefault();
        pressDialKey(e.key, selected);
        return;
      }
      // Other printable keys are not part of a number.
      if (e.key.length === 1 && !e.ctrlKey && !e.metaKey) e.preventDefault();
      return;
    }
    if (target && target.getAttribute && target.getAttribute('role') === 'tab' &&
        (e.key === 'ArrowLeft' || e.key === 'ArrowRight' || e.key === 'Home' || e.key === 'End')) {
      const tabs = [...container.querySelectorAll('[role="tab"]')];
      const i = tabs.indexOf(target);
      const next = e.key === 'Home' ? 0 : e.key === 'End' ? tabs.length - 1
        : (i + (e.key === 'ArrowRight' ? 1 : -1) + tabs.length) % tabs.length;
      e.preventDefault();
      tabs[next].focus();
      tabs[next].click();
      return;
    }
    const tone = dialKeyOf(e);
    if (tone && keypadOpen && call && !(target && target.tagName === 'INPUT')) {
      e.preventDefault();
      sendTone(tone);
    }
  }

  function onPaste(e) {
    if (!e.target || e.target.id !== 'phone-number') return;
    e.preventDefault();
    const text = numberChars(e.clipboardData ? e.clipboardData.getData('text') : '');
    for (const c of text) pressDialKey(c);
  }

  function onInput(e) {
    if (!e.target.classList || !e.target.classList.contains('line-position')) return;
    const item = itemOf(e.target);
    if (!item) return;
    dragging = item.value.resourceId;
    showPosition(e.target.closest('li'), Number(e.target.value), item.value.duration);
  }

  function onChange(e) {
    if (!e.target.classList || !e.target.classList.contains('line-position')) return;
    const item = itemOf(e.target);
    dragging = null;
    if (item) item.object.setCurrentTime(Number(e.target.value)).catch(() => {});
  }

  // Listeners on the document: the container's content is replaced when
  // the screen is shown again.
  doc.addEventListener('click', (e) => { if (container) onClick(e).catch(() => {}); });
  doc.addEventListener('keydown', onKeyDown);
  doc.addEventListener('keyup', (e) => { keysDown.delete(e.key); });
  // A key released while another window had the keys sends no release here.
  doc.defaultView?.addEventListener?.('blur', () => { keysDown.clear(); });
  doc.addEventListener('paste', (e) => { if (container) onPaste(e); });
  doc.addEventListener('input', (e) => { if (container) onInput(e); });
  doc.addEventListener('change', (e) => { if (container) onChange(e); });

  return {render, detach, get number() { return number; }};
}
