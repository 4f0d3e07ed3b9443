import {test} from 'node:test';
import assert from 'node:assert/strict';

import {GALLERY_PAGE, createGallery, galleryEntries, galleryMarkup} from '../messages/gallery.js';
import {markupHost, settle} from './fakeBridge.mjs';
import {fakeDocument} from './fakeDom.mjs';

test('a found message gives its files by name and its links once each; a deleted one nothing', () => {
  const cases = [
    ['files of a message', {timestamp: '7', attachments: [{name: 'plan.pdf', sid: 's1'}, {name: ''}, {sid: 's3'}]},
      'files', [{label: 'plan.pdf', sid: 's1', timestamp: '7'}]],
    ['the previews give the links', {timestamp: '8', text: 'see https://a.test/x',
      links_preview_data: {urls: [{url: 'https://b.test/'}, {url: 'https://b.test/'}]}},
    'links', [{label: 'https://b.test/', url: 'https://b.test/', timestamp: '8'}]],
    ['else the links in the text', {timestamp: '9', text: 'at https://a.test/x and http://c.test/y.'},
      'links', [{label: 'https://a.test/x', url: 'https://a.test/x', timestamp: '9'},
        {label: 'http://c.test/y.', url: 'http://c.test/y.', timestamp: '9'}]],
    ['a text without links', {timestamp: '10', text: 'no link here'}, 'links', []],
    ['a deleted message', {timestamp: '11', isDeleted: true, attachments: [{name: 'gone.txt'}]}, 'files', []],
    ['no message', undefined, 'files', []],
  ];
  for (const [name, message, tab, expected] of cases) assert.deepEqual(galleryEntries(message, tab), expected, name);
});

test('the panel marks its tab, says when nothing is found or the search runs or failed, and offers More', () => {
  const host = markupHost();
  const t = (text) => `[${text}]`;
  const nodes = (state) => {
    const holder = fakeDocument().createElement('div');
    holder.innerHTML = String(galleryMarkup(host, state, t));
    return holder;
  };
  let panel = nodes({tab: 'links', entries: [{label: 'https://a.test/<b>', url: 'https://a.test/<b>', timestamp: '3'}],
    more: true});
  assert.equal(panel.querySelector('[data-tab="links"]').getAttribute('aria-selected'), 'true');
  assert.equal(panel.querySelector('[data-tab="files"]').getAttribute('aria-selected'), 'false');
  const markup = String(galleryMarkup(host, {tab: 'links', entries: [{label: 'https://a.test/<b>', url: 'x', timestamp: '3'}]}, t));
  assert.ok(markup.includes('https://a.test/&#60;b&#62;') && !markup.includes('<b>'), 'an address is text');
  assert.ok(panel.querySelector('[data-gallery="more"]'));
  assert.equal(panel.querySelector('.gallery-status'), null);
  for (const [state, says] of [[{tab: 'files'}, '[No files yet]'], [{tab: 'links'}, '[No links yet]'],
    [{tab: 'files', searching: true}, '[Searching…]'], [{tab: 'files', error: 'down'}, 'down']]) {
    panel = nodes(state);
    assert.equal(panel.querySelector('.gallery-status').textContent, says);
    assert.equal(panel.querySelector('[data-gallery="more"]'), null);
  }
});

// A conversation pane as the messages screen draws it, and a chat whose
// gallery answers from a list of found messages the test changes.
function screen() {
  const doc = fakeDocument();
  const host = markupHost();
  const container = doc.createElement('div');
  container.innerHTML = '<section class="conversation-pane"><header class="conversation-header"><h2 id="conversation-title">'
    + '</h2><div class="conversation-actions"><span id="call-buttons"></span></div></header>'
    + '<ol id="message-list"></ol><div class="composer"><div class="composer-row"><textarea id="composer-input">'
    + '</textarea><button type="button" data-action="send">Send</button></div></div></section>';
  doc.body.append(container);
  const calls = [];
  let found = [];
  let more = true;
  const gallery = {
    get messageCount() { return Promise.resolve(found.length); },
    get mayHaveRecords() { return Promise.resolve(more); },
    messageAt: async (i) => found[i],
    searchInChat: async (...args) => { calls.push(['searchInChat', ...args]); },
    searchClose: async (...args) => { calls.push(['searchClose', ...args]); },
    fetchRecords: async (...args) => { calls.push(['fetchRecords', ...args]); return true; },
  };
  const chat = {gallery: Promise.resolve(gallery)};
  const view = createGallery({doc, host});
  const click = (selector) => doc.dispatch('click', {target: container.querySelector(selector)});
  return {doc, host, container, view, chat, calls, click, setFound(list, mayHaveMore = true) { found = list; more = mayHaveMore; }};
}

test('the gallery lists the open chat\'s files, then its links, pages on, and closes its search', async () => {
  const s = screen();
  s.view.show({container: s.container, chat: s.chat, id: 'c1'});
  s.view.show({container: s.container, chat: s.chat, id: 'c1'});
  assert.equal(s.container.querySelectorAll('#gallery-button').length, 1, 'one button however often drawn');
  assert.equal(s.container.querySelector('.composer-row [data-action="send"]').nextSibling?.getAttribute('id'),
    'gallery-button', 'after Send, out of the way of the keys through the header');
  assert.ok(s.container.querySelector('#gallery-panel').hasAttribute('hidden'));
  assert.equal(s.host.count('chat-search-change'), 1);

  // Opened: the file search of the chat, "Searching…" until it answers.
  await s.click('#gallery-button');
  await settle();
  assert.deepEqual(s.calls, [['searchInChat', '', GALLERY_PAGE, 'file', '']]);
  assert.equal(s.container.querySelector('#gallery-button').getAttribute('aria-expanded'), 'true');
  assert.equal(s.container.querySelector('#gallery-panel .gallery-status').textContent, 'Searching…');
  s.setFound([{timestamp: '2', attachments: [{name: 'new.png', sid: 'b'}]},
    {timestamp: '1', attachments: [{name: 'old.txt', sid: 'a'}]}]);
  // Another chat's answer and the conversation's own search are not the gallery's.
  s.host.emit('chat-search-change', {id: 'c2', content: 'file', count: 9});
  s.host.emit('chat-search-change', {id: 'c1', content: 'message', count: 9});
  await settle();
  assert.equal(s.container.querySelectorAll('.gallery-entry').length, 0);
  s.host.emit('chat-search-change', {id: 'c1', content: 'file', count: 2});
  await settle();
  await settle();
  assert.deepEqual(s.container.querySelectorAll('.gallery-file').map((e) => e.textContent), ['new.png', 'old.txt']);
  await s.click('[data-gallery="more"]');
  await settle();
  assert.deepEqual(s.calls.at(-1), ['fetchRecords', GALLERY_PAGE]);

  // The links tab: the file search goes, the link search starts.
  s.calls.length = 0;
  await s.click('[data-tab="links"]');
  await settle();
  assert.deepEqual(s.calls, [['searchClose', 'file'], ['searchInChat', '', GALLERY_PAGE, 'url', '']]);
  s.setFound([{timestamp: '3', text: 'read https://a.test/doc'}], false);
  s.host.emit('chat-search-change', {id: 'c1', content: 'url', count: 1});
  await settle();
  await settle();
  assert.deepEqual(s.container.querySelectorAll('.gallery-link').map((e) => e.dataset.url), ['https://a.test/doc']);
  assert.equal(s.container.querySelector('[data-gallery="more"]'), null, 'everything found: no More');
  s.host.emit('chat-search-fail', {id: 'c1', content: 'url', message: 'The server is away'});
  await settle();
  assert.equal(s.container.querySelector('#gallery-panel .gallery-status').textContent, 'The server is away');

  // Another chat shown: the panel closes with its search.
  s.calls.length = 0;
  s.view.show({container: s.container, chat: s.chat, id: 'c2'});
  await settle();
  assert.deepEqual(s.calls, [['searchClose', '']]);
  assert.ok(s.container.querySelector('#gallery-panel').hasAttribute('hidden'));
  assert.equal(s.container.querySelector('#gallery-button').getAttribute('aria-expanded'), 'false');

  // Opened again and the screen left: closed, and deaf to later answers.
  await s.click('#gallery-button');
  await settle();
  s.calls.length = 0;
  s.view.detach();
  await settle();
  assert.deepEqual(s.calls, [['searchClose', '']]);
  assert.equal(s.host.count('chat-search-change'), 0);
  assert.equal(s.host.count('chat-search-fail'), 0);
});

test('without a chat the button is hidden and the panel stays shut', async () => {
  const s = screen();
  s.view.show({container: s.container});
  assert.ok(s.container.querySelector('#gallery-button').hidden);
  assert.ok(s.container.querySelector('#gallery-panel').hasAttribute('hidden'));
});
