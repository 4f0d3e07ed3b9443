// Screen sharing on the meeting screen: reads the screen-sharing and share
// selection objects, draws the parts of sharing.js into places of their own
// beside the meeting view's (a button in the toolbar, a layer over the
// stage, the selection over everything) and sends the clicks to those
// objects. The native video of the thumbnails, the preview and the received
// screen follows the elements that name their streams.
//
// The selection is modal: while it is open everything else of the page is
// inert (no clicks, no focus, no keys), Tab stays inside it, Escape and
// Cancel close it, and the focus goes back to the Share button.

import {createVideoStreams} from '../libs/videostream.js';
import {SHARING_MARK_TEXTS, createRemoteCursor} from './sharingmarks.js';
import {SHARING_EVENTS, SHARING_TEXTS, isPresenting, presentingBarMarkup, screenSlotMarkup, selectionMarkup,
  shareButtonMarkup, sharedWindowTitle} from './sharing.js';
import {WHITEBOARD_EVENTS, WHITEBOARD_TEXTS, annotateMarkup, boardAction, boardMarkup, isBoardMode, saveBoardPicture}
  from './whiteboard.js';

// Makes everything of the document but the element (and the page's modal
// boxes, which stand above it) inert: the siblings of the element and of
// each of its ancestors. Answers the function that undoes it.
export function inertBehind(el) {
  const changed = [];
  for (let node = el; node && node.parentElement; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || sibling.inert || sibling.classList?.contains('modal-layer')) continue;
      if (sibling.tagName === 'SCRIPT' || sibling.tagName === 'STYLE') continue;
      sibling.inert = true;
      changed.push(sibling);
    }
  }
  return () => { for (const sibling of changed) sibling.inert = false; };
}

// The elements the keyboard reaches inside a part, in order.
function focusablesOf(part) {
  return [...part.querySelectorAll('button, input, [tabindex]:not([tabindex="-1"])')]
    .filter((e) => !e.disabled && !e.closest('[hidden]'));
}

// The presenter's name (the attendee the list marks as presenting) and
// whether the local attendee controls the presenter's screen.
async function watchedBy(meeting) {
  const out = {name: '', controlling: false};
  const list = await meeting.attendeeList;
  if (!list) return out;
  const total = Number(await list.totalItems()) || 0;
  let selfSeen = false;
  for (let i = 0; i < total && !(out.name && selfSeen); ++i) {
    const item = await list.itemAt(i);
    if (!item || item.type !== 0) continue;
    const attendee = await list.getConferenceAttendee(item.id);
    if (!attendee) continue;
    if (!out.name && await attendee.isScreenSharingPresenter) out.name = String(await attendee.primaryIdentifier ?? '');
    if (!selfSeen && await attendee.isSelf) {
      selfSeen = true;
      out.controlling = Boolean(await attendee.director);
    }
  }
  return out;
}

export async function readSharing(meeting) {
  const sharing = meeting ? await meeting.screenSharing : null;
  const state = sharing ? await sharing.getState() : undefined;
  if (!state) return null;
  const si2s = await sharing.si2s;
  const selection = si2s ? await si2s.getState() : undefined;
  const monitors = [];
  let sound;
  if (selection && selection.mode !== 'none') {
    const soundSharing = await sharing.soundSharing;
    sound = soundSharing ? await soundSharing.getState() : undefined;
    for (const option of selection.shareOptions || []) {
      if (option.type !== 'monitor') continue;
      const monitor = await si2s.getShareObject({type: 'monitor', id: option.id});
      if (monitor) monitors.push(monitor);
    }
  }
  const watching = state.mode === 'watching-screen';
  const {name, controlling} = watching ? await watchedBy(meeting) : {name: '', controlling: false};
  const whiteboard = isBoardMode(state) || watching || state.mode === 'presenting-screen' ? await sharing.whiteboard : null;
  const board = whiteboard ? await whiteboard.getState() : undefined;
  // The layout's state says whether the watched share is paused.
  const videoObject = watching ? await meeting.video : null;
  const view = videoObject ? await videoObject.getState() : undefined;
  return {sharing, state, si2s, selection, monitors, sound, presenter: name, controlling, whiteboard, board, view};
}

async function loadTexts(view) {
  if (view.texts) return;
  const all = [...SHARING_TEXTS, ...WHITEBOARD_TEXTS, ...SHARING_MARK_TEXTS];
  const list = await Promise.all(all.map((s) => view.translate(s)));
  view.texts = new Map(all.map((s, i) => [s, list[i]]));
}

function draw(view, part, markup) {
  const {doc, drawn} = view;
  const text = String(markup);
  if (drawn.get(part) === text || view.holds(part)) return;
  drawn.set(part, text);
  const focused = doc.activeElement && part.contains(doc.activeElement) ? doc.activeElement.id : '';
  part.innerHTML = markup;
  if (focused) part.querySelector('#' + focused)?.focus();
}

function place(doc, parent, id, tag = 'div') {
  let el = parent.querySelector(':scope > #' + id);
  if (!el) {
    el = doc.createElement(tag);
    el.id = id;
    parent.append(el);
  }
  return el;
}

// Draws the sharing parts into the meeting screen inside target.
async function render(view, target, meeting) {
  const {doc, host, win, t} = view;
  await loadTexts(view);
  const screen = target.querySelector('main.meeting-screen');
  if (!screen) return;
  const model = view.model = await readSharing(meeting);
  const state = model?.state;
  if (!view.streams && view.ownStreams && win.requestAnimationFrame) view.streams = createVideoStreams({host, doc, win});
  const group = screen.querySelector('#meeting-toolbar .toolbar-group');
  if (group) {
    let slot = group.querySelector('#tool-share-slot');
    if (!slot) {
      slot = doc.createElement('span');
      slot.id = 'tool-share-slot';
      slot.className = 'tool-slot';
      group.append(slot);
      view.drawn.delete(slot);
    }
    draw(view, slot, shareButtonMarkup(host, t, state));
  }
  const body = screen.querySelector('.meeting-body');
  const layer = place(doc, body, 'share-layer');
  layer.className = 'share-layer';
  if (view.presenting && !isPresenting(state)) view.sharedTitle = null;
  view.presenting = isPresenting(state);
  draw(view, layer, model ? host.html`${presentingBarMarkup(host, t, state, view.sharedTitle)}${annotateMarkup(host, t, state, model.board)}${
    screenSlotMarkup(host, t, state, model.presenter, {view: model.view, board: model.board})}${boardMarkup(host, t, state, model.board)}` : host.html``);
  reportBoardSize(view, layer, state);
  const open = drawSelection(view, screen, model);
  const d = doc.documentElement.dataset;
  d.meetingSharing = state ? state.mode : 'none';
  d.meetingSharingPaused = state?.paused ? 'true' : 'false';
  d.meetingSi2s = open ? `${model.selection.mode}:${model.selection.view}` : '';
  d.meetingWhiteboardTool = model?.board?.visible ? model.board.tool : '';
  view.cursor.refresh(Boolean(model?.controlling));
  screen.dataset.sharing = !state ? 'none' : isBoardMode(state) ? 'whiteboard'
    : isPresenting(state) ? 'presenting' : state.mode;
  view.streams?.refresh();
}

// The selection, over the whole screen (the toolbar too); opening it makes
// the rest of the page inert, closing it lifts that. Answers whether it is
// open.
function drawSelection(view, screen, model) {
  const {host, t} = view;
  const dialog = place(view.doc, screen, 'share-dialog');
  dialog.className = 'stage-overlay share-overlay';
  const open = Boolean(model?.selection && model.selection.mode !== 'none');
  const wasOpen = Boolean(view.undoInert);
  dialog.hidden = !open;
  // The Broadcaster view draws into the dialog itself (broadcasterview.js):
  // left alone meanwhile, and drawn anew once the selection shows its own.
  if (open && model.selection.view === 'broadcaster') view.drawn.delete(dialog);
  else draw(view, dialog, open ? selectionMarkup(host, t, model.selection, model.monitors, model.sound) : host.html``);
  if (open && !wasOpen) {
    view.sharedTitle = null;
    view.undoInert = inertBehind(dialog);
    dialog.querySelector('.share-option, button:not([disabled])')?.focus();
  } else if (!open && wasOpen) {
    closeModal(view, screen);
  }
  return open;
}

// The presenter's board is as large as it is shown (in whole pixels), so
// that strokes are drawn at the screen's own resolution.
function reportBoardSize(view, layer, state) {
  const board = layer.querySelector('#board-view');
  if (state?.mode !== 'presenting-whiteboard' || !board || !view.model?.whiteboard) {
    view.boardSize = '';
    return;
  }
  view.streams?.observe?.(board);
  const r = board.getBoundingClientRect();
  const w = Math.round(r.width), h = Math.round(r.height);
  if (w <= 0 || h <= 0 || `${w}x${h}` === view.boardSize) return;
  view.boardSize = `${w}x${h}`;
  view.model.whiteboard.setSize(w, h).catch(view.report);
}

// The page usable again, the focus back on the Share button (or, once
// presenting, on the bar's first button).
function closeModal(view, screen) {
  view.undoInert?.();
  view.undoInert = null;
  const active = view.doc.activeElement;
  if (active && active !== view.doc.body && !screen.querySelector('#share-dialog')?.contains(active)) return;
  (screen.querySelector('#tool-share:not([disabled])') || screen.querySelector('#share-layer button'))?.focus();
}

async function act(view, action, element) {
  const {model} = view;
  const sharing = model?.sharing;
  const si2s = model?.si2s;
  if (!sharing) return undefined;
  switch (action) {
    case 'share-screen': return sharing.showSi2s();
    case 'share-pause': return sharing.pausePresenting();
    case 'share-resume': return sharing.resumePresenting();
    case 'share-stop': return sharing.stopPresenting();
    case 'share-preview': return sharing.enablePreview(Boolean(element.checked));
    case 'si2s-cancel': return si2s?.action('cancel');
    case 'si2s-back': return si2s?.openView('main');
    case 'si2s-continue':
      view.sharedTitle = sharedWindowTitle(model.selection, model.monitors);
      return si2s?.action('start');
    case 'si2s-option': {
      const type = element.dataset.type;
      const id = Number(element.dataset.id) || 0;
      await si2s?.selectOption({type, id}, true);
      if (type === 'choose_apps') await si2s?.openView('choose_apps');
      return undefined;
    }
    case 'si2s-item':
      return si2s?.selectShareObjectItem({type: 'monitor', id: Number(element.dataset.monitor) || 0},
        Number(element.dataset.item) || 0, Boolean(element.checked));
    case 'si2s-sound': return si2s?.setSoundSharingEnabled(Boolean(element.checked));
    case 'board-tool': case 'board-undo': case 'board-clear': case 'board-clear-all': case 'board-arrows':
    case 'board-allow': case 'board-save': case 'board-color': case 'board-show': case 'board-hide':
      return boardAction(model.whiteboard, model.board, action, element);
    case 'si2s-auto': return si2s?.setAutoSharingEnabled(Boolean(element.checked));
    default: return undefined;
  }
}

// While the selection is open its keys are its own: Escape cancels, Tab
// goes round its controls, and the meeting's keys do not act behind it.
function keyInSelection(view, e) {
  const {doc} = view;
  const dialog = doc.querySelector('#share-dialog:not([hidden])');
  // A box of the program's over the selection takes the keys itself.
  if (!dialog || doc.querySelector('#modal-layer:not([hidden])')) return;
  e.stopPropagation();
  if (e.key === 'Escape') {
    e.preventDefault();
    act(view, 'si2s-cancel').catch(view.report);
  } else if (e.key === 'Tab') {
    const all = focusablesOf(dialog);
    if (all.length === 0) return;
    const at = all.indexOf(doc.activeElement);
    e.preventDefault();
    all[at < 0 ? 0 : (at + (e.shiftKey ? all.length - 1 : 1)) % all.length].focus();
  }
}

// streams: the video streams of the page to refresh; without them the view
// keeps its own. holds(part): whether part is to keep its elements now (a
// mouse button held on one of its controls; see createPressHold).
export function createSharingView({doc, host, translate, win = globalThis, refresh, report, streams: shared = null,
  holds = () => false}) {
  const view = {
    doc, host, translate, win, report, holds,
    texts: null,
    model: null,
    drawn: new WeakMap(),
    streams: shared,
    ownStreams: !shared,
    // While the selection is open: the function that lifts the page's inert
    // state. The title of the one window shared, once sent, until the
    // presentation ends or the selection opens again.
    undoInert: null,
    sharedTitle: null,
    presenting: false,
    // The size last given to the presenter's board.
    boardSize: '',
    t: (text) => (view.texts && view.texts.has(text) ? view.texts.get(text) : text),
  };
  view.cursor = createRemoteCursor({doc, host});

  const inside = (e) => e.target?.closest?.('#tool-share-slot, #share-layer, #share-dialog');
  function onClick(e) {
    if (!inside(e)) return;
    const button = e.target.closest('button[data-action]');
    if (!button || button.disabled) return;
    act(view, button.dataset.action, button).catch(report);
  }
  function onChange(e) {
    if (!inside(e) || !e.target.dataset?.action) return;
    act(view, e.target.dataset.action, e.target).catch(report);
  }
  const onKey = (e) => keyInSelection(view, e);
  doc.addEventListener('click', onClick);
  doc.addEventListener('change', onChange);
  doc.addEventListener('keydown', onKey, true);
  for (const name of [...SHARING_EVENTS, ...WHITEBOARD_EVENTS]) host.on(name, refresh);
  // The picture to save is ready: the user names the file.
  // The presenter's board is in the whiteboard window, which names its
  // picture's file itself.
  const onFileName = () => {
    const {model} = view;
    if (model?.state?.mode === 'presenting-whiteboard') return;
    saveBoardPicture(host, model?.whiteboard,
      model?.state?.mode === 'presenting-screen' || model?.state?.mode === 'watching-screen').catch(report);
  };
  host.on('request-file-name', onFileName);

  return {
    render: (target, meeting) => render(view, target, meeting),
    detach() {
      view.model = null;
      view.undoInert?.();
      view.undoInert = null;
      view.sharedTitle = null;
      view.presenting = false;
      view.boardSize = '';
      for (const key of ['meetingSharing', 'meetingSharingPaused', 'meetingSi2s', 'meetingWhiteboardTool'])
        delete doc.documentElement.dataset[key];
    },
    stop() {
      doc.removeEventListener('click', onClick);
      doc.removeEventListener('change', onChange);
      doc.removeEventListener('keydown', onKey, true);
      for (const name of [...SHARING_EVENTS, ...WHITEBOARD_EVENTS]) host.off(name, refresh);
      host.off('request-file-name', onFileName);
      view.cursor.stop();
      if (view.ownStreams) {
        view.streams?.stop();
        view.streams = null;
      }
    },
  };
}
