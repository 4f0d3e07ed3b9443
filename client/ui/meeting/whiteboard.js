// The shared whiteboard on the meeting screen, as markup: the board (the
// whiteboard stream, drawn on with the pointer by the native behaviours)
// and its toolbar: the tools, undo, erasing one's own or all drawing,
// removing arrows, letting the others draw, and saving a picture of it.
//
// No DOM at import. The toolbar is a row of plain buttons: every tool is
// reached with Tab and pressed with Enter or Space, and says whether it is
// picked (aria-pressed).

export const WHITEBOARD_TEXTS = Object.freeze([
  'Whiteboard tools', 'Pen', 'Eraser', 'Arrow', 'Colour', 'Undo', 'Erase my drawing', 'Erase all', 'Remove arrows',
  'Let others draw', 'Save picture', 'Whiteboard', 'Draw', 'Hide tools', 'Draw on your screen',
  'The whiteboard is open in its own window.',
]);

// The events after which the whiteboard is read again.
export const WHITEBOARD_EVENTS = Object.freeze(['meeting-screensharing-whiteboard-change']);

// The presenter's board (the whiteboard window's).
export const BOARD_STREAM = 500;
// A watched board is the presenter's picture of it.
export const WATCHED_BOARD_STREAM = 300;
// The board shows the stream, takes strokes and gives its picture for saving.
export const BOARD_STYLE = 'behavior: ucc-video-stream video image-provider whiteboard';

export function isBoardMode(state) {
  return state?.mode === 'presenting-whiteboard' || state?.mode === 'watching-whiteboard';
}

// The icons' paths, fixed markup.
const ICONS = {
  pen: (h) => h.html`<path d="M4 20l4-1 11-11-3-3L5 16z"/><path d="M14 6l3 3"/>`,
  eraser: (h) => h.html`<path d="M8 20h12"/><path d="M4 15l9-9 6 6-7 7H8z"/>`,
  arrow: (h) => h.html`<path d="M5 19L19 5"/><path d="M10 5h9v9"/>`,
  undo: (h) => h.html`<path d="M9 14L4 9l5-5"/><path d="M4 9h10a6 6 0 0 1 0 12h-3"/>`,
  clear: (h) => h.html`<path d="M4 7h16"/><path d="M9 7V4h6v3"/><path d="M6 7l1 13h10l1-13"/>`,
  arrows: (h) => h.html`<path d="M5 19L19 5"/><path d="M10 5h9v9"/><path d="M4 4l16 16"/>`,
  save: (h) => h.html`<path d="M12 4v11"/><path d="M7 10l5 5 5-5"/><path d="M5 20h14"/>`,
  hide: (h) => h.html`<path d="M6 6l12 12"/><path d="M18 6L6 18"/>`,
};
const icon = (h, name) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false">${
  ICONS[name](h)}</svg>`;

// The colour input's value: the state's "#rrggbb", lower case; black for
// anything else.
export function colourValue(color) {
  const text = String(color ?? '');
  return /^#[0-9A-Fa-f]{6}$/.test(text) ? text.toLowerCase() : '#000000';
}

// The tools a user may pick: none while drawing is closed to them. A
// presenter always has them; another participant opens them with "Draw"
// and puts them away again.
export function toolbarMarkup(host, t, board) {
  if (!board || !board.visible) return host.html``;
  if (!board.presenting && !board.toolbarVisible) {
    return host.html`<div class="board-toolbar" id="board-toolbar" role="toolbar" aria-label="${t('Whiteboard tools')}"><button type="button" class="board-tool" id="board-show" data-action="board-show">${
      icon(host, 'pen')}<span class="board-tool-label">${t('Draw')}</span></button></div>`;
  }
  const tool = (name, label) => host.html`<button type="button" class="board-tool" id="board-${name}" data-action="board-tool" data-tool="${
    name}" aria-pressed="${String(board.tool === name)}" title="${label}">${icon(host, name)}<span class="board-tool-label">${
    label}</span></button>`;
  const command = (id, action, name, label) => host.html`<button type="button" class="board-tool" id="${id}" data-action="${
    action}" title="${label}">${icon(host, name)}<span class="board-tool-label">${label}</span></button>`;
  const allow = board.presenting
    ? host.html`<label class="share-switch board-allow"><input type="checkbox" role="switch" id="board-allow" data-action="board-allow"${
      board.presentingAnnotationsAllowed ? host.html` checked` : ''}><span>${t('Let others draw')}</span></label>` : '';
  const hide = board.presenting ? '' : command('board-hide', 'board-hide', 'hide', t('Hide tools'));
  return host.html`<div class="board-toolbar" id="board-toolbar" role="toolbar" aria-label="${t('Whiteboard tools')}">${
    tool('pen', t('Pen'))}${tool('eraser', t('Eraser'))}${tool('arrow', t('Arrow'))}<label class="board-colour" title="${
    t('Colour')}"><input type="color" id="board-color" data-action="board-color" value="${colourValue(board.color)}" aria-label="${
    t('Colour')}"></label><span class="board-gap"></span>${
    command('board-undo', 'board-undo', 'undo', t('Undo'))}${command('board-clear', 'board-clear', 'clear', t('Erase my drawing'))}${
    board.hostControls ? command('board-clear-all', 'board-clear-all', 'clear', t('Erase all')) : ''}${
    command('board-arrows', 'board-arrows', 'arrows', t('Remove arrows'))}${
    command('board-save', 'board-save', 'save', t('Save picture'))}${allow}${hide}</div>`;
}

// The board and its tools, in the stage's place while the whiteboard is
// shared: a watcher draws on the presenter's picture of it (its strokes come
// back in that picture); the presenter's own board is in the whiteboard
// window (whiteboard.htm), and the stage says so.
export function boardMarkup(host, t, state, board) {
  if (!isBoardMode(state)) return host.html``;
  if (state.mode === 'presenting-whiteboard') {
    return host.html`<section class="board-slot board-elsewhere" id="board-slot" aria-label="${t('Whiteboard')}"><p class="board-note" id="board-note">${
      t('The whiteboard is open in its own window.')}</p></section>`;
  }
  return host.html`<section class="board-slot" id="board-slot" aria-label="${t('Whiteboard')}">${
    toolbarMarkup(host, t, board)}<div class="board-view" id="board-view" data-src="${WATCHED_BOARD_STREAM}" style="${
    BOARD_STYLE}" data-tool="${board?.tool ?? 'none'}"></div></section>`;
}

// The tools over a presented screen: the strokes go to the sharing window
// over the monitor, the tools stay in the meeting window. They float over
// the stage's tiles, whose native pictures leave them out.
export function annotateMarkup(host, t, state, board) {
  if (state?.mode !== 'presenting-screen') return host.html``;
  return host.html`<section class="board-annotate" aria-label="${t('Draw on your screen')}" data-covers-video>${
    toolbarMarkup(host, t, board)}</section>`;
}

// The extension a saved picture is written in: the chosen name's, in lower
// case; "png" without one.
export function pictureExtension(name) {
  const m = /\.([A-Za-z0-9]+)$/.exec(String(name ?? ''));
  return m ? m[1].toLowerCase() : 'png';
}

// What a toolbar button does to the whiteboard object. A picked tool
// pressed again is put down.
export async function boardAction(whiteboard, board, action, element) {
  if (!whiteboard) return undefined;
  switch (action) {
    case 'board-tool': {
      const tool = element?.dataset?.tool ?? 'none';
      return whiteboard.setTool(board?.tool === tool ? 'none' : tool);
    }
    case 'board-undo': return whiteboard.undo();
    case 'board-clear': return whiteboard.clear(false);
    case 'board-clear-all': return whiteboard.clear(true);
    case 'board-arrows': return whiteboard.deleteArrows(Boolean(board?.hostControls));
    case 'board-allow': return whiteboard.setAnnotationsAllowed(Boolean(element?.checked));
    case 'board-color': return whiteboard.setColor(colourValue(element?.value));
    case 'board-show': return whiteboard.showToolbar(true);
    case 'board-hide': return whiteboard.showToolbar(false);
    case 'board-save': return whiteboard.getWhiteboardSnapshot();
    default: return undefined;
  }
}

// The picture is ready ("request-file-name"): the user picks the file in
// the save dialog, and the whiteboard writes it there; nothing when the
// dialog is cancelled. The tool is put aside while the dialog is open, so
// that no stroke starts under it.
export async function saveBoardPicture(host, whiteboard, screen = false) {
  if (!whiteboard) return;
  await whiteboard.saveTool();
  let file = null;
  try {
    file = await host.saveFileDialog({name: screen ? 'Screenshot.jpg' : 'Whiteboard.jpg'});
  } finally {
    await whiteboard.restoreTool();
  }
  if (!file || !file.token) return;
  await whiteboard.setFileReady(file.token, pictureExtension(file.name));
}
