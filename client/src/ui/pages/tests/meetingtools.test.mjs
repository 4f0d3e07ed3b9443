import {test} from 'node:test';
import assert from 'node:assert/strict';

import {KEYPAD, audioMenuCall, audioStatus, audioToolsMarkup, createHoldToTalk} from '../meeting/audiomenu.js';
import {REACTIONS, markReactions, reactionBadgeMarkup, reactionChoice, reactionsToolMarkup} from '../meeting/reactions.js';
import {audioMarkup, createAudioTab} from '../settings/audio.js';
import {fakeDocument, parseMarkup} from './fakeDom.mjs';
import {markupHost, settle} from './fakeBridge.mjs';

const host = markupHost();
const t = (s) => s;
const text = (m) => String(m);

test('the audio button says what its audio does, and its menu shows the switches and the mute choice in force', () => {
  const rows = [
    // label, audio, status
    ['nothing under way', {audioCallStarted: true}, ''],
    ['the welcome message', {audioCallStarted: true, welcomeInProgress: true, dialoutInProgress: true}, 'Playing the welcome message…'],
    ['the call to the phone', {dialoutInProgress: true}, 'Calling your phone…'],
    ['held open by Space', {audioCallStarted: true, temporarilyUnmuted: true}, 'Speaking'],
    ['no meeting audio', undefined, ''],
  ];
  for (const [label, audio, status] of rows) {
    assert.equal(audioStatus(audio), status, label);
    const html = text(audioToolsMarkup(host, t, {audio}));
    if (status) assert.match(html, new RegExp(`id="tool-audio-status" role="status">${status}</span>`), label);
    else assert.match(html, /id="tool-audio-status" role="status" hidden><\/span>/, label);
  }
  assert.match(text(audioToolsMarkup(host, t, {audio: {temporarilyUnmuted: true}})), /class="tool-status speaking"/);

  // Closed: the chevron alone; without computer audio not even that.
  const closed = text(audioToolsMarkup(host, t, {audio: {audioCallStarted: true}}));
  assert.match(closed, /id="tool-audio-menu" data-action="audio-menu" aria-haspopup="menu" aria-expanded="false"/);
  assert.doesNotMatch(closed, /id="audio-menu"/);
  assert.doesNotMatch(text(audioToolsMarkup(host, t, {audio: {}, chevron: false})), /tool-audio-menu/);

  const open = text(audioToolsMarkup(host, t, {audio: {softMuteMode: 'soundsharing'}, open: true, krisp: true, ptt: false}));
  assert.match(open, /aria-expanded="true"/);
  for (const [mode, on] of [['microphone', false], ['soundsharing', true], ['all', false]]) {
    assert.match(open, new RegExp(`role="menuitemradio" aria-checked="${on}" id="soft-mute-${mode}" data-action="soft-mute" data-mode="${mode}"`), mode);
  }
  assert.match(open, /role="menuitemcheckbox" aria-checked="true" id="audio-krisp" data-action="toggle-krisp">Suppress background noise</);
  assert.match(open, /role="menuitemcheckbox" aria-checked="false" id="audio-ptt" data-action="toggle-ptt">Hold Space to talk while muted</);
  assert.match(open, /id="audio-keypad" data-action="toggle-keypad" aria-expanded="false">Keypad</);
  assert.doesNotMatch(open, /data-action="dtmf"/);
  const pad = text(audioToolsMarkup(host, t, {audio: {}, open: true, keypad: true}));
  assert.deepEqual([...pad.matchAll(/data-action="dtmf" data-digit="([^"]+)"/g)].map((m) => m[1]), [...KEYPAD]);
  assert.match(pad, /id="dtmf-star"[^>]*>\*</);
  assert.match(pad, /id="dtmf-hash"[^>]*>#</);
});

test('the audio menu\'s entries call the objects that carry them out', () => {
  const el = (data) => ({dataset: data});
  const rows = [
    ['soft-mute', el({mode: 'all'}), {}, ['audio', 'setSoftMuteMode', 'all']],
    ['soft-mute', el({mode: 'microphone'}), {}, ['audio', 'setSoftMuteMode', 'microphone']],
    ['toggle-krisp', null, {krisp: false}, ['devices', 'setKrispEnabled', true]],
    ['toggle-krisp', null, {krisp: true}, ['devices', 'setKrispEnabled', false]],
    ['toggle-ptt', null, {ptt: true}, ['devices', 'enablePtt', false]],
    ['dtmf', el({digit: '#'}), {}, ['meeting', 'sendInMeetingDTMF', '#']],
    ['dtmf', el({digit: '7'}), {}, ['meeting', 'sendInMeetingDTMF', '7']],
    // Only a key of the keypad is a touch tone.
    ['dtmf', el({digit: '12'}), {}, null],
    ['dtmf', el({digit: 'A'}), {}, null],
    ['toggle-video', null, {}, null],
  ];
  for (const [action, element, switches, call] of rows) {
    assert.deepEqual(audioMenuCall(action, element, switches), call, `${action} ${JSON.stringify(element)}`);
  }
});

// A document and a window whose keys the tests press, and the meeting's
// audio as the native side answers: the temporary unmute toggles the line.
function holdBench({allowed = true, ptt = true, muted = true} = {}) {
  const doc = fakeDocument();
  const winListeners = [];
  const win = {addEventListener: (type, fn) => winListeners.push([type, fn]), removeEventListener() {}};
  const send = async (type, event) => { for (const [t, fn] of winListeners) if (t === type) fn(event); await settle(); };
  const calls = [];
  const line = {muted, temporarilyUnmuted: false};
  const audio = {
    isTemporarilyUnmuteAllowed: async () => { calls.push('allowed?'); return allowed && line.muted; },
    toggleTemporarilyUnmute: async () => {
      calls.push('toggle');
      line.temporarilyUnmuted = line.muted;
      line.muted = !line.muted;
    },
    getState: async () => ({...line}),
  };
  const hold = createHoldToTalk({win, audio: async () => audio, mayHold: () => ptt && muted,
    report: (e) => { throw e; }});
  const key = async (type, extra = {}) => {
    const event = {key: ' ', target: doc.body, prevented: false, preventDefault() { this.prevented = true; },
      stopPropagation() {}, ...extra};
    await send(type, event);
    await hold.settled();
    return event.prevented;
  };
  const blur = async () => { await send('blur', {}); await hold.settled(); };
  return {doc, hold, calls, line, key, blur};
}

test('held Space opens a muted microphone until it comes up, and only where the meeting allows it', async () => {
  // Held with repeats: one open, one close.
  const b = holdBench();
  assert.equal(await b.key('keydown'), true);
  assert.equal(b.line.muted, false);
  assert.equal(await b.key('keydown', {repeat: true}), true);
  assert.equal(await b.key('keyup'), true);
  assert.deepEqual(b.calls, ['allowed?', 'toggle', 'toggle']);
  assert.equal(b.line.muted, true);

  // The meeting refuses (muted by the host, say): the key is taken, the line stays.
  const refused = holdBench({allowed: false});
  await refused.key('keydown');
  await refused.key('keyup');
  assert.deepEqual(refused.calls, ['allowed?']);
  assert.equal(refused.line.muted, true);

  // The switch off, or the line open: Space is the page's as ever.
  for (const bench of [holdBench({ptt: false}), holdBench({muted: false})]) {
    assert.equal(await bench.key('keydown'), false);
    assert.equal(await bench.key('keyup'), false);
    assert.deepEqual(bench.calls, []);
  }
  // Typing a space in a field is typing.
  const typing = holdBench();
  const field = typing.doc.createElement('input');
  assert.equal(await typing.key('keydown', {target: field}), false);
  assert.deepEqual(typing.calls, []);

  // The window losing the keys closes the microphone as the key would.
  const lost = holdBench();
  await lost.key('keydown');
  await lost.blur();
  assert.deepEqual(lost.calls, ['allowed?', 'toggle', 'toggle']);
  assert.equal(lost.hold.holding, false);
  lost.hold.stop();
});

test('a reaction is one of the meeting\'s; choosing the one shown again, or Clear, takes it back', () => {
  const rows = [
    // chosen, mine, sent
    ['raisehand', '', 'raisehand'],
    ['like', 'raisehand', 'like'],
    ['raisehand', 'raisehand', ''],
    ['', 'laugh', ''],
    ['wave', '', ''],
    ['Like', '', ''],
  ];
  for (const [chosen, mine, sent] of rows) assert.equal(reactionChoice(chosen, mine), sent, `${chosen} over ${mine}`);
  assert.deepEqual(REACTIONS.map((r) => r.key), ['raisehand', 'like', 'dislike', 'laugh', 'encourage', 'agree']);

  const closed = text(reactionsToolMarkup(host, t, {}));
  assert.match(closed, /id="tool-reactions" data-action="reactions-menu" aria-haspopup="menu" aria-expanded="false"/);
  assert.doesNotMatch(closed, /reactions-menu"[^>]*role="menu"/);
  const raised = text(reactionsToolMarkup(host, t, {open: true, mine: 'raisehand'}));
  assert.match(raised, /class="tool-button toggled" id="tool-reactions"/);
  assert.match(raised, /aria-checked="true" id="reaction-raisehand" data-action="react" data-reaction="raisehand">.*<span class="menu-label">Lower hand</);
  assert.match(raised, /id="reaction-clear" data-action="react" data-reaction="">Clear reaction</);
  assert.equal((raised.match(/role="menuitemradio"/g) || []).length, 6);
  assert.doesNotMatch(text(reactionsToolMarkup(host, t, {open: true})), /reaction-clear/);
  assert.equal(text(reactionBadgeMarkup(host, t, 'wave')), '');
  assert.match(text(reactionBadgeMarkup(host, t, 'raisehand')), /class="tile-reaction" data-reaction="raisehand" role="img" aria-label="Hand raised"/);
});

test('each tile shows its attendee\'s reaction, follows its change and loses it when it is taken back', () => {
  const doc = fakeDocument();
  const stage = doc.createElement('div');
  doc.body.append(stage);
  stage.innerHTML = '<ul><li class="tile" data-attendee="1"><span class="tile-label">Ann</span></li>' +
    '<li class="tile" data-attendee="2"></li><li class="tile slot-fake"></li></ul>';
  const badges = () => stage.querySelectorAll('.tile').map((tile) =>
    tile.children.find((c) => c.classList.contains('tile-reaction'))?.dataset.reaction || '');
  markReactions(host, t, stage, new Map([['1', 'raisehand'], ['2', '']]));
  assert.deepEqual(badges(), ['raisehand', '', '']);
  const first = stage.querySelector('.tile-reaction');
  markReactions(host, t, stage, new Map([['1', 'raisehand'], ['2', 'like']]));
  assert.equal(stage.querySelector('.tile-reaction'), first, 'a badge that is right stays');
  assert.deepEqual(badges(), ['raisehand', 'like', '']);
  markReactions(host, t, stage, new Map([['1', ''], ['2', 'bogus']]));
  assert.deepEqual(badges(), ['', '', '']);
});

test('Settings → Audio switches noise suppression and hold to talk, and says when noise suppression cannot switch', async () => {
  const html = text(audioMarkup(host, t, {krispEnabled: true, pttEnabled: false}));
  assert.match(html, /id="mic-krisp" name="krispEnabled" checked><span>Suppress background noise</);
  assert.match(html, /id="mic-ptt" name="pttEnabled"><span>Hold Space to talk while muted</);

  const doc = fakeDocument();
  const calls = [];
  let krisp = false;
  let inMeeting = false;
  const devices = {
    getState: async () => ({pttEnabled: false, recordDevicesList: [], playoutDevicesList: []}),
    getKrispEnabled: async () => krisp,
    setKrispEnabled: async (on) => { calls.push(['setKrispEnabled', on]); if (inMeeting) krisp = on; },
    enablePtt: async (on) => calls.push(['enablePtt', on]),
  };
  const tab = createAudioTab({doc, host, devices, t});
  const panel = doc.createElement('div');
  doc.body.append(panel);
  await tab.render(panel);
  const change = async (id, checked) => {
    const el = panel.querySelector('#' + id);
    el.checked = checked;
    await doc.dispatch('change', {target: el});
    await settle();
  };
  // Outside a meeting the switch does not take: it stays off and says so.
  await change('mic-krisp', true);
  assert.equal(panel.querySelector('#mic-krisp').hasAttribute('checked'), false);
  assert.match(panel.querySelector('#mic-krisp-note').textContent, /during a meeting/);
  inMeeting = true;
  await change('mic-krisp', true);
  assert.equal(panel.querySelector('#mic-krisp').hasAttribute('checked'), true);
  assert.equal(panel.querySelector('#mic-krisp-note'), null);
  await change('mic-ptt', true);
  assert.deepEqual(calls, [['setKrispEnabled', true], ['setKrispEnabled', true], ['enablePtt', true]]);
});
