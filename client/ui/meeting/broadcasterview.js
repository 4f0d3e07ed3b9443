// The media broadcaster on the meeting screen: reads the meeting's
// "broadcaster" object and draws the parts of broadcaster.js: the share
// selection's Broadcaster view (into the selection's own dialog, which keeps
// the page inert behind it and the keys inside it), the notices of uploads
// and conversions, and the player bar while something is broadcast. The
// clicks go back to the broadcaster object and the share selection.
//
// Files reach the broadcaster only as the tokens of the page's file dialog.

import {cssEscape, eventHandlers, onChange, onClick, onKey} from './broadcasteractions.js';
import {BROADCASTER_EVENTS, BROADCASTER_TEXTS, broadcasterViewMarkup, noticesMarkup, playerBarMarkup} from './broadcaster.js';

export async function readBroadcaster(meeting) {
  const broadcaster = meeting ? await meeting.broadcaster : null;
  if (!broadcaster) return null;
  const [state, files, recordings, storage, notices, resource, progress, duration, playerState, uploading] =
    await Promise.all([broadcaster.getState(), broadcaster.files, broadcaster.recordings,
      broadcaster.broadcasterStorageDescription, broadcaster.notifications, broadcaster.broadcastingResource,
      broadcaster.broadcastingProgress, broadcaster.broadcastingDuration, broadcaster.broadcastingState,
      broadcaster.isUploading]);
  return {broadcaster, state, files, recordings, storage, notices: notices || [], resource, progress, duration,
    playerState, uploading};
}

// ---- drawing ---------------------------------------------------------------
// Each takes the view's shared state `s` (made by createBroadcasterView).

async function loadTexts(s) {
  if (s.texts) return;
  const list = await Promise.all(BROADCASTER_TEXTS.map((text) => s.translate(text)));
  s.texts = new Map(BROADCASTER_TEXTS.map((text, i) => [text, list[i]]));
}

function draw(s, part, markup) {
  const {doc} = s;
  const text = String(markup);
  if (s.drawn.get(part) === text) return;
  s.drawn.set(part, text);
  const focused = doc.activeElement && part.contains(doc.activeElement) ? doc.activeElement.id : '';
  const action = doc.activeElement && part.contains(doc.activeElement) ? doc.activeElement.dataset?.action : '';
  const id = doc.activeElement?.dataset?.id;
  part.innerHTML = markup;
  let again = focused ? part.querySelector('#' + focused) : null;
  if (!again && action && id) again = part.querySelector(`[data-action="${action}"][data-id="${cssEscape(id)}"]`);
  again?.focus();
}

function place(s, parent, id) {
  let el = parent.querySelector(':scope > #' + id);
  if (!el) {
    el = s.doc.createElement('div');
    el.id = id;
    parent.append(el);
  }
  return el;
}

async function ensureLoaded(s, broadcaster) {
  if (s.ui.loaded) return;
  s.ui.loaded = true;
  await broadcaster.loadResources({resource_type: 'broadcast_resource', description: ''});
  await broadcaster.loadResources({resource_type: 'conference_recording', description: ''});
}

// The share selection's Broadcaster view, into the selection's dialog.
async function drawDialog(s, screen) {
  const {doc, model, ui, t} = s;
  await ensureLoaded(s, model.broadcaster);
  const dialog = screen.querySelector('#share-dialog');
  if (!dialog) return;
  const first = !dialog.querySelector('.bc-dialog');
  // The selection's own views are drawn into the same dialog: once
  // they were, what this view drew there last is gone.
  if (first) s.drawn.delete(dialog);
  draw(s, dialog, broadcasterViewMarkup(s.host, t, {
    files: model.files, recordings: model.recordings, state: model.state, storage: model.storage,
    uploading: model.uploading ? (ui.uploaded ?? 0) : null, cancellable: Boolean(ui.uploadToken), loadFailed: ui.loadFailed,
    renaming: ui.renaming, confirming: ui.confirming, tab: ui.tab, canStart: true,
  }));
  if (first) dialog.querySelector('#bc-upload')?.focus();
  if (ui.renaming) {
    const input = dialog.querySelector('#bc-rename-input');
    if (input && doc.activeElement !== input && !dialog.contains(doc.activeElement)) input.focus();
  }
}

async function render(s, target, meetingObject) {
  const {doc, host, ui, t} = s;
  await loadTexts(s);
  s.meeting = meetingObject;
  const {meeting} = s;
  const screen = target.querySelector('main.meeting-screen');
  if (!screen) return;
  const sharing = meeting ? await meeting.screenSharing : null;
  const si2s = sharing ? await sharing.si2s : null;
  const selection = si2s ? await si2s.getState() : undefined;
  s.model = await readBroadcaster(meeting);
  const {model} = s;
  const open = Boolean(model && selection && selection.mode !== 'none' && selection.view === 'broadcaster');
  if (open) {
    await drawDialog(s, screen);
  } else {
    ui.renaming = null;
    ui.confirming = null;
    ui.loaded = false;
    ui.loadFailed = false;
  }
  const body = screen.querySelector('.meeting-body');
  if (body) {
    const layer = place(s, body, 'bc-layer');
    layer.className = 'bc-layer';
    // The SDK keeps no pause of its own: a pause asked here shows until
    // the user plays again.
    const playing = model?.playerState === 'playing' || model?.playerState === 'seeking';
    const player = model?.resource && model.playerState && model.playerState !== 'idle'
      ? {resource: model.resource, progress: model.progress, duration: model.duration,
        state: ui.paused && playing ? 'paused' : model.playerState} : null;
    draw(s, layer, host.html`${player ? playerBarMarkup(host, t, player) : ''}${noticesMarkup(host, t, model?.notices)}`);
  }
  const d = doc.documentElement.dataset;
  d.meetingBroadcaster = model?.resource ? `${model.playerState}:${model.progress}/${model.duration}` : '';
  d.meetingBroadcasterView = open ? ui.tab : '';
}

export function createBroadcasterView({doc, host, translate, win = globalThis, refresh, report}) {
  // Its style sheet, once per document.
  if (doc.head && !doc.querySelector?.('link[data-broadcaster-styles]')) {
    const link = doc.createElement('link');
    link.rel = 'stylesheet';
    link.href = 'meeting/broadcaster.css';
    link.dataset.broadcasterStyles = '';
    doc.head.append(link);
  }
  const s = {
    doc, host, translate, refresh, report,
    texts: null,
    model: null,
    meeting: null,
    drawn: new WeakMap(),
    // What the user is doing in the view: the list shown, the row renamed or
    // asked about, the upload's share sent (null while none runs), a list that
    // failed to load, and a pause asked of the player.
    ui: {tab: 'files', renaming: null, confirming: null, uploadToken: null, uploaded: null, loadFailed: false,
      paused: false, loaded: false},
  };
  s.t = (text) => (s.texts && s.texts.has(text) ? s.texts.get(text) : text);
  const {ui} = s;

  const handlers = eventHandlers(s);
  const listeners = BROADCASTER_EVENTS.map((name) => [name, handlers.get(name) || refresh]);
  const clicked = (e) => onClick(s, e);
  const changed = (e) => onChange(s, e);
  const keyed = (e) => onKey(s, e);
  doc.addEventListener('click', clicked);
  doc.addEventListener('change', changed);
  win.addEventListener?.('keydown', keyed, true);
  for (const [name, fn] of listeners) host.on(name, fn);

  return {
    render: (target, meetingObject) => render(s, target, meetingObject),
    detach() {
      s.model = null;
      s.meeting = null;
      Object.assign(ui, {renaming: null, confirming: null, uploadToken: null, uploaded: null, loadFailed: false,
        paused: false, loaded: false});
      delete doc.documentElement.dataset.meetingBroadcaster;
      delete doc.documentElement.dataset.meetingBroadcasterView;
    },
    stop() {
      doc.removeEventListener('click', clicked);
      doc.removeEventListener('change', changed);
      win.removeEventListener?.('keydown', keyed, true);
      for (const [name, fn] of listeners) host.off(name, fn);
    },
  };
}
