import {test} from 'node:test';
import assert from 'node:assert/strict';

import {ACCEPTED_TYPES, broadcasterViewMarkup, createdText, durationText, fileDialogOptions, isConverted, kindOf, noticesMarkup,
  playerBarMarkup, quotaText, sizeText, typeMark} from '../meeting/broadcaster.js';
import {createBroadcasterView} from '../meeting/broadcasterview.js';
import {selectionMarkup} from '../meeting/sharing.js';
import {fakeObject, markupHost} from './fakeBridge.mjs';
import {fakeDocument} from './fakeDom.mjs';

const host = markupHost();
const t = (s) => s;
const text = (m) => String(m);

const deck = {id: 'd1', resource_type: 'broadcast_resource', description: 'Q3 <plan>', name: 'q3.pdf',
  size: 3 * 1024 * 1024, conversion_progress: 100, conversion_error: false, duration: 3,
  pages: [{idx: 1}, {idx: 2}, {idx: 3}], media: {document: true}};

test('sizes, lengths, kinds and the quota read as the user expects', () => {
  for (const [bytes, shown] of [[0, '0 B'], [1023, '1023 B'], [1536, '1.5 KB'], [3 * 1024 * 1024, '3 MB'],
    [4 * 1024 ** 3, '4 GB'], [12.4 * 1024 * 1024, '12 MB']]) assert.equal(sizeText(bytes), shown, String(bytes));
  for (const [s, shown] of [[0, '0:00'], [59, '0:59'], [61, '1:01'], [3600, '1:00:00'], [-5, '0:00']]) {
    assert.equal(durationText(s), shown, String(s));
  }
  assert.equal(kindOf({resource_type: 'conference_recording', media: {audio: true}}), 'Recording');
  assert.equal(kindOf({media: {document: true, video: true}}), 'Document');
  assert.equal(kindOf({media: {video: true, audio: true}}), 'Video');
  assert.equal(quotaText(t, {current_size: '2', max_size: '10240'}), 'Storage: 2 MB of 10 GB used');
  assert.equal(quotaText(t, undefined), '');
  assert.equal(isConverted({conversion_progress: 100, conversion_error: true}), false);
  assert.equal(ACCEPTED_TYPES.length, 36);
  // The dialog offers the 36 types and every file, so that a refused one can be chosen and explained.
  const filters = fileDialogOptions().filters;
  assert.equal(filters[0].patterns.length, 36);
  assert.deepEqual(filters[1].patterns, ['*']);
});

test('the list shows each resource with its details, escaped, and only converted ones can start', () => {
  const converting = {...deck, id: 'd2', description: '', name: 'slow.pptx', conversion_progress: 40, pages: []};
  const failed = {...deck, id: 'd3', name: 'bad.pdf', description: '', conversion_error: true};
  const clip = {id: 'v1', resource_type: 'broadcast_resource', name: 'clip.mp4', size: 64 * 1024 * 1024,
    conversion_progress: 100, duration: 75, media: {video: true}};
  const m = text(broadcasterViewMarkup(host, t, {files: {files: [deck, converting, failed, clip]}, tab: 'files',
    canStart: true, state: {uploadingError: ''}, storage: {current_size: '67', max_size: '10240'}}));
  assert.match(m, /Q3 &#60;plan&#62;/);
  assert.doesNotMatch(m, /<plan>/);
  assert.match(m, /Document · 3 MB · 3 pages/);
  assert.match(m, /Document · 3 MB · Converting 40%/);
  assert.match(m, /data-failed="true"/);
  assert.match(m, /Video · 64 MB · 1:15/);
  const start = (id) => new RegExp(`data-action="bc-start" data-id="${id}" aria-label="[^"]*"( disabled)?>`).exec(m)[1];
  assert.equal(start('d1'), undefined);
  assert.equal(start('d2'), ' disabled');
  assert.equal(start('d3'), ' disabled');
  assert.match(m, /id="bc-quota">Storage: 67 MB of 10 GB used</);
  assert.match(m, /id="bc-buy" data-action="bc-buy">Buy more storage</);
  // Recordings keep Start only: they are not the user's files to rename or delete.
  const rec = text(broadcasterViewMarkup(host, t, {recordings: {files: [{id: '9001', resource_type: 'conference_recording',
    description: '', conversion_progress: 100, duration: 120, media: {audio: true}}]}, tab: 'recordings', canStart: true}));
  assert.match(rec, /Untitled recording/);
  assert.match(rec, /Recording · 0 B · 2:00/);
  assert.doesNotMatch(rec, /bc-rename|bc-delete/);
  assert.match(rec, /id="bc-tab-recordings" data-action="bc-tab" data-tab="recordings" aria-selected="true" tabindex="0"/);
  // A downloaded thumbnail stands in for the kind's icon.
  const shown = text(broadcasterViewMarkup(host, t, {files: {files: [{...deck, local_url: '/d/cache/q3 #1.png'}, clip]},
    tab: 'files', canStart: true}));
  const rows = shown.split('<li ').slice(1);
  assert.match(rows[0], /<img class="bc-thumbnail" src="this:\/\/picture\/d\/cache\/q3%20%231.png" alt=""/);
  assert.doesNotMatch(rows[0], /bc-icon/);
  assert.match(rows[1], /class="bc-icon"/);
  assert.doesNotMatch(rows[1], /bc-thumbnail/);
  const none = text(broadcasterViewMarkup(host, t, {files: {files: undefined, meta: {total: 0}}, tab: 'files'}));
  assert.match(none, /class="bc-empty">No files yet/);
});

test('a row tells the day it was made, the file\'s type, a recording\'s reference, and that its picture comes', () => {
  assert.equal(createdText(0), '');
  assert.equal(createdText(undefined), '');
  assert.equal(createdText(1767225600, 'en-GB'), '1 Jan 2026');
  for (const [type, mark] of [['pdf', 'PDF'], ['pptx', 'PPTX'], ['file', ''], ['recording', ''], ['', ''],
    ['<b>', ''], ['toolongtype', '']]) assert.equal(typeMark({icon_type: type}), mark, type);
  const made = {...deck, id: 'n1', created_at: 1767225600, icon_type: 'pdf', thumbnail_url: 'http://files/t.png',
    local_url: ''};
  const row = text(broadcasterViewMarkup(host, t, {files: {files: [made]}, tab: 'files'}));
  assert.match(row, new RegExp(`Document · 3 MB · ${createdText(1767225600).replace(/[.]/g, '\\.')} · 3 pages`));
  assert.match(row, /<span class="bc-icon-box" data-loading="true" role="img" aria-label="Loading the picture"[^>]*><svg[^]*<span class="bc-type">PDF</);
  // Without a picture to come, the icon and the type's mark only.
  const plain = text(broadcasterViewMarkup(host, t, {files: {files: [{...made, thumbnail_url: '', preview_url: ''}]}}));
  assert.doesNotMatch(plain, /data-loading/);
  assert.match(plain, /<span class="bc-type">PDF</);
  const rec = text(broadcasterViewMarkup(host, t, {recordings: {files: [{id: '9', resource_type: 'conference_recording',
    reference_number: '4711', conversion_progress: 100, media: {audio: true}, created_at: 1767225600}]}, tab: 'recordings'}));
  assert.match(rec, /Ref\. 4711/);
});

test('refusals stand beside Upload; a running upload shows its share; rename and delete ask in the row', () => {
  const rows = [
    ['unsupported_file_type', /id="bc-upload-error" role="alert">This file type cannot be broadcast\.</],
    ['not_enough_space', /There is not enough storage space for this file\. <button[^>]*data-action="bc-buy">Buy more storage/],
  ];
  for (const [error, expected] of rows) {
    const m = text(broadcasterViewMarkup(host, t, {files: {files: [deck]}, state: {uploadingError: error}}));
    assert.match(m, expected, error);
    assert.match(m, /id="bc-upload" data-action="bc-upload" aria-describedby="bc-upload-error">Upload</, error);
  }
  const busy = text(broadcasterViewMarkup(host, t, {files: {files: [deck]}, uploading: 0.25}));
  assert.match(busy, /id="bc-upload" data-action="bc-upload" disabled aria-busy="true">Uploading 25%</);
  // The upload of a file chosen here can be cancelled beside it.
  assert.doesNotMatch(busy, /bc-upload-cancel/);
  const cancellable = text(broadcasterViewMarkup(host, t, {files: {files: [deck]}, uploading: 0.25, cancellable: true}));
  assert.match(cancellable, /Uploading 25%<\/button><button type="button" class="button" id="bc-upload-cancel" data-action="bc-upload-cancel">Cancel upload</);
  assert.doesNotMatch(text(broadcasterViewMarkup(host, t, {files: {files: [deck]}, uploading: null, cancellable: true})),
    /bc-upload-cancel/);
  const renaming = text(broadcasterViewMarkup(host, t, {files: {files: [deck]}, renaming: 'd1'}));
  assert.match(renaming, /<input type="text" id="bc-rename-input" class="text-field" maxlength="200" value="Q3 &#60;plan&#62;" data-id="d1">/);
  assert.match(renaming, /data-action="bc-rename-save" data-id="d1">Save</);
  const confirming = text(broadcasterViewMarkup(host, t, {files: {files: [deck]}, confirming: 'd1'}));
  assert.match(confirming, /Delete Q3 &#60;plan&#62;\?/);
  assert.match(confirming, /id="bc-delete-yes" data-action="bc-delete-yes" data-id="d1">Delete</);
  const failed = text(broadcasterViewMarkup(host, t, {files: {files: [deck]}, loadFailed: true}));
  assert.match(failed, /role="alert">The list could not be loaded\.</);
});

test('notices say what happens to each file and close by their id', () => {
  assert.equal(text(noticesMarkup(host, t, [])), '');
  const m = text(noticesMarkup(host, t, [
    {id: 'tok-1', type: 'uploading', filename: 'a<b>.pdf', progress: 25},
    {id: 'r1', type: 'processing', filename: 'deck.pdf', progress: 70},
    {id: 'r2', type: 'success', filename: 'done.pdf', progress: 100},
    {id: 'r3', type: 'fail', filename: 'bad.pdf', progress: 0},
  ]));
  assert.match(m, /a&#60;b&#62;\.pdf<\/span><span class="bc-notice-status">Uploading 25%/);
  assert.match(m, /Processing 70%/);
  assert.match(m, /data-type="success"[^]*Uploaded/);
  assert.match(m, /data-type="fail"[^]*Upload failed/);
  assert.equal((m.match(/bc-meter/g) || []).length, 2);
  assert.match(m, /data-action="bc-notice-close" data-id="r3" aria-label="Close"/);
});

test('the player bar pages a document and plays, pauses and seeks a recording', () => {
  assert.equal(text(playerBarMarkup(host, t, null)), '');
  const first = text(playerBarMarkup(host, t, {resource: deck, state: 'playing', progress: 0, duration: 3}));
  assert.match(first, /id="bc-position">Page 1 of 3</);
  assert.match(first, /id="bc-prev" data-action="bc-prev" disabled/);
  assert.doesNotMatch(first, /id="bc-next" data-action="bc-next" disabled/);
  const last = text(playerBarMarkup(host, t, {resource: deck, state: 'playing', progress: 2, duration: 3}));
  assert.match(last, /Page 3 of 3/);
  assert.match(last, /id="bc-next" data-action="bc-next" disabled/);
  const rec = {id: '9001', resource_type: 'conference_recording', description: 'Weekly sync', media: {audio: true}};
  const playing = text(playerBarMarkup(host, t, {resource: rec, state: 'playing', progress: 65, duration: 120}));
  assert.match(playing, /id="bc-position">1:05 \/ 2:00</);
  assert.match(playing, /data-action="bc-pause">Pause</);
  assert.match(playing, /type="range" class="bc-seek" id="bc-seek" data-action="bc-seek" min="0" max="120" step="1" value="65"/);
  assert.match(playing, /id="bc-stop" data-action="bc-stop">Stop</);
  const paused = text(playerBarMarkup(host, t, {resource: rec, state: 'paused', progress: 65, duration: 120}));
  assert.match(paused, /data-action="bc-play">Play</);
  assert.match(paused, /id="bc-state">Paused</);
});

test('the share selection offers the broadcaster and leaves its view to the broadcaster', () => {
  const main = text(selectionMarkup(host, t, {mode: 'start', view: 'main', shareOptions: [
    {type: 'broadcaster', id: 0, selected: false}, {type: 'whiteboard', id: 0, selected: false}]}, []));
  assert.match(main, /id="si2s-broadcaster" data-action="bc-open" data-type="broadcaster"/);
  assert.equal(text(selectionMarkup(host, t, {mode: 'start', view: 'broadcaster', shareOptions: []}, [])), '');
});

// Enough of a page for the Broadcaster view: elements keep the markup drawn
// into them and find their children by id or class in it.
function fakePage() {
  const element = (id = '') => ({
    id, className: '', html: '', children: [],
    set innerHTML(markup) { this.html = String(markup); },
    get innerHTML() { return this.html; },
    append(child) { this.children.push(child); },
    contains() { return false; },
    querySelector(selector) {
      const child = /^:scope > #(.+)$/.exec(selector);
      if (child) return this.children.find((c) => c.id === child[1]) ?? null;
      const byId = /^#([\w-]+)$/.exec(selector);
      if (byId) return this.html.includes(`id="${byId[1]}"`) ? {focus() {}} : null;
      const byClass = /^\.([\w-]+)$/.exec(selector);
      if (byClass) return new RegExp(`class="[^"]*\\b${byClass[1]}\\b`).test(this.html) ? {} : null;
      throw new Error(`selector not faked: ${selector}`);
    },
  });
  const dialog = element('share-dialog');
  const body = element();
  const screen = {querySelector: (s) => ({'#share-dialog': dialog, '.meeting-body': body})[s] ?? null};
  const target = {querySelector: (s) => (s === 'main.meeting-screen' ? screen : null)};
  const doc = {head: null, activeElement: null, documentElement: {dataset: {}}, createElement: () => element(),
    querySelector: () => null, addEventListener() {}, removeEventListener() {}};
  return {doc, dialog, target};
}

test('the Broadcaster view is drawn again whenever it is opened, after the selection showed its own views', async () => {
  const {doc, dialog, target} = fakePage();
  const selection = {mode: 'start', view: 'main', shareOptions: [{type: 'broadcaster', id: 0, selected: false}]};
  const broadcaster = fakeObject('broadcaster', {
    getState: () => ({}), files: {files: [deck]}, recordings: {files: []}, notifications: [], isUploading: false,
    loadResources: () => undefined,
  });
  const si2s = fakeObject('si2s', {getState: () => selection});
  const meeting = fakeObject('meeting', {broadcaster, screenSharing: fakeObject('sharing', {si2s})});
  const view = createBroadcasterView({doc, host, translate: async (s) => s, win: {}, refresh() {}, report: assert.fail});
  // The sharing view's part: its markup for the selection's views, nothing
  // for the Broadcaster view, nothing once the selection is closed.
  const show = async (mode, name) => {
    Object.assign(selection, {mode, view: name});
    dialog.innerHTML = mode === 'none' ? '' : selectionMarkup(host, t, selection, []);
    await view.render(target, meeting);
  };
  // Opened, the Broadcaster view chosen, back to the main view, chosen
  // again; the selection closed (a presentation started and stopped), then
  // opened and the Broadcaster view chosen once more.
  const steps = [['start', 'main', false], ['start', 'broadcaster', true], ['start', 'main', false],
    ['start', 'broadcaster', true], ['none', 'main', false], ['start', 'main', false], ['start', 'broadcaster', true]];
  for (const [i, [mode, name, shown]] of steps.entries()) {
    await show(mode, name);
    assert.equal(dialog.innerHTML.includes('data-view="broadcaster"'), shown, `step ${i}: ${mode} ${name}`);
    assert.equal(doc.documentElement.dataset.meetingBroadcasterView, shown ? 'files' : '', `step ${i}`);
    if (shown) assert.match(dialog.innerHTML, /class="bc-row" data-id="d1"/);
  }
  // Its markup taken out of the dialog behind its back: the next redraw
  // puts it back, though nothing of it changed.
  dialog.innerHTML = '';
  await view.render(target, meeting);
  assert.match(dialog.innerHTML, /data-view="broadcaster"/);
  view.stop();
});

test('the Broadcaster view renames by Enter and leaves the renaming by Escape, asks before deleting, and steps its tabs',
  async () => {
    const doc = fakeDocument();
    doc.documentElement = doc.createElement('html');
    doc.querySelector = (selector) => doc.body.querySelector(selector);
    const target = doc.createElement('div');
    target.innerHTML = '<main class="meeting-screen"><div id="share-dialog"></div></main>';
    doc.body.append(target);
    let keys = null;  // the view's key listener on the window, ahead of the selection's
    const win = {addEventListener(type, fn, capture) { if (type === 'keydown' && capture) keys = fn; },
      removeEventListener() {}};
    const log = [];
    const broadcaster = fakeObject('broadcaster', {
      getState: () => ({}), files: {files: [deck]}, recordings: {files: []}, notifications: [], isUploading: false,
      loadResources: () => undefined,
      updateFile: (change) => { log.push(['update', change]); },
      deleteFile: (which) => { log.push(['delete', which]); },
    });
    const si2s = fakeObject('si2s', {getState: () => ({mode: 'start', view: 'broadcaster', shareOptions: []})});
    const meeting = fakeObject('meeting', {broadcaster, screenSharing: fakeObject('sharing', {si2s})});
    const screenHost = markupHost();
    let view = null;
    let drawing = Promise.resolve();
    view = createBroadcasterView({doc, host: screenHost, translate: async (s) => s, win,
      refresh() { drawing = drawing.then(() => view.render(target, meeting)); }, report: assert.fail});
    const $ = (selector) => target.querySelector(selector);
    const settled = async () => { for (let i = 0; i < 10; ++i) await new Promise((r) => setImmediate(r)); await drawing; };
    // A click focuses its button first, as a browser's does.
    const click = async (selector) => {
      $(selector).focus();
      await doc.dispatch('click', {target: $(selector)});
      await settled();
    };
    const key = async (name, on) => {
      const seen = {prevented: false, stopped: false};
      keys({key: name, target: on, preventDefault() { seen.prevented = true; },
        stopImmediatePropagation() { seen.stopped = true; }});
      await settled();
      return seen;
    };
    await view.render(target, meeting);
    assert.equal(doc.documentElement.dataset.meetingBroadcasterView, 'files');

    await click('[data-action="bc-rename"][data-id="d1"]');
    const input = $('#bc-rename-input');
    assert.ok(input, 'the row asks for the new name');
    assert.equal(doc.activeElement, input);
    input.value = '  Q4 plan  ';
    assert.deepEqual(await key('Enter', input), {prevented: true, stopped: true},
      'Enter is the name field\'s own, not the selection\'s');
    assert.deepEqual(log, [['update', {id: 'd1', description: 'Q4 plan'}]]);
    assert.equal($('#bc-rename-input'), null);

    await click('[data-action="bc-rename"][data-id="d1"]');
    assert.deepEqual(await key('Escape', $('#bc-rename-input')), {prevented: true, stopped: true},
      'Escape leaves the renaming, not the selection');
    assert.equal($('#bc-rename-input'), null);
    assert.equal(log.length, 1);

    await click('[data-action="bc-delete"][data-id="d1"]');
    await click('#bc-delete-no');
    assert.equal($('#bc-delete-yes'), null);
    await click('[data-action="bc-delete"][data-id="d1"]');
    await click('#bc-delete-yes');
    assert.deepEqual(log.slice(1), [['delete', {id: 'd1'}]]);

    // Other keys are left to the selection; the arrows step the tabs.
    assert.deepEqual(await key('Escape', $('#bc-tab-files')), {prevented: false, stopped: false});
    assert.equal((await key('ArrowRight', $('#bc-tab-files'))).prevented, true);
    assert.equal(doc.documentElement.dataset.meetingBroadcasterView, 'recordings');
    assert.equal(doc.activeElement, $('#bc-tab-recordings'));
    view.stop();
  });
