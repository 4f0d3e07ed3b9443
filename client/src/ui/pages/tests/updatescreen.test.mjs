import {test} from 'node:test';
import assert from 'node:assert/strict';

import {createUpdateView, progressScreenMarkup, updateScreenMarkup, updateStep} from '../home/updatescreen.js';
import {fakeDocument} from './fakeDom.mjs';
import {markupHost} from './fakeBridge.mjs';

const t = (s) => s;

test('the update screen names each step of the installer, with the share only while it downloads', () => {
  const host = markupHost();
  const cases = [
    // progress, step, status, the bar's value
    [{first: 'loading', second: 0}, 'loading', 'Downloading the update: 0%', '0'],
    [{first: 'loading', second: 57}, 'loading', 'Downloading the update: 57%', '57'],
    [{first: 'loading', second: 140}, 'loading', 'Downloading the update: 100%', '100'],
    [{first: 'launching', second: 0}, 'launching', 'Checking the update and starting the installer…', null],
    [{first: 'updating', second: 0}, 'updating', 'Preparing the update…', null],
    [undefined, 'updating', 'Preparing the update…', null],
  ];
  for (const [progress, step, status, value] of cases) {
    assert.equal(updateStep(progress).step, step);
    const m = String(updateScreenMarkup(host, t, progress));
    assert.match(m, new RegExp(`data-step="${step}"`));
    assert.match(m, new RegExp(`id="update-status" role="status" aria-live="polite">${status}<`));
    const bar = /<progress [^>]*>/.exec(m)[0];
    if (value === null) assert.doesNotMatch(bar, /value=/, step);
    else assert.match(bar, new RegExp(`value="${value}"`));
  }
  const p = String(progressScreenMarkup(host, t, 'Loading'));
  assert.match(p, /data-screen="progress"[^>]*aria-busy="true"/);
  assert.match(p, /<h1 class="screen-title" id="progress-title" tabindex="-1">Loading<\/h1>/);
});

test('the update view follows update-change until it is detached', async () => {
  const doc = fakeDocument();
  const host = markupHost();
  const target = doc.createElement('div');
  doc.body.append(target);
  let progress = {first: 'updating', second: 0};
  let reads = 0;
  const screen = {get updateProgress() { reads += 1; return Promise.resolve(progress); }};
  const view = createUpdateView({host, screen, translate: async (s) => s});
  await view.render(target);
  assert.equal(target.querySelector('[data-screen="update"]').dataset.step, 'updating');
  assert.equal(doc.activeElement.id, 'update-title', 'the heading takes the focus when the screen comes');
  for (const [next, step] of [[{first: 'loading', second: 40}, 'loading'], [{first: 'launching', second: 0}, 'launching']]) {
    progress = next;
    host.emit('update-change');
    await new Promise((r) => setImmediate(r));
    assert.equal(target.querySelector('[data-screen="update"]').dataset.step, step);
  }
  assert.match(target.querySelector('#update-status').textContent, /starting the installer/);
  view.detach();
  const before = reads;
  host.emit('update-change');
  await new Promise((r) => setImmediate(r));
  assert.equal(reads, before, 'a detached view reads nothing');
});
