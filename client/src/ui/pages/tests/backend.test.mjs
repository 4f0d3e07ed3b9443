import {test} from 'node:test';
import assert from 'node:assert/strict';

import {PROPERTY_NAMES, VOLUME_POLL_MS, avatarImage, brandLogo, createBackend} from '../backend.js';
import {fakeHost, fakeOM, fakeObject, fakeTimers, settle} from './fakeBridge.mjs';

function setup(extra = {}) {
  const log = [];
  const calls = [];
  const meeting = fakeObject('meeting', {
    getVolumes: (ids) => { calls.push(ids); return ids.flatMap((id) => [id, id.length]); },
  });
  const props = Object.fromEntries(PROPERTY_NAMES.map((n) => [n, fakeObject(n)]));
  Object.assign(props, {meeting, appName: 'Quorvane', appTag: 'tessan'}, extra);
  const host = fakeHost();
  const timers = fakeTimers();
  return {log, calls, props, host, timers, om: fakeOM(props, log)};
}

test('reads the seventeen properties once, and "meeting" again after "meeting-end"', async () => {
  const s = setup();
  const b = await createBackend({om: s.om, host: s.host, timers: s.timers});
  assert.equal(PROPERTY_NAMES.length, 17);
  assert.deepEqual([...s.log].sort(), [...PROPERTY_NAMES].sort());
  for (const name of PROPERTY_NAMES) assert.equal(b[name], s.props[name], name);

  await b.getMeeting();
  await b.getMeeting();
  assert.equal(s.log.filter((n) => n === 'meeting').length, 1);

  s.host.emit('meeting-end');
  assert.equal(await b.getMeeting(), s.props.meeting);
  await b.getMeeting();
  assert.equal(s.log.filter((n) => n === 'meeting').length, 2);
  assert.equal(s.log.length, 18);
});

test('polls "getVolumes" every 400 ms only while a meter is shown', async () => {
  const s = setup();
  const b = await createBackend({om: s.om, host: s.host, timers: s.timers});
  assert.equal(s.timers.active().length, 0);

  const seen = [];
  const hideA = b.showMeter('a1', (v) => seen.push(['a1', v]));
  const hideB = b.showMeter('bb22', (v) => seen.push(['bb22', v]));
  assert.deepEqual(s.timers.active().map((t) => t.ms), [VOLUME_POLL_MS]);
  assert.equal(VOLUME_POLL_MS, 400);

  await s.timers.tick();
  assert.deepEqual(s.calls, [['a1', 'bb22']]);
  assert.deepEqual(seen, [['a1', 2], ['bb22', 4]]);

  hideA();
  hideA();  // twice is harmless
  await s.timers.tick();
  assert.deepEqual(s.calls[1], ['bb22']);

  hideB();
  assert.equal(s.timers.active().length, 0);
  assert.equal(b.isPolling(), false);
  await s.timers.tick();
  assert.equal(s.calls.length, 2);
});

test('maps default avatars and brand logos', async () => {
  const rows = [
    ['avatar:default', 'images/avatars/default.svg'],
    ['avatar:pstn', 'images/avatars/pstn.svg'],
    ['avatar:sms', 'images/avatars/sms.svg'],
    ['avatar:phone', 'images/avatars/phone.svg'],
    ['avatar:headset', 'images/avatars/headset.svg'],
    [undefined, 'images/avatars/default.svg'],  // no avatar record
    ['avatar:__proto__', 'avatar:__proto__'],
    ['users/42.png', 'users/42.png'],
  ];
  for (const [name, image] of rows) assert.equal(avatarImage(name), image, String(name));

  assert.equal(brandLogo('qrv'), 'images/logo/qrv-logo-ball.svg');
  assert.equal(brandLogo('tessan'), 'images/logo/tessan-logo-ball.svg');
  assert.equal(brandLogo('mirrow'), 'images/logo/mirrow-logo-ball.svg');
  assert.equal(brandLogo('toString'), 'images/logo/qrv-logo-ball.svg');

  const s = setup();
  const b = await createBackend({om: s.om, host: s.host, timers: s.timers});
  assert.equal(b.brandLogo(), 'images/logo/tessan-logo-ball.svg');
  await settle();
});
