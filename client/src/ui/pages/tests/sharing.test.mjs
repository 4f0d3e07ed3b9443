import {test} from 'node:test';
import assert from 'node:assert/strict';

import {MONITOR_STREAM, PREVIEW_STREAM, SCREEN_STREAM, SHARING_EVENTS, presentingBarMarkup, screenSlotMarkup, selectionMarkup,
  shareButtonMarkup, sharedWindowTitle, windowItems} from '../meeting/sharing.js';
import {readSharing} from '../meeting/sharingview.js';
import {createRemoteCursor, cursorPlace, cursorSource, drawnBands, remoteRequestMarkup, watchedScreenMarks} from '../meeting/sharingmarks.js';
import {fakeHost, fakeObject, markupHost} from './fakeBridge.mjs';
import {fakeDocument} from './fakeDom.mjs';

const host = markupHost();
const t = (s) => s;
const text = (m) => String(m);

test('the Share button shows while sharing is allowed and not presenting; busy is disabled', () => {
  const rows = [
    ['no conference', undefined, null],
    ['not allowed', {visible: false, mode: 'none'}, null],
    ['allowed', {visible: true, disabled: false, mode: 'none'}, 'enabled'],
    ['a start under way', {visible: true, disabled: true, mode: 'none'}, 'disabled'],
    ['watching', {visible: true, mode: 'watching-screen'}, 'enabled'],
    ['presenting', {visible: true, mode: 'presenting-screen'}, null],
  ];
  for (const [label, state, expected] of rows) {
    const m = text(shareButtonMarkup(host, t, state));
    if (!expected) {
      assert.equal(m, '', label);
      continue;
    }
    assert.match(m, /id="tool-share" data-action="share-screen"/, label);
    assert.equal(/ disabled>/.test(m), expected === 'disabled', label);
    assert.match(m, /<span class="tool-label">Share<\/span>/, label);
  }
});

test('the presenting bar pauses or resumes, stops, and previews a presented screen', () => {
  const running = text(presentingBarMarkup(host, t, {mode: 'presenting-screen', paused: false}));
  assert.match(running, /id="share-pause" data-action="share-pause">Pause</);
  assert.match(running, /id="share-stop" data-action="share-stop">Stop sharing</);
  // The preview shows while the program shows its window, which follows the
  // switch; the switch says whether the preview is wanted.
  assert.doesNotMatch(running, /data-src/);
  assert.match(running, /id="share-preview-switch" data-action="share-preview">/);
  const previewing = text(presentingBarMarkup(host, t, {mode: 'presenting-screen', previewEnabled: true,
    previewWindowShown: true}));
  assert.match(previewing, new RegExp(`data-src="${PREVIEW_STREAM}" style="behavior: ucc-video-stream"`));
  assert.match(previewing, /id="share-preview-switch" data-action="share-preview" checked>/);
  const wanted = text(presentingBarMarkup(host, t, {mode: 'presenting-screen', previewEnabled: true}));
  assert.doesNotMatch(wanted, /data-src/);
  const paused = text(presentingBarMarkup(host, t, {mode: 'presenting-screen', paused: true}));
  assert.match(paused, /data-paused="true"/);
  assert.match(paused, /data-action="share-resume">Resume</);
  const board = text(presentingBarMarkup(host, t, {mode: 'presenting-whiteboard'}));
  assert.doesNotMatch(board, /data-src/);
  assert.match(board, /You are sharing the whiteboard/);
  assert.equal(text(presentingBarMarkup(host, t, {mode: 'watching-screen'})), '');
});

test('the watched screen names its presenter as text', () => {
  const m = text(screenSlotMarkup(host, t, {mode: 'watching-screen'}, 'Ann <b>"Bold"</b>'));
  assert.match(m, new RegExp(`data-src="${SCREEN_STREAM}" style="behavior: ucc-video-stream video whiteboard"`),
    'the watched screen takes strokes and the director\'s pointer');
  assert.match(m, /<figcaption class="screen-label">Ann &#60;b&#62;&#34;Bold&#34;&#60;\/b&#62;&#39;s screen<\/figcaption>/);
  assert.equal(text(screenSlotMarkup(host, t, {mode: 'watching-whiteboard'}, 'Ann')), '');
});

const monitors = [
  {type: 'monitor', id: 0, name: 'Built-in <display>', sharedItems: [
    {type: 'desktop', id: -1, name: 'Desktop', selected: false},
    {type: 'app', id: 77, name: '<img src=x onerror=alert(1)>', filename: 'xterm', selected: true},
    {type: 'ourself', id: 5, name: 'Quorvane', filename: 'Quorvane', selected: false},
  ]},
  {type: 'monitor', id: 1, name: 'Second', sharedItems: [{type: 'app', id: 77, name: 'again', selected: false},
    {type: 'app', id: 78, name: 'Editor', filename: 'ed', selected: false}]},
];

test('the selection offers each monitor with its live thumbnail, the apps and the whiteboard', () => {
  const selection = {mode: 'start', view: 'main', soundSharingEnabled: true, autoSharingEnabled: false,
    shareOptions: [{type: 'monitor', id: 0, selected: false}, {type: 'monitor', id: 1, selected: false},
      {type: 'choose_apps', id: 0, selected: false}, {type: 'whiteboard', id: 0, selected: false}]};
  const m = text(selectionMarkup(host, t, selection, monitors));
  assert.match(m, new RegExp(`data-src="${MONITOR_STREAM}"`));
  assert.match(m, new RegExp(`data-src="${MONITOR_STREAM + 1}"`));
  assert.match(m, /Built-in &#60;display&#62;/);
  assert.match(m, /id="si2s-choose-apps" data-action="si2s-option" data-type="choose_apps"/);
  assert.match(m, /data-type="whiteboard"/);
  assert.match(m, /data-action="si2s-sound" checked>/);
  assert.match(m, /data-action="si2s-auto">/);
  assert.match(m, /id="si2s-continue" data-action="si2s-continue" disabled>/, 'nothing chosen yet');
  assert.match(m, />Cancel</);

  const chosen = {...selection, mode: 'remote', shareOptions: [{type: 'monitor', id: 1, selected: true}]};
  const r = text(selectionMarkup(host, t, chosen, monitors));
  assert.match(r, /data-id="1" aria-pressed="true"/);
  assert.match(r, /id="si2s-continue" data-action="si2s-continue">/);
  assert.match(r, />Decline</);
  assert.equal(text(selectionMarkup(host, t, {mode: 'none'}, monitors)), '');
});

test('the computer sound is offered where supported, ticked only with computer audio, covered while installing', () => {
  const selection = {mode: 'start', view: 'main', soundSharingEnabled: false, shareOptions: []};
  const sound = {supported: true, installationInProgress: false, canBeStarted: true, started: false, paused: false};
  const switchOf = (m) => m.match(/<label class="share-switch[^"]*"[^>]*><input[^>]*data-action="si2s-sound"[^>]*>/)?.[0];
  // (the sound state, the views, whether the switch is there, disabled with the hint, the notice covers)
  const rows = [
    ['unknown: offered as selected', undefined, true, false, false],
    ['supported, computer audio', sound, true, false, false],
    ['supported, telephone audio', {...sound, canBeStarted: false}, true, true, false],
    ['not supported', {...sound, supported: false}, false, false, false],
    ['installing', {...sound, installationInProgress: true}, true, false, true],
  ];
  for (const [label, state, offered, hinted, covered] of rows) {
    for (const view of ['main', 'choose_apps']) {
      const m = text(selectionMarkup(host, t, {...selection, view}, [], state));
      const row = switchOf(m);
      assert.equal(Boolean(row), offered, `${label}, ${view}: offered`);
      if (row) {
        assert.equal(/ disabled/.test(row), hinted, `${label}: disabled`);
        assert.equal(row.includes('title="To share computer sound please join the meeting with computer audio"'),
          hinted, `${label}: hint`);
      }
      assert.equal(m.includes('<div class="stage-overlay share-installing" role="status"><p>In-meeting device installation in progress'),
        covered, `${label}, ${view}: notice`);
      assert.match(m, /data-action="si2s-auto"/, `${label}: the other switch stays`);
    }
  }
  assert.ok(SHARING_EVENTS.includes('meeting-screensharing-sound-change'));
});

test('the apps list: every window once, titles as text, no whole-monitor item', () => {
  assert.deepEqual(windowItems(monitors).map((w) => [w.monitor, w.id]), [[0, 77], [0, 5], [1, 78]]);
  const m = text(selectionMarkup(host, t, {mode: 'start', view: 'choose_apps', shareOptions: []}, monitors));
  assert.doesNotMatch(m, /<img/);
  assert.match(m, /&#60;img src=x onerror=alert\(1\)&#62;/);
  assert.match(m, /data-action="si2s-item" data-monitor="0" data-item="77" checked>/);
  assert.match(m, /data-action="si2s-item" data-monitor="1" data-item="78">/);
  assert.match(m, /id="si2s-back"/);
  assert.match(m, /id="si2s-continue" data-action="si2s-continue">/, 'a window is ticked');
  const none = text(selectionMarkup(host, t, {mode: 'start', view: 'choose_apps'}, []));
  assert.match(none, /No window to share/);
  assert.match(none, /si2s-continue" disabled>/);
});

test('the sharing model reads the monitors only while the selection is open', async () => {
  const log = [];
  const si2s = fakeObject('si2s', {
    getState: () => ({mode: 'start', view: 'main', shareOptions: [{type: 'monitor', id: 0}, {type: 'choose_apps', id: 0}]}),
    getShareObject: (ref) => monitors[ref.id],
  }, log);
  const soundSharing = fakeObject('sound', {getState: () => ({supported: true, canBeStarted: false})}, log);
  const sharing = fakeObject('sharing', {getState: () => ({mode: 'none', visible: true}), si2s, soundSharing}, log);
  const meeting = fakeObject('meeting', {screenSharing: sharing}, log);
  const model = await readSharing(meeting);
  assert.deepEqual(model.monitors, [monitors[0]]);
  assert.deepEqual(model.sound, {supported: true, canBeStarted: false});
  assert.equal(log.filter((l) => l === 'si2s.getShareObject').length, 1);
  const closed = fakeObject('sharing', {getState: () => undefined}, []);
  assert.equal(await readSharing(fakeObject('meeting', {screenSharing: closed}, [])), null);
});

// The bar says what is shared: the one window by its title (as text), the
// screen otherwise (a monitor, several windows).
test('the presenting bar names the one window shared, and the screen otherwise', () => {
  const option = (type) => ({mode: 'start', view: 'main', shareOptions: [{type, id: 0, selected: true}]});
  const one = [{type: 'monitor', id: 0, sharedItems: [{type: 'app', id: 7, name: 'Notes <draft>', selected: true},
    {type: 'app', id: 8, name: 'Editor', selected: false}]}];
  const two = [{type: 'monitor', id: 0, sharedItems: [{type: 'app', id: 7, name: 'Notes', selected: true},
    {type: 'app', id: 8, name: 'Editor', selected: true}]}];
  const rows = [
    ['one window', option('choose_apps'), one, 'Notes <draft>', 'You are sharing Notes &#60;draft&#62;'],
    ['two windows', option('choose_apps'), two, null, 'You are sharing your screen'],
    ['a monitor', option('monitor'), one, null, 'You are sharing your screen'],
    ['nothing chosen', {mode: 'start', shareOptions: []}, one, null, 'You are sharing your screen'],
    ['sent from the apps list', {mode: 'start', view: 'choose_apps', shareOptions: []}, one, 'Notes <draft>',
      'You are sharing Notes &#60;draft&#62;'],
  ];
  for (const [label, selection, monitors, title, shown] of rows) {
    assert.equal(sharedWindowTitle(selection, monitors), title, label);
    const bar = text(presentingBarMarkup(host, t, {mode: 'presenting-screen', paused: false}, title));
    assert.ok(bar.includes(`<span class="share-bar-text">${shown}</span>`), `${label}: ${bar}`);
  }
  const paused = text(presentingBarMarkup(host, t, {mode: 'presenting-screen', paused: true}, 'Notes'));
  assert.match(paused, /<span class="share-bar-text">Sharing is paused<\/span>/);
});

test('the request to control the screen names who asks, as text', () => {
  const m = text(selectionMarkup(host, t, {mode: 'remote', view: 'main', remoteName: 'Ann <b>', shareOptions: []}));
  assert.match(m, /id="si2s-remote-name">Ann &#60;b&#62; asks to control your screen/);
  assert.equal(text(remoteRequestMarkup(host, t, {mode: 'start', remoteName: 'Ann'})), '');
  assert.equal(text(remoteRequestMarkup(host, t, {mode: 'remote', remoteName: ''})), '');
});

test('the watched screen says when its share is paused and when the presenter lets others draw', () => {
  const rows = [
    [{view: {screen_sharing: true, screen_sharing_paused: true}}, ['screen-paused']],
    [{view: {screen_sharing: true, screen_sharing_paused: false}}, []],
    [{view: {screen_sharing: false, screen_sharing_paused: true}}, []],
    [{board: {watchingAnnotationsAllowed: true}}, ['screen-draw-note']],
    [{view: {screen_sharing: true, screen_sharing_paused: true}, board: {watchingAnnotationsAllowed: true}},
      ['screen-paused', 'screen-draw-note']],
    [{}, []],
  ];
  for (const [marks, ids] of rows) {
    const m = text(watchedScreenMarks(host, t, marks));
    assert.deepEqual([...m.matchAll(/id="([^"]+)"/g)].map((x) => x[1]), ids, JSON.stringify(marks));
  }
  const slot = text(screenSlotMarkup(host, t, {mode: 'watching-screen'}, 'Ann',
    {view: {screen_sharing: true, screen_sharing_paused: true}}));
  assert.match(slot, /<figcaption class="screen-label">Ann&#39;s screen<span [^>]*id="screen-paused"/);
});

test('the watched screen reads the layout state for its pause, and the whiteboard for the leave to draw', async () => {
  const log = [];
  const video = fakeObject('video', {getState: () => ({screen_sharing: true, screen_sharing_paused: true})}, log);
  const whiteboard = fakeObject('wb', {getState: () => ({watchingAnnotationsAllowed: true})}, log);
  const sharing = fakeObject('sharing', {getState: () => ({mode: 'watching-screen'}), whiteboard}, log);
  const model = await readSharing(fakeObject('meeting', {screenSharing: sharing, video}, log));
  assert.equal(model.view.screen_sharing_paused, true);
  assert.equal(model.board.watchingAnnotationsAllowed, true);
  log.length = 0;
  const presenting = fakeObject('sharing', {getState: () => ({mode: 'presenting-screen'}), whiteboard}, log);
  await readSharing(fakeObject('meeting', {screenSharing: presenting, video}, log));
  assert.equal(log.includes('video.getState'), false);
});

test('the watched screen names its presenter and knows when the watcher controls that screen', async () => {
  const attendees = [
    {objectId: 1, primaryIdentifier: 'Ann', isScreenSharingPresenter: true, isSelf: false, director: false},
    {objectId: 2, primaryIdentifier: 'Bo', isScreenSharingPresenter: false, isSelf: true, director: true},
  ];
  const read = async (list) => {
    const attendeeList = fakeObject('list', {
      totalItems: () => list.length,
      itemAt: (i) => ({id: list[i].objectId, type: 0}),
      getConferenceAttendee: (id) => list.find((a) => a.objectId === id),
    });
    const sharing = fakeObject('sharing', {getState: () => ({mode: 'watching-screen'})});
    const model = await readSharing(fakeObject('meeting', {screenSharing: sharing, attendeeList}));
    return [model.presenter, model.controlling];
  };
  assert.deepEqual(await read(attendees), ['Ann', true]);
  assert.deepEqual(await read([attendees[0], {...attendees[1], director: false}]), ['Ann', false]);
  // Another attendee's control is not the watcher's.
  assert.deepEqual(await read([{...attendees[0], director: true}, {...attendees[1], director: false}]), ['Ann', false]);
});

test('the presenter\'s pointer: its picture from the PNG bytes, its place in the scaled and centred picture', () => {
  assert.equal(cursorSource([]), '');
  assert.equal(cursorSource(undefined), '');
  assert.equal(cursorSource([137, 80, 78, 71]), 'data:image/png;base64,iVBORw==');
  // A long picture is encoded whole.
  assert.equal(cursorSource(new Array(70000).fill(0)).length, 'data:image/png;base64,'.length + Math.ceil(70000 / 3) * 4);
  const rows = [
    // box, frame, at, hot spot, place
    [{width: 800, height: 450}, {width: 1600, height: 900}, {x: 800, y: 450}, {x: 0, y: 0}, {x: 400, y: 225}],
    // Bars left and right: a 4:3 picture in a 16:9 box.
    [{width: 800, height: 450}, {width: 400, height: 300}, {x: 0, y: 0}, {x: 0, y: 0}, {x: 100, y: 0}],
    [{width: 800, height: 450}, {width: 400, height: 300}, {x: 400, y: 300}, {x: 2, y: 3}, {x: 698, y: 447}],
    // A position outside the picture stays at its edge.
    [{width: 800, height: 450}, {width: 1600, height: 900}, {x: -50, y: 5000}, {x: 0, y: 0}, {x: 0, y: 450}],
  ];
  for (const [box, frame, at, hot, place] of rows) assert.deepEqual(cursorPlace(box, frame, at, hot), place);
  assert.equal(cursorPlace({width: 800, height: 450}, null, {x: 1, y: 1}), null);
  assert.equal(cursorPlace({width: 0, height: 0}, {width: 10, height: 10}, {x: 1, y: 1}), null);
});

test('the pointer\'s picture is cut out of the shared screen only where it is drawn on', () => {
  // An arrow: row y drawn from 0 to y on a picture of 6 by 8, its last two
  // rows clear, faint pixels on the right left out.
  const width = 6, height = 8;
  const alpha = new Uint8Array(width * height);
  for (let y = 0; y < 6; ++y) for (let x = 0; x <= y; ++x) alpha[y * width + x] = 255;
  alpha[5] = 8;
  assert.deepEqual(drawnBands(alpha, width, height, 8), [0, 1, 2, 3, 4, 5].map((y) => ({x: 0, y, width: y + 1, height: 1})));
  // Fewer bands than rows: each as wide as its rows reach, every drawn pixel inside one.
  const three = drawnBands(alpha, width, height, 3);
  assert.deepEqual(three, [{x: 0, y: 0, width: 2, height: 2}, {x: 0, y: 2, width: 4, height: 2}, {x: 0, y: 4, width: 6, height: 2}]);
  // Drawn rows below clear ones start the bands there.
  const low = new Uint8Array(width * height);
  low[3 * width + 2] = 200;
  assert.deepEqual(drawnBands(low, width, height), [{x: 2, y: 3, width: 1, height: 1}]);
  assert.deepEqual(drawnBands(new Uint8Array(width * height), width, height), []);
});

test('the presenter\'s pointer follows the stream\'s events over the watched screen and goes with it', () => {
  const doc = fakeDocument();
  doc.querySelector = (selector) => doc.body.querySelector(selector);
  const events = fakeHost();
  const slot = doc.createElement('figure');
  slot.id = 'screen-slot';
  const view = doc.createElement('div');
  view.className = 'screen-view';
  Object.defineProperties(view, {clientWidth: {value: 800}, clientHeight: {value: 450}, offsetLeft: {value: 10},
    offsetTop: {value: 20}});
  slot.append(view);
  doc.body.append(slot);
  const cursor = createRemoteCursor({doc, host: events});
  events.emit('update-cursor-pos', {x: 800, y: 450, width: 1600, height: 900});
  assert.equal(doc.querySelector('#remote-cursor'), null);  // no picture yet
  events.emit('update-cursor-image', {imageBytes: [137, 80, 78, 71], hotSpotX: 1, hotSpotY: 2});
  const img = doc.querySelector('#remote-cursor');
  assert.ok(img);
  assert.equal(img.getAttribute('src'), 'data:image/png;base64,iVBORw==');
  assert.ok(img.hasAttribute('data-covers-video'));
  assert.deepEqual([img.style.left, img.style.top], ['409px', '243px']);
  events.emit('update-cursor-pos', {x: 0, y: 0, width: 1600, height: 900});
  assert.deepEqual([img.style.left, img.style.top], ['9px', '18px']);
  // In control of the presenter's screen the watcher's own pointer is the
  // pointer: none is drawn until the control ends.
  cursor.refresh(true);
  assert.equal(doc.querySelector('#remote-cursor'), null);
  events.emit('update-cursor-pos', {x: 10, y: 10, width: 1600, height: 900});
  assert.equal(doc.querySelector('#remote-cursor'), null);
  cursor.refresh(false);
  assert.deepEqual([doc.querySelector('#remote-cursor')?.style.left, doc.querySelector('#remote-cursor')?.style.top],
    ['14px', '23px']);
  // The share ends: the screen goes, and the pointer with it.
  slot.remove();
  cursor.refresh();
  assert.equal(doc.querySelector('#remote-cursor'), null);
  cursor.stop();
  assert.equal(events.count('update-cursor-pos') + events.count('update-cursor-image'), 0);
});
