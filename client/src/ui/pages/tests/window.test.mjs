import {readFileSync} from 'node:fs';
import {test} from 'node:test';
import assert from 'node:assert/strict';

import {createSettings} from '../libs/settings.js';
import {MODES, createWindowController} from '../window/controller.js';

test('caption and the two window modes', () => {
  const doc = {title: ''};
  const sizes = [];
  const w = createWindowController({backend: {appName: 'Quorvane'}, doc, applySize: (m, s) => sizes.push([m, s])});
  assert.equal(doc.title, 'Quorvane');
  assert.equal(w.setMode('normal'), true);
  assert.equal(w.setMode('normal'), false);
  assert.equal(w.setMode('compact'), true);
  assert.equal(w.setMode('normal'), true);
  assert.equal(w.setMode('huge'), false);
  assert.deepEqual(sizes, [
    ['normal', {minWidth: 800, minHeight: 600, width: 1024, height: 768}],
    ['compact', {minWidth: 200, minHeight: 113, width: 300, height: 190}],
    ['normal', {minWidth: 800, minHeight: 600}],
  ]);
  assert.equal(w.mode, 'normal');
});

// The native window takes its first and smallest size from its page's root
// element, before any script runs: each main window page declares those of
// the mode it starts in.
test('each main window page declares the sizes of its mode', () => {
  for (const [page, mode] of [['MainWindow.html', 'normal'], ['ProxyWindow.html', 'compact']]) {
    const html = readFileSync(new URL(`../${page}`, import.meta.url), 'utf8');
    const root = /<html\b[^>]*>/.exec(html)?.[0] ?? '';
    const attr = (name) => Number(new RegExp(`\\s${name}="(\\d+)"`).exec(root)?.[1]);
    assert.deepEqual({minWidth: attr('window-min-width'), minHeight: attr('window-min-height'),
      width: attr('window-width'), height: attr('window-height')}, {...MODES[mode]}, page);
  }
});

test('the pages\' state through the page powers', async () => {
  const rows = [
    ['', {}],
    ['{"a":1}', {a: 1}],
    ['not json', {}],
    ['[1,2]', {}],
    ['null', {}],
  ];
  for (const [stored, state] of rows) {
    const written = [];
    const s = createSettings({readState: async () => stored, writeState: async (t) => written.push(t)});
    assert.equal(await s.get('a', 'none'), state.a ?? 'none', stored);
    await s.set('__proto__', {x: 1});
    await s.set('b', 2);
    assert.deepEqual(JSON.parse(written.at(-1)), {...state, ['__proto__']: {x: 1}, b: 2}, stored);
    assert.equal(Object.getPrototypeOf(JSON.parse(written.at(-1))), Object.prototype);
  }
});
