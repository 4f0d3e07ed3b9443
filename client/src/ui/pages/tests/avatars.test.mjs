import {test} from 'node:test';
import assert from 'node:assert/strict';

import {avatarPicture, forgetFailedPictures, heartBadge, pictureSource, watchAvatarPictures} from '../avatars.js';
import {createBackend, PROPERTY_NAMES} from '../backend.js';
import {slotMarkup} from '../meeting/video.js';
import {panelMarkup, rowMarkup} from '../meeting/meeting.js';
import {readAttendees} from '../meeting/view.js';
import {accountAvatar} from '../home/home.js';
import {chatRowMarkup} from '../messages/conversation.js';
import {fakeHost, fakeObject, markupHost} from './fakeBridge.mjs';

const host = markupHost();
const t = (s) => s;
const text = (m) => String(m);

test('a picture\'s address: downloaded files through the picture route, encoded; the pages\' own as they are', () => {
  const rows = [
    ['/data/QRV/avatars/3f9a.png', 'this://picture/data/QRV/avatars/3f9a.png'],
    ['/home/Zoë Doe/avatars/a b.jpg', 'this://picture/home/Zo%C3%AB%20Doe/avatars/a%20b.jpg'],
    // Neither may end the path early as a query or a fragment would.
    ['/data/avatars/x?y#z.png', 'this://picture/data/avatars/x%3Fy%23z.png'],
    ['/data/avatars/100%.png', 'this://picture/data/avatars/100%25.png'],
    ['images/avatars/default.svg', 'images/avatars/default.svg'],
    ['', ''],
    [undefined, ''],
  ];
  for (const [path, address] of rows) assert.equal(pictureSource(path), address, String(path));
});

// Fake elements of the few kinds the watcher meets.
function fakeRoot() {
  const listeners = {};
  return {
    listeners,
    addEventListener(name, fn, capture) { assert.equal(capture, true, name); listeners[name] = fn; },
    removeEventListener(name, fn) { if (listeners[name] === fn) delete listeners[name]; },
  };
}
function fakeImage(src, picture = true) {
  return {src, removed: false, dataset: {}, getAttribute: (n) => (n === 'src' ? src : null),
    matches: (selector) => picture && selector === 'img[data-avatar-picture]', remove() { this.removed = true; }};
}

test('a picture that fails to load goes, its initials show, and it is not drawn again; one that loads is marked', () => {
  forgetFailedPictures();
  const root = fakeRoot();
  const stop = watchAvatarPictures(root);
  const broken = '/data/avatars/broken.png';
  const good = '/data/avatars/good.png';
  assert.match(text(avatarPicture(host, broken)), /src="this:\/\/picture\/data\/avatars\/broken.png"/);

  const failed = fakeImage(pictureSource(broken));
  root.listeners.error({target: failed});
  assert.equal(failed.removed, true);
  const loaded = fakeImage(pictureSource(good));
  root.listeners.load({target: loaded});
  assert.equal(loaded.dataset.loaded, 'true');
  // Other pictures of the page are none of its business.
  const other = fakeImage('images/logo.svg', false);
  root.listeners.error({target: other});
  assert.equal(other.removed, false);

  // From now on the failed picture leaves its initials alone, everywhere.
  assert.equal(text(avatarPicture(host, broken)), '');
  assert.match(text(slotMarkup(host, t, {type: 'avatar', streamId: 4, name: 'Bob Ray', attendeeId: '44', avatar: broken})),
    /aria-hidden="true">BR<\/span>/);
  assert.match(text(avatarPicture(host, good)), /<img/);
  forgetFailedPictures();
  assert.match(text(avatarPicture(host, broken)), /<img/);
  stop();
  assert.deepEqual(Object.keys(root.listeners), []);
});

test('a user\'s change forgets the failed pictures: one fetched again under its name is drawn again', () => {
  forgetFailedPictures();
  const root = fakeRoot();
  const events = fakeHost();
  const stop = watchAvatarPictures(root, events);
  const damaged = '/data/avatars/damaged.png';
  root.listeners.error({target: fakeImage(pictureSource(damaged))});
  assert.equal(text(avatarPicture(host, damaged)), '');
  events.emit('chat-user-change', {id: '44'});
  assert.match(text(avatarPicture(host, damaged)), /<img/);
  // Stopped, it follows no more changes.
  stop();
  assert.equal(events.count('chat-user-change'), 0);
  // Without a host it only follows the pictures.
  const alone = watchAvatarPictures(fakeRoot());
  alone();
});

test('tiles, participants and chats draw the person\'s picture over the initials, and the initials alone without one', () => {
  forgetFailedPictures();
  const path = '/data/avatars/b.png';
  const picture = /<img class="avatar-image" src="this:\/\/picture\/data\/avatars\/b.png" alt="" decoding="sync" data-avatar-picture>/;
  const attendee = {id: '44', name: 'Bob Ray', self: false, muted: false, host: false, permissions: {}};
  const drawings = [
    ['tile', (avatar) => slotMarkup(host, t, {type: 'avatar', streamId: 4, name: 'Bob Ray', attendeeId: '44', avatar}),
      'BR'],
    ['participant', (avatar) => rowMarkup(host, t, {...attendee, avatar}), 'BR'],
    ['waiting', (avatar) => panelMarkup(host, t, [{...attendee, avatar, waiting: true}]), 'BR'],
    ['chat', (avatar) => chatRowMarkup(host, {id: 'c1', name: {main: 'Bob Ray'}, avatar}), 'BR'],
    ['own account', (avatarPath) => host.html`<span class="avatar">${
      accountAvatar(host, {first_name: 'Bob', last_name: 'Ray', avatarPath})}</span>`, 'BR'],
  ];
  for (const [where, draw, initials] of drawings) {
    const with_ = text(draw(path));
    assert.match(with_, picture, where);
    assert.ok(with_.includes(`>${initials}<img`), `${where}: the initials stay beneath`);
    for (const none of ['', undefined]) {
      const without = text(draw(none));
      assert.doesNotMatch(without, /<img/, where);
      assert.ok(without.includes(`>${initials}</span>`), where);
    }
  }
  // The own account names the built-in default until its picture is there.
  assert.equal(text(accountAvatar(host, {first_name: 'Bob', last_name: 'Ray', avatarPath: 'avatar:default'})), 'BR');
});

test('the participants list reads each attendee\'s picture path', async () => {
  const attendee = (id, name, self, path, heart) => fakeObject(`a${id}`, {objectId: String(id), primaryIdentifier: name,
    isSelf: self, muted: false, isHost: false, permissions: {},
    avatar: path === undefined ? undefined : fakeObject(`p${id}`, {path, show_heart_badge: heart})});
  const items = [{type: 0, id: 43}, {type: 0, id: 44}, {type: 0, id: 42}];
  const objects = {43: attendee(43, 'Second Tester', false, '/data/avatars/b.png', true), 44: attendee(44, 'Guest', false),
    42: attendee(42, 'Dana Demo', true, '', false)};
  const list = fakeObject('list', {totalItems: () => items.length, itemAt: (i) => items[i],
    getConferenceAttendee: (id) => objects[id], getSelfConferenceAttendee: () => objects[42]});
  const read = await readAttendees(list);
  assert.deepEqual(read.map((a) => [a.id, a.avatar, a.heart]),
    [['43', '/data/avatars/b.png', true], ['44', '', false], ['42', '', false]]);
});

test('the heart badge is drawn over the picture of a tile and a participant only when the record says so', () => {
  const t = (x) => x;
  const attendee = {id: '44', name: 'Bob Ray', self: false, muted: false, host: false, permissions: {},
    avatar: '/data/avatars/b.png'};
  const drawings = [
    ['tile', (heart) => slotMarkup(host, t, {type: 'avatar', streamId: 4, name: 'Bob Ray', attendeeId: '44',
      avatar: attendee.avatar, heart})],
    ['participant', (heart) => rowMarkup(host, t, {...attendee, heart})],
  ];
  for (const [where, draw] of drawings) {
    const shown = text(draw(true));
    assert.match(shown, /data-avatar-picture><span class="heart-badge" data-heart-badge>/, where);
    for (const none of [false, undefined]) assert.doesNotMatch(text(draw(none)), /heart-badge/, where);
  }
  assert.equal(text(heartBadge(host, false)), '');
});

test('the backend asks the program for a user\'s picture and answers its path, or empty', async () => {
  const asked = [];
  const records = {1002: {path: '/data/avatars/b.png'}, 1003: {path: ''}};
  const props = Object.fromEntries(PROPERTY_NAMES.map((n) => [n, fakeObject(n)]));
  const om = new Proxy(Object.create(null), {
    get(target, key) {
      if (key === 'fetchData') {
        return (request) => {
          asked.push(request);
          if (request.object_id === '1004') return Promise.reject(new Error('gone'));
          const r = records[request.object_id];
          return Promise.resolve(r ? fakeObject('fetch', r) : undefined);
        };
      }
      return typeof key === 'string' && key !== 'then' ? Promise.resolve(props[key]) : undefined;
    },
  });
  const backend = await createBackend({om, host: fakeHost(), timers: {setInterval() {}, clearInterval() {}}});
  const rows = [[1002, '/data/avatars/b.png'], ['1003', ''], [1005, ''], [1004, ''], [0, ''], ['', '']];
  for (const [id, path] of rows) assert.equal(await backend.avatarPath(id), path, String(id));
  assert.deepEqual(asked, ['1002', '1003', '1005', '1004'].map((id) => ({type_id: 'avatar', object_id: id})));
});
