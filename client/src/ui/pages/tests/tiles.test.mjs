import {test} from 'node:test';
import assert from 'node:assert/strict';

import {createTiles, pagerMarkup, pinMarkup, pinStep, tileMarks} from '../meeting/tiles.js';
import {videoStageMarkup} from '../meeting/video.js';
import {markupHost} from './fakeBridge.mjs';
import {fakeDocument} from './fakeDom.mjs';

const host = markupHost();
const t = (s) => s;
const text = (m) => String(m);
const slot = (id, extra = {}) => ({type: 'video', streamId: id, name: `P${id}`, muted: false, attendeeId: String(40 + id),
  self: false, avatar: '', heart: false, broadcaster: false, locked: 0, ...extra});

test('the arrows show only while the meeting offers more videos than the tiles, beside the gallery or the sidebar', () => {
  assert.equal(pagerMarkup(host, t, {has_more_slots: false}), '');
  assert.equal(pagerMarkup(host, t, undefined), '');
  const more = {mode: 'gallery', has_more_slots: true};
  const gallery = text(videoStageMarkup(host, t, {mode: 'gallery', slots: [slot(1), slot(2)], view: more},
    {width: 800, height: 450}));
  assert.match(gallery, /id="tiles-prev" data-action="tiles-page" data-forward="false" aria-label="Previous videos"/);
  assert.match(gallery, /id="tiles-next" data-action="tiles-page" data-forward="true" aria-label="Next videos"/);
  // The arrows come before and after the grid, in reading order.
  assert.ok(gallery.indexOf('tiles-prev') < gallery.indexOf('gallery-grid'));
  assert.ok(gallery.indexOf('gallery-grid') < gallery.indexOf('tiles-next'));
  const as = text(videoStageMarkup(host, t, {mode: 'as', main: slot(0), slots: [slot(1)], view: more}));
  assert.match(as, /<aside class="video-sidebar"[^]*id="tiles-prev"[^]*video-grid[^]*id="tiles-next"[^]*<\/aside>/);
  const few = text(videoStageMarkup(host, t, {mode: 'gallery', slots: [slot(1)], view: {has_more_slots: false}}));
  assert.doesNotMatch(few, /tiles-page/);
});

test('pins: a pin on the sidebar\'s tiles, the main tile\'s lock while it holds, none on the own tile or in the gallery', () => {
  const rows = [
    ['a sidebar tile', slot(1), {role: 'grid', mode: 'as'}, /data-action="tile-pin" data-stream="1" data-attendee="41" aria-pressed="false" aria-label="Pin P1"/],
    ['the main tile, not locked', slot(0), {role: 'main', mode: 'as'}, null],
    ['the main tile, pinned for good', slot(0, {locked: 100}), {role: 'main', mode: 'as'},
      /data-action="tile-lock" data-stream="0" aria-pressed="true" data-locked="100" aria-label="Pinned: click to unpin"/],
    ['the main tile, a timed pin', slot(0, {locked: 50}), {role: 'main', mode: 'as'},
      /aria-pressed="false" data-locked="50" aria-label="Pinned for 10 s: click to keep pinned"/],
    ['a gallery tile', slot(2), {role: 'grid', mode: 'gallery'}, null],
    ['the own tile', slot(3, {self: true}), {role: 'grid', mode: 'as'}, null],
    ['a shared screen', slot(300, {type: 'screen-sharing'}), {role: 'grid', mode: 'as'}, null],
    ['a fake tile', slot(4, {type: 'fake'}), {role: 'grid', mode: 'as'}, null],
  ];
  for (const [name, s, where, expected] of rows) {
    const m = text(pinMarkup(host, t, s, where));
    if (expected) assert.match(m, expected, name);
    else assert.equal(m, '', name);
  }
  // A name from outside stays text in the pin's label.
  assert.match(text(pinMarkup(host, t, slot(5, {name: '<b>Ann</b>'}), {role: 'grid', mode: 'as'})),
    /aria-label="Pin &#60;b&#62;Ann&#60;\/b&#62;"/);
});

test('the marks: the video broadcaster on its tile, a paused share on the shared screen\'s tile only', () => {
  const paused = {screen_sharing: true, screen_sharing_paused: true};
  const marks = (s, view) => tileMarks(host, t, s, view).map(String).join('');
  assert.match(marks(slot(1, {broadcaster: true}), {}), /data-mark="broadcaster">Broadcaster</);
  assert.match(marks(slot(300, {type: 'screen-sharing'}), paused), /data-mark="paused" role="status">Paused</);
  assert.equal(marks(slot(300, {type: 'screen-sharing'}), {screen_sharing: true}), '');
  assert.equal(marks(slot(1), paused), '');
  const stage = text(videoStageMarkup(host, t, {mode: 'as', main: slot(300, {type: 'screen-sharing'}), slots: [], view: paused}));
  assert.match(stage, /class="tile-label">[^]*data-mark="paused"/);
});

test('a pin waits for the main tile to show its attendee, then keeps the timed lock', () => {
  const main = (attendeeId, locked) => ({main: {attendeeId, locked}});
  assert.equal(pinStep(null, main('41', 50)), 'wait');
  assert.equal(pinStep('41', main('42', 50)), 'wait');
  assert.equal(pinStep('41', main('41', 0)), 'wait');
  assert.equal(pinStep('41', main('41', 60)), 'keep');
  assert.equal(pinStep('41', main('41', 100)), 'done');
  assert.equal(pinStep('41', {main: null}), 'wait');
});

test('the tiles\' clicks reach the video and slot objects: arrows, pin, lock and double click', async () => {
  const doc = fakeDocument();
  const calls = [];
  // The slot objects as the video object's layout holds them at the click.
  const object = (name, streamId) => ({streamId, onDoubleClick: () => calls.push(`${name}.onDoubleClick`),
    onLockClick: () => calls.push(`${name}.onLockClick`)});
  let now = {mode: 'as', as: {main: object('main', 0), gallery: {slots: [object('grid1', 1)]}}};
  const video = {rewind: (forward) => calls.push(`rewind(${forward})`), getSlotsLayout2: () => now};
  let refreshed = 0;
  const tiles = createTiles({doc, refresh: () => { refreshed += 1; }, report: (e) => { throw e; }});
  const stage = doc.createElement('div');
  stage.id = 'meeting-stage';
  doc.body.append(stage);
  const layout = {mode: 'as', main: slot(0), slots: [slot(1)], view: {has_more_slots: true}};
  tiles.follow(layout, video);
  stage.innerHTML = String(videoStageMarkup(host, t, layout));
  await doc.dispatch('click', {target: stage.querySelector('#tiles-next')});
  await doc.dispatch('click', {target: stage.querySelector('#tiles-prev')});
  assert.deepEqual(calls.splice(0), ['rewind(true)', 'rewind(false)']);
  // The pin brings the attendee to the main tile, then keeps the lock there.
  await doc.dispatch('click', {target: stage.querySelector('[data-action="tile-pin"]')});
  assert.deepEqual(calls.splice(0), ['grid1.onDoubleClick']);
  tiles.follow({...layout, main: slot(0, {attendeeId: '41', locked: 90})}, video);
  await doc.dispatch('dblclick', {target: stage});
  assert.deepEqual(calls.splice(0), ['main.onLockClick']);
  tiles.follow({...layout, main: slot(0, {attendeeId: '41', locked: 100})}, video);
  await doc.dispatch('dblclick', {target: stage});
  assert.deepEqual(calls.splice(0), []);
  // The controller moved its slots: the click reaches the one in the place
  // clicked now, and a place that is gone reaches none.
  now = {mode: 'as', as: {main: object('moved', 0), gallery: {slots: []}}};
  const locked = {...layout, main: slot(0, {locked: 100})};
  stage.innerHTML = String(videoStageMarkup(host, t, locked));
  await doc.dispatch('click', {target: stage.querySelector('[data-action="tile-lock"]')});
  await doc.dispatch('dblclick', {target: stage.querySelector('.tile[data-stream="1"] .tile-video')});
  assert.deepEqual(calls.splice(0), ['moved.onLockClick']);
  now = {mode: 'as', as: {main: object('moved', 0), gallery: {slots: [object('grid1', 1)]}}};
  // A double click on a tile, not on its buttons, goes to its slot.
  await doc.dispatch('dblclick', {target: stage.querySelector('.tile[data-stream="1"] .tile-video')});
  await doc.dispatch('dblclick', {target: stage.querySelector('[data-action="tile-pin"]')});
  assert.deepEqual(calls.splice(0), ['grid1.onDoubleClick']);
  // Clicks outside the stage are not the tiles'.
  const elsewhere = doc.createElement('button');
  elsewhere.dataset.action = 'tiles-page';
  doc.body.append(elsewhere);
  await doc.dispatch('click', {target: elsewhere});
  assert.deepEqual(calls, []);
  assert.ok(refreshed >= 3);
  tiles.stop();
  await doc.dispatch('click', {target: stage.querySelector('#tiles-next')});
  assert.deepEqual(calls, []);
});
