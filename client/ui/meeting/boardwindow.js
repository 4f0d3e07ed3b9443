// The presenter's whiteboard window: the board (the whiteboard stream, drawn
// on with the pointer by the native behaviours, its picture given for
// saving) under the row of tools. The window is shown while the whiteboard
// is presented and goes when the presentation ends; closing it ends the
// presentation. Every tool is a button reached with Tab.
//
// No DOM at import: createBoardWindow takes the document and the powers.

import {backend} from '../backend.js';
import {makeHooks} from '../i18n/hooks.js';
import {createVideoStreams} from '../libs/videostream.js';
import {WHITEBOARD_EVENTS, WHITEBOARD_TEXTS, boardAction, saveBoardPicture, toolbarMarkup} from './whiteboard.js';

// sharingOf: answers the meeting's screen-sharing object, or null.
export function createBoardWindow({doc, host, sharingOf, t, report}) {
  const tools = doc.getElementById('board-window-tools');
  const view = doc.getElementById('board-view');
  let whiteboard = null;
  let board;
  let drawn = null;
  let size = '';
  // The pen is picked when the board first shows, so that the first stroke
  // draws; the user's own choice (none included) holds after that.
  let penPicked = false;

  async function read() {
    const sharing = await sharingOf();
    whiteboard = sharing ? await sharing.whiteboard : null;
    board = whiteboard ? await whiteboard.getState() : undefined;
    return sharing;
  }

  // The board is as large as it is shown (in whole pixels), so that strokes
  // land under the pointer at the screen's own resolution.
  async function reportSize() {
    if (!whiteboard) return;
    const r = view.getBoundingClientRect();
    const w = Math.round(r.width), h = Math.round(r.height);
    if (w <= 0 || h <= 0 || `${w}x${h}` === size) return;
    size = `${w}x${h}`;
    await whiteboard.setSize(w, h);
  }

  async function render() {
    await read();
    if (!penPicked && whiteboard && board?.visible) {
      penPicked = true;
      if (board.tool === 'none') {
        await whiteboard.setTool('pen');
        board = await whiteboard.getState();
      }
    }
    const markup = String(toolbarMarkup(host, t, board));
    if (markup !== drawn) {
      drawn = markup;
      const focused = doc.activeElement && tools.contains(doc.activeElement) ? doc.activeElement.id : '';
      tools.innerHTML = toolbarMarkup(host, t, board);
      if (focused) doc.getElementById(focused)?.focus();
    }
    const tool = board?.visible ? board.tool : 'none';
    view.dataset.tool = tool;
    doc.documentElement.dataset.meetingWhiteboardTool = board?.visible ? tool : '';
    await reportSize();
  }

  function act(target) {
    const action = target?.dataset?.action;
    if (!action || target.disabled) return Promise.resolve(undefined);
    return boardAction(whiteboard, board, action, target);
  }

  return {
    render,
    reportSize,
    click: (e) => {
      const button = e.target?.closest?.('button[data-action]');
      if (button) act(button).catch(report);
    },
    change: (e) => { act(e.target).catch(report); },
    // The picture is ready: the user names its file.
    fileName: () => saveBoardPicture(host, whiteboard).catch(report),
    // The window's close button ends the presentation, which closes it.
    closeRequest: (e) => {
      e.preventDefault?.();
      sharingOf().then((sharing) => sharing?.stopPresenting()).catch(report);
    },
  };
}

async function start() {
  const doc = document;
  const api = await backend();
  const hooks = makeHooks(api.i18n);
  const translated = await Promise.all(WHITEBOARD_TEXTS.map((s) => hooks.t(s)));
  const texts = new Map(WHITEBOARD_TEXTS.map((s, i) => [s, translated[i]]));
  const t = (s) => (texts.has(s) ? texts.get(s) : s);
  doc.title = t('Whiteboard');
  const report = (e) => console.error('[whiteboard]', e?.message ?? e);
  const sharingOf = async () => {
    const meeting = api.getMeeting ? await api.getMeeting() : null;
    return meeting ? await meeting.screenSharing : null;
  };
  const win = createBoardWindow({doc, host, sharingOf, t, report});
  const streams = host.bindVideo ? createVideoStreams({host, doc, win: globalThis}) : null;
  streams?.observe(doc.getElementById('board-view'));
  let rendering = Promise.resolve();
  const render = () => {
    rendering = rendering.then(win.render, win.render).catch(report);
    return rendering;
  };
  doc.addEventListener('click', win.click);
  doc.addEventListener('change', win.change);
  globalThis.addEventListener('resize', () => win.reportSize().catch(report));
  for (const name of WHITEBOARD_EVENTS) host.on(name, render);
  host.on('request-file-name', win.fileName);
  host.on('closerequest', win.closeRequest);
  await render();
  doc.documentElement.dataset.boardWindowReady = 'true';
  doc.getElementById('board-window-tools')?.querySelector('button')?.focus();
}

if (typeof document !== 'undefined' && globalThis.host) start().catch((e) => queueMicrotask(() => { throw e; }));
