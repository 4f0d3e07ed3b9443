// The media broadcaster's answers to the user's clicks and keys and to the
// broadcaster's own events (see broadcasterview.js): each takes the view's
// shared state `s` (the model read last, the meeting, what the user is doing
// in `s.ui`) and its redraw (s.refresh).

import {fileDialogOptions} from './broadcaster.js';

// An attribute value inside a selector's quotes.
export const cssEscape = (text) => String(text).replace(/["\\]/g, '\\$&');

async function startResource(s, id) {
  const b = s.model?.broadcaster;
  if (!b) return undefined;
  const resource = await b.resourceByID(id);
  if (resource) {
    s.ui.paused = false;
    await b.start(resource);
  }
  return undefined;
}

async function act(s, action, element) {
  const b = s.model?.broadcaster;
  const sharing = s.meeting ? await s.meeting.screenSharing : null;
  const si2s = sharing ? await sharing.si2s : null;
  const id = element?.dataset?.id;
  switch (action) {
    case 'bc-open':
      await si2s?.selectOption({type: 'broadcaster', id: 0}, true);
      return si2s?.openView('broadcaster');
    case 'bc-tab':
      s.ui.tab = element.dataset.tab === 'recordings' ? 'recordings' : 'files';
      s.ui.renaming = s.ui.confirming = null;
      s.refresh();
      return undefined;
    case 'bc-upload': {
      if (!b) return undefined;
      const chosen = await s.host.openFileDialog(fileDialogOptions());
      const file = Array.isArray(chosen) ? chosen[0] : null;
      if (!file) return undefined;
      // A new attempt after a refusal starts afresh.
      if ((await b.getState())?.uploadingError) await b.resetUploadingError();
      s.ui.uploadToken = file.token;
      s.ui.uploaded = 0;
      await b.uploadFile({path: file.token});
      s.refresh();
      return undefined;
    }
    case 'bc-upload-cancel':
      // The upload of the file chosen last; its end comes as an event.
      if (b && s.ui.uploadToken) await b.cancelUpload(s.ui.uploadToken);
      s.doc.querySelector('#bc-upload')?.focus();
      return undefined;
    case 'bc-buy': return b?.buyMoreStorageSpace();
    case 'bc-start': return startResource(s, id);
    case 'bc-rename':
      s.ui.renaming = id;
      s.ui.confirming = null;
      s.refresh();
      return undefined;
    case 'bc-rename-cancel':
      s.ui.renaming = null;
      s.refresh();
      s.doc.querySelector(`[data-action="bc-rename"][data-id="${cssEscape(String(id ?? ''))}"]`)?.focus();
      return undefined;
    case 'bc-rename-save': {
      const input = s.doc.querySelector('#bc-rename-input');
      const text = String(input?.value ?? '').trim();
      const renamed = s.ui.renaming;
      s.ui.renaming = null;
      if (b && renamed && text) await b.updateFile({id: renamed, description: text});
      s.refresh();
      return undefined;
    }
    case 'bc-delete':
      s.ui.confirming = id;
      s.ui.renaming = null;
      s.refresh();
      return undefined;
    case 'bc-delete-no':
      s.ui.confirming = null;
      s.refresh();
      return undefined;
    case 'bc-delete-yes':
      s.ui.confirming = null;
      if (b) await b.deleteFile({id});
      s.refresh();
      return undefined;
    case 'bc-notice-close': return b?.closeNotification(id);
    case 'bc-stop':
      s.ui.paused = false;
      return b?.stop();
    case 'bc-play':
      s.ui.paused = false;
      await b?.play();
      s.refresh();
      return undefined;
    case 'bc-pause':
      s.ui.paused = true;
      await b?.pause();
      s.refresh();
      return undefined;
    case 'bc-prev': return b?.seek({position: Math.max(0, (Number(s.model?.progress) || 0) - 1)});
    case 'bc-next': return b?.seek({position: (Number(s.model?.progress) || 0) + 1});
    case 'bc-seek': return b?.seek({position: Number(element.value) || 0});
    default: return undefined;
  }
}

const inside = (e) => e.target?.closest?.('#share-dialog, #bc-layer');
export function onClick(s, e) {
  if (!inside(e)) return;
  const button = e.target.closest('button[data-action^="bc-"]');
  if (!button || button.disabled) return;
  act(s, button.dataset.action, button).catch(s.report);
}
export function onChange(s, e) {
  if (!inside(e) || e.target.dataset?.action !== 'bc-seek') return;
  act(s, 'bc-seek', e.target).catch(s.report);
}
// Ahead of the selection's own keys (which take Escape to close it): in
// the name field Enter saves and Escape leaves the renaming only; the
// arrow keys move between the two lists.
export function onKey(s, e) {
  const target = e.target;
  if (target?.id === 'bc-rename-input') {
    if (e.key === 'Enter' || e.key === 'Escape') {
      e.preventDefault();
      e.stopImmediatePropagation();
      act(s, e.key === 'Enter' ? 'bc-rename-save' : 'bc-rename-cancel', target).catch(s.report);
    }
    return;
  }
  if (target?.classList?.contains('bc-tab') && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) {
    e.preventDefault();
    const next = target.dataset.tab === 'files' ? 'recordings' : 'files';
    s.ui.tab = next;
    s.refresh();
    queueMicrotask(() => s.doc.querySelector('#bc-tab-' + next)?.focus());
  }
}
function onUploadEvent(s, value) {
  if (value && typeof value.progress === 'number') s.ui.uploaded = value.progress;
  s.refresh();
}
function onUploadEnd(s) {
  s.ui.uploaded = null;
  s.ui.uploadToken = null;
  s.refresh();
}
function onLoadFail(s, value) {
  if (value?.resource_type === 'broadcast_resource') s.ui.loadFailed = true;
  s.refresh();
}
// One resource changed (its conversion, its name, its thumbnail): it is
// read again by its id and put in place in the lists drawn.
async function onFileChange(s, value) {
  const b = s.model?.broadcaster;
  const id = value?.id;
  if (b && id !== undefined && id !== null) {
    const changed = await b.resourceByID(String(id));
    if (changed && s.model) {
      for (const list of [s.model.files, s.model.recordings]) {
        const items = list?.files;
        if (!Array.isArray(items)) continue;
        const at = items.findIndex((r) => String(r?.id) === String(id));
        if (at >= 0) items[at] = changed;
      }
    }
  }
  s.refresh();
}
function onLoaded(s) {
  s.ui.loadFailed = false;
  s.refresh();
}

// The broadcaster's events this view answers itself; the others redraw.
export function eventHandlers(s) {
  return new Map([
    ['broadcaster-file-upload-progress', (value) => onUploadEvent(s, value)],
    ['broadcaster-file-upload-success', () => onUploadEnd(s)],
    ['broadcaster-file-upload-fail', () => onUploadEnd(s)],
    ['broadcaster-file-upload-canceled', () => onUploadEnd(s)],
    ['broadcaster-resources-load-fail', (value) => onLoadFail(s, value)],
    ['broadcaster-resources-load-success', () => onLoaded(s)],
    ['broadcaster-file-change', (value) => onFileChange(s, value).catch(s.report)],
  ]);
}
