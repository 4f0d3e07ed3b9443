// The meeting's video as markup: the stage drawn from the layout map of the
// meeting's video object ("getSlotsLayout2"), the video button with its menu
// of cameras, "Disable All Video" and the backgrounds, and the view menu (gallery, active
// speaker, the sidebar).
//
// A video slot is a placeholder whose element names its render stream
// (data-src, the "ucc-video-stream" behaviour): the native side draws the
// picture over that rectangle, so the caption sits below the picture, never
// on it. An avatar slot shows the attendee's picture or initials.
//
// No DOM at import; every outside text goes through host.html, so it stays
// text.

import {avatarPicture, heartBadge} from '../avatars.js';
import {avatarTint, initialsOf, tileNameMarkup} from './meeting.js';
import {BACKGROUND_TEXTS, backgroundMenuItems, choiceLabel, pictureSource} from './backgrounds.js';
import {pagerMarkup, pinMarkup, tileMarks} from './tiles.js';

export const VIDEO_TEXTS = Object.freeze([
  'Start video', 'Stop video', 'Video', 'Video options', 'Cameras', 'Disable All Video', 'View', 'Change the view',
  'Gallery', 'Active speaker', 'Hide sidebar', 'Show sidebar', 'Close the sidebar', '(you)', 'Muted', 'Videos',
  'Video statistics',
  'Video - no webcam detected', "To use video, please switch off 'Disable All Video' mode.",
  'The host has disabled videos for attendees to this meeting.',
  'Video currently unavailable.<br/>Please contact your Administrator.',
  'Video currently unavailable.<br/>Please contact customer support.',
]);

// The events after which the screen reads the video objects again.
export const VIDEO_EVENTS = Object.freeze([
  'meeting-video-call-change', 'meeting-video-change', 'meeting-slot-change', 'video-devices-change',
  'virtual-background-change',
]);

const ICONS = Object.freeze({
  'video': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><rect x="3" y="6" width="12" height="12" rx="2"/><path d="M15 10.5l6-3.5v10l-6-3.5z"/></svg>`,
  'video-off': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M9.5 6H13a2 2 0 0 1 2 2v3.5"/><path d="M15 13.5V16a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2"/><path d="M15 10.5l6-3.5v10l-4-2.3"/><path d="M3 3l18 18"/></svg>`,
  'chevron': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M7 14l5-5 5 5"/></svg>`,
  'view': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><rect x="3" y="4" width="8" height="7" rx="1"/><rect x="13" y="4" width="8" height="7" rx="1"/><rect x="3" y="13" width="8" height="7" rx="1"/><rect x="13" y="13" width="8" height="7" rx="1"/></svg>`,
  'close': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M6 6l12 12"/><path d="M18 6L6 18"/></svg>`,
  'mic-off': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M15 9.3V5a3 3 0 0 0-5.7-1.3"/><path d="M9 9v2a3 3 0 0 0 4.9 2.3"/><path d="M19 11a7 7 0 0 1-1.2 3.9"/><path d="M5 11a7 7 0 0 0 11 5.7"/><path d="M12 18v3"/><path d="M3 3l18 18"/></svg>`,
});

function icon(host, name) {
  return ICONS[name](host);
}

// The video button's tooltip by the disabled reason; otherwise what a
// press does.
const REASON_TOOLTIPS = Object.freeze({
  'no-device': 'Video - no webcam detected',
  'by-user': "To use video, please switch off 'Disable All Video' mode.",
  'by-host': 'The host has disabled videos for attendees to this meeting.',
  'by-administrator': 'Video currently unavailable.<br/>Please contact your Administrator.',
  'by-service': 'Video currently unavailable.<br/>Please contact customer support.',
});

// A tooltip's line breaks as a title attribute shows them.
export function tooltipText(text) {
  return String(text).replace(/<br\/>/g, '\n');
}

// What the video button shows for the video call state ("getState" of the
// video call object; undefined without a conference, when the button counts
// as disabled).
export function videoButton(call) {
  const started = Boolean(call?.selfVideoStarted);
  const label = started ? 'Stop video' : 'Start video';
  const reasonText = REASON_TOOLTIPS[call?.disabledReason];
  return {
    label,
    tooltip: reasonText || label,
    icon: started ? 'video' : 'video-off',
    pressed: started,
    disabled: !call || Boolean(call.disabled) || Boolean(call.videoInProgress),
    chevron: Boolean(call?.withChevron),
  };
}

// "Disable All Video" is offered unless the administrator or the service
// withholds video, or the account is audio-only.
export function offersDisableAll(call) {
  if (!call || call.audioOnly) return false;
  return call.disabledReason !== 'by-administrator' && call.disabledReason !== 'by-service';
}

// The entries of the video button's menu: the cameras (the automatic
// choice first, the chosen one checked), then "Disable All Video".
export function videoMenuItems(call, devices) {
  const items = [];
  const current = devices?.currentDeviceId ?? 'auto';
  for (const d of Array.isArray(devices?.devicesList) ? devices.devicesList : []) {
    items.push({action: 'select-camera', id: String(d.id), label: String(d.name), checked: String(d.id) === current});
  }
  if (offersDisableAll(call)) {
    items.push({action: 'disable-all-video', label: 'Disable All Video', checked: Boolean(call.inMeetingVideoDisabled)});
  }
  items.push({action: 'show-statistics', label: 'Video statistics', checked: false});
  return items;
}

// The entries of the view menu for the video layout state ("getState" of
// the video object): the two views, and the sidebar in the active-speaker
// view.
export function viewMenuItems(state) {
  const mode = state?.mode;
  const items = [
    {action: 'view-mode', mode: 'gallery', label: 'Gallery', checked: mode === 'gallery'},
    {action: 'view-mode', mode: 'as', label: 'Active speaker', checked: mode === 'as'},
  ];
  if (mode === 'as') {
    items.push({action: 'toggle-sidebar', label: state.sidebar_closed ? 'Show sidebar' : 'Hide sidebar',
      checked: false});
  }
  return items;
}

// One tile's smallest size in the grid (the picture at 16:9 and the caption
// bar below it), and the gap between tiles, in pixels.
// The paging arrows beside the gallery are pager wide.
export const TILE = Object.freeze({minWidth: 160, minHeight: 90, caption: 28, gap: 8, pager: 32});

// How many tiles of at least the smallest size fit the area (at least one).
export function fitSlots(width, height) {
  const columns = Math.floor((Math.max(0, width) + TILE.gap) / (TILE.minWidth + TILE.gap));
  const rows = Math.floor((Math.max(0, height) + TILE.gap) / (TILE.minHeight + TILE.caption + TILE.gap));
  return Math.max(1, columns * rows);
}

// The grid for n tiles in an area: the rows and columns that give the
// largest 16:9 picture, and each tile's size (the picture and its caption
// below), in whole pixels. Of grids whose pictures are within a tenth of the
// largest, a landscape area takes the one with the fewest rows: the
// participants side by side rather than one above the other.
export function galleryGrid(n, width, height) {
  const count = Math.max(1, n);
  const grids = [];
  for (let columns = 1; columns <= count; ++columns) {
    const rows = Math.ceil(count / columns);
    if (columns > 1 && Math.ceil(count / (columns - 1)) === rows) continue;  // an empty column
    const w = (width - TILE.gap * (columns - 1)) / columns;
    const h = (height - TILE.gap * (rows - 1)) / rows - TILE.caption;
    grids.push({columns, rows, picture: Math.max(0, Math.min(w, (h * 16) / 9))});
  }
  const largest = Math.max(...grids.map((g) => g.picture));
  let best = grids.find((g) => g.picture === largest);
  if (width > height) {
    for (const g of grids) if (g.picture >= largest * 0.9 && g.rows < best.rows) best = g;
  }
  const tileWidth = Math.max(1, Math.floor(best.picture));
  return {columns: best.columns, rows: best.rows, tileWidth,
    tileHeight: Math.floor((tileWidth * 9) / 16) + TILE.caption};
}

// The number of columns of that grid.
export function gridColumns(n, width, height) {
  return galleryGrid(n, width, height).columns;
}

// The count the video object holds after a report of n slots: from 5 to 25.
export function heldSlots(n) {
  return Math.min(25, Math.max(5, n));
}

// When the stage reports its room to the video object: after every change
// of its size, and after every switch of the view's mode, for the video
// object waits for a report after each, its own switches included (a
// received share turns the gallery into the active speaker's view and
// back). A switch seen while the stage has no size (a watched share hides
// it) is reported once it has one again.
export function createRoomReports() {
  let mode;
  let reported = '';
  return {
    // The slots to report now for the view's mode and the stage's size, or
    // null when no report is due. requested: the count the video object
    // holds ("requested_slots"); one that is not what the last report gave
    // (a conference begun anew starts from its own) is reported again.
    due(viewMode, width, height, requested = undefined) {
      if (viewMode !== mode) {
        mode = viewMode;
        reported = '';
      }
      if (!(width > 0 && height > 0)) return null;
      const slots = fitSlots(width, height);
      if (requested !== undefined && requested !== heldSlots(slots)) reported = '';
      const key = `${slots}:${width}x${height}`;
      if (key === reported) return null;
      reported = key;
      return slots;
    },
    // The next check reports in any case.
    reset() { reported = ''; },
  };
}

// One slot as the view read it: {type, streamId, name, muted, attendeeId,
// self, avatar (a picture path or ''), broadcaster, locked}; mode and view:
// the view's mode and layout state, for the pin and the marks.
export function slotMarkup(host, t, slot, {role = 'grid', mode = '', view = undefined} = {}) {
  if (!slot || slot.type === 'fake' || !slot.type) {
    return host.html`<li class="tile slot-fake" data-role="${role}" data-stream="${slot?.streamId ?? ''}" aria-hidden="true"></li>`;
  }
  const muted = slot.muted
    ? host.html`<span class="tile-muted" role="img" aria-label="${t('Muted')}" title="${t('Muted')}">${
      icon(host, 'mic-off')}</span>`
    : '';
  const you = slot.self ? host.html` <span class="you">${t('(you)')}</span>` : '';
  const label = host.html`<span class="tile-label">${muted}${tileNameMarkup(host, slot.name)}${you}${
    tileMarks(host, t, slot, view)}${pinMarkup(host, t, slot, {role, mode})}</span>`;
  let picture;
  if (slot.type === 'video' || slot.type === 'screen-sharing') {
    picture = host.html`<div class="tile-video" data-src="${slot.streamId}" style="behavior: ucc-video-stream video"></div>`;
  } else {
    // The attendee's picture over the initials, which show without one.
    picture = host.html`<div class="tile-avatar"><span class="avatar-circle large tint-${
      avatarTint(slot.name, slot.attendeeId)}" aria-hidden="true">${initialsOf(slot.name)}${avatarPicture(host, slot.avatar)
    }${heartBadge(host, slot.heart)}</span></div>`;
  }
  return host.html`<li class="tile slot-${slot.type}" data-role="${role}" data-stream="${slot.streamId}" data-attendee="${
    slot.attendeeId}"${slot.self ? host.html` data-self="true"` : ''}>${picture}${label}</li>`;
}

// The layout with the local user's own tile: the active speaker's layout
// holds the own picture (the preview) only while the camera sends, and a
// gallery holds the own tile only once the engine has placed it, so without
// one the own place (the preview over the main slot, or the end of the
// gallery) shows the local attendee's avatar. self: the local attendee as the
// panel reads it.
export function withOwnTile(layout, self) {
  if (!layout || !self || layout.mode === 'compact') return layout;
  const all = [layout.main, layout.preview, ...(layout.slots || [])];
  if (all.some((s) => s && s.self)) return layout;
  const own = {type: 'avatar', streamId: 256, name: self.name, muted: Boolean(self.muted), attendeeId: self.id,
    self: true, avatar: self.avatar || '', heart: self.heart === true};
  if (layout.mode === 'gallery') return {...layout, slots: [...(layout.slots || []), own]};
  return layout.preview ? layout : {...layout, preview: own};
}

function gridMarkup(host, t, slots, {role, columns, view}) {
  return host.html`<ul class="video-grid" data-count="${slots.length}" style="grid-template-columns: repeat(${
    columns}, minmax(0, 1fr))" aria-label="${t('Videos')}">${slots.map((s) => slotMarkup(host, t, s, {role, mode: 'as', view}))}</ul>`;
}

// The gallery: tiles of the grid's size, centred, the last row's too; the
// paging arrows at its sides take their room from the stage.
function galleryMarkup(host, t, slots, size, view) {
  const arrows = view?.has_more_slots ? 2 * (TILE.pager + TILE.gap) : 0;
  const g = galleryGrid(slots.length, size.width - arrows, size.height);
  const width = g.columns * g.tileWidth + (g.columns - 1) * TILE.gap;
  return host.html`${pagerMarkup(host, t, view, {side: 'before'})}<ul class="video-grid gallery-grid" data-count="${
    slots.length}" data-columns="${g.columns}" style="width: ${
    width}px; --tile-width: ${g.tileWidth}px; --tile-height: ${g.tileHeight}px" aria-label="${t('Videos')}">${
    slots.map((s) => slotMarkup(host, t, s, {role: 'grid', mode: 'gallery', view}))}</ul>${pagerMarkup(host, t, view, {side: 'after'})}`;
}

// The stage for a layout the view read: {mode, main, slots, preview,
// sidebarClosed}; size: the stage's size, for the grid. The own preview
// over the main slot is a layer above the main picture, avatar or picture.
export function videoStageMarkup(host, t, layout, size = {width: 800, height: 450}) {
  const mode = layout?.mode;
  if (mode === 'gallery') {
    const slots = layout.slots || [];
    return host.html`<div class="video-stage" data-mode="gallery">${galleryMarkup(host, t, slots, size, layout.view)}</div>`;
  }
  if (mode === 'compact') {
    return host.html`<div class="video-stage" data-mode="compact"><ul class="main-slot">${
      slotMarkup(host, t, layout.main, {role: 'main', mode: 'compact', view: layout.view})}</ul></div>`;
  }
  const slots = layout?.slots || [];
  const view = layout?.view;
  const sidebar = !layout?.sidebarClosed && slots.length > 0
    ? host.html`<aside class="video-sidebar" aria-label="${t('Videos')}"><button type="button" class="sidebar-close" data-action="close-sidebar" aria-label="${
      t('Close the sidebar')}" title="${t('Close the sidebar')}">${icon(host, 'close')}</button>${
      pagerMarkup(host, t, view, {vertical: true, side: 'before'})}${gridMarkup(host, t, slots, {role: 'grid', columns: 1, view})}${
      pagerMarkup(host, t, view, {vertical: true, side: 'after'})}</aside>`
    : '';
  const preview = layout?.preview
    ? host.html`<ul class="preview-slot" data-covers-video>${slotMarkup(host, t, layout.preview, {role: 'preview', mode: 'as', view})}</ul>`
    : '';
  return host.html`<div class="video-stage" data-mode="as" data-sidebar="${sidebar ? 'open' : 'closed'}"><ul class="main-slot">${
    slotMarkup(host, t, layout?.main, {role: 'main', mode: 'as', view})}</ul>${sidebar}${preview}</div>`;
}

function menuMarkup(host, t, id, label, items) {
  const entries = items.map((item, i) => {
    const radio = item.action === 'select-camera' || item.action === 'view-mode' || item.action === 'select-background';
    const role = radio ? 'menuitemradio' : item.action === 'disable-all-video' ? 'menuitemcheckbox' : 'menuitem';
    const checked = role === 'menuitem' ? '' : host.html` aria-checked="${String(item.checked)}"`;
    const data = item.id !== undefined ? host.html` data-camera="${item.id}"`
      : item.mode !== undefined ? host.html` data-mode="${item.mode}"`
        : item.effect !== undefined ? host.html` data-effect="${item.effect}"` : '';
    // The backgrounds come under a heading of their own.
    const heading = item.action === 'select-background' && items[i - 1]?.action !== 'select-background'
      ? host.html`<div class="menu-heading" role="presentation">${t('Background')}</div>` : '';
    // A background's picture shows beside its name, so that pictures of
    // the same kind are told apart.
    const text = item.img ? host.html`<img class="menu-thumb" alt="" src="${pictureSource(item.img)}"><span class="menu-label">${
      choiceLabel(t, item)}</span>` : choiceLabel(t, item);
    const entry = host.html`<button type="button" class="menu-item${item.checked ? ' checked' : ''}${
      item.img ? ' with-thumb' : ''}" role="${role}"${checked} data-action="${item.action}"${data}${
      item.disabled ? host.html` disabled` : ''}>${text}</button>`;
    // A picture of the user's own has its remove entry on its row.
    if (!item.remove) return host.html`${heading}${entry}`;
    const remove = choiceLabel(t, item.remove);
    return host.html`${heading}<div class="menu-row" role="none">${entry}<button type="button" class="menu-item menu-remove" role="menuitem" data-action="${
      item.remove.action}" data-effect="${item.remove.effect}" aria-label="${remove}" title="${remove}">${icon(host, 'close')}</button></div>`;
  });
  return host.html`<div class="tool-menu" id="${id}" role="menu" aria-label="${t(label)}">${entries}</div>`;
}

// The video button (its chevron opens the menu of cameras and
// backgrounds) and the view button; menu: the menu open ('video', 'view' or
// none); background: the virtual-background state. A button whose menu is
// open has no tooltip: it would stand over the menu's entries.
export function videoToolsMarkup(host, t, {call, devices, view, menu = null, background} = {}) {
  const b = videoButton(call);
  const tip = tooltipText(t(b.tooltip));
  const chevron = b.chevron
    ? host.html`<button type="button" class="tool-chevron" id="tool-video-menu" data-action="video-menu" aria-haspopup="menu" aria-expanded="${
      String(menu === 'video')}" aria-label="${t('Video options')}" title="${menu === 'video' ? '' : t('Video options')}">${
      icon(host, 'chevron')}</button>` : '';
  const videoMenu = menu === 'video' && b.chevron
    ? menuMarkup(host, t, 'video-menu', 'Video options', [...videoMenuItems(call, devices), ...backgroundMenuItems(background)])
    : '';
  const viewMenu = menu === 'view' ? menuMarkup(host, t, 'view-menu', 'Change the view', viewMenuItems(view)) : '';
  return host.html`<span class="tool-wrap"><button type="button" class="tool-button${b.pressed ? '' : ' active-off'}" id="tool-video" data-action="toggle-video" aria-pressed="${
    String(b.pressed)}" title="${tip}"${b.disabled ? host.html` disabled` : ''}>${icon(host, b.icon)}<span class="tool-label">${
    t(b.label)}</span></button>${chevron}${videoMenu}</span><span class="tool-wrap"><button type="button" class="tool-button" id="tool-view" data-action="view-menu" aria-haspopup="menu" aria-expanded="${
    String(menu === 'view')}" title="${menu === 'view' ? '' : t('Change the view')}"${view?.mode ? '' : host.html` disabled`}>${
    icon(host, 'view')}<span class="tool-label">${t('View')}</span></button>${viewMenu}</span>`;
}
