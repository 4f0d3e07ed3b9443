import {test} from 'node:test';
import assert from 'node:assert/strict';

import {audioMarkup} from '../settings/audio.js';
import {TABS, closeTab, leaveTab, movedIndex, tabFor} from '../settings/tabs.js';
import {markupHost} from './fakeBridge.mjs';

test('the tab for a state\'s panel: its own, else the first', () => {
  const tabs = [{id: 'general'}, {id: 'audio'}];
  const rows = [['audio', 'audio'], ['general', 'general'], ['video', 'general'], [null, 'general'],
    [undefined, 'general'], ['', 'general']];
  for (const [panel, tab] of rows) assert.equal(tabFor(panel, tabs), tab, String(panel));
  assert.equal(tabFor('security'), TABS[0].id);
  assert.equal(tabFor('audio'), 'audio');
});

test('keys in the tab bar: arrows wrap, Home and End go to the ends, other keys stay', () => {
  const rows = [
    ['ArrowRight', 0, 3, 1], ['ArrowRight', 2, 3, 0], ['ArrowDown', 1, 3, 2],
    ['ArrowLeft', 0, 3, 2], ['ArrowUp', 2, 3, 1], ['Home', 2, 3, 0], ['End', 0, 3, 2],
    ['ArrowRight', 0, 1, 0], ['End', 0, 1, 0],
    ['Tab', 1, 3, null], ['a', 1, 3, null], ['ArrowRight', 0, 0, null],
  ];
  for (const [key, from, count, to] of rows) assert.equal(movedIndex(key, from, count), to, `${key} ${from}/${count}`);
});

function panel(valid, log) {
  return {
    isValid: async (v) => { log.push(['isValid', v]); return valid; },
    save: async (v) => { log.push(['save', v]); },
    clearErrors: async () => { log.push(['clearErrors']); },
  };
}

test('leaving and closing a tab call the panel in order, saving only what is valid', async () => {
  const value = {name: 'Ann'};
  for (const valid of [true, false]) {
    const log = [];
    assert.equal(await leaveTab(panel(valid, log), value), valid);
    assert.deepEqual(log, valid ? [['isValid', value], ['save', value]] : [['isValid', value]]);
    const closing = [];
    await closeTab(panel(valid, closing), value);
    assert.deepEqual(closing, valid ? [['isValid', value], ['save', value], ['clearErrors']]
      : [['isValid', value], ['clearErrors']]);
  }
  // No panel yet: the tab may be left, and closing calls nothing.
  assert.equal(await leaveTab(null, value), true);
  await closeTab(null, value);
});

test('the Audio tab: device lists with the current one chosen, names kept as text, the controls\' states', () => {
  const host = markupHost();
  const state = {
    recordDevicesList: ['Same as System', 'Desk <mic> & "co"'], currentRecordDevice: 'Desk <mic> & "co"',
    playoutDevicesList: ['Same as System', 'Ear'], currentPlayoutDevice: 'Same as System',
    recordDeviceVolume: 40, recordDeviceVolumeSettable: true, playoutDeviceVolume: 70,
    playoutDeviceVolumeSettable: false, recordDeviceLevel: 130, playoutDeviceLevel: -5,
    permissionsGranted: true,
  };
  const t = (s) => (s === 'Same as System' ? 'Wie das System' : s);
  const out = String(audioMarkup(host, t, state));
  assert.match(out, /<option value="Desk &#60;mic&#62; &#38; &#34;co&#34;" selected>Desk &#60;mic&#62; &#38; &#34;co&#34;<\/option>/);
  assert.match(out, /<option value="Same as System" selected>Wie das System<\/option>/);
  assert.doesNotMatch(out, /<mic>/);
  assert.match(out, /id="mic-volume" min="0" max="100" step="1" value="40">/);
  assert.match(out, /id="speaker-volume" min="0" max="100" step="1" value="70" disabled>/);
  // Levels are kept within the meter.
  assert.match(out, /id="mic-level"[^>]*aria-valuenow="100"><span class="level-fill" style="width: 100%">/);
  assert.match(out, /id="speaker-level"[^>]*aria-valuenow="0">/);
  assert.match(out, /id="speaker-test" data-action="speaker-test">Test speaker</);
  assert.doesNotMatch(out, /role="alert"/);

  // Automatic level leaves the microphone's volume alone; no access shows
  // the notice; no devices give one empty entry.
  const denied = String(audioMarkup(host, t, {permissionsGranted: false, autoAdjustLevel: true,
    recordDeviceVolumeSettable: true}));
  assert.match(denied, /role="alert"/);
  assert.match(denied, /data-action="system-settings"/);
  assert.match(denied, /id="mic-volume"[^>]* disabled>/);
  assert.match(denied, /id="mic-auto" name="autoAdjustLevel" checked>/);
  assert.match(denied, /<select id="mic-device" name="mic"><option value="">No device found<\/option><\/select>/);
  // While the test sound plays its button waits.
  const playing = String(audioMarkup(host, t, {playoutDeviceCheckInProgress: true}));
  assert.match(playing, /id="speaker-test" data-action="speaker-test" disabled aria-busy="true">Playing…</);
});
