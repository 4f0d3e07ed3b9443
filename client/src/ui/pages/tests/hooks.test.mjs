import {test} from 'node:test';
import assert from 'node:assert/strict';

import {fill, makeHooks} from '../i18n/hooks.js';
import {fakeObject} from './fakeBridge.mjs';

test('the "%N%" filler', () => {
  const rows = [
    ['Create %1% rooms', [4], 'Create 4 rooms'],
    ['%2% of %1%', ['a', 'b'], 'b of a'],
    ['%1% and %1%', ['x'], 'x and x'],
    ['missing %2%', ['x'], 'missing %2%'],
    ['%0% stays', ['x'], '%0% stays'],
    ['not scanned again: %1%', ['%1%'], 'not scanned again: %1%'],
    ['%d and %s stay', [1], '%d and %s stay'],
  ];
  for (const [template, args, out] of rows) assert.equal(fill(template, ...args), out, template);
});

test('gettext calls go through ScriptOM.i18n', async () => {
  const log = [];
  const i18n = fakeObject('i18n', {
    gettext: (t) => `[${t}]`,
    pgettext: (c, t) => `[${c}|${t}]`,
    ngettext: (s, p, n) => (n === 1 ? s : p),
    npgettext: (c, s, p, n) => `${c}:${n === 1 ? s : p}`,
  }, log);
  const {t, tc, tn, tcn} = makeHooks(i18n);
  assert.equal(await t('Hello %1%', 'Ann'), '[Hello Ann]');
  assert.equal(await tc('button', 'Open'), '[button|Open]');
  assert.equal(await tn('%1% page', '%1% pages', 3, 3), '3 pages');
  assert.equal(await tcn('x', 'one', 'many', 1), 'x:one');
  assert.deepEqual(log, ['i18n.gettext', 'i18n.pgettext', 'i18n.ngettext', 'i18n.npgettext']);
});
