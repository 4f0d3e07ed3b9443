import {test} from 'node:test';
import assert from 'node:assert/strict';

import {BOARD_STREAM, WATCHED_BOARD_STREAM, annotateMarkup, boardAction, boardMarkup, colourValue, pictureExtension, saveBoardPicture,
  toolbarMarkup} from '../meeting/whiteboard.js';
import {readSharing} from '../meeting/sharingview.js';
import {fakeObject, markupHost, settle} from './fakeBridge.mjs';

const host = markupHost();
const t = (s) => s;
const text = (m) => String(m);

test('the board shows in both whiteboard modes with the tools the user may use', () => {
  const board = {visible: true, tool: 'pen', hostControls: false, presenting: false};
  // A watcher draws on the presenter's picture; the presenter's own board
  // is in the whiteboard window, the stage says so.
  const rows = [
    ['presenting', {mode: 'presenting-whiteboard'}, null],
    ['watching', {mode: 'watching-whiteboard'}, WATCHED_BOARD_STREAM],
    ['a shared screen', {mode: 'watching-screen'}, null],
    ['nothing shared', {mode: 'none'}, null],
    ['no conference', undefined, null],
  ];
  for (const [label, state, stream] of rows) {
    const m = text(boardMarkup(host, t, state, board));
    assert.equal(/id="board-note"/.test(m), state?.mode === 'presenting-whiteboard', label);
    assert.equal(/id="board-view"/.test(m), stream !== null, label);
    if (stream === null) continue;
    assert.match(m, new RegExp(`data-src="${stream}"`), label);
    assert.match(m, /style="behavior: ucc-video-stream video image-provider whiteboard"/, label);
  }
  // The presenter of a screen draws over it from the meeting window: the
  // tools there, the strokes in the window over the monitor.
  for (const [label, state, shown] of rows.map(([l, s]) => [l, s, false]).concat([['presenting a screen',
    {mode: 'presenting-screen'}, true]])) {
    const m = text(annotateMarkup(host, t, state, {...board, presenting: true}));
    assert.equal(/id="board-pen"/.test(m), shown, label);
    // Floating over the tiles, the tools are a layer their native pictures leave out.
    assert.equal(/<section class="board-annotate"[^>]* data-covers-video>/.test(m), shown, label);
    assert.doesNotMatch(m, /board-view/, label);
  }
  // Drawing closed to this user: the board without tools.
  const closed = text(boardMarkup(host, t, {mode: 'watching-whiteboard'}, {visible: false, tool: 'none'}));
  assert.match(closed, /id="board-view"/);
  assert.doesNotMatch(closed, /board-toolbar/);
});

test('the toolbar marks the picked tool and offers what the role allows', () => {
  // A participant who does not present opens the tools first.
  const closed = text(toolbarMarkup(host, t, {visible: true, tool: 'none', presenting: false, toolbarVisible: false}));
  assert.match(closed, /id="board-show" data-action="board-show"/);
  assert.doesNotMatch(closed, /board-pen/);
  const watcher = text(toolbarMarkup(host, t, {visible: true, tool: 'eraser', hostControls: false, presenting: false,
    toolbarVisible: true, color: '#336699'}));
  assert.match(watcher, /id="board-hide" data-action="board-hide"/);
  assert.match(watcher, /id="board-color" data-action="board-color" value="#336699"/);
  assert.match(watcher, /role="toolbar" aria-label="Whiteboard tools"/);
  assert.match(watcher, /id="board-eraser" data-action="board-tool" data-tool="eraser" aria-pressed="true"/);
  assert.match(watcher, /id="board-pen" data-action="board-tool" data-tool="pen" aria-pressed="false"/);
  assert.match(watcher, /id="board-save"/);
  assert.doesNotMatch(watcher, /board-clear-all|board-allow/);
  const presenter = text(toolbarMarkup(host, t, {visible: true, tool: 'none', hostControls: true, presenting: true,
    presentingAnnotationsAllowed: true}));
  assert.match(presenter, /id="board-clear-all"/);
  assert.match(presenter, /id="board-allow" data-action="board-allow" checked>/);
  assert.doesNotMatch(presenter, /board-hide|board-show/, "a presenter's tools stay");
  // The colour input takes only "#rrggbb".
  assert.deepEqual(['#2773A7', '#2773a7', 'red', '', undefined, '#12345'].map(colourValue),
    ['#2773a7', '#2773a7', '#000000', '#000000', '#000000', '#000000']);
});

test('toolbar buttons reach the whiteboard object; a picked tool pressed again is put down', async () => {
  const log = [];
  const board = fakeObject('wb', {setTool() {}, undo() {}, clear() {}, deleteArrows() {}, setAnnotationsAllowed() {},
    getWhiteboardSnapshot() {}, setColor() {}, showToolbar() {}}, log);
  const calls = [];
  const wb = new Proxy({}, {get: (o, k) => (...a) => { calls.push([k, ...a]); return board[k](...a); }});
  const rows = [
    [{tool: 'none'}, 'board-tool', {dataset: {tool: 'pen'}}, ['setTool', 'pen']],
    [{tool: 'pen'}, 'board-tool', {dataset: {tool: 'pen'}}, ['setTool', 'none']],
    [{tool: 'pen'}, 'board-tool', {dataset: {tool: 'arrow'}}, ['setTool', 'arrow']],
    [{}, 'board-undo', null, ['undo']],
    [{}, 'board-clear', null, ['clear', false]],
    [{}, 'board-clear-all', null, ['clear', true]],
    [{hostControls: true}, 'board-arrows', null, ['deleteArrows', true]],
    [{hostControls: false}, 'board-arrows', null, ['deleteArrows', false]],
    [{}, 'board-allow', {checked: true}, ['setAnnotationsAllowed', true]],
    [{}, 'board-save', null, ['getWhiteboardSnapshot']],
    [{}, 'board-color', {value: '#FF5050'}, ['setColor', '#ff5050']],
    [{}, 'board-show', null, ['showToolbar', true]],
    [{}, 'board-hide', null, ['showToolbar', false]],
  ];
  for (const [state, action, element, call] of rows) {
    calls.length = 0;
    await boardAction(wb, state, action, element);
    assert.deepEqual(calls, [call], action);
  }
  assert.equal(await boardAction(null, {}, 'board-undo'), undefined);
});

test('a saved picture goes to the file the user chose, in its extension, with the tool put aside meanwhile', async () => {
  assert.deepEqual(['a.jpg', 'b.JPEG', 'c', 'd.tar.png', ''].map(pictureExtension), ['jpg', 'jpeg', 'png', 'png', 'png']);
  const calls = [];
  const wb = {saveTool: async () => calls.push(['saveTool']), restoreTool: async () => calls.push(['restoreTool']),
    setFileReady: async (...a) => calls.push(['setFileReady', ...a])};
  const dialog = (answer) => ({...host, saveFileDialog: async (o) => { calls.push(['dialog', o.name]); return answer(); }});
  await saveBoardPicture(dialog(() => ({token: 'tok-1', name: 'board.JPG'})), wb);
  assert.deepEqual(calls, [['saveTool'], ['dialog', 'Whiteboard.jpg'], ['restoreTool'], ['setFileReady', 'tok-1', 'jpg']]);
  // Cancelled: nothing is written; a failed dialog still gives the tool back.
  calls.length = 0;
  await saveBoardPicture(dialog(() => null), wb, true);
  assert.deepEqual(calls, [['saveTool'], ['dialog', 'Screenshot.jpg'], ['restoreTool']]);
  calls.length = 0;
  await assert.rejects(saveBoardPicture(dialog(() => { throw new Error('busy'); }), wb));
  assert.deepEqual(calls, [['saveTool'], ['dialog', 'Whiteboard.jpg'], ['restoreTool']]);
});

test('the sharing model reads the whiteboard only in its modes', async () => {
  const log = [];
  const whiteboard = fakeObject('wb', {getState: () => ({visible: true, tool: 'none'})}, log);
  for (const [mode, reads] of [['watching-whiteboard', true], ['presenting-whiteboard', true], ['presenting-screen', true],
    ['watching-screen', true], ['none', false]]) {
    log.length = 0;
    const sharing = fakeObject('sharing', {getState: () => ({mode}), whiteboard}, log);
    const model = await readSharing(fakeObject('meeting', {screenSharing: sharing}, log));
    assert.equal(log.includes('wb.getState'), reads, mode);
    assert.equal(Boolean(model.board), reads, mode);
  }
});

// The whiteboard window's page over a document of its two parts.
function boardWindowDoc(width = 766, height = 520) {
  const root = {dataset: {}};
  const tools = {id: 'board-window-tools', innerHTML: '', contains: () => false};
  const view = {id: 'board-view', dataset: {tool: 'none'}, getBoundingClientRect: () => ({width, height})};
  return {
    documentElement: root, activeElement: null, tools, view,
    resize(w, h) { view.getBoundingClientRect = () => ({width: w, height: h}); },
    getElementById: (id) => ({[tools.id]: tools, [view.id]: view})[id] ?? null,
  };
}

test('the whiteboard window is the presenter\'s board under its tools', async () => {
  const {readFileSync} = await import('node:fs');
  const page = readFileSync(new URL('../meeting/whiteboard.htm', import.meta.url), 'utf8');
  assert.match(page, /window-id="whiteboard"/);
  assert.match(page, /window-width="800" window-height="600"/);
  assert.match(page, /id="board-view" data-src="(\d+)"/);
  assert.equal(Number(/id="board-view" data-src="(\d+)"/.exec(page)[1]), BOARD_STREAM);
  assert.match(page, /style="behavior: ucc-video-stream video image-provider whiteboard"/);

  const {createBoardWindow} = await import('../meeting/boardwindow.js');
  const doc = boardWindowDoc();
  const calls = [];
  let state = {visible: true, presenting: true, hostControls: true, tool: 'none', color: '#2773a7'};
  const wb = {getState: async () => state, setSize: async (...a) => calls.push(['setSize', ...a]),
    setTool: async (tool) => { calls.push(['setTool', tool]); state = {...state, tool}; }, undo: async () => calls.push(['undo']),
    saveTool: async () => calls.push(['saveTool']), restoreTool: async () => calls.push(['restoreTool']),
    setFileReady: async (...a) => calls.push(['setFileReady', ...a])};
  const sharing = {whiteboard: wb, stopPresenting: async () => calls.push(['stopPresenting'])};
  const errors = [];
  const h = {...host, saveFileDialog: async (o) => { calls.push(['dialog', o.name]); return {token: 'tok', name: 'b.png'}; }};
  const win = createBoardWindow({doc, host: h, sharingOf: async () => sharing, t, report: (e) => errors.push(e)});

  // Drawn: the tools with the pen picked (the board opens ready to draw),
  // and the board's size told once.
  await win.render();
  assert.match(doc.tools.innerHTML.toString(), /id="board-pen" data-action="board-tool" data-tool="pen" aria-pressed="true"/);
  assert.match(doc.tools.innerHTML.toString(), /id="board-save"/);
  assert.equal(doc.view.dataset.tool, 'pen');
  await win.render();
  assert.deepEqual(calls, [['setTool', 'pen'], ['setSize', 766, 520]], 'the pen and the size are not told again');
  doc.resize(1246.4, 700);
  await win.reportSize();
  assert.deepEqual(calls.at(-1), ['setSize', 1246, 700]);

  // A click on a tool reaches the whiteboard; the picked tool shows.
  calls.length = 0;
  const eraser = {dataset: {action: 'board-tool', tool: 'eraser'}};
  win.click({target: {closest: () => eraser}});
  await settle();
  assert.deepEqual(calls, [['setTool', 'eraser']]);
  await win.render();
  assert.equal(doc.view.dataset.tool, 'eraser');
  assert.equal(doc.documentElement.dataset.meetingWhiteboardTool, 'eraser');
  assert.match(doc.tools.innerHTML.toString(), /data-tool="eraser" aria-pressed="true"/);
  // The tool put down stays down: the pen is the opening's choice only.
  calls.length = 0;
  state = {...state, tool: 'none'};
  await win.render();
  assert.equal(doc.view.dataset.tool, 'none');
  assert.deepEqual(calls, []);
  // Drawing closed: no tools, nothing to draw with.
  state = {...state, visible: false};
  await win.render();
  assert.equal(String(doc.tools.innerHTML), '');
  assert.equal(doc.view.dataset.tool, 'none');

  // The picture's file, and the window's close ending the presentation.
  calls.length = 0;
  await win.fileName();
  assert.deepEqual(calls, [['saveTool'], ['dialog', 'Whiteboard.jpg'], ['restoreTool'], ['setFileReady', 'tok', 'png']]);
  calls.length = 0;
  let prevented = false;
  win.closeRequest({preventDefault: () => { prevented = true; }});
  await settle();
  assert.ok(prevented, 'the window stays until the presentation ends');
  assert.deepEqual(calls, [['stopPresenting']]);
  assert.deepEqual(errors, []);
});
