import {test} from 'node:test';
import assert from 'node:assert/strict';

import {applyDirection} from '../i18n/direction.js';
import {createUnreadCount, unreadTotal} from '../window/unreadcount.js';
import {createUpdateBanner} from '../window/updatebanner.js';
import {markupHost, settle} from './fakeBridge.mjs';
import {fakeDocument} from './fakeDom.mjs';

test('the page takes the language\'s direction and code; a reading that fails leaves it left to right', async () => {
  const rows = [
    [{rtl: true, lang: 'he'}, 'rtl', 'he'],
    [{rtl: Promise.resolve(true), lang: Promise.resolve('ar')}, 'rtl', 'ar'],
    [{rtl: false, lang: 'de'}, 'ltr', 'de'],
    [{rtl: 1, lang: 'en"><x'}, 'ltr', ''],
    [{rtl: Promise.reject(new Error('gone')), lang: undefined}, 'ltr', ''],
  ];
  for (const [i18n, dir, lang] of rows) {
    const doc = {documentElement: {}};
    const rtl = await applyDirection(doc, i18n);
    assert.equal(doc.documentElement.dir, dir, JSON.stringify(i18n));
    assert.equal(rtl, dir === 'rtl');
    assert.equal(doc.documentElement.lang || '', lang, JSON.stringify(i18n));
  }
});

test('the unread count outside the window: the chats and the phone\'s new items, handed on when the sum changes', async () => {
  assert.equal(unreadTotal(2, 3), 5);
  assert.equal(unreadTotal(undefined, '4', -1, NaN, 1.7), 5);
  const sent = [];
  const count = createUnreadCount({setCounterIcon: async (n) => { sent.push(n); }});
  for (const [messages, phone] of [[0, 0], [2, 0], [2, 0], [1, 1], [3, 1], [0, 0]]) count.show(messages, phone);
  await settle();
  assert.deepEqual(sent, [0, 2, 4, 0]);
});

test('the update banner shows while the screen offers it; View update opens the updates tab, Close and Escape close it', async () => {
  const doc = fakeDocument();
  const events = new Map();
  const log = [];
  let banner = '';
  const screen = {
    getCurrentBanner: async () => banner,
    showSettings: async (panel, from) => { log.push(`settings ${panel} ${from}`); },
    closeUpdateBanner: async () => { log.push('close'); banner = ''; events.get('screen-change')(); },
  };
  const element = doc.createElement('div');
  doc.body.append(element);
  const view = createUpdateBanner({element, host: markupHost(), screen, translate: async (s) => s,
    on: (name, fn) => events.set(name, fn)});
  assert.deepEqual([...events.keys()].sort(), ['home-screen-change', 'screen-change', 'settings-change']);
  await view.redraw();
  assert.equal(element.hidden, true);
  for (const other of ['incoming_call', 'active_call']) {
    banner = other;
    await view.redraw();
    assert.equal(element.hidden, true, `${other} is another banner's`);
  }
  banner = 'update_available';
  events.get('settings-change')();
  for (let i = 0; i < 10; ++i) await settle();
  assert.equal(element.hidden, false);
  assert.match(element.textContent, /A new version of Quorvane is available\./);
  element.dispatchEvent({type: 'click', target: element.querySelector('[data-action="view-update"]')});
  assert.deepEqual(log, ['settings updates ']);
  element.dispatchEvent({type: 'click', target: element.querySelector('[data-action="close-update-banner"]')});
  for (let i = 0; i < 10; ++i) await settle();
  assert.equal(element.hidden, true);
  assert.equal(element.querySelector('button'), null);
  banner = 'update_available';
  await view.redraw();
  element.dispatchEvent({type: 'keydown', key: 'Escape', target: element.querySelector('button'), preventDefault() {}});
  assert.deepEqual(log, ['settings updates ', 'close', 'close']);
});
