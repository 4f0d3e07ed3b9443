// The own presence at the sidebar's foot (window/statusmenu.js): the
// button with the user's name and status, the menu by click and by keys,
// a choice sent to the chats object, and the button following the own
// user's changes.
import {test} from 'node:test';
import assert from 'node:assert/strict';

import {createStatusMenu, ownPresence} from '../window/statusmenu.js';
import {markupHost, settle} from './fakeBridge.mjs';
import {fakeDocument} from './fakeDom.mjs';

function statusBox({own = {id: '1001', name: 'Dana Demo'}, status = 1} = {}) {
  const doc = fakeDocument();
  const host = markupHost();
  const log = [];
  const world = {own, status};
  const backend = {
    chats: {
      getOnlineStatus: async () => world.status,
      setOnlineStatus: async (n) => { log.push(`status ${n}`); return n; },
    },
    contacts: {users: {thisUser: async () => world.own}},
  };
  const box = doc.createElement('div');
  doc.body.append(box);
  const menu = createStatusMenu({doc, host, backend, t: async (text) => text, box});
  const settled = async () => { for (let i = 0; i < 10; ++i) await settle(); };
  const $ = (selector) => box.querySelector(selector);
  return {
    doc, host, box, menu, world, log, settled, $,
    async click(selector) {
      box.dispatchEvent({type: 'click', target: $(selector)});
      await settled();
    },
    async key(key, target = doc.activeElement) {
      // The element's listeners get a copy of the event: the flag is kept here.
      let prevented = false;
      box.dispatchEvent({type: 'keydown', key, target, preventDefault() { prevented = true; }});
      await settled();
      return prevented;
    },
    checked: () => box.querySelector('.status-menu-item[aria-checked="true"]')?.dataset.status ?? null,
  };
}

test('the status by its number: the three offered, appearing offline, connecting, and offline for the rest', () => {
  const rows = [[1, 'available', 'Available'], [2, 'available', 'Available'], [3, 'away', 'Away'], [4, 'away', 'Away'],
    [5, 'busy', 'Do not disturb'], [0, 'offline', 'Appear offline'], [-2, 'connecting', 'Connecting…'],
    [-1, 'offline', 'Offline'], [undefined, 'offline', 'Offline'], [9, 'offline', 'Offline']];
  for (const [status, presence, label] of rows) assert.deepEqual(ownPresence(status), {presence, label}, String(status));
});

test('the button names the user and the status; the menu sets Away by click and Available again by keys', async () => {
  const s = statusBox();
  await s.menu.refresh();
  assert.equal(s.box.hidden, false);
  assert.equal(s.$('.own-name').textContent, 'Dana Demo');
  assert.equal(s.$('.own-presence').textContent, 'Available');
  assert.equal(s.$('#own-status').dataset.presence, 'available');
  assert.equal(s.$('#own-status').getAttribute('aria-label'), 'Your status: Available');
  assert.equal(s.$('#own-status-menu').hidden, true);

  await s.click('#own-status');
  assert.equal(s.$('#own-status-menu').hidden, false);
  assert.equal(s.$('#own-status').getAttribute('aria-expanded'), 'true');
  assert.equal(s.doc.activeElement.dataset.status, '1', 'the focus on the status in use');
  await s.click('.status-menu-item[data-status="3"]');
  assert.deepEqual(s.log.splice(0), ['status 3']);
  assert.equal(s.$('#own-status-menu').hidden, true);
  assert.equal(s.doc.activeElement.id, 'own-status');

  // The service's answer comes back as the own user's change.
  s.world.status = 3;
  s.host.emit('chat-user-change', '1001');
  await s.settled();
  assert.equal(s.$('.own-presence').textContent, 'Away');
  assert.equal(s.$('#own-status').dataset.presence, 'away');

  // Down opens at Away; Up twice wraps to Do not disturb, Home goes to
  // Available, Enter chooses it.
  assert.equal(await s.key('ArrowDown'), true);
  assert.equal(s.doc.activeElement.dataset.status, '3');
  assert.equal(s.checked(), '3');
  const moves = [['ArrowUp', '1'], ['ArrowUp', '5'], ['ArrowDown', '1'], ['End', '5'], ['Home', '1']];
  for (const [key, to] of moves) {
    await s.key(key);
    assert.equal(s.doc.activeElement.dataset.status, to, key);
  }
  assert.equal(await s.key('Enter'), true);
  assert.deepEqual(s.log.splice(0), ['status 1']);
  assert.equal(s.$('#own-status-menu').hidden, true);

  // Escape closes without a choice; Tab too, and leaves the key to the page.
  for (const [key, prevented] of [['Escape', true], ['Tab', false]]) {
    await s.key('ArrowDown', s.$('#own-status'));
    assert.equal(await s.key(key), prevented, key);
    assert.equal(s.$('#own-status-menu').hidden, true, key);
    assert.equal(s.doc.activeElement.id, 'own-status', key);
  }
  assert.deepEqual(s.log, []);
});

test('without an own user nothing is shown; another user\'s change is not read; a connection change is', async () => {
  const s = statusBox({own: null, status: -1});
  await s.menu.refresh();
  assert.equal(s.box.hidden, true);
  assert.equal(s.$('#own-status'), null);
  s.world.own = {id: '1001', name: 'Dana Demo'};
  s.world.status = -2;
  s.host.emit('chat-connection-changed', {state: 1});
  await s.settled();
  assert.equal(s.$('.own-presence').textContent, 'Connecting…');
  s.world.status = 5;
  s.host.emit('chat-user-change', '1002');
  await s.settled();
  assert.equal(s.$('.own-presence').textContent, 'Connecting…', 'a colleague\'s change');
  s.host.emit('chat-user-change', '1001');
  await s.settled();
  assert.equal(s.$('.own-presence').textContent, 'Do not disturb');
});
