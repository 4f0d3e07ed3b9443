import {test} from 'node:test';
import assert from 'node:assert/strict';

import {RENDER_EVENTS, SIDEBAR_ITEMS, createBody, sidebarMarkup} from '../body.js';
import {keepChildren} from '../phone/view.js';
import {fakeHost, fakeObject, markupHost, settle} from './fakeBridge.mjs';
import {fakeDocument} from './fakeDom.mjs';

test('shows the view of "currentScreen" and renders again on its three events', async () => {
  let state = {currentScreen: 'home'};
  let reads = 0;
  const backend = {screen: fakeObject('screen', {getState: () => { reads += 1; return state; }})};
  const host = fakeHost();
  const shown = [];
  const body = createBody({
    backend, host,
    show: (markup, name) => shown.push([name, markup]),
    views: {meeting: (h, name) => h.html`<div id="m">${name}</div>`},
  });

  assert.equal(await body.render(), 'home');
  assert.deepEqual(shown.at(-1),
                   ['home', '<main class="screen" data-screen="home"><h1 class="screen-title">Home</h1></main>']);

  const screens = ['meeting', 'phone', 'contacts'];
  for (const [i, event] of RENDER_EVENTS.entries()) {
    state = {currentScreen: screens[i]};
    host.emit(event);
    await settle();
  }
  assert.deepEqual(shown.slice(1).map(([n]) => n), ['meeting', 'phone', 'contacts']);
  assert.deepEqual(shown[1], ['meeting', '<div id="m">meeting</div>']);
  assert.equal(reads, 4);

  state = {currentScreen: '<img src=x onerror=alert(1)>'};  // unknown: home
  assert.equal(await body.render(), 'home');
  state = undefined;
  assert.equal(await body.render(), 'home');

  host.emit('unrelated-event');
  body.stop();
  for (const e of RENDER_EVENTS) assert.equal(host.count(e), 0);
});

test('the sidebar and the box follow the state: a sidebar shown after the view, one hidden before it', async () => {
  const box = {type: 'common', commonBoxType: 'yes_no', title: 'T', message: 'M'};
  let state = {currentScreen: 'messages', sidebarShown: true, modalBox: box};
  const backend = {screen: fakeObject('screen', {getState: () => state})};
  const host = fakeHost();
  const calls = [];
  const body = createBody({
    backend, host,
    show: (markup, name) => calls.push(['view', name]),
    showSidebar: async (shown, name) => { await settle(); calls.push(['sidebar', shown, name]); },
    showBox: (b) => calls.push(['box', b]),
  });
  await body.render();
  state = {currentScreen: 'meeting', sidebarShown: false};
  host.emit('screen-change');
  await settle();
  await body.render();
  state = {currentScreen: 'home', modalBox: 'not a box'};
  await body.render();
  assert.deepEqual(calls, [
    ['view', 'messages'], ['sidebar', true, 'messages'], ['box', box],
    ['sidebar', false, 'meeting'], ['view', 'meeting'], ['box', undefined],
    ['sidebar', false, 'meeting'], ['view', 'meeting'], ['box', undefined],
    ['view', 'home'], ['sidebar', true, 'home'], ['box', undefined],
  ]);

  const nav = String(sidebarMarkup(markupHost(), 'contacts', SIDEBAR_ITEMS.map((i) => i.label.toUpperCase())));
  assert.match(nav, /data-screen="contacts" aria-current="page">CONTACTS</);
  assert.equal((nav.match(/aria-current/g) || []).length, 1);
  assert.equal((nav.match(/<button/g) || []).length, SIDEBAR_ITEMS.length);

  // An account without team chat or text messages gets no Messages entry:
  // the other entries keep their order, labels and badges.
  const labels = SIDEBAR_ITEMS.map((i) => i.label.toUpperCase());
  for (const [left, screens] of [[[], ['home', 'messages', 'contacts', 'phone']], [['messages'], ['home', 'contacts', 'phone']]]) {
    const markup = String(sidebarMarkup(markupHost(), 'contacts', labels, {messages: 2, phone: 1}, left));
    assert.deepEqual([...markup.matchAll(/data-screen="(\w+)"/g)].map((m) => m[1]), screens, String(left));
    assert.match(markup, /data-screen="contacts" aria-current="page">CONTACTS</);
    assert.match(markup, /data-screen="phone">PHONE<span class="badge sidebar-badge" data-badge="phone">1</);
    assert.equal(/MESSAGES|data-badge="messages"/.test(markup), screens.includes('messages'), String(left));
  }
});

test('the box is drawn with the time its state was asked for, not the time it came', async () => {
  let clock = 1;
  const backend = {screen: fakeObject('screen', {getState: () => {
    clock = 7;
    return {currentScreen: 'home', modalBox: {type: 'common', message: 'M'}};
  }})};
  const boxes = [];
  const body = createBody({backend, host: fakeHost(), show: () => {}, now: () => clock,
    showBox: (b, readAt) => boxes.push([b?.message, readAt])});
  await body.render();
  assert.deepEqual(boxes, [['M', 1]]);
});

test('the sidebar drawn again keeps its entries: a badge or the Messages entry changing leaves the others in place', () => {
  const doc = fakeDocument();
  const sidebar = doc.createElement('div');
  doc.body.append(sidebar);
  const template = doc.createElement('template');
  const draw = (current, badges, left) => {
    template.innerHTML = String(sidebarMarkup(markupHost(), current, undefined, badges, left));
    keepChildren(sidebar, template.content);
  };
  const entry = (screen) => sidebar.querySelector(`[data-screen="${screen}"]`);
  draw('home', {}, []);
  const before = Object.fromEntries(SIDEBAR_ITEMS.map((i) => [i.screen, entry(i.screen)]));
  entry('contacts').focus();
  for (const [label, current, badges, left, screens] of [
    ['a badge comes', 'home', {phone: 2}, [], ['home', 'messages', 'contacts', 'phone']],
    ['a badge goes, another comes', 'home', {messages: 1}, [], ['home', 'messages', 'contacts', 'phone']],
    ['Messages goes', 'home', {}, ['messages'], ['home', 'contacts', 'phone']],
    ['another screen', 'phone', {}, ['messages'], ['home', 'contacts', 'phone']],
  ]) {
    draw(current, badges, left);
    assert.deepEqual([...sidebar.querySelectorAll('[data-screen]')].map((b) => b.getAttribute('data-screen')), screens, label);
    for (const screen of screens) assert.equal(entry(screen), before[screen], `${label}: ${screen}`);
    assert.equal(doc.activeElement, before.contacts, label);
    assert.equal(entry(current).getAttribute('aria-current'), 'page', label);
    assert.equal(sidebar.querySelectorAll('[aria-current]').length, 1, label);
    assert.equal(sidebar.querySelectorAll('[data-badge]').length, Object.keys(badges).length, label);
  }
});

test('placeholder headings come from the translation and stay text', async () => {
  const backend = {screen: fakeObject('screen', {getState: () => ({currentScreen: 'contacts'})})};
  const host = fakeHost();
  const shown = [];
  const asked = [];
  const body = createBody({
    backend, host,
    show: (markup) => shown.push(markup),
    translate: async (text) => { asked.push(text); return text === 'Contacts' ? '<b>Kontakte</b>' : text; },
  });
  assert.equal(await body.render(), 'contacts');
  assert.deepEqual(asked, ['Contacts']);
  assert.equal(shown[0],
               '<main class="screen" data-screen="contacts"><h1 class="screen-title">&#60;b&#62;Kontakte&#60;/b&#62;</h1></main>');
  body.stop();
});
