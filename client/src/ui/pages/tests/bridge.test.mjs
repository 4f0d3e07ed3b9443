// The page half of the bridge (om.js) against a recording message channel:
// the reads a page has answered ahead.
import {readFileSync} from 'node:fs';
import {test} from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';

const source = readFileSync(new URL('../om.js', import.meta.url), 'utf8');

const object = (h, methods = [], properties = []) => ({$qrv: 'object', h, class: 'Probe', methods, properties});
const ROOT = object(1, [], ['screen', 'i18n', 'appName']);
const SCREEN = object(2, ['getState'], ['home']);
const I18N = object(3, ['gettext'], []);

// A window running om.js whose native side answers every request with
// answer(request) and records what reached it.
function page(answer = () => null) {
  const sent = [];
  const reply = (msg) => {
    sent.push(msg);
    return {v: answer(msg)};
  };
  const channel = {
    postMessage(text) {
      const msg = JSON.parse(text);
      if (msg.op !== 'batch') return Promise.resolve(JSON.stringify(reply(msg).v));
      return Promise.resolve(JSON.stringify(msg.requests.map(reply)));
    },
  };
  const context = {queueMicrotask, webkit: {messageHandlers: {qrv: channel}}};
  context.window = context;
  vm.createContext(context);
  vm.runInContext(source, context);
  return {window: context, sent, ScriptOM: context.ScriptOM, host: context.host, bridge: context.__qrvBridge};
}

const AHEAD = [
  {op: 'root', v: ROOT},
  {op: 'get', h: 1, name: 'screen', v: SCREEN},
  {op: 'call', h: 2, name: 'getState', v: {panel: 'audio', shown: [1, 2]}},
  {op: 'get', h: 1, name: 'i18n', v: I18N},
  {op: 'call', h: 3, name: 'gettext', args: ['Close'], v: 'Schließen'},
  {op: 'call', h: 3, name: 'gettext', args: ['Nope'], e: 'no catalogue'},
  {op: 'get', h: 1, name: 'appName', v: 'Quorvane'},
];

test('reads answered ahead reach the page without a request, as the native side answered them', async () => {
  const p = page();
  p.bridge.preload(AHEAD);
  const screen = await p.ScriptOM.screen;
  const state = await screen.getState();
  assert.deepEqual({...state, shown: [...state.shown]}, {panel: 'audio', shown: [1, 2]});
  const i18n = await p.ScriptOM.i18n;
  assert.equal(await i18n.gettext('Close'), 'Schließen');
  await assert.rejects(i18n.gettext('Nope'), /no catalogue/);
  assert.equal(await p.ScriptOM.appName, 'Quorvane');
  // Read again: the same object, and a copy of a plain value the page may
  // change without changing the other reader's.
  assert.equal(await p.ScriptOM.screen, screen);
  state.panel = 'video';
  assert.equal((await screen.getState()).panel, 'audio');
  assert.deepEqual(p.sent, []);
  // Objects read twice count as received once, as they were sent once.
  p.host.release(screen);
  await Promise.resolve();
  assert.deepEqual(p.sent.filter((m) => m.op === 'release'), [{op: 'release', h: 2, n: 1}]);
});

test('the first request that goes out, or the first event, ends the reads answered ahead', async () => {
  const answer = (msg) => (msg.op === 'call' && msg.name === 'gettext' ? `native ${msg.args[0]}` : null);
  const cases = [
    ['a request not among them', async (p, i18n) => { await i18n.gettext('Open'); }, ['Open']],
    ['a page event', async (p) => { await p.host.post('name-edit-start', 1); }, []],
    ['an event', async (p) => { p.bridge.events([['screen-change', {$qrv: 'undefined'}]]); }, []],
    ['a sent event', async (p) => { p.bridge.syncEvent(['meeting-end', {$qrv: 'undefined'}]); }, []],
  ];
  for (const [what, end, before] of cases) {
    const p = page(answer);
    p.bridge.preload(AHEAD);
    const i18n = await p.ScriptOM.i18n;
    await end(p, i18n);
    assert.deepEqual(p.sent.filter((m) => m.name === 'gettext').map((m) => m.args[0]), before, what);
    // The native side answers what was answered ahead before.
    assert.equal(await i18n.gettext('Close'), 'native Close', what);
  }
});

test('answers that come after the first request or event, or a second time, are not taken', async () => {
  const answer = (msg) => (msg.op === 'root' ? ROOT : msg.name === 'appName' ? 'from the native side' : null);
  const late = [
    ['after a request', (p) => { p.host.post('name-edit-start', 1); p.bridge.preload(AHEAD); }],
    ['after an event', (p) => { p.bridge.events([]); p.bridge.preload(AHEAD); }],
    ['a second time', (p) => {
      p.bridge.preload([{op: 'root', v: ROOT}]);
      p.bridge.preload(AHEAD);
    }],
  ];
  for (const [what, load] of late) {
    const p = page(answer);
    load(p);
    assert.equal(await p.ScriptOM.appName, 'from the native side', what);
  }
});

// What a page sees of the bridge: the two globals, and the native side's entry.
test('the bridge defines window.ScriptOM, window.host and window.__qrvBridge only, once', () => {
  const p = page();
  assert.deepEqual(Object.keys(p.window).filter((k) => !['queueMicrotask', 'webkit', 'window'].includes(k)),
    ['ScriptOM', 'host']);
  assert.deepEqual(Object.getOwnPropertyNames(p.window).filter((k) => !['queueMicrotask', 'webkit', 'window'].includes(k)),
    ['__qrvBridge', 'ScriptOM', 'host']);
  assert.ok(Object.isFrozen(p.host) && Object.isFrozen(p.bridge));
  assert.deepEqual(Object.keys(p.host), ['on', 'off', 'post', 'release', 'html', 'escapeHtml', 'openUrl', 'readState',
    'writeState', 'openFileDialog', 'saveFileDialog', 'getClipboardText', 'setClipboardText', 'bindVideo', 'placeVideo',
    'unbindVideo', 'keysBeforePress']);
  assert.deepEqual(Object.keys(p.bridge), ['preload', 'events', 'syncEvent', 'closeRequest', 'unload']);
  // Run again in the same window (a second injection): the first bridge stays.
  vm.runInContext(source, p.window);
  assert.equal(p.window.host, p.host);
  assert.equal(p.window.__qrvBridge, p.bridge);
});

test('the requests of one turn go as one batch, answered in order; a call of the powers goes alone', async () => {
  const POWERS = object(9, ['openUrl'], []);
  const batches = [];
  const p = page((msg) => (msg.op === 'root' ? (msg.name === 'host' ? POWERS : ROOT)
    : msg.op === 'call' && msg.name === 'getState' ? {n: msg.args[0]} : msg.name === 'openUrl' ? true : SCREEN));
  const channel = p.window.webkit.messageHandlers.qrv;
  const postMessage = channel.postMessage.bind(channel);
  channel.postMessage = (text) => {
    const msg = JSON.parse(text);
    batches.push(msg.op === 'batch' ? msg.requests.map((r) => r.op) : [msg.op]);
    return postMessage(text);
  };
  const screen = await p.ScriptOM.screen;
  batches.length = 0;
  const states = await Promise.all([1, 2, 3].map((n) => screen.getState(n)));
  assert.deepEqual(states.map((s) => s.n), [1, 2, 3]);
  assert.deepEqual(batches, [['call', 'call', 'call']]);
  assert.equal(await p.host.openUrl('https://example.invalid/'), true);
  batches.length = 0;
  const [opened] = await Promise.all([p.host.openUrl('https://example.invalid/'), screen.getState(4)]);
  assert.equal(opened, true);
  assert.deepEqual(batches, [['call'], ['call']]);
});

test('events reach their listeners decoded, until taken off; a failing listener stops no other', async () => {
  const p = page();
  const seen = [];
  const errors = [];
  p.window.queueMicrotask = (fn) => queueMicrotask(() => { try { fn(); } catch (e) { errors.push(e.message); } });
  const first = (data, name) => { seen.push(['first', name, typeof data?.getTime === 'function' ? data.getTime() : data]); };
  p.host.on('screen-change', () => { throw new Error('listener failed'); });
  p.host.on('screen-change', first);
  p.bridge.events([['screen-change', {$qrv: 'date', ms: 5}], ['other', 1]]);
  p.host.off('screen-change', first);
  p.bridge.syncEvent(['screen-change', 2]);
  assert.deepEqual(seen, [['first', 'screen-change', 5]]);
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.deepEqual(errors, ['listener failed', 'listener failed']);
  // A close request is cancelled by a listener that prevents it.
  assert.equal(p.bridge.closeRequest(), false);
  p.host.on('closerequest', (e) => e.preventDefault());
  assert.equal(p.bridge.closeRequest(), true);
});

test('host.html escapes every value put into the template, and is a template tag only', () => {
  const {host} = page();
  const name = '<img src=x onerror="a()">&\'';
  assert.equal(host.html`<b>${name}</b>${[1, '<i>', null]}${undefined}`,
    '<b>&lt;img src=x onerror=&quot;a()&quot;&gt;&amp;&#39;</b>1&lt;i&gt;');
  assert.equal(host.escapeHtml('"a" & <b>'), '&quot;a&quot; &amp; &lt;b&gt;');
  assert.throws(() => host.html('<b>'), {name: 'TypeError', message: /template tag/});
});
