// Screen sharing on the meeting screen, as markup: the Share button of the
// toolbar, the share selection (the monitors with their live thumbnails,
// the "choose apps" list of windows, the options), the bar shown while
// presenting (pause or resume, stop, the preview of what is shared) and the
// slot where another participant's screen is shown.
//
// No DOM at import. Every outside text (window titles, monitor and
// participant names) goes through host.html, so it stays text.

import {broadcasterOptionMarkup} from './broadcaster.js';
import {previewShown, previewSwitchMarkup, remoteRequestMarkup, watchedScreenMarks} from './sharingmarks.js';

export const SHARING_TEXTS = Object.freeze([
  'Share', 'Share your screen', 'Choose apps', 'Whiteboard', 'Share computer sound',
  'To share computer sound please join the meeting with computer audio', 'In-meeting device installation in progress',
  'Share new windows of the chosen apps', 'Continue', 'Cancel', 'Back', 'You are sharing your screen',
  'You are sharing %s', 'You are sharing the whiteboard',
  'Sharing is paused', 'Pause', 'Resume', 'Stop sharing', "%s's screen", 'No window to share', 'Screen %1%',
  'Share this screen', 'Decline', 'Preview of what you share',
]);

// The events after which the sharing parts are read again. The selection
// says nothing when it closes (on Cancel, Escape or Continue): the screen's
// "screen-si2s-change" tells.
export const SHARING_EVENTS = Object.freeze([
  'meeting-screensharing-change', 'meeting-screensharing-si2s-change', 'preview-window-change', 'screen-si2s-change',
  'meeting-screensharing-sound-change',
]);

// The first stream of the monitor thumbnails, the received screen and the
// preview of the own presentation.
export const MONITOR_STREAM = 350;
export const SCREEN_STREAM = 300;
export const PREVIEW_STREAM = 400;

const VIDEO_STYLE = 'behavior: ucc-video-stream';
// The watched screen takes the pointer and the keys: strokes over it, and
// the presenter's computer while this attendee controls it.
export const WATCHED_SCREEN_STYLE = 'behavior: ucc-video-stream video whiteboard';

const SHARE_ICON = (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><rect x="3" y="4" width="18" height="12" rx="2"/><path d="M8 20h8"/><path d="M12 16v4"/><path d="M12 13V7"/><path d="M9 10l3-3 3 3"/></svg>`;

function format(text, ...args) {
  let i = 0;
  return String(text).replace(/%s/g, () => String(args[i++] ?? '')).replace(/%(\d+)%/g,
    (whole, n) => (args[n - 1] !== undefined ? String(args[n - 1]) : whole));
}

export function isPresenting(state) {
  return state?.mode === 'presenting-screen' || state?.mode === 'presenting-whiteboard';
}

// The toolbar's Share button: shown while the local user may share and is
// not presenting; disabled while a start or stop is under way.
export function shareButtonMarkup(host, t, state) {
  if (!state || !state.visible || isPresenting(state)) return host.html``;
  return host.html`<button type="button" class="tool-button" id="tool-share" data-action="share-screen"${
    state.disabled ? host.html` disabled` : ''}>${SHARE_ICON(host)}<span class="tool-label">${t('Share')}</span></button>`;
}

// What the user shares once the selection is sent: the title of the one
// window ticked under "Choose apps" (sent from its list, or with its option
// chosen); null for a screen, the whiteboard or several windows.
export function sharedWindowTitle(selection, monitors) {
  if (selection?.view !== 'choose_apps' && chosenOption(selection)?.type !== 'choose_apps') return null;
  const ticked = windowItems(monitors).filter((w) => w.selected);
  return ticked.length === 1 ? ticked[0].name : null;
}

// The bar over the stage while presenting; title: the one window shared,
// if one is.
export function presentingBarMarkup(host, t, state, title = null) {
  if (!isPresenting(state)) return host.html``;
  const paused = Boolean(state.paused);
  const preview = previewShown(state)
    ? host.html`<div class="share-preview" id="share-preview" data-src="${PREVIEW_STREAM}" style="${VIDEO_STYLE}" role="img" aria-label="${
      t('Preview of what you share')}"></div>` : '';
  return host.html`<div class="share-bar" role="status" data-paused="${String(paused)}">${preview}<span class="share-bar-text">${
    paused ? t('Sharing is paused') : state.mode === 'presenting-whiteboard' ? t('You are sharing the whiteboard')
      : title ? format(t('You are sharing %s'), title) : t('You are sharing your screen')}</span><button type="button" class="button" id="share-pause" data-action="${
    paused ? 'share-resume' : 'share-pause'}"${state.disabled ? host.html` disabled` : ''}>${
    t(paused ? 'Resume' : 'Pause')}</button>${previewSwitchMarkup(host, t, state)}<button type="button" class="button danger" id="share-stop" data-action="share-stop"${
    state.disabled ? host.html` disabled` : ''}>${t('Stop sharing')}</button></div>`;
}

// The received screen with whose it is; marks: the video layout state and
// the whiteboard state, for its notes (sharingmarks.js).
export function screenSlotMarkup(host, t, state, presenterName, marks = {}) {
  if (state?.mode !== 'watching-screen') return host.html``;
  return host.html`<figure class="screen-slot" id="screen-slot"><div class="screen-view" data-src="${
    SCREEN_STREAM}" style="${WATCHED_SCREEN_STYLE}"></div><figcaption class="screen-label">${
    format(t("%s's screen"), presenterName || '')}${watchedScreenMarks(host, t, marks)}</figcaption></figure>`;
}

function chosenOption(selection) {
  return (selection?.shareOptions || []).find((o) => o.selected) || null;
}

// The windows offered by the monitors, each once, with the monitor it is
// ticked under; the whole-monitor items are not windows.
export function windowItems(monitors) {
  const seen = new Set();
  const out = [];
  for (const monitor of monitors || []) {
    for (const item of monitor?.sharedItems || []) {
      if (item.type !== 'app' && item.type !== 'ourself') continue;
      if (seen.has(item.id)) continue;
      seen.add(item.id);
      out.push({monitor: monitor.id, id: item.id, name: String(item.name ?? ''), filename: String(item.filename ?? ''),
        selected: Boolean(item.selected)});
    }
  }
  return out;
}

// sound: the sound-sharing state; without it the computer sound is offered
// as the selection has it. It is offered only where it is supported, and
// can be ticked only while the meeting's audio runs through the computer.
function switchesMarkup(host, t, selection, sound) {
  const row = (action, on, label, hint = '') => host.html`<label class="share-switch${
    hint ? ' unavailable' : ''}"${hint ? host.html` title="${hint}"` : ''}><input type="checkbox" role="switch" data-action="${action}"${
    on ? host.html` checked` : ''}${hint ? host.html` disabled` : ''}><span>${label}</span></label>`;
  const soundRow = !sound || sound.supported
    ? row('si2s-sound', selection.soundSharingEnabled, t('Share computer sound'),
      sound && !sound.canBeStarted ? t('To share computer sound please join the meeting with computer audio') : '')
    : '';
  return host.html`<div class="share-switches">${soundRow}${
    row('si2s-auto', selection.autoSharingEnabled, t('Share new windows of the chosen apps'))}</div>`;
}

// Covers the selection while the sound device installs.
function installingMarkup(host, t, sound) {
  return sound?.installationInProgress ? host.html`<div class="stage-overlay share-installing" role="status"><p>${
    t('In-meeting device installation in progress')}</p></div>` : '';
}

// The share selection as a dialog; empty markup while it is closed.
// monitors: the monitor share objects in the options' order; sound: the
// sound-sharing state.
export function selectionMarkup(host, t, selection, monitors = [], sound = undefined) {
  if (!selection || selection.mode === 'none' || !selection.mode) return host.html``;
  // The Broadcaster view draws itself into the same dialog (broadcasterview.js).
  if (selection.view === 'broadcaster') return host.html``;
  const chosen = chosenOption(selection);
  const declines = selection.mode === 'remote' || selection.mode === 'transfer';
  const cancel = host.html`<button type="button" class="button" id="si2s-cancel" data-action="si2s-cancel">${
    t(declines ? 'Decline' : 'Cancel')}</button>`;
  const cont = (enabled) => host.html`<button type="button" class="button primary" id="si2s-continue" data-action="si2s-continue"${
    enabled ? '' : host.html` disabled`}>${t('Continue')}</button>`;
  if (selection.view === 'choose_apps') {
    const items = windowItems(monitors);
    const rows = items.map((w) => host.html`<li class="app-row"><label><input type="checkbox" data-action="si2s-item" data-monitor="${
      w.monitor}" data-item="${w.id}"${w.selected ? host.html` checked` : ''}><span class="app-title" title="${w.name}">${
      w.name}</span><span class="app-file">${w.filename}</span></label></li>`);
    const list = items.length ? host.html`<ul class="app-list" id="si2s-apps">${rows}</ul>`
      : host.html`<p class="panel-empty">${t('No window to share')}</p>`;
    return host.html`<div class="lobby-card share-card-dialog" role="dialog" aria-modal="true" aria-labelledby="si2s-title" data-view="choose_apps"><h2 class="lobby-title" id="si2s-title">${
      t('Choose apps')}</h2>${list}${switchesMarkup(host, t, selection, sound)}<div class="lobby-buttons"><button type="button" class="button" id="si2s-back" data-action="si2s-back">${
      t('Back')}</button>${cancel}${cont(items.some((w) => w.selected))}</div>${installingMarkup(host, t, sound)}</div>`;
  }
  const cards = [];
  for (const option of selection.shareOptions || []) {
    const pressed = String(Boolean(option.selected));
    if (option.type === 'monitor') {
      const monitor = monitors.find((m) => m && m.id === option.id);
      const name = monitor?.name || format(t('Screen %1%'), option.id + 1);
      cards.push(host.html`<li><button type="button" class="share-option" data-action="si2s-option" data-type="monitor" data-id="${
        option.id}" aria-pressed="${pressed}" aria-label="${format(t('Share this screen'))} ${name}"><span class="share-thumb" data-src="${
        MONITOR_STREAM + option.id}" style="${VIDEO_STYLE}"></span><span class="share-option-name">${name}</span></button></li>`);
    } else if (option.type === 'choose_apps') {
      cards.push(host.html`<li><button type="button" class="share-option" id="si2s-choose-apps" data-action="si2s-option" data-type="choose_apps" data-id="0" aria-pressed="${
        pressed}"><span class="share-thumb apps" aria-hidden="true"></span><span class="share-option-name">${t('Choose apps')}</span></button></li>`);
    } else if (option.type === 'broadcaster') {
      cards.push(broadcasterOptionMarkup(host, t, option));
    } else if (option.type === 'whiteboard') {
      cards.push(host.html`<li><button type="button" class="share-option" data-action="si2s-option" data-type="whiteboard" data-id="0" aria-pressed="${
        pressed}"><span class="share-thumb board" aria-hidden="true"></span><span class="share-option-name">${t('Whiteboard')}</span></button></li>`);
    }
  }
  return host.html`<div class="lobby-card share-card-dialog" role="dialog" aria-modal="true" aria-labelledby="si2s-title" data-view="main"><h2 class="lobby-title" id="si2s-title">${
    t('Share your screen')}</h2>${remoteRequestMarkup(host, t, selection)}<ul class="share-options">${cards}</ul>${switchesMarkup(host, t, selection, sound)}<div class="lobby-buttons">${
    cancel}${cont(Boolean(chosen))}</div>${installingMarkup(host, t, sound)}</div>`;
}
