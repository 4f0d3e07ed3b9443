import {test} from 'node:test';
import assert from 'node:assert/strict';

import {
  FETCH_COUNT, FETCH_PAGES, ROW_MARGIN, callLine, chatActions, chatCallAction, chatRowMarkup, composerKey, contactRowMarkup,
  conversationRows, createRowValues, emojiOf, foundMarkup, initials, keepRows, membersMarkup, menuKey, newestScrollTop, outgoingMessage, pageStep, rowMarkup,
  rowState, rowWindow, scrollAfterDraw, searchInputAction, searchKey,
  searchStatus, wantsOlder,
} from '../messages/conversation.js';
import {markupHost} from './fakeBridge.mjs';
import {Node} from './fakeDom.mjs';

const host = markupHost();
const html = (v) => String(v);

test('a long conversation opens at its newest rows and pages up to its first holding only a window', () => {
  const count = 10000;
  const rowHeight = 48;
  const viewHeight = 600;
  const inView = Math.ceil(viewHeight / rowHeight);
  let top = newestScrollTop(count, viewHeight, rowHeight);
  let w = rowWindow(count, top, viewHeight, rowHeight);
  assert.equal(w.last, count - 1, 'the newest row is held at the start');
  assert.ok(w.first > count - inView - ROW_MARGIN - 2);
  let pages = 0;
  while (top > 0) {
    top = Math.max(0, top - viewHeight);  // Page Up
    w = rowWindow(count, top, viewHeight, rowHeight);
    assert.ok(w.last - w.first + 1 <= inView + 2 * ROW_MARGIN + 1, `page ${pages}: ${w.first}..${w.last}`);
    assert.ok(w.first >= 0 && w.last < count);
    ++pages;
  }
  assert.equal(w.first, 0, 'Page Up reaches the first row');
  assert.ok(pages >= Math.floor(count * rowHeight / viewHeight) - 1);
  // Near the top, older messages are asked for once, and never without any.
  for (const [name, above, mayHaveOlder, fetching, want] of [
    ['at the top', 0, true, false, true],
    ['at the top while a fetch is on', 0, true, true, false],
    ['at the top of the whole history', 0, false, false, false],
    ['a row short of the pages kept above', FETCH_PAGES * viewHeight - 1, true, false, true],
    ['the pages kept above', FETCH_PAGES * viewHeight, true, false, false],
  ]) assert.equal(wantsOlder({above, viewHeight}, mayHaveOlder, fetching), want, name);
  // Edges: no rows, a view larger than the list.
  assert.deepEqual(rowWindow(0, 0, viewHeight, rowHeight), {first: 0, last: -1});
  assert.deepEqual(rowWindow(3, 0, viewHeight, rowHeight), {first: 0, last: 2});
  assert.equal(newestScrollTop(3, viewHeight, rowHeight), 0);
});

test('a drawing puts the view back at its anchor and keeps what the user scrolled meanwhile', () => {
  const view = {rowHeight: 50, scrollHeight: 20000, viewHeight: 500};
  const anchor = {index: 100, offset: -20};
  for (const [name, args, want] of [
    ['the anchor row drawn', {anchor, rowTop: 4000}, 4020],
    ['the anchor row not held: the guessed height', {anchor}, 5000],
    ['two Page Ups during the drawing', {anchor, rowTop: 4000, moved: -900}, 3120],
    ['scrolled down meanwhile', {anchor, rowTop: 4000, moved: 300}, 4320],
    ['past the top stops at the top', {anchor, rowTop: 400, moved: -900}, 0],
    ['at the newest', {}, 20000],
    ['at the newest, a Page Up during the drawing', {moved: -450}, 19050],
    ['at the newest, scrolled down meanwhile: still the newest', {moved: 30}, 20000],
  ]) assert.equal(scrollAfterDraw({...view, ...args}), want, name);
  // A key a frame while each drawing takes three frames: the view still
  // reaches the top (the keys were undone by the drawings before).
  let top = 9500;
  let keys = 0;
  while (top > 0 && keys < 1000) {
    const start = top;
    const drawnAt = {index: Math.floor(start / view.rowHeight), offset: 0};
    for (let frame = 0; frame < 3; ++frame, ++keys) top = Math.max(0, top - 450);
    top = scrollAfterDraw({...view, anchor: drawnAt, rowTop: drawnAt.index * view.rowHeight, moved: top - start});
  }
  assert.equal(top, 0);
  assert.ok(keys <= Math.ceil(9500 / 450) + 3, `${keys} keys`);
});

test('held Page Up moves a page a key while older rows are fetched, to the first message', () => {
  // The history comes a fetch at a time from its newest; each fetch (and
  // the drawing of its rows) takes some frames, a key comes every frame.
  const total = 10000;
  for (const [name, rowHeight, viewHeight, frames] of [
    ['small rows, a fetch in one frame', 30, 490, 1],
    ['small rows, a fetch in three frames', 30, 490, 3],
    ['tall rows, a fetch in three frames', 84, 490, 3],
    ['small rows in a tall view, a fetch in three frames', 30, 760, 3],
  ]) {
    const step = pageStep(viewHeight);
    let loaded = FETCH_COUNT;
    let top = newestScrollTop(loaded, viewHeight, rowHeight);
    let fetch = null;  // {start: the view's top when it was asked for, done: the frame its rows are drawn}
    let keys = 0;
    let most = 0;
    const short = [];
    for (let frame = 0; frame < 2 * total && !(top === 0 && loaded === total); ++frame) {
      if (fetch && frame >= fetch.done) {
        // The drawing puts the view back on the row it showed, the keys
        // pressed meanwhile kept.
        const index = Math.floor(fetch.start / rowHeight);
        const anchor = {index, offset: index * rowHeight - fetch.start};
        const added = Math.min(FETCH_COUNT, total - loaded);
        loaded += added;
        top = scrollAfterDraw({anchor, rowTop: (index + added) * rowHeight, rowHeight,
          scrollHeight: loaded * rowHeight, viewHeight, moved: top - fetch.start});
        fetch = null;
      }
      const before = top;
      top = Math.max(0, top - step);
      keys += 1;
      if (before - top < step && !(top === 0 && loaded === total)) short.push(frame);
      if (!fetch && wantsOlder({above: top, viewHeight}, loaded < total, false)) fetch = {start: top, done: frame + frames};
      const held = rowWindow(loaded, top, viewHeight, rowHeight);
      most = Math.max(most, held.last - held.first + 1);
    }
    assert.equal(loaded, total, name);
    assert.equal(top, 0, name);
    assert.deepEqual(short, [], `${name}: keys that moved less than a page`);
    assert.equal(keys, Math.ceil((total * rowHeight - viewHeight) / step), `${name}: a key a page`);
    assert.ok(most <= 300, `${name}: ${most} rows held`);
  }
});

test('paging reads again only the rows it did not hold, and nothing kept outlives a change', async () => {
  // A chat whose messages name their index and the chat's version; the
  // indexes asked for are noted.
  const fakeChat = (name) => {
    const chat = {version: 1, asked: [], held: null};
    chat.messageAt = (i) => {
      chat.asked.push(i);
      const value = {id: `${name}-${i}-v${chat.version}`};
      if (!chat.held) return Promise.resolve(value);
      return new Promise((r) => chat.held.push(() => r(value)));
    };
    return chat;
  };
  const range = (first, last) => Array.from({length: last - first + 1}, (_, k) => first + k);
  const a = fakeChat('a');
  const b = fakeChat('b');
  const rows = createRowValues();
  // Each step: the chat, its count, the rows held, what happens first
  // (forget, or no keep after the read), the indexes asked for.
  for (const [name, chat, count, held, before, asked] of [
    ['a first drawing reads every row', a, 100, [60, 99], null, range(60, 99)],
    ['a page up reads only the rows above', a, 100, [45, 84], null, range(45, 59)],
    ['the same rows again read nothing', a, 100, [45, 84], null, []],
    ['an event heard reads them all anew', a, 100, [45, 84], 'forget', range(45, 84)],
    ['older messages came: every index moved', a, 200, [45, 84], null, range(45, 84)],
    ['another chat', b, 200, [45, 84], null, range(45, 84)],
    ['back to the first chat', a, 200, [45, 84], null, range(45, 84)],
    ['a read whose count changed meanwhile is not kept', a, 200, [40, 79], 'no keep', range(40, 44)],
    ['so the next reads all', a, 200, [40, 79], null, range(40, 79)],
  ]) {
    if (before === 'forget') {
      rows.forget();
      chat.version += 1;
    }
    chat.asked = [];
    const read = await rows.read(chat, count, range(...held));
    if (before !== 'no keep') read.keep();
    assert.deepEqual(chat.asked, asked, name);
    assert.deepEqual(read.values.map((v) => v.id.split('-').slice(0, 2).join('-')),
      range(...held).map((i) => `${chat === a ? 'a' : 'b'}-${i}`), name);
    assert.ok(read.values.every((v) => v.id.endsWith(`-v${chat.version}`)), `${name}: values of the chat as it is`);
  }

  // An event heard while the rows are read: what that read returns is not
  // kept for the next drawing.
  rows.forget();
  a.held = [];
  const pending = rows.read(a, 200, range(0, 9));
  rows.forget();
  a.version += 1;
  for (const release of a.held) release();
  a.held = null;
  (await pending).keep();
  a.asked = [];
  const next = await rows.read(a, 200, range(0, 9));
  assert.deepEqual(a.asked, range(0, 9));
  assert.ok(next.values.every((v) => v.id.endsWith(`-v${a.version}`)));
});

// The small document's nodes with the few powers the rows need, noting what
// was written to each element: '#content', or the attribute's name.
class FakeNode extends Node {
  constructor(nodeType, text = '') {
    super(nodeType);
    this.text = text;
    this.attrs = new Map();
    this.written = [];
  }
  replaceChildren(...nodes) {
    for (const node of this.childNodes) node.parentNode = null;
    this.childNodes = [];
    for (const node of nodes) this.insertBefore(node, null);
    this.written.push('#content');
  }
  getAttributeNames() { return [...this.attrs.keys()]; }
  getAttribute(name) { return this.attrs.get(name) ?? null; }
  hasAttribute(name) { return this.attrs.has(name); }
  setAttribute(name, value) {
    this.attrs.set(name, String(value));
    this.written.push(name);
  }
  removeAttribute(name) {
    this.attrs.delete(name);
    this.written.push(name);
  }
  get classList() { return {contains: (name) => (this.attrs.get('class') ?? '').split(' ').includes(name)}; }
  get dataset() {
    const attr = (key) => `data-${key}`;
    return new Proxy({}, {
      get: (target, key) => this.attrs.get(attr(key)),
      set: (target, key, value) => {
        this.setAttribute(attr(key), value);
        return true;
      },
    });
  }
  // The markup it stands for, its attributes sorted.
  toString() {
    if (this.nodeType === 3) return this.text;
    const attrs = [...this.attrs].sort(([a], [b]) => a.localeCompare(b)).map(([k, v]) => ` ${k}="${v}"`).join('');
    return `<li${attrs}>${this.childNodes.join('')}</li>`;
  }
}

// Makes the nodes of rows' markup: each top-level <li> (rows hold no list
// of their own) with its content as one text.
function fakeMaker() {
  const made = {calls: 0, rows: 0};
  const make = (markups) => {
    made.calls += 1;
    made.rows += markups.length;
    const nodes = [];
    for (const [, attrs, content] of html(markups.map(String).join('')).matchAll(/<li([^>]*)>([\s\S]*?)<\/li>/g)) {
      const element = new FakeNode(1);
      for (const [, k, v] of attrs.matchAll(/([\w-]+)="([^"]*)"/g)) element.attrs.set(k, v);
      element.childNodes = content ? [new FakeNode(3, content)] : [];
      nodes.push(element);
    }
    return nodes;
  };
  return {made, make};
}

function fakeList() {
  const list = new FakeNode(1);
  const before = new FakeNode(1);
  const after = new FakeNode(1);
  before.attrs.set('class', 'rows-before');
  after.attrs.set('class', 'rows-after');
  list.insertBefore(before, null);
  list.insertBefore(after, null);
  return {list, before, after};
}

test('a drawing keeps the rows it holds and redraws only those whose message or neighbour changed', () => {
  const now = new Date(2026, 11, 29, 12).getTime();
  const midnight = new Date(2026, 11, 29).getTime();
  // Three days of messages, senders taking turns every three messages.
  const history = (count) => Array.from({length: count}, (_, n) => ({
    id: `m${n}`, timestamp: String(1000 + n), mine: Math.floor(n / 3) % 2 === 1,
    sender: {name: Math.floor(n / 3) % 2 ? 'Me' : 'Ann'}, text: `Message ${n}`,
    date: midnight - (2 - Math.floor(n / 40)) * 86400000 + (n % 40) * 60000,
  }));
  // As the chat tells it: a message starts a day, or continues its older
  // neighbour's group.
  const told = (messages) => messages.map((m, i) => {
    const day = (x) => new Date(x.date).toDateString();
    const older = messages[i - 1];
    const isNewDay = !older || day(older) !== day(m);
    return {...m, isNewDay, isContinuation: !isNewDay && older.sender.name === m.sender.name};
  });
  const edit = (messages, changes) => messages.map((m) => (changes[m.id] ? {...m, ...changes[m.id]} : m));
  const start = {messages: history(100), first: 60, last: 99, options: {nowMs: now}};
  // Each case: the drawing after the one of start, and the ids whose rows
  // are made and redrawn in place (every other row held in both is left
  // as it was, its place set at most).
  const cases = [
    ['Page Up: older rows enter above, the newest leave', {first: 50, last: 89}, ['m50-59'], []],
    ['Page Down back', {first: 70, last: 99}, [], []],
    ['older messages fetched: every place moves, nothing is redrawn',
      {messages: [...Array.from({length: 100}, (_, n) => ({id: `o${n}`, timestamp: String(n), mine: false,
        sender: {name: 'Ann'}, text: `Older ${n}`, date: midnight - 3 * 86400000 + n * 60000})), ...history(100)],
      first: 160, last: 199}, [], []],
    ['a message edited, one read, a reaction, a link preview, a file moving',
      {messages: edit(history(100), {m70: {status: 'edited', text: 'Fixed'}, m71: {read: true},
        m72: {reactions: {'1f44d': ['1']}}, m73: {links_preview_data: {urls: [{url: 'https://x/', title: 'X'}]}},
        m74: {attachments: [{sid: 's', name: 'f', state: 'uploading', progress: 0.5}]}})},
      [], ['m70', 'm71', 'm72', 'm73', 'm74']],
    ['a message deleted', {messages: edit(history(100), {m80: {status: 'deleted'}})}, [], ['m80']],
    // m75 heads its group of three: m76 takes its sender's name.
    ['a group\'s first message gone from the chat: the next one heads it',
      {messages: history(100).filter((m) => m.id !== 'm75'), first: 59, last: 98}, ['m59'], ['m76']],
    // m80 starts today: m81 takes its separator.
    ['a day\'s first message gone: the next one starts the day',
      {messages: history(100).filter((m) => m.id !== 'm80'), first: 59, last: 98}, ['m59'], ['m81']],
    ['a new message at the newest', {messages: history(101), first: 61, last: 100}, ['m100'], []],
    ['the found message and the one edited are marked',
      {options: {nowMs: now, found: '1065', editing: '1095'}}, [], ['m65', 'm95']],
    // Today's separator says Yesterday; the days before keep their dates.
    ['a day later', {options: {nowMs: now + 86400000}}, [], ['m80']],
    ['a jump to the oldest: nothing is kept', {first: 0, last: 39}, ['m0-39'], []],
  ];
  const ids = (list) => list.flatMap((id) => {
    const range = /^m(\d+)-(\d+)$/.exec(id);
    return range ? Array.from({length: range[2] - range[1] + 1}, (_, k) => `m${Number(range[1]) + k}`) : [id];
  });
  const draw = (into, state, maker) => {
    const chat = told(state.messages);
    const rows = conversationRows(host, chat.slice(state.first, state.last + 1), state.first, state.options);
    return keepRows(into.list, into.before, into.after, rows, maker.make);
  };
  for (const [name, change, madeIds, redrawnIds] of cases) {
    const into = fakeList();
    const first = draw(into, start, fakeMaker());
    const elementOf = new Map(first.map((e) => [e.dataset.key, e]));
    for (const e of first) e.written = [];
    const next = {...start, ...change};
    const maker = fakeMaker();
    const elements = draw(into, next, maker);
    // What the list holds is what a drawing into an empty list makes.
    const fresh = fakeList();
    draw(fresh, next, fakeMaker());
    assert.equal(into.list.childNodes.join(''), fresh.list.childNodes.join(''), name);
    assert.deepEqual(elements, into.list.childNodes.filter((n) => n.classList.contains('message')), name);
    const made = [];
    const redrawn = [];
    for (const e of elements) {
      const key = e.dataset.key;
      if (elementOf.get(key) !== e) {
        assert.ok(!elementOf.has(key), `${name}: ${key} is held in both drawings and was made again`);
        made.push(key);
      } else if (e.written.some((w) => w !== 'data-index')) {
        redrawn.push(key);
      }
    }
    assert.deepEqual(made, ids(madeIds), `${name}: made`);
    assert.deepEqual(redrawn, redrawnIds, `${name}: redrawn`);
    // All made at once; nothing parsed when nothing is made.
    assert.equal(maker.made.calls, made.length + redrawn.length ? 1 : 0, name);
  }

  // A row whose key is missing or met twice is made apart: no element
  // stands for two rows, and what was there goes.
  const into = fakeList();
  const {make} = fakeMaker();
  const row = (key, text) => ({key, index: 0, markup: rowMarkup(host, {id: key, text, date: now}, {nowMs: now})});
  keepRows(into.list, into.before, into.after, [row('a', '1'), row('b', '2')], make);
  const b = into.list.childNodes[2];
  const twice = keepRows(into.list, into.before, into.after, [row('b', '2'), row('b', '3'), row('', '4')], make);
  assert.equal(twice[0], b);
  assert.equal(new Set(twice).size, 3);
  assert.deepEqual(into.list.childNodes.map((n) => n.attrs.get('class')),
    ['rows-before', 'message theirs', 'message theirs', 'message theirs', 'rows-after']);
  assert.ok(String(twice[1]).includes('>3<') && String(twice[2]).includes('>4<'));
  keepRows(into.list, into.before, into.after, [], make);
  assert.deepEqual(into.list.childNodes, [into.before, into.after]);
});

test('composer keys: Enter sends, Shift+Enter breaks the line, Up edits, Escape cancels', () => {
  const rows = [
    [{key: 'Enter', text: 'hi'}, 'send'],
    [{key: 'Enter', shiftKey: true, text: 'hi'}, 'newline'],
    [{key: 'Enter', ctrlKey: true}, null],
    [{key: 'ArrowUp', text: ''}, 'edit-last'],
    [{key: 'ArrowUp', text: 'draft'}, null],
    [{key: 'ArrowUp', text: '', editing: true}, null],
    [{key: 'Escape', editing: true, quoting: true}, 'cancel-edit'],
    [{key: 'Escape', quoting: true}, 'cancel-quote'],
    [{key: 'Escape'}, null],
    [{key: 'a', text: ''}, null],
  ];
  for (const [event, action] of rows) assert.equal(composerKey(event), action, JSON.stringify(event));
});

test('search field keys start a search, step through its results on the same text and close it', () => {
  const rows = [
    [{key: 'Enter', text: 'lunch'}, 'start'],
    [{key: 'Enter', text: ' lunch ', searched: 'lunch'}, 'older'],
    [{key: 'Enter', text: 'lunch', shiftKey: true, searched: 'lunch'}, 'newer'],
    [{key: 'ArrowDown', text: 'lunch', searched: 'lunch'}, 'older'],
    [{key: 'ArrowUp', text: 'lunch', searched: 'lunch'}, 'newer'],
    [{key: 'ArrowDown', text: 'lunc', searched: 'lunch'}, null],
    [{key: 'Enter', text: 'dinner', searched: 'lunch'}, 'start'],
    [{key: 'Enter', text: '  ', searched: 'lunch'}, 'close'],
    [{key: 'Enter', text: ''}, null],
    [{key: 'Escape', text: 'lun'}, 'close'],
    [{key: 'Escape', text: ''}, null],
    [{key: 'Enter', text: 'lunch', ctrlKey: true}, null],
  ];
  for (const [event, action] of rows) assert.equal(searchKey(event), action, JSON.stringify(event));
  // The field's clear button (or the text deleted) ends a search that is on;
  // a text being typed searches nothing until Enter.
  const edits = [
    [{text: '', searched: 'lunch'}, 'close'],
    [{text: '  ', searched: ''}, 'close'],
    [{text: '', searched: null}, null],
    [{text: 'lun', searched: 'lunch'}, null],
    [{text: 'lunch'}, null],
  ];
  for (const [edit, action] of edits) assert.equal(searchInputAction(edit), action, JSON.stringify(edit));
  const texts = {'{index} of {count}': '{index} von {count}'};
  assert.equal(searchStatus({searching: true}), 'Searching…');
  assert.equal(searchStatus({count: 0}), 'No messages found');
  assert.equal(searchStatus({count: 7, index: 3, texts}), '3 von 7');
  // An index outside the results is shown at the nearest end.
  assert.equal(searchStatus({count: 7, index: 0}), '1 of 7');
  assert.equal(searchStatus({count: 7, index: 9}), '7 of 7');
});

test('the composer sends new messages with their quote and chosen files, edits by the edited stamp', () => {
  assert.equal(outgoingMessage({text: '  '}), null);
  assert.deepEqual(outgoingMessage({text: 'a\nb'}), {status: 'new', text: 'a\nb'});
  assert.deepEqual(outgoingMessage({text: '', files: ['tok1']}),
    {status: 'new', text: '', attachments: [{path: 'tok1'}]});
  assert.deepEqual(outgoingMessage({text: 're', quote: {text: 'q', timestamp: '0042'}}),
    {status: 'new', text: 're', quote: {textFull: 'q', timestamp: '0042'}});
  assert.deepEqual(outgoingMessage({text: 'fixed', editing: {timestamp: '0007'}, quote: {text: 'q'}}),
    {status: 'edit', text: 'fixed', timestamp: '0007'});
});

test('rows show day separators, group continuations and their states, every outside text as text', () => {
  const now = Date.UTC(2026, 11, 29, 12);
  const base = {id: '1', timestamp: '7', mine: false, sender: {name: 'Ann <b>Lee</b>'}, date: now};
  const first = html(rowMarkup(host, {...base, isNewDay: true, text: '<script>alert(1)</script>'}, {nowMs: now}));
  assert.match(first, /<li class="day-separator" role="separator"><span>Today<\/span><\/li>/);
  assert.ok(first.includes('&#60;script&#62;alert(1)&#60;/script&#62;'));
  assert.ok(!first.includes('<script>') && !first.includes('<b>Lee'));
  assert.ok(first.includes('Ann &#60;b&#62;Lee&#60;/b&#62;'));

  const next = html(rowMarkup(host, {...base, isNewDay: false, isContinuation: true, text: 'more'}, {nowMs: now}));
  assert.ok(!next.includes('day-separator') && !next.includes('message-author'));
  assert.match(next, /class="message theirs continuation"/);

  const states = [
    [{pending: true, status: 'new'}, 'pending', 'Sending…'],
    [{pending: true, waiting: true, status: 'new'}, 'waiting', 'Waiting to send'],
    [{status: 'edited'}, 'edited', 'Edited'],
    [{status: 'deleted', text: 'gone'}, 'deleted', 'This message was deleted'],
    [{status: 'delivery-failure'}, 'failed', 'Not delivered'],
    [{status: ''}, '', null],
  ];
  for (const [fields, state, shown] of states) {
    assert.equal(rowState({...base, ...fields}), state);
    const markup = html(rowMarkup(host, {...base, text: 'x', ...fields}, {nowMs: now}));
    if (shown) assert.ok(markup.includes(shown), state);
    if (state === 'deleted') assert.ok(!markup.includes('gone'));
    // Only a sent message that is still there can be quoted.
    assert.equal(markup.includes('data-action="quote" data-stamp="7"'),
      state !== 'deleted' && state !== 'pending' && state !== 'waiting', state);
  }
  assert.ok(html(rowMarkup(host, {...base, found: true}, {nowMs: now, found: '7'})).includes('class="message theirs found"'));
  const yesterday = html(rowMarkup(host, {...base, isNewDay: true, date: now - 86400000}, {nowMs: now}));
  assert.ok(yesterday.includes('<span>Yesterday</span>'));

  // Quote, preview, file in progress, reactions and the read mark.
  const rich = html(rowMarkup(host, {...base, mine: true, read: true, text: 'see',
    quote: {author: {name: 'Bob'}, text: 'q<i>'}, links_preview_data: {urls: [{url: 'http://x/"', title: 'T&C'}]},
    attachments: [{sid: 's1', name: 'big.bin', progress: 0.42, state: 'uploading'}], reactions: {'1f44d': ['1', '2']}}, {nowMs: now}));
  assert.ok(rich.includes('<div class="quote-author" dir="auto">Bob</div><div class="quote-text">q&#60;i&#62;</div>'));
  assert.ok(rich.includes('data-url="http://x/&#34;"') && rich.includes('T&#38;C'));
  // A preview's picture only once downloaded, through the program's picture
  // route; its remote address is never loaded by the page.
  for (const [img, src] of [['/data/link_preview_cache/httpsx.pic.png-00ff', 'this://picture/data/link_preview_cache/httpsx.pic.png-00ff'],
    ['https://x/pic.png', null], ['', null]]) {
    const row = html(rowMarkup(host, {...base, links_preview_data: {urls: [{url: 'https://x/', title: 'T', img}]}}, {nowMs: now}));
    assert.equal(row.includes('class="preview-image"'), src !== null, img);
    if (src) assert.ok(row.includes(`src="${src}"`), row);
    assert.ok(!row.includes('src="https://x/pic.png"'), img);
  }
  assert.match(rich, /<progress max="100" value="42" aria-label="big.bin"><\/progress>/);
  // Each file opens by its storage id and has its own Save.
  assert.ok(rich.includes('data-action="open-file" data-sid="s1"'));
  assert.ok(rich.includes('data-action="save-file" data-sid="s1" data-name="big.bin" aria-label="Save big.bin"'));
  // A bar only while the file moves: an upload, or a download under way
  // (status 4); a file the server holds and nobody fetches has none.
  for (const [file, bar] of [[{state: 'uploading', progress: 0}, true], [{state: 'downloading', status: 4, progress: 0.5}, true],
    [{state: 'downloading', status: 1, progress: 0}, false], [{status: 3, progress: -1}, false],
    [{state: 'uploading', progress: 1}, false]]) {
    const row = html(rowMarkup(host, {...base, attachments: [{sid: 's2', name: 'f.txt', ...file}]}, {nowMs: now}));
    assert.equal(row.includes('<progress'), bar, JSON.stringify(file));
  }
  // A failed download says why beside the file, as an alert; a file that
  // failed on the server's side (no reason of the download) says nothing.
  for (const [file, text] of [[{status: 7, failure: 'disk-full'}, 'Not saved: the disk is full. Free some space and try again.'],
    [{status: 7, failure: 'not-writable'}, 'Not saved: the file cannot be written to the downloads folder.'],
    [{status: 7, failure: 'not-available'}, 'The file could not be downloaded. Try again later.'],
    [{status: 7}, null], [{status: 3, failure: 'disk-full'}, null]]) {
    const row = html(rowMarkup(host, {...base, attachments: [{sid: 's3', name: 'f.txt', ...file}]}, {nowMs: now}));
    assert.equal(row.includes('class="attachment-error" role="alert"'), text !== null, JSON.stringify(file));
    if (text) assert.ok(row.includes(text), row);
  }
  // A save through the Save dialog says where the copy went, or why it was
  // not made; a failed download says its own reason first.
  for (const [file, markup] of [
    [{status: 6, saved_folder: '/home/me/<Docs>'}, '<span class="attachment-saved" role="status">Saved to /home/me/&#60;Docs&#62;</span>'],
    [{status: 6, save_failure: 'not-writable'},
      '<span class="attachment-error" role="alert">Not saved: the file cannot be written to the folder you chose.</span>'],
    [{status: 6, save_failure: 'disk-full'},
      '<span class="attachment-error" role="alert">Not saved: the disk is full. Free some space and try again.</span>'],
    [{status: 7, failure: 'not-available', saved_folder: '/tmp'},
      '<span class="attachment-error" role="alert">The file could not be downloaded. Try again later.</span>'],
    [{status: 6}, null]]) {
    const row = html(rowMarkup(host, {...base, attachments: [{sid: 's4', name: 'f.txt', ...file}]}, {nowMs: now}));
    if (markup) assert.ok(row.includes(`<span class="file-name" dir="auto">f.txt</span>${markup}</button>`), row);
    else assert.doesNotMatch(row, /attachment-saved|attachment-error/);
  }
  assert.ok(rich.includes('\u{1F44D}</span> 2') && rich.includes('read-mark'), rich);
  assert.equal(emojiOf('zz'), '');
});

test('chat rows show initials, the name and an unread badge only with unread messages', () => {
  assert.equal(initials('ann lee smith'), 'AL');
  assert.equal(initials(''), '?');
  // A phone number's chat: no letters to take, and no "+5".
  // A title of several names, each in an isolate: the names' letters.
  for (const [name, shown] of [['+1 5550177', '#'], ['(212) 555-0100', '#'], ['Dana +1 555', 'D'], ['"Ann" Lee', 'L'],
    ['\u2068Ann\u2069, \u2068Cy\u2069', 'AC'], ['\u2068Sam Second\u2069, \u2068First2 Last2\u2069', 'SS'],
    ['\u2068+1 555\u2069, \u2068Cy\u2069, and 2 more', 'CA']]) {
    assert.equal(initials(name), shown, name);
  }
  const row = html(chatRowMarkup(host, {id: 'c1', name: {main: 'Ann <Lee>'}, unreadMessageCount: 120},
    {selected: true}));
  assert.ok(row.includes('Ann &#60;Lee&#62;') && row.includes('>99+</span>') && row.includes('aria-selected="true"'));
  assert.ok(!html(chatRowMarkup(host, {id: 'c2', title: 'T', unreadMessageCount: 0})).includes('unread-badge'));
});

test('the header offers to start a call, to join a running one, and nothing in the meeting chat or inside the call', () => {
  const cases = [
    [{}, 'start', 'a chat without a call'],
    [{call: undefined, isConference: false}, 'start', 'no call value'],
    [{call: {isStarted: false, joined: false}}, 'start', 'a call not placed yet'],
    [{call: {isStarted: true, joined: false}}, 'join', 'a call of others'],
    [{call: {isStarted: true, joined: true}}, null, 'the user is in the call'],
    [{isConference: true}, null, "the meeting's chat"],
    [{isConference: true, call: {isStarted: true, joined: false}}, null, "the meeting's chat with a call"],
  ];
  for (const [chat, action, label] of cases) assert.equal(chatCallAction(chat), action, label);
});

test("a found person's row names the person as text and says it adds them to the favourites", () => {
  const row = html(contactRowMarkup(host, {id: '500000', key: 'contact:500000', name: {main: 'Ann <b>Lee</b>'}},
    {'Add to favourites': 'Zu Favoriten'}));
  assert.match(row, /data-chat="contact:500000"/);
  assert.match(row, /data-contact="500000"/);
  assert.match(row, /role="option"/);
  assert.ok(!row.includes('<b>') && row.includes('Lee'), 'the name is text, not markup');
  assert.ok(row.includes('Zu Favoriten'));
  const plain = html(contactRowMarkup(host, {id: '1', key: 'contact:1', name: {main: 'Bo Day'}}));
  assert.ok(plain.includes('>BD<'), 'initials stand in for a picture');
  assert.ok(plain.includes('Add to favourites'));
});

test("a call's record says what became of the call, with its length once it lasted", () => {
  const cases = [
    [{status: 2, duration: 0}, 'Call in progress', ''],
    [{status: 2, duration: 30}, 'Call in progress', ''],
    [{status: 1}, 'Call failed', ''],
    [{status: 4, duration: 75}, 'Call ended', '1:15'],
    [{status: 3, duration: 3600}, 'Call ended', '60:00'],
    [{status: 7, duration: 0}, 'Call ended', ''],
    [{status: 4, duration: 'x'}, 'Call ended', ''],
  ];
  for (const [info, text, duration] of cases) assert.deepEqual(callLine(info), {text, duration}, JSON.stringify(info));
  const row = html(rowMarkup(host, {id: '1', timestamp: '5', call_info: {status: 4, duration: 61}, text: '',
    sender: {name: 'Ann'}}, {nowMs: 0, texts: {'Call ended': 'Anruf beendet'}}));
  assert.ok(row.includes('Anruf beendet · 1:01'), row);
  // The entry that ends a call, and a record edited by the call's end, read as the call alone.
  for (const status of ['deleted', 'edited']) {
    const ended = html(rowMarkup(host, {id: '2', timestamp: '6', status, call_info: {status: 3, duration: 5}},
      {nowMs: 0}));
    assert.ok(ended.includes('Call ended · 0:05') && !ended.includes('deleted') && !ended.includes('Edited'), ended);
    assert.ok(!ended.includes('data-action="quote"'), 'a call is not quoted');
  }
});

test('the chat header offers calls and options by what the chat is', () => {
  const actions = (chat) => chatActions(chat).menu.map((m) => ('checked' in m ? `${m.action}:${m.checked}` : m.action));
  const calls = (chat) => chatActions(chat).calls.map((c) => c.action);
  const rows = [
    [{isGroup: false}, ['audio-call', 'video-call'], ['members', 'favorite:false', 'mute:false', 'delete']],
    [{isGroup: true, isFavorite: true, isMuted: true}, ['audio-call', 'video-call'],
      ['members', 'rename', 'favorite:true', 'mute:true', 'leave', 'delete']],
    [{isGroup: false, call: {isStarted: true, joined: true}}, [], ['members', 'favorite:false', 'mute:false', 'delete']],
    [{isGroup: true, call: {isStarted: true, joined: false}}, ['join-call'], ['members', 'rename', 'favorite:false', 'mute:false', 'leave', 'delete']],
    [{isSMS: true, call: {id: '1'}}, ['dial'], ['members', 'favorite:false', 'mute:false', 'delete']],
  ];
  for (const [chat, wantCalls, wantMenu] of rows) {
    assert.deepEqual(calls(chat), wantCalls, JSON.stringify(chat));
    assert.deepEqual(actions(chat), wantMenu, JSON.stringify(chat));
  }
});

test('menu keys move round the entries, choose one and close the menu', () => {
  const rows = [
    [{key: 'ArrowDown'}, {count: 3, index: 2}, {index: 0}],
    [{key: 'ArrowDown'}, {count: 3, index: -1}, {index: 0}],
    [{key: 'ArrowUp'}, {count: 3, index: 0}, {index: 2}],
    [{key: 'Home'}, {count: 3, index: 2}, {index: 0}],
    [{key: 'End'}, {count: 3, index: 0}, {index: 2}],
    [{key: 'Enter'}, {count: 3, index: 1}, 'choose'],
    [{key: ' '}, {count: 3, index: 1}, 'choose'],
    [{key: 'Enter'}, {count: 3, index: -1}, null],
    [{key: 'Escape'}, {count: 3, index: 1}, 'close'],
    [{key: 'Tab'}, {count: 3, index: 1}, 'close'],
    [{key: 'a'}, {count: 3, index: 1}, null],
    [{key: 'ArrowDown'}, {count: 0, index: -1}, null],
  ];
  for (const [event, state, want] of rows) assert.deepEqual(menuKey(event, state), want, JSON.stringify([event, state]));
});

test('the members panel lists members, removes others of a group, finds people to add, all as text', () => {
  const people = [{id: '1', name: 'Dana <Demo>', isSelf: true}, {id: '2', name: 'Ann Lee'}, {name: 'no id'}];
  const group = html(membersMarkup(host, {members: people, isGroup: true, title: 'Team "A"', query: 'bo',
    found: [{id: '3', name: 'Bob & Co'}]}));
  assert.ok(group.includes('<bdi>Dana &#60;Demo&#62;</bdi> <span class="member-self">(you)</span>'));
  // Only the others of a group chat can be removed; the own user leaves by the menu.
  assert.ok(group.includes('data-action="remove-member" data-user="2" aria-label="Remove Ann Lee"'));
  assert.ok(!group.includes('data-user="1"'));
  assert.ok(group.includes('data-action="add-member" data-user="3" aria-label="Add Bob &#38; Co"'));
  assert.ok(group.includes('value="Team &#34;A&#34;"') && group.includes('data-form="rename"'));
  assert.equal((group.match(/class="member-row"/g) ?? []).length, 3);
  // A private chat: nobody is removed, nothing renamed; a search that finds nobody says so.
  const single = html(membersMarkup(host, {members: people, isGroup: false, query: 'zz', found: []}));
  assert.ok(!single.includes('remove-member') && !single.includes('data-form="rename"'));
  assert.ok(single.includes('<li class="member-none">Nobody found</li>'));
  assert.ok(!html(membersMarkup(host, {members: people, query: ' '})).includes('member-none'));
  // The search's result is drawn on its own: each letter typed that finds
  // the same people draws the same list, so its buttons stay (and a click
  // on one is not lost); the panel around it does not hold the result.
  const bob = [{id: '3', name: 'Bob & Co'}];
  assert.equal(html(foundMarkup(host, {query: 'b', found: bob})), html(foundMarkup(host, {query: 'bob', found: bob})));
  assert.notEqual(html(foundMarkup(host, {query: 'bob', found: []})), html(foundMarkup(host, {query: 'bob', found: bob})));
  assert.ok(!html(membersMarkup(host, {members: people})).includes('add-member'));
});
