// The settings window's script run whole over a fake bridge and just enough
// of a document for it: its tab bar and its tab panel hold the controls of
// the markup drawn into them, found by id.
import {test} from 'node:test';
import assert from 'node:assert/strict';

import {fakeObject, markupHost, settle} from './fakeBridge.mjs';

// An element of drawn markup: its attributes, its style and, for the level
// meters, its first child (the tag after it).
function element(tag, attrs) {
  const attributes = new Map([...attrs.matchAll(/\s([\w-]+)(?:="([^"]*)")?/g)].map(([, k, v]) => [k, v ?? '']));
  const style = {};
  for (const [, k, v] of (attributes.get('style') || '').matchAll(/([\w-]+):\s*([^;]+)/g)) style[k] = v.trim();
  const dataset = {};
  for (const [k, v] of attributes) if (k.startsWith('data-')) dataset[k.slice(5)] = v;
  return {
    tagName: tag.toUpperCase(), id: attributes.get('id') || '', dataset, style, children: [],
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
      for (const [, tag, attrs] of this.markup.matchAll(/<(\w+)\b([^>]*)>/g)) {
        const e = element(tag, attrs);
        if (last) last.children.push(e);
        last = e;
        this.elements.push(e);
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
    body: {set innerHTML(markup) {}, append() {}},
    getElementById(id) { return id === 'tabpanel' ? panel : bar.querySelector('#' + id); },
    querySelector(selector) {
      if (selector === '.tab-bar') return bar;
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

// The objects the window reads, the signed-in demo account's; every read
// and call goes to log.
function fakeBridge(log, devices) {
  const state = (value) => ({getState: () => value});
  const objects = {
    screen: fakeObject('screen', {home: fakeObject('home', state({loggedIn: true}), log), closeSettings() {}}, log),
    meeting: fakeObject('meeting', state({inMeeting: false}), log),
    settings: fakeObject('settings', {getState: () => ({panel: 'audio'}), panel: () => null, show() {}}, log),
    audioDevices: fakeObject('audioDevices', {getState: () => devices.state, enableAuxEvents() {}}, log),
    phone: fakeObject('phone', {getState: () => ({phoneEnabled: false}), isPhoneVerified: () => false}, log),
    account: fakeObject('account', {presenceEnabled: false}, log),
    i18n: fakeObject('i18n', {gettext: (s) => s}, log),
    appName: 'Quorvane',
  };
  return new Proxy(Object.create(null), {
    get(target, key) {
      if (typeof key !== 'string' || key === 'then') return undefined;
      log.push(key);
      return Promise.resolve(objects[key]);
    },
  });
}

async function until(condition) {
  for (let i = 0; i < 1000 && !condition(); ++i) await settle();
  return condition();
}

test('the Audio tab moves its meters on a level change alone, and redraws on a device change', async () => {
  const log = [];
  const devices = {state: {recordDevicesList: ['Same as System', 'Desk'], currentRecordDevice: 'Desk',
    playoutDevicesList: ['Same as System'], currentPlayoutDevice: 'Same as System', recordDeviceLevel: 10,
    playoutDeviceLevel: 0}};
  const doc = fakeDocument();
  const host = markupHost();
  Object.assign(globalThis, {document: doc, host, ScriptOM: fakeBridge(log, devices),
    window: {addEventListener() {}}});
  await import('../settings/settings.js');
  assert.ok(await until(() => doc.documentElement.dataset.settingsDrawn === 'audio'));
  const meter = (id) => {
    const el = doc.panel.querySelector('#' + id);
    return [el.getAttribute('aria-valuenow'), el.firstElementChild.style.width];
  };
  assert.deepEqual(meter('mic-level'), ['10', '10%']);
  const draws = doc.panel.draws;

  // Levels as the events carry them, out of range ones held to the meter's.
  for (const [levels, mic, speaker] of [
    [{recordDeviceLevel: 60, playoutDeviceLevel: 20}, '60', '20'],
    [{recordDeviceLevel: 130, playoutDeviceLevel: -5}, '100', '0'],
    [{recordDeviceLevel: 0}, '0', '0'],
  ]) {
    log.length = 0;
    host.emit('audio-level-change', levels);
    await settle();
    assert.deepEqual(log, [], JSON.stringify(levels));
    assert.deepEqual(meter('mic-level'), [mic, mic + '%'], JSON.stringify(levels));
    assert.deepEqual(meter('speaker-level'), [speaker, speaker + '%'], JSON.stringify(levels));
  }
  assert.equal(doc.panel.draws, draws);

  // A new microphone: the state is read again and the tab drawn with it, the
  // level the state holds in its meter.
  devices.state = {...devices.state, recordDevicesList: ['Same as System', 'Desk', 'Headset'],
    currentRecordDevice: 'Headset', recordDeviceLevel: 40};
  log.length = 0;
  host.emit('audio-devices-change');
  assert.ok(await until(() => doc.panel.draws > draws));
  assert.ok(log.includes('audioDevices.getState'), log.join());
  assert.match(doc.panel.markup, /<option value="Headset" selected>Headset<\/option>/);
  assert.deepEqual(meter('mic-level'), ['40', '40%']);
});
