// The sharing view on the meeting screen: the Share button, and the
// selection as a modal part of the page (the rest inert, its own keys, the
// focus back on Share once it closes).
import {test} from 'node:test';
import assert from 'node:assert/strict';

import {createSharingView} from '../meeting/sharingview.js';
import {fakeObject, markupHost} from './fakeBridge.mjs';
import {fakeDocument} from './fakeDom.mjs';

function sharingScene() {
  const doc = fakeDocument();
  doc.documentElement = {dataset: {}};
  doc.querySelector = (selector) => doc.body.querySelector(selector);
  const host = markupHost();
  const log = [];
  const closed = {mode: 'none'};
  let selection = closed;
  const si2s = fakeObject('si2s', {
    getState: () => selection,
    action: (what) => { log.push(`action ${what}`); },
    getShareObject: () => null,
  });
  const sharing = fakeObject('sharing', {
    getState: () => ({mode: 'viewing', visible: true}),
    si2s,
    showSi2s: () => { log.push('showSi2s'); },
  });
  const meeting = fakeObject('meeting', {screenSharing: sharing});
  const view = createSharingView({doc, host, translate: async (text) => text, refresh: () => {}, report: (e) => { throw e; }});
  const target = doc.createElement('div');
  target.innerHTML = '<main class="meeting-screen"><div class="meeting-body"></div><div id="meeting-toolbar">'
    + '<div class="toolbar-group"></div></div></main>';
  const aside = doc.createElement('div');
  doc.body.append(target, aside);
  const key = async (name, shiftKey = false) => {
    const event = {key: name, shiftKey, target: doc.activeElement, prevented: false, stopped: false,
      preventDefault() { this.prevented = true; }, stopPropagation() { this.stopped = true; }};
    await doc.dispatch('keydown', event);
    return event;
  };
  return {doc, log, view, target, aside, key, meeting, open: (s) => { selection = s; }, close: () => { selection = closed; }};
}

test('the selection is modal: the rest inert, Tab goes round it, Escape cancels, the focus returns to Share', async () => {
  const {doc, log, view, target, aside, key, meeting, open, close} = sharingScene();
  await view.render(target, meeting);
  const share = target.querySelector('#tool-share');
  assert.ok(share);
  assert.equal(doc.documentElement.dataset.meetingSi2s, '');
  // Outside a selection the keys are the meeting's.
  assert.equal((await key('Escape')).stopped, false);

  await doc.dispatch('click', {target: share});
  assert.deepEqual(log, ['showSi2s']);

  open({mode: 'start', view: 'main', shareOptions: [{type: 'choose_apps', id: 0}]});
  await view.render(target, meeting);
  const dialog = target.querySelector('#share-dialog');
  assert.equal(dialog.hidden, false);
  assert.equal(doc.documentElement.dataset.meetingSi2s, 'start:main');
  assert.equal(target.querySelector('.meeting-body').inert, true);
  assert.equal(target.querySelector('#meeting-toolbar').inert, true);
  assert.equal(aside.inert, true);
  assert.equal(doc.activeElement.id, 'si2s-choose-apps');

  // Tab and Shift+Tab go round the controls that can take the focus (not
  // the disabled Continue).
  const ring = [...dialog.querySelectorAll('button, input')].filter((e) => !e.disabled);
  assert.ok(ring.length >= 2);
  const seen = [];
  for (let i = 0; i < ring.length; ++i) {
    const event = await key('Tab');
    assert.ok(event.prevented && event.stopped);
    seen.push(doc.activeElement);
  }
  assert.deepEqual(seen, [...ring.slice(1), ring[0]]);
  await key('Tab', true);
  assert.equal(doc.activeElement, ring.at(-1));

  const escape = await key('Escape');
  assert.ok(escape.prevented && escape.stopped);
  assert.deepEqual(log, ['showSi2s', 'action cancel']);

  close();
  await view.render(target, meeting);
  assert.equal(dialog.hidden, true);
  assert.equal(target.querySelector('.meeting-body').inert, false);
  assert.equal(aside.inert, false);
  assert.equal(doc.activeElement, target.querySelector('#tool-share'));

  view.detach();
  assert.equal(doc.documentElement.dataset.meetingSharing, undefined);
  view.stop();
  log.length = 0;
  await doc.dispatch('click', {target: target.querySelector('#tool-share')});
  assert.deepEqual(log, []);
});
