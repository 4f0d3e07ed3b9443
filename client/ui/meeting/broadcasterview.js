// The media broadcaster on the meeting screen: reads the meeting's
// "broadcaster" object and draws the parts of broadcaster.js: the share
// selection's Broadcaster view (into the selection's own dialog, which keeps
// the page inert behind it and the keys inside it), the notices of uploads
// and conversions, and the player bar while something is broadcast. The
// clicks go back to the broadcaster object and the share selection.
//
// Files reach the broadcaster only as the tokens of the page's file dialog.

import {BROADCASTER_EVENTS, BROADCASTER_TEXTS, broadcasterViewMarkup, fileDialogOptions, noticesMarkup,
  playerBarMarkup} from './broadcaster.js';

// An attribute value inside a selector's quotes.
const cssEscape = (text) => String(text).replace(/["\\]/g, '\\$&');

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

export function createBroadcasterView({doc, host, translate, win = globalThis, refresh, report}) {
  // Its style sheet, once per document.
  if (doc.head && !doc.querySelector?.('link[data-broadcaster-styles]')) {
    const link = doc.createElement('link');
    link.rel = 'stylesheet';
    link.href = 'meeting/broadcaster.css';
    link.dataset.broadcasterStyles = '';
    doc.head.append(link);
  }
  let texts = null;
  let model = null;
  let meeting = null;
  const drawn = new WeakMap();
  // What the user is doing in the view: the list shown, the row renamed or
  // asked about, the upload's share sent (null while none runs), a list that
  // failed to load, and a pause asked of the player.
  const ui = {tab: 'files', renaming: null, confirming: null, uploadToken: null, uploaded: null, loadFailed: false,
    paused: false, loaded: false};

  async function loadTexts() {
    if (texts) return;
    const list = await Promise.all(BROADCASTER_TEXTS.map((s) => translate(s)));
    texts = new Map(BROADCASTER_TEXTS.map((s, i) => [s, list[i]]));
  }
  const t = (text) => (texts && texts.has(text) ? texts.get(text) : text);

  function draw(part, markup) {
    const text = String(markup);
    if (drawn.get(part) === text) return;
    drawn.set(part, text);
    const focused = doc.activeElement && part.contains(doc.activeElement) ? doc.activeElement.id : '';
    const action = doc.activeElement && part.contains(doc.activeElement) ? doc.activeElement.dataset?.action : '';
    const id = doc.activeElement?.dataset?.id;
    part.innerHTML = markup;
    let again = focused ? part.querySelector('#' + focused) : null;
    if (!again && action && id) again = part.querySelector(`[data-action="${action}"][data-id="${cssEscape(id)}"]`);
    again?.focus();
  }

  function place(parent, id) {
    let el = parent.querySelector(':scope > #' + id);
    if (!el) {
      el = doc.createElement('div');
      el.id = id;
      parent.append(el);
    }
    return el;
  }

  async function ensureLoaded(broadcaster) {
    if (ui.loaded) return;
    ui.loaded = true;
    await broadcaster.loadResources({resource_type: 'broadcast_resource', description: ''});
    await broadcaster.loadResources({resource_type: 'conference_recording', description: ''});
  }

  async function render(target, meetingObject) {
    await loadTexts();
    meeting = meetingObject;
    const screen = target.querySelector('main.meeting-screen');
    if (!screen) return;
    const sharing = meeting ? await meeting.screenSharing : null;
    const si2s = sharing ? await sharing.si2s : null;
    const selection = si2s ? await si2s.getState() : undefined;
    model = await readBroadcaster(meeting);
    const open = Boolean(model && selection && selection.mode !== 'none' && selection.view === 'broadcaster');
    if (open) {
      await ensureLoaded(model.broadcaster);
      const dialog = screen.querySelector('#share-dialog');
      if (dialog) {
        const first = !dialog.querySelector('.bc-dialog');
        // The selection's own views are drawn into the same dialog: once
        // they were, what this view drew there last is gone.
        if (first) drawn.delete(dialog);
        draw(dialog, broadcasterViewMarkup(host, t, {
          files: model.files, recordings: model.recordings, state: model.state, storage: model.storage,
          uploading: model.uploading ? (ui.uploaded ?? 0) : null, loadFailed: ui.loadFailed,
          renaming: ui.renaming, confirming: ui.confirming, tab: ui.tab, canStart: true,
        }));
        if (first) dialog.querySelector('#bc-upload')?.focus();
        if (ui.renaming) {
          const input = dialog.querySelector('#bc-rename-input');
          if (input && doc.activeElement !== input && !dialog.contains(doc.activeElement)) input.focus();
        }
      }
    } else {
      ui.renaming = null;
      ui.confirming = null;
      ui.loaded = false;
      ui.loadFailed = false;
    }
    const body = screen.querySelector('.meeting-body');
    if (body) {
      const layer = place(body, 'bc-layer');
      layer.className = 'bc-layer';
      // The SDK keeps no pause of its own: a pause asked here shows until
      // the user plays again.
      const playing = model?.playerState === 'playing' || model?.playerState === 'seeking';
      const player = model?.resource && model.playerState && model.playerState !== 'idle'
        ? {resource: model.resource, progress: model.progress, duration: model.duration,
          state: ui.paused && playing ? 'paused' : model.playerState} : null;
      draw(layer, host.html`${player ? playerBarMarkup(host, t, player) : ''}${noticesMarkup(host, t, model?.notices)}`);
    }
    const d = doc.documentElement.dataset;
    d.meetingBroadcaster = model?.resource ? `${model.playerState}:${model.progress}/${model.duration}` : '';
    d.meetingBroadcasterView = open ? ui.tab : '';
  }

  async function startResource(id) {
    const b = model?.broadcaster;
    if (!b) return undefined;
    const resource = await b.resourceByID(id);
    if (resource) {
      ui.paused = false;
      await b.start(resource);
    }
    return undefined;
  }

  async function act(action, element) {
    const b = model?.broadcaster;
    const sharing = meeting ? await meeting.screenSharing : null;
    const si2s = sharing ? await sharing.si2s : null;
    const id = element?.dataset?.id;
    switch (action) {
      case 'bc-open':
        await si2s?.selectOption({type: 'broadcaster', id: 0}, true);
        return si2s?.openView('broadcaster');
      case 'bc-tab':
        ui.tab = element.dataset.tab === 'recordings' ? 'recordings' : 'files';
        ui.renaming = ui.confirming = null;
        refresh();
        return undefined;
      case 'bc-upload': {
        if (!b) return undefined;
        const chosen = await host.openFileDialog(fileDialogOptions());
        const file = Array.isArray(chosen) ? chosen[0] : null;
        if (!file) return undefined;
        // A new attempt after a refusal starts afresh.
        if ((await b.getState())?.uploadingError) await b.resetUploadingError();
        ui.uploadToken = file.token;
        ui.uploaded = 0;
        await b.uploadFile({path: file.token});
        refresh();
        return undefined;
      }
      case 'bc-buy': return b?.buyMoreStorageSpace();
      case 'bc-start': return startResource(id);
      case 'bc-rename':
        ui.renaming = id;
        ui.confirming = null;
        refresh();
        return undefined;
      case 'bc-rename-cancel':
        ui.renaming = null;
        refresh();
        doc.querySelector(`[data-action="bc-rename"][data-id="${cssEscape(String(id ?? ''))}"]`)?.focus();
        return undefined;
      case 'bc-rename-save': {
        const input = doc.querySelector('#bc-rename-input');
        const text = String(input?.value ?? '').trim();
        const renamed = ui.renaming;
        ui.renaming = null;
        if (b && renamed && text) await b.updateFile({id: renamed, description: text});
        refresh();
        return undefined;
      }
      case 'bc-delete':
        ui.confirming = id;
        ui.renaming = null;
        refresh();
        return undefined;
      case 'bc-delete-no':
        ui.confirming = null;
        refresh();
        return undefined;
      case 'bc-delete-yes':
        ui.confirming = null;
        if (b) await b.deleteFile({id});
        refresh();
        return undefined;
      case 'bc-notice-close': return b?.closeNotification(id);
      case 'bc-stop':
        ui.paused = false;
        return b?.stop();
      case 'bc-play':
        ui.paused = false;
        await b?.play();
        refresh();
        return undefined;
      case 'bc-pause':
        ui.paused = true;
        await b?.pause();
        refresh();
        return undefined;
      case 'bc-prev': return b?.seek({position: Math.max(0, (Number(model?.progress) || 0) - 1)});
      case 'bc-next': return b?.seek({position: (Number(model?.progress) || 0) + 1});
      case 'bc-seek': return b?.seek({position: Number(element.value) || 0});
      default: return undefined;
    }
  }

  const inside = (e) => e.target?.closest?.('#share-dialog, #bc-layer');
  function onClick(e) {
    if (!inside(e)) return;
    const button = e.target.closest('button[data-action^="bc-"]');
    if (!button || button.disabled) return;
    act(button.dataset.action, button).catch(report);
  }
  function onChange(e) {
    if (!inside(e) || e.target.dataset?.action !== 'bc-seek') return;
    act('bc-seek', e.target).catch(report);
  }
  // Ahead of the selection's own keys (which take Escape to close it): in
  // the name field Enter saves and Escape leaves the renaming only; the
  // arrow keys move between the two lists.
  function onKey(e) {
    const target = e.target;
    if (target?.id === 'bc-rename-input') {
      if (e.key === 'Enter' || e.key === 'Escape') {
        e.preventDefault();
        e.stopImmediatePropagation();
        act(e.key === 'Enter' ? 'bc-rename-save' : 'bc-rename-cancel', target).catch(report);
      }
      return;
    }
    if (target?.classList?.contains('bc-tab') && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) {
      e.preventDefault();
      const next = target.dataset.tab === 'files' ? 'recordings' : 'files';
      ui.tab = next;
      refresh();
      queueMicrotask(() => doc.querySelector('#bc-tab-' + next)?.focus());
    }
  }
  function onUploadEvent(value) {
    if (value && typeof value.progress === 'number') ui.uploaded = value.progress;
    refresh();
  }
  function onUploadEnd() {
    ui.uploaded = null;
    ui.uploadToken = null;
    refresh();
  }
  function onLoadFail(value) {
    if (value?.resource_type === 'broadcast_resource') ui.loadFailed = true;
    refresh();
  }
  // One resource changed (its conversion, its name, its thumbnail): it is
  // read again by its id and put in place in the lists drawn.
  async function onFileChange(value) {
    const b = model?.broadcaster;
    const id = value?.id;
    if (b && id !== undefined && id !== null) {
      const changed = await b.resourceByID(String(id));
      if (changed && model) {
        for (const list of [model.files, model.recordings]) {
          const items = list?.files;
          if (!Array.isArray(items)) continue;
          const at = items.findIndex((r) => String(r?.id) === String(id));
          if (at >= 0) items[at] = changed;
        }
      }
    }
    refresh();
  }
  function onLoaded() {
    ui.loadFailed = false;
    refresh();
  }
  const handlers = new Map([
    ['broadcaster-file-upload-progress', onUploadEvent],
    ['broadcaster-file-upload-success', onUploadEnd],
    ['broadcaster-file-upload-fail', onUploadEnd],
    ['broadcaster-file-upload-canceled', onUploadEnd],
    ['broadcaster-resources-load-fail', onLoadFail],
    ['broadcaster-resources-load-success', onLoaded],
    ['broadcaster-file-change', (value) => onFileChange(value).catch(report)],
  ]);
  const listeners = BROADCASTER_EVENTS.map((name) => [name, handlers.get(name) || refresh]);
  doc.addEventListener('click', onClick);
  doc.addEventListener('change', onChange);
  win.addEventListener?.('keydown', onKey, true);
  for (const [name, fn] of listeners) host.on(name, fn);

  return {
    render,
    detach() {
      model = null;
      meeting = null;
      Object.assign(ui, {renaming: null, confirming: null, uploadToken: null, uploaded: null, loadFailed: false,
        paused: false, loaded: false});
      delete doc.documentElement.dataset.meetingBroadcaster;
      delete doc.documentElement.dataset.meetingBroadcasterView;
    },
    stop() {
      doc.removeEventListener('click', onClick);
      doc.removeEventListener('change', onChange);
      win.removeEventListener?.('keydown', onKey, true);
      for (const [name, fn] of listeners) host.off(name, fn);
    },
  };
}
