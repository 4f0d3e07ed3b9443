import {test} from 'node:test';
import assert from 'node:assert/strict';

import {createSettings} from '../libs/settings.js';
import {createWindowController} from '../window/controller.js';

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
