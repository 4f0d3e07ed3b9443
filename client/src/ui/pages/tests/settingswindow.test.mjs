// The settings window's script run whole over a fake bridge and just enough
// of a document for it: its tab bar and its tab panel hold the controls of
// the markup drawn into them, found by id.
import {test} from 'node:test';
import assert from 'node:assert/strict';

import {fakeHost, markupHost, settle} from './fakeBridge.mjs';

// An element of drawn markup: its attributes, its style, for the level
// meters its first child (the tag after it), for a list its options and
// value, for a check box whether it is checked.
function element(tag, attrs) {
  const attributes = new Map([...attrs.matchAll(/\s([\w-]+)(?:="([^"]*)")?/g)].map(([, k, v]) => [k, v ?? '']));
  const style = {};
  for (const [, k, v] of (attributes.get('style') || '').matchAll(/([\w-]+):\s*([^;]+)/g)) style[k] = v.trim();
  Object.defineProperty(style, 'setProperty', {value: (k, v) => { style[k] = String(v); }});
  const dataset = {};
  for (const [k, v] of attributes) if (k.startsWith('data-')) dataset[k.slice(5)] = v;
  return {
    tagName: tag.toUpperCase(), id: attributes.get('id') || '', dataset, style, children: [], options: [],
    value: attributes.get('value') ?? '', checked: attributes.has('checked'),
    get firstElementChild() { return this.children[0] || null; },
    getAttribute(k) { return attributes.has(k) ? attributes.get(k) : null; },
    setAttribute(k, v) { attributes.set(k, String(v)); },
    focus() {},
  };
}

// A container whose innerHTML becomes its elements; draws counts the
// assignments.
function container() {
  return {
    draws: 0, elements: [], markup: '', dataset: {},
    set innerHTML(markup) {
      this.draws += 1;
      this.markup = String(markup);
      this.elements = [];
      let last = null;
      let list = null;
      for (const [, tag, attrs] of this.markup.matchAll(/<(\w+)\b([^>]*)>/g)) {
        const e = element(tag, attrs);
        if (last) last.children.push(e);
        if (tag === 'select') list = e;
        else if (tag === 'option' && list) list.options.push(e);
        else list = null;
        last = e;
        this.elements.push(e);
      }
      for (const e of this.elements.filter((x) => x.tagName === 'SELECT')) {
        e.value = (e.options.find((o) => o.getAttribute('selected') !== null) || e.options[0])?.value ?? '';
      }
    },
    get innerHTML() { return this.markup; },
    setAttribute() {},
    contains(e) { return this.elements.includes(e); },
    querySelector(selector) {
      if (selector.startsWith('#')) return this.elements.find((e) => e.id === selector.slice(1)) ?? null;
      const data = /^\[data-tab="([^"]+)"\]$/.exec(selector);
      if (data) return this.elements.find((e) => e.dataset.tab === data[1]) ?? null;
      throw new Error(`selector not faked: ${selector}`);
    },
    querySelectorAll(selector) {
      if (selector === '[data-keep]') return this.elements.filter((e) => e.getAttribute('data-keep') !== null);
      throw new Error(`selector not faked: ${selector}`);
    },
  };
}

function fakeDocument() {
  const bar = container();
  const panel = container();
  const tabs = () => bar.elements.filter((e) => e.getAttribute('role') === 'tab');
  return {
    bar, panel, activeElement: null, title: '', listeners: [],
    documentElement: {dataset: {}},
    // The window's frame drawn into the body: its tab bar's buttons go to
    // the bar; frames counts the drawings.
    body: {
      frames: 0, markup: '',
      set innerHTML(markup) {
        this.frames += 1;
        this.markup = String(markup);
        bar.innerHTML = /<div class="tab-bar"[^>]*>(.*)<\/div><main/.exec(this.markup)?.[1] ?? '';
      },
      append() {},
    },
    getElementById(id) { return id === 'tabpanel' ? panel : bar.querySelector('#' + id); },
    querySelector(selector) {
      if (selector === '.tab-bar') return bar;
      if (selector === '.settings-window') return this.body.frames > 0 ? {} : null;
      if (selector === '[role="tab"][aria-selected="true"]') return tabs().find((e) => e.getAttribute('aria-selected') === 'true') ?? null;
      throw new Error(`selector not faked: ${selector}`);
    },
    querySelectorAll(selector) {
      if (selector === '[role="tab"]') return tabs();
      throw new Error(`selector not faked: ${selector}`);
    },
    addEventListener(type, fn) { this.listeners.push([type, fn]); },
  };
}

// Script objects whose reads and calls go to world.log as the path the
// page took to them: ["settings", ["panel", "profile"], "meeting"] is the
// property meeting of what settings.panel('profile') gave. A member made
// with object() gives such an object; a function is a method.
const object = (members) => ({members});
function scriptObject(path, members, world) {
  const wrap = (at, v) => (v && typeof v === 'object' && v.members ? scriptObject(at, v.members, world) : v);
  return new Proxy(Object.create(null), {
    get(target, key) {
      if (typeof key !== 'string' || key === 'then') return undefined;
      const v = members[key];
      if (typeof v === 'function') {
        return (...args) => {
          const at = [...path, [key, ...args]];
          world.log.push(JSON.stringify(at));
          return Promise.resolve(v(...args)).then((r) => wrap(at, r));
        };
      }
      world.log.push(JSON.stringify([...path, key]));
      return wrap([...path, key], v);
    },
  });
}

// The signed-in demo account's objects; world.panel is the tab the window
// opens on, world.devices the audio devices' state, world.auxEvents what
// enableAuxEvents answers with.
const world = {log: [], panel: 'audio', devices: {}, auxEvents: undefined, signedIn: true, phone: false,
  phoneVerified: false};
const roots = {
  screen: object({home: object({getState: () => ({loggedIn: world.signedIn})}), closeSettings() {}}),
  meeting: object({getState: () => ({inMeeting: false})}),
  settings: object({getState: () => ({panel: world.panel}), panel: () => object({}), show() {}}),
  audioDevices: object({getState: () => world.devices, getKrispEnabled: () => false, enableAuxEvents: () => world.auxEvents,
    setRecordDeviceVolume() {}, setPlayoutDeviceVolume() {}}),
  phone: object({getState: () => ({phoneEnabled: world.phone}), isPhoneVerified: () => world.phoneVerified}),
  account: object({presenceEnabled: true}),
  i18n: object({gettext: (s) => s}),
  appName: 'Quorvane',
};
const ScriptOM = scriptObject([], roots, world);

async function until(condition) {
  for (let i = 0; i < 1000 && !condition(); ++i) await settle();
  return condition();
}

// A settings window opened on world.panel: its document and its host. Each
// opening runs the window's script again.
let openings = 0;
async function openWindow() {
  const doc = fakeDocument();
  const host = markupHost();
  Object.assign(globalThis, {document: doc, host, ScriptOM, window: {addEventListener() {}}});
  await import(`../settings/settings.js?${++openings}`);
  return {doc, host};
}

test('the Audio tab moves its meters on a level change alone, and draws again what a device change changed', async () => {
  world.panel = 'audio';
  world.devices = {recordDevicesList: ['Same as System', 'Desk'], currentRecordDevice: 'Desk',
    playoutDevicesList: ['Same as System'], currentPlayoutDevice: 'Same as System', recordDeviceLevel: 10,
    playoutDeviceLevel: 0};
  const {doc, host} = await openWindow();
  assert.ok(await until(() => doc.documentElement.dataset.settingsDrawn === 'audio'));
  const meter = (id) => {
    const el = doc.panel.querySelector('#' + id);
    return [el.getAttribute('aria-valuenow'), el.firstElementChild.style.width];
  };
  assert.deepEqual(meter('mic-level'), ['10', '10%']);
  let draws = doc.panel.draws;

  // Levels as the events carry them, out of range ones held to the meter's.
  for (const [levels, mic, speaker] of [
    [{recordDeviceLevel: 60, playoutDeviceLevel: 20}, '60', '20'],
    [{recordDeviceLevel: 130, playoutDeviceLevel: -5}, '100', '0'],
    [{recordDeviceLevel: 0}, '0', '0'],
  ]) {
    world.log = [];
    host.emit('audio-level-change', levels);
    await settle();
    assert.deepEqual(world.log, [], JSON.stringify(levels));
    assert.deepEqual(meter('mic-level'), [mic, mic + '%'], JSON.stringify(levels));
    assert.deepEqual(meter('speaker-level'), [speaker, speaker + '%'], JSON.stringify(levels));
  }
  assert.equal(doc.panel.draws, draws);

  // Device news: the tab reads the devices (and nothing of the window) and
  // draws itself again where what it shows changed, or where a list shows
  // another choice than the state's.
  const pick = (id, value) => { doc.panel.querySelector('#' + id).value = value; };
  for (const [label, change, drawn] of [
    ['a new microphone', () => {
      world.devices = {...world.devices, recordDevicesList: ['Same as System', 'Desk', 'Headset'],
        currentRecordDevice: 'Headset', recordDeviceLevel: 40};
    }, true],
    ['a test started', () => { world.devices = {...world.devices, recordDeviceCheckInProgress: true}; }, false],
    ['a choice the program did not take', () => pick('mic-device', 'Desk'), true],
  ]) {
    change();
    world.log = [];
    host.emit('audio-devices-change');
    assert.ok(await until(() => world.log.length > 0), label);
    await settle();
    assert.deepEqual(world.log, ['["audioDevices",["getState"]]', '["audioDevices",["getKrispEnabled"]]'], label);
    assert.equal(doc.panel.draws, draws + (drawn ? 1 : 0), label);
    draws = doc.panel.draws;
  }
  assert.match(doc.panel.markup, /<option value="Headset" selected>Headset<\/option>/);
  assert.equal(doc.panel.querySelector('#mic-device').value, 'Headset');
  assert.deepEqual(meter('mic-level'), ['40', '40%']);
});

test('another tab opens at its top, wherever the one before was scrolled', async () => {
  world.panel = 'audio';
  const {doc, host} = await openWindow();
  assert.ok(await until(() => doc.documentElement.dataset.settingsDrawn === 'audio'));
  doc.panel.scrollTop = 420;
  world.panel = 'security';
  host.emit('settings-panel-change');
  assert.ok(await until(() => doc.documentElement.dataset.settingsDrawn === 'security'));
  assert.equal(doc.panel.scrollTop, 0);
  // The same tab drawn again keeps its place.
  doc.panel.scrollTop = 120;
  host.emit('settings-change');
  await settle();
  assert.equal(doc.panel.scrollTop, 120);
});

// A tab's first drawing does not wait for the answer to what being shown
// starts (the Audio tab's listening opens the microphone): its read goes out
// right after that call, and the tab is drawn while the call's answer is
// still to come.
test('the Audio tab is first drawn without waiting for its listening to start', async () => {
  world.panel = 'audio';
  world.devices = {recordDevicesList: ['Same as System'], currentRecordDevice: 'Same as System'};
  world.log = [];
  let listening = null;
  world.auxEvents = new Promise((resolve) => { listening = resolve; });
  const {doc} = await openWindow();
  assert.ok(await until(() => doc.panel.draws === 1));
  assert.deepEqual(world.log.filter((e) => e.startsWith('["audioDevices",')),
    ['["audioDevices",["enableAuxEvents",true]]', '["audioDevices",["getState"]]', '["audioDevices",["getKrispEnabled"]]']);
  assert.notEqual(doc.documentElement.dataset.settingsDrawn, 'audio');
  listening();
  assert.ok(await until(() => doc.documentElement.dataset.settingsDrawn === 'audio'));
  assert.equal(doc.panel.draws, 1);
  world.auxEvents = undefined;
});

// A volume slider's track is filled up to its thumb: the fraction it is
// drawn with follows the device's volume, its news and the user's moves.
test('the volume sliders are filled up to their values', async () => {
  world.panel = 'audio';
  world.devices = {recordDevicesList: ['Same as System'], currentRecordDevice: 'Same as System',
    recordDeviceVolume: 0, recordDeviceVolumeSettable: true, playoutDevicesList: ['Same as System'],
    currentPlayoutDevice: 'Same as System', playoutDeviceVolume: 100, playoutDeviceVolumeSettable: true};
  const {doc, host} = await openWindow();
  assert.ok(await until(() => doc.documentElement.dataset.settingsDrawn === 'audio'));
  const slider = (id) => doc.panel.querySelector('#' + id);
  const shown = (id) => [slider(id).value, slider(id).style['--fill']];
  assert.deepEqual(shown('mic-volume'), ['0', '0']);
  assert.deepEqual(shown('speaker-volume'), ['100', '1']);

  // Out of range and unreadable volumes fill within the track.
  for (const [mic, speaker, micShown, speakerShown] of [
    [50, 37, ['50', '0.5'], ['37', '0.37']],
    [130, -5, ['130', '1'], ['-5', '0']],
    ['loud', null, ['0', '0'], ['0', '0']],
  ]) {
    world.devices = {...world.devices, recordDeviceVolume: mic, playoutDeviceVolume: speaker};
    world.log = [];
    host.emit('audio-volume-change');
    assert.ok(await until(() => world.log.length > 0));
    await settle();
    assert.deepEqual(shown('mic-volume'), micShown, String(mic));
    assert.deepEqual(shown('speaker-volume'), speakerShown, String(speaker));
  }

  // Dragged: the fill follows before the device answers.
  const input = (el) => { for (const [type, fn] of doc.listeners) if (type === 'input') fn({target: el}); };
  slider('speaker-volume').value = '80';
  world.log = [];
  input(slider('speaker-volume'));
  assert.equal(slider('speaker-volume').style['--fill'], '0.8');
  await settle();
  assert.deepEqual(world.log, ['["audioDevices",["setPlayoutDeviceVolume",80]]']);
});

// A settings window whose page's first module (open.js) draws the frame:
// drawShell with om (ScriptOM unless given), frames and timers held until
// the test runs them; load brings the window's script as open.js does.
async function openWithFrame(om = ScriptOM) {
  const doc = fakeDocument();
  const host = markupHost();
  const frames = [];
  const timers = [];
  const win = {addEventListener() {}, requestAnimationFrame: (f) => frames.push(f),
    setTimeout: (f, ms) => timers.push({f, ms})};
  Object.assign(globalThis, {document: doc, host, ScriptOM, window: win});
  const {drawShell} = await import('../settings/shell.js');
  const opened = {doc, host, frames, timers, loads: 0};
  // The script's module read and run (loaded), as the tests wait for it.
  opened.drawn = drawShell({doc, host, om, win, load: () => {
    opened.loads += 1;
    opened.loaded = import(`../settings/settings.js?${++openings}`);
    return opened.loaded;
  }});
  opened.result = await opened.drawn.then(() => 'drawn', (e) => e.message);
  // Runs the frame's callback, then the timers queued with no delay.
  opened.paint = () => {
    for (const f of frames.splice(0)) f();
    for (const t of timers.filter((x) => x.ms === 0)) t.f();
  };
  opened.fallback = () => { for (const t of timers.filter((x) => x.ms > 0)) t.f(); };
  return opened;
}

// The tab bar's buttons as the window leaves them: tab, selected, Tab stop,
// greyed.
const barState = (doc) => doc.bar.elements.filter((e) => e.getAttribute('role') === 'tab')
  .map((e) => [e.dataset.tab, e.getAttribute('aria-selected'), e.tabIndex, e.getAttribute('aria-disabled')]);
// The frame's markup without what the window sets on show: which tab is
// selected, the Tab stop and the panel's label.
const unmarked = (markup) => String(markup).replace(/ aria-selected="\w+" tabindex="-?\d"/g, '')
  .replace(/ aria-labelledby="[^"]*"/g, '');

test('the frame and tab bar are drawn before the window\'s script, which takes them over after the first paint', async () => {
  Object.assign(world, {panel: 'security', signedIn: true, phone: true, phoneVerified: false, devices: {}});
  const own = await openWindow();
  assert.ok(await until(() => own.doc.documentElement.dataset.settingsDrawn === 'security'));

  const opened = await openWithFrame();
  const {doc} = opened;
  assert.equal(opened.result, 'drawn');
  // Drawn whole with the chosen tab marked, the Phone tab greyed; nothing of
  // the window's script has run yet, and it waits for the frame's paint.
  assert.equal(doc.body.frames, 1);
  assert.equal(doc.title, 'Settings');
  assert.deepEqual(doc.bar.elements.map((e) => [e.dataset.tab, e.getAttribute('aria-selected'),
    e.getAttribute('tabindex'), e.getAttribute('aria-disabled')]),
  ['general', 'profile', 'audio', 'phone', 'video', 'meeting_settings', 'security', 'advanced', 'messages', 'updates']
    .map((id) => [id, id === 'security' ? 'true' : 'false', id === 'security' ? '0' : '-1',
      id === 'phone' ? 'true' : null]));
  assert.match(doc.body.markup,
    /<main class="tab-panel" id="tabpanel" role="tabpanel" aria-labelledby="tab-security"><\/main>/);
  assert.equal(unmarked(doc.body.markup), unmarked(own.doc.body.markup.replace('></div><main',
    `>${own.doc.bar.markup}</div><main`)), 'the same frame as the window draws itself');
  assert.equal(opened.loads, 0);
  assert.equal(doc.documentElement.dataset.settingsDrawn, undefined);
  assert.equal(opened.frames.length, 1);

  opened.paint();
  assert.equal(opened.loads, 1);
  await opened.loaded;
  assert.ok(await until(() => doc.documentElement.dataset.settingsDrawn === 'security'));
  // Taken over: the frame and the bar are not drawn again, and end as the
  // window's own drawing ends.
  assert.equal(doc.body.frames, 1);
  assert.equal(doc.bar.draws, 1);
  assert.deepEqual(barState(doc), barState(own.doc));
  assert.ok(doc.panel.draws >= 1);
  opened.fallback();
  assert.equal(opened.loads, 1, 'the script is loaded once');
});

// What may come between the frame and the window's script: no paint at all
// (a window off the screen), a change of what the bar shows, or a frame that
// could not be drawn. The window ends the same either way.
test('the window\'s script starts without a paint, redraws a bar that changed and draws a frame the page could not', async () => {
  const failingSettings = new Proxy(ScriptOM, {
    get: (target, key) => (key === 'settings' ? Promise.reject(new Error('settings gone')) : target[key]),
  });
  const rows = [
    {label: 'no frame comes', panel: 'security', run: (o) => o.fallback(), result: 'drawn', tab: 'security',
      frames: 1, barDraws: 1},
    {label: 'the softphone gone before the script', panel: 'advanced', phone: true,
      run: (o) => { world.phone = false; o.paint(); }, result: 'drawn', tab: 'advanced', frames: 1, barDraws: 2},
    {label: 'the frame could not be drawn', panel: 'advanced', om: failingSettings, run: (o) => o.paint(),
      result: 'settings gone', tab: 'advanced', frames: 1, barDraws: 2},
  ];
  for (const row of rows) {
    Object.assign(world, {panel: row.panel, signedIn: true, phone: Boolean(row.phone), phoneVerified: false,
      devices: {}});
    const opened = await openWithFrame(row.om);
    assert.equal(opened.result, row.result, row.label);
    assert.equal(opened.loads, 0, row.label);
    row.run(opened);
    assert.equal(opened.loads, 1, row.label);
    await opened.loaded;
    const {doc} = opened;
    assert.ok(await until(() => doc.documentElement.dataset.settingsDrawn === row.tab), row.label);
    assert.equal(doc.body.frames, row.frames, row.label);
    assert.equal(doc.bar.draws, row.barDraws, row.label);
    assert.deepEqual(barState(doc).filter(([, selected]) => selected === 'true').map(([id]) => id), [row.tab],
      row.label);
    assert.equal(barState(doc).some(([id]) => id === 'phone'), world.phone, row.label);
  }
  world.phone = false;
});
