// The media broadcaster on the meeting screen, as markup: the share
// selection's Broadcaster view (the user's files and recordings with their
// kind, size, length or pages and conversion; Upload, Rename, Delete, the
// storage quota), the notices of uploads and conversions, and the player bar
// shown while a file or a recording is broadcast.
//
// No DOM at import. Every outside text (file names, descriptions) goes
// through host.html, so it stays text.

import {pictureSource} from '../avatars.js';

export const BROADCASTER_TEXTS = Object.freeze([
  'Broadcast a file', 'Files', 'Recordings', 'Upload', 'Rename', 'Delete', 'Save', 'Cancel', 'Back', 'Start',
  'Buy more storage', 'Storage: %1% of %2% used', 'No files yet. Upload a presentation, a document, audio or video.',
  'No recordings', 'Document', 'Audio', 'Video', 'Recording', '%s pages', '1 page', 'Converting %s%',
  'Conversion failed', 'Uploading %s%', 'Processing %s%', 'Uploaded', 'Upload failed', 'Close',
  'This file type cannot be broadcast.', 'There is not enough storage space for this file.',
  'The list could not be loaded.', 'Broadcast files', 'Page %1% of %2%', 'Previous page', 'Next page',
  'Play', 'Pause', 'Stop', 'Position', 'Idle', 'Preparing', 'Playing', 'Ready', 'Seeking', 'Error',
  'Name', 'Untitled recording', 'Delete %s?', 'Paused', 'Cancel upload', 'Ref. %s', 'Loading the picture',
]);

// The events after which the broadcaster parts are read again.
export const BROADCASTER_EVENTS = Object.freeze([
  'broadcaster-change', 'broadcaster-notifications-change', 'broadcaster-resources-load-success',
  'broadcaster-resources-load-fail', 'broadcaster-file-upload-progress', 'broadcaster-file-upload-success',
  'broadcaster-file-upload-fail', 'broadcaster-file-upload-canceled', 'broadcaster-file-delete-success',
  'broadcaster-file-delete-fail', 'broadcaster-file-change', 'broadcaster-player-change',
  'broadcaster-player-resource-change', 'broadcaster-player-progress', 'broadcaster-player-error',
]);

// The file types the broadcaster takes, for the file dialog.
export const ACCEPTED_TYPES = Object.freeze([
  '.wav', '.mp3', '.m4a', '.pdf', '.pptx', '.pptm', '.ppt', '.ppsx', '.ppsm', '.pps', '.potx', '.potm', '.pot',
  '.docx', '.docm', '.doc', '.dotx', '.dotm', '.dot', '.xlsx', '.xlsm', '.xls', '.xltx', '.xltm', '.xlt', '.xlsb',
  '.odt', '.fodt', '.ods', '.fods', '.odp', '.fodp', '.mp4', '.mpeg', '.mpg', '.mov',
]);

export function fileDialogOptions() {
  return {multiple: false, filters: [
    {name: 'Presentations, documents, audio and video', patterns: ACCEPTED_TYPES.map((e) => '*' + e)},
    {name: 'All files', patterns: ['*']},
  ]};
}

function format(text, ...args) {
  let i = 0;
  return String(text).replace(/%s/g, () => String(args[i++] ?? '')).replace(/%(\d+)%/g,
    (whole, n) => (args[n - 1] !== undefined ? String(args[n - 1]) : whole));
}

// Bytes as the user reads them: B, KB, MB or GB, one decimal below 10.
export function sizeText(bytes) {
  const n = Number(bytes) || 0;
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let value = Math.max(0, n);
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const shown = unit === 0 || value >= 10 ? Math.round(value) : Math.round(value * 10) / 10;
  return `${shown} ${units[unit]}`;
}

// Seconds as m:ss, or h:mm:ss from an hour on.
export function durationText(seconds) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const ss = String(s % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

// Megabytes of the storage quota as the service sends them (texts).
export function quotaText(t, storage) {
  if (!storage) return '';
  const mb = (v) => sizeText((Number(v) || 0) * 1024 * 1024);
  return format(t('Storage: %1% of %2% used'), mb(storage.current_size), mb(storage.max_size));
}

export function kindOf(resource) {
  if (resource?.resource_type === 'conference_recording') return 'Recording';
  const media = resource?.media || {};
  if (media.document) return 'Document';
  if (media.video) return 'Video';
  if (media.audio) return 'Audio';
  return 'Document';
}

export function isConverted(resource) {
  return Boolean(resource) && !resource.conversion_error && (Number(resource.conversion_progress) || 0) >= 100;
}

// The name a resource is shown with.
export function shownName(t, resource) {
  const text = String(resource?.description || '') || String(resource?.name || '');
  if (text) return text;
  return resource?.resource_type === 'conference_recording' ? t('Untitled recording') : '';
}

// The day a resource was made ("created_at", seconds since 1970), in the
// user's own way of writing dates; '' without one.
export function createdText(seconds, locale = undefined) {
  const value = Number(seconds);
  if (!Number.isFinite(value) || value <= 0) return '';
  return new Date(value * 1000).toLocaleDateString(locale, {year: 'numeric', month: 'short', day: 'numeric'});
}

// The file type the service names for its icon ("icon_type": the file's
// extension), as a short mark; '' for the generic kinds.
export function typeMark(resource) {
  const type = String(resource?.icon_type ?? '').trim();
  if (!type || type === 'file' || type === 'recording' || !/^[A-Za-z0-9]{1,5}$/.test(type)) return '';
  return type.toUpperCase();
}

function detailsOf(t, resource) {
  const parts = [t(kindOf(resource)), sizeText(resource.size)];
  const created = createdText(resource.created_at);
  if (created) parts.push(created);
  if (resource.resource_type === 'conference_recording' && resource.reference_number) {
    parts.push(format(t('Ref. %s'), resource.reference_number));
  }
  if (resource.conversion_error) {
    parts.push(t('Conversion failed'));
  } else if (!isConverted(resource)) {
    parts.push(format(t('Converting %s%'), Number(resource.conversion_progress) || 0));
  } else if (resource.media?.document) {
    const pages = (resource.pages || []).length || Number(resource.duration) || 0;
    parts.push(pages === 1 ? t('1 page') : format(t('%s pages'), pages));
  } else if (Number(resource.duration) > 0) {
    parts.push(durationText(resource.duration));
  }
  return parts;
}

const ICONS = {
  Document: 'M6 3h8l4 4v14H6z M14 3v4h4',
  Audio: 'M9 18V6l10-2v12 M9 18a3 3 0 1 1-3-3 3 3 0 0 1 3 3z M19 16a3 3 0 1 1-3-3 3 3 0 0 1 3 3z',
  Video: 'M3 6h12v12H3z M15 10l6-3v10l-6-3',
  Recording: 'M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18z M12 8a4 4 0 1 0 0 8 4 4 0 0 0 0-8z',
};

// A resource's picture: its thumbnail ("thumbnail_url") or preview
// ("preview_url") once the program has downloaded it, the icon of its kind
// with its type's mark while it comes or without one.
function thumbMarkup(host, t, resource, kind) {
  const source = pictureSource(resource.local_url);
  if (source) return host.html`<img class="bc-thumbnail" src="${source}" alt="" decoding="async" data-thumbnail>`;
  const coming = Boolean(resource.thumbnail_url || resource.preview_url);
  return iconMarkup(host, kind, typeMark(resource), coming ? t('Loading the picture') : '');
}

function iconMarkup(host, kind, mark = '', loading = '') {
  const icon = host.html`<svg class="bc-icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="${
    ICONS[kind] || ICONS.Document}"/></svg>`;
  if (!mark && !loading) return icon;
  return host.html`<span class="bc-icon-box"${loading ? host.html` data-loading="true" role="img" aria-label="${loading}" title="${loading}"`
    : ''}>${icon}${mark ? host.html`<span class="bc-type">${mark}</span>` : ''}</span>`;
}

// One row of the list. renaming: the id being renamed (its row shows the
// name field instead of its buttons).
function rowMarkup(host, t, resource, {renaming, confirming, canStart}) {
  const id = String(resource.id);
  const kind = kindOf(resource);
  const name = shownName(t, resource);
  const details = detailsOf(t, resource).join(' · ');
  const failed = Boolean(resource.conversion_error);
  const startable = canStart && isConverted(resource);
  const ownFile = resource.resource_type !== 'conference_recording';
  if (renaming === id) {
    return host.html`<li class="bc-row" data-id="${id}" data-renaming="true">${iconMarkup(host, kind)}<form class="bc-rename" data-id="${
      id}"><label class="visually-hidden" for="bc-rename-input">${t('Name')}</label><input type="text" id="bc-rename-input" class="text-field" maxlength="200" value="${
      name}" data-id="${id}"><button type="button" class="button primary" id="bc-rename-save" data-action="bc-rename-save" data-id="${
      id}">${t('Save')}</button><button type="button" class="button" id="bc-rename-cancel" data-action="bc-rename-cancel">${
      t('Cancel')}</button></form></li>`;
  }
  if (confirming === id) {
    return host.html`<li class="bc-row" data-id="${id}" data-confirming="true">${iconMarkup(host, kind)}<span class="bc-text"><span class="bc-name" title="${
      name}">${format(t('Delete %s?'), name)}</span></span><span class="bc-actions"><button type="button" class="button danger" id="bc-delete-yes" data-action="bc-delete-yes" data-id="${
      id}">${t('Delete')}</button><button type="button" class="button" id="bc-delete-no" data-action="bc-delete-no">${
      t('Cancel')}</button></span></li>`;
  }
  return host.html`<li class="bc-row" data-id="${id}" data-kind="${kind.toLowerCase()}"${
    failed ? host.html` data-failed="true"` : ''}>${thumbMarkup(host, t, resource, kind)}<span class="bc-text"><span class="bc-name" title="${
    name}">${name}</span><span class="bc-details">${details}</span></span><span class="bc-actions"><button type="button" class="button primary" data-action="bc-start" data-id="${
    id}" aria-label="${t('Start')} ${name}"${startable ? '' : host.html` disabled`}>${t('Start')}</button>${
    ownFile ? host.html`<button type="button" class="button" data-action="bc-rename" data-id="${id}" aria-label="${
      t('Rename')} ${name}">${t('Rename')}</button><button type="button" class="button" data-action="bc-delete" data-id="${
      id}" aria-label="${t('Delete')} ${name}">${t('Delete')}</button>` : ''}</span></li>`;
}

const UPLOAD_ERRORS = {
  unsupported_file_type: 'This file type cannot be broadcast.',
  not_enough_space: 'There is not enough storage space for this file.',
};

// The Broadcaster view of the share selection.
// model: {files, recordings (the list maps or undefined), state (getState),
// storage (broadcasterStorageDescription), uploading (a fraction or null),
// loadFailed, renaming, confirming, tab ('files' or 'recordings'),
// canStart}.
export function broadcasterViewMarkup(host, t, model) {
  const tab = model.tab === 'recordings' ? 'recordings' : 'files';
  const list = tab === 'files' ? model.files : model.recordings;
  const items = (list && list.files) || [];
  const rows = items.map((r) => rowMarkup(host, t, r, model));
  const empty = tab === 'files' ? t('No files yet. Upload a presentation, a document, audio or video.') : t('No recordings');
  const body = model.loadFailed ? host.html`<p class="bc-empty" role="alert">${t('The list could not be loaded.')}</p>`
    : rows.length ? host.html`<ul class="bc-list" id="bc-list" aria-label="${t(tab === 'files' ? 'Files' : 'Recordings')}">${rows}</ul>`
      : host.html`<p class="bc-empty">${empty}</p>`;
  const error = model.state?.uploadingError || '';
  const errorText = UPLOAD_ERRORS[error] ? t(UPLOAD_ERRORS[error]) : error;
  const uploading = model.uploading !== null && model.uploading !== undefined;
  const uploadLabel = uploading ? format(t('Uploading %s%'), Math.floor((Number(model.uploading) || 0) * 100)) : t('Upload');
  const tabButton = (name, label) => host.html`<button type="button" role="tab" class="bc-tab" id="bc-tab-${name}" data-action="bc-tab" data-tab="${
    name}" aria-selected="${String(tab === name)}" tabindex="${tab === name ? '0' : '-1'}">${t(label)}</button>`;
  const quota = quotaText(t, model.storage);
  return host.html`<div class="lobby-card share-card-dialog bc-dialog" role="dialog" aria-modal="true" aria-labelledby="si2s-title" data-view="broadcaster"><h2 class="lobby-title" id="si2s-title">${
    t('Broadcast a file')}</h2><div class="bc-upload-row"><button type="button" class="button primary" id="bc-upload" data-action="bc-upload"${
    uploading ? host.html` disabled aria-busy="true"` : ''}${error ? host.html` aria-describedby="bc-upload-error"` : ''}>${uploadLabel}</button>${
    uploading && model.cancellable ? host.html`<button type="button" class="button" id="bc-upload-cancel" data-action="bc-upload-cancel">${
      t('Cancel upload')}</button>` : ''}${
    error ? host.html`<p class="bc-error" id="bc-upload-error" role="alert">${errorText}${
      error === 'not_enough_space' ? host.html` <button type="button" class="link-button" id="bc-buy-inline" data-action="bc-buy">${t('Buy more storage')}</button>` : ''}</p>` : ''}</div><div class="bc-tabs" role="tablist">${
    tabButton('files', 'Files')}${tabButton('recordings', 'Recordings')}</div><div class="bc-panel" role="tabpanel" aria-labelledby="bc-tab-${tab}">${body}</div><div class="bc-footer"><span class="bc-quota" id="bc-quota">${
    quota}</span>${model.storage ? host.html`<button type="button" class="link-button" id="bc-buy" data-action="bc-buy">${t('Buy more storage')}</button>` : ''}</div><div class="lobby-buttons"><button type="button" class="button" id="si2s-back" data-action="si2s-back">${
    t('Back')}</button><button type="button" class="button" id="si2s-cancel" data-action="si2s-cancel">${t('Cancel')}</button></div></div>`;
}

const NOTICE_TEXTS = {
  uploading: 'Uploading %s%', processing: 'Processing %s%', success: 'Uploaded', fail: 'Upload failed',
};

// The upload and conversion notices, each closable.
export function noticesMarkup(host, t, notices) {
  if (!notices || notices.length === 0) return host.html``;
  const items = notices.map((n) => {
    const type = String(n.type || 'none');
    const status = format(t(NOTICE_TEXTS[type] || 'Uploaded'), Number(n.progress) || 0);
    const busy = type === 'uploading' || type === 'processing';
    return host.html`<li class="bc-notice" data-type="${type}" role="status"><span class="bc-notice-text"><span class="bc-notice-name" title="${
      n.filename}">${n.filename}</span><span class="bc-notice-status">${status}</span></span>${busy ? host.html`<span class="bc-meter" aria-hidden="true"><span style="width: ${
      Math.max(0, Math.min(100, Number(n.progress) || 0))}%"></span></span>` : ''}<button type="button" class="icon-button bc-notice-close" data-action="bc-notice-close" data-id="${
      n.id}" aria-label="${t('Close')}">×</button></li>`;
  });
  return host.html`<ul class="bc-notices" id="bc-notices" aria-label="${t('Broadcast files')}">${items}</ul>`;
}

const STATE_TEXTS = {idle: 'Idle', preparing: 'Preparing', playing: 'Playing', paused: 'Paused', ready: 'Ready', seeking: 'Seeking',
  error: 'Error'};

// The player bar while a resource is broadcast. player: {resource, state,
// progress, duration, owner (true when this user may drive it)}.
export function playerBarMarkup(host, t, player) {
  const resource = player?.resource;
  if (!resource) return host.html``;
  const state = String(player.state || 'idle');
  const name = shownName(t, resource);
  const document = Boolean(resource.media?.document);
  const progress = Math.max(0, Number(player.progress) || 0);
  const duration = Math.max(0, Number(player.duration) || 0);
  const stateText = t(STATE_TEXTS[state] || 'Idle');
  let position;
  let controls;
  if (document) {
    position = host.html`<span class="bc-position" id="bc-position">${format(t('Page %1% of %2%'), Math.min(progress + 1, Math.max(duration, 1)),
      duration)}</span>`;
    controls = host.html`<button type="button" class="button" id="bc-prev" data-action="bc-prev"${
      progress <= 0 ? host.html` disabled` : ''} aria-label="${t('Previous page')}">‹</button><button type="button" class="button" id="bc-next" data-action="bc-next"${
      progress + 1 >= duration ? host.html` disabled` : ''} aria-label="${t('Next page')}">›</button>`;
  } else {
    const playing = state === 'playing' || state === 'seeking';
    position = host.html`<span class="bc-position" id="bc-position">${durationText(progress)} / ${durationText(duration)}</span>`;
    controls = host.html`<button type="button" class="button" id="bc-play" data-action="${playing ? 'bc-pause' : 'bc-play'}">${
      t(playing ? 'Pause' : 'Play')}</button><input type="range" class="bc-seek" id="bc-seek" data-action="bc-seek" min="0" max="${
      duration}" step="1" value="${Math.min(progress, duration)}" aria-label="${t('Position')}" aria-valuetext="${durationText(progress)}">`;
  }
  return host.html`<div class="share-bar bc-player" id="bc-player" role="region" aria-label="${t('Broadcast files')}" data-state="${
    state}"><span class="bc-player-text"><span class="bc-player-name" title="${name}">${name}</span><span class="bc-player-state" id="bc-state">${
    stateText}</span></span>${position}${controls}<button type="button" class="button danger" id="bc-stop" data-action="bc-stop">${
    t('Stop')}</button></div>`;
}

// The share selection's card that opens the Broadcaster view.
export function broadcasterOptionMarkup(host, t, option) {
  return host.html`<li><button type="button" class="share-option" id="si2s-broadcaster" data-action="bc-open" data-type="broadcaster" data-id="0" aria-pressed="${
    String(Boolean(option?.selected))}"><span class="share-thumb bc-thumb" aria-hidden="true"></span><span class="share-option-name">${
    t('Broadcast files')}</span></button></li>`;
}
