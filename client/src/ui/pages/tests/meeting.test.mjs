import {test} from 'node:test';
import assert from 'node:assert/strict';

import {
  ICON_NAMES, TEXTS, audioButton, avatarTint, initialsOf, keyAction, leaveConfirmMarkup, lobbyMarkup, lobbyPanel,
  RECONNECTING_TEXT, missingDevices, missingDevicesText, noticeMarkup, panelMarkup, panelWindow, panelWindowCovers,
  PANEL_ROW_HEIGHT,
  callingMarkup, callingShown, dialoutRowMarkup, headerMarkup, pageAsksLeave, participantsPress, recordingMarkup, bubbleMarkup, rowMarkup, stageMarkup, toolbarMarkup,
} from '../meeting/meeting.js';
import {createPressHold, leaveFacts, readAttendees, readRows, redraw} from '../meeting/view.js';
import {createReinstallFocus, reinstallStep} from '../meeting/backgrounds.js';
import {fakeObject, markupHost} from './fakeBridge.mjs';
import {fakeDocument} from './fakeDom.mjs';

const host = markupHost();
const t = (s) => s;
const text = (m) => String(m);

test('the audio button follows the audio state', () => {
  const rows = [
    ['no meeting audio', undefined, {action: 'join-audio', label: 'Join audio'}],
    ['audio off', {audioCallStarted: false}, {action: 'join-audio', label: 'Join audio'}],
    ['starting', {audioCallInProgress: true}, {action: 'none', label: 'Connecting…', busy: true}],
    ['unmuted', {audioCallStarted: true, muted: false}, {action: 'toggle-mute', label: 'Mute', pressed: false}],
    ['muted', {audioCallStarted: true, muted: true}, {action: 'toggle-mute', label: 'Unmute', pressed: true}],
    ['muted by the host', {audioCallStarted: true, muted: true, mutedStrict: true}, {label: 'Unmute', locked: true}],
  ];
  for (const [label, audio, expected] of rows) {
    const b = audioButton(audio);
    for (const [k, v] of Object.entries(expected)) assert.equal(b[k], v, `${label}: ${k}`);
  }
});

test('the toolbar: audio state, participants with the count, leave; locked and busy buttons are disabled', () => {
  const muted = text(toolbarMarkup(host, t, {audio: {audioCallStarted: true, muted: true}, count: 2, panelOpen: true}));
  assert.match(muted, /id="tool-audio" data-action="toggle-mute" aria-pressed="true">/);
  assert.match(muted, /<span class="tool-label">Unmute<\/span>/);
  assert.match(muted, /id="tool-participants" data-action="toggle-panel" aria-pressed="true"/);
  assert.match(muted, /<span class="tool-badge" id="tool-count">2<\/span>/);
  assert.match(muted, /class="tool-button leave" id="tool-leave" data-action="leave">/);
  // Every button carries an icon and a visible label.
  assert.equal((muted.match(/<svg class="icon"/g) || []).length, 3);
  assert.equal((muted.match(/class="tool-label"/g) || []).length, 3);

  const strict = text(toolbarMarkup(host, t, {audio: {audioCallStarted: true, muted: true, mutedStrict: true}}));
  assert.match(strict, /id="tool-audio"[^>]* disabled>/);
  const leaving = text(toolbarMarkup(host, t, {leaving: true}));
  assert.match(leaving, /id="tool-leave" data-action="leave" disabled>/);
});

test('recording: the host records and stops, a busy request disables the button, everybody sees the mark', () => {
  const rows = [
    ['no recording state', undefined, true, {button: null, mark: false}],
    ['host, off', {on: false, progress: false}, true, {button: 'Record', pressed: 'false', mark: false}],
    ['host, starting', {on: false, progress: true}, true, {button: 'Record', pressed: 'false', mark: false, busy: true}],
    ['host, on', {on: true, progress: false}, true, {button: 'Stop recording', pressed: 'true', mark: true}],
    ['participant, on', {on: true, progress: false}, false, {button: null, mark: true}],
    ['participant, off', {on: false, progress: false}, false, {button: null, mark: false}],
  ];
  for (const [what, recording, canRecord, want] of rows) {
    const m = text(recordingMarkup(host, t, recording, {canRecord}));
    assert.equal(/id="tool-record"/.test(m), want.button !== null, what);
    if (want.button) {
      assert.match(m, new RegExp(`aria-pressed="${want.pressed}"${want.busy ? ' disabled' : ''}>`), what);
      assert.match(m, new RegExp(`<span class="tool-label">${want.button}</span>`), what);
    }
    assert.equal(/id="recording-mark" role="status"/.test(m), want.mark, what);
    // The host's mark stands with the button, where the smallest windows
    // draw it as the button's dot; its word stays for screen readers.
    if (want.mark) {
      assert.match(m, /id="recording-mark" role="status"><span class="recording-dot" aria-hidden="true"><\/span><span class="recording-text">Recording<\/span><\/span>/, what);
      assert.equal(/^<span class="record-wrap"><button[^>]* id="tool-record"[\s\S]*<\/button><span class="recording-mark"[\s\S]*<\/span><\/span>$/.test(m),
        want.button !== null, what);
    }
  }
  const bar = text(toolbarMarkup(host, t, {recording: recordingMarkup(host, t, {on: true}, {canRecord: true})}));
  assert.match(bar, /id="tool-participants"[\s\S]*id="tool-record"[\s\S]*<\/div><button type="button" class="tool-button leave"/);
});

test('the waiting-list bubble: its text as text opens the panel, its button closes it', () => {
  assert.equal(text(bubbleMarkup(host, t, undefined)), '');
  assert.equal(text(bubbleMarkup(host, t, {waitingListBubbleShown: false, waitingListBubbleMessage: 'x'})), '');
  const m = text(bubbleMarkup(host, t, {waitingListBubbleShown: true,
    waitingListBubbleMessage: '<b>Bea</b> is waiting in the Meeting lobby.'}));
  assert.match(m, /data-action="bubble-press" data-bubble="waiting-list">&#60;b&#62;Bea&#60;\/b&#62; is waiting/);
  assert.match(m, /data-action="bubble-close" data-bubble="waiting-list" aria-label="Close">/);
});

test('initials and tints', () => {
  const rows = [['Dana Demo', 'DD'], ['second tester', 'ST'], ['  Zoë  ', 'Z'], ['Anna Maria Lee', 'AL'], ['', '?'],
    [undefined, '?'], ['Émile Zola', 'ÉZ'], ['Dana Demo (no audio)', 'DD'], ['Lou [guest] Lobby', 'LL'],
    ['(no audio)', '?']];
  for (const [name, expected] of rows) assert.equal(initialsOf(name), expected, String(name));
  // By the name, whatever the meeting's id for the attendee and its marks.
  assert.equal(avatarTint('Dana Demo', '17'), avatarTint('Dana Demo', '923'));
  assert.equal(avatarTint('Dana Demo (no audio)', '5'), avatarTint(' dana  demo ', '6'));
  assert.equal(avatarTint('Lou [guest] Lobby', '5'), avatarTint('Lou Lobby', '7'));
  const tints = new Set(['Dana Demo', 'Sam Second', 'Hana Host', 'Lou Lobby', 'Ann Lee', 'Bob Ray', 'Zoë']
    .map((name) => avatarTint(name, 1)));
  assert.ok([...tints].every((n) => Number.isInteger(n) && n >= 0 && n < 8));
  assert.ok(tints.size >= 3, 'names spread over the tints');
  // A nameless attendee by its id.
  assert.equal(avatarTint('', '17'), 1);
  assert.equal(avatarTint('(no audio)', 'x'), 0);
});

const self = {id: '42', name: 'Dana Demo', self: true, muted: false, host: true, permissions: {mute: true, drop: true}};
const other = {id: '43', name: 'Second <b>Tester</b>', self: false, muted: true, host: false,
  permissions: {mute: true, drop: true}};

test('a panel row: name as text, "(you)", the mute state, actions only by permission and never on oneself', () => {
  const mine = text(rowMarkup(host, t, self));
  assert.match(mine, /<span class="you">\(you\)<\/span>/);
  assert.match(mine, /<span class="row-role">Host<\/span>/);
  assert.doesNotMatch(mine, /data-action="attendee-/);

  const theirs = text(rowMarkup(host, t, other));
  assert.ok(theirs.includes('Second &#60;b&#62;Tester&#60;/b&#62;'));
  assert.doesNotMatch(theirs, /<b>/);
  assert.match(theirs, /class="row-state muted" role="img" aria-label="Muted"/);
  assert.match(theirs, /data-action="attendee-mute" data-attendee="43" aria-label="Unmute Second/);
  assert.match(theirs, /data-action="attendee-drop" data-attendee="43" aria-label="Remove Second/);

  const participant = text(rowMarkup(host, t, {...other, permissions: {}}));
  assert.doesNotMatch(participant, /data-action="attendee-/);
});

test('a panel row offers remote control by permission: ask, grant, end; the director is marked', () => {
  const name = 'Bea';
  // (permissions, on oneself, the actions and labels offered)
  const rows = [
    [{request_control: true}, false, [['attendee-request-control', 'Request control of Bea&#39;s computer']]],
    [{allow_control: true}, false, [['attendee-allow-control', 'Let Bea control your computer']]],
    [{stop_control: true}, false, [['attendee-stop-control', 'Stop the control by Bea']]],
    [{stop_control: true, request_control: true, allow_control: true}, true, [['attendee-stop-control', 'Give control back']]],
    [{}, false, []],
  ];
  for (const [permissions, self, expected] of rows) {
    const row = text(rowMarkup(host, t, {id: '43', name, self, muted: false, host: false, permissions}));
    const found = [...row.matchAll(/data-action="(attendee-[a-z-]+-control)" data-attendee="43" aria-label="([^"]*)"/g)]
      .map((m) => [m[1], m[2]]);
    assert.deepEqual(found, expected, JSON.stringify(permissions));
  }
  const director = text(rowMarkup(host, t, {...other, host: true, director: true}));
  assert.match(director, /<span class="row-role">Has control<\/span>/);
  assert.doesNotMatch(director, />Host</);
});

test('a panel row hands presenting on as its context says, the rooms context first', () => {
  // (the presenter action, on oneself, the label offered; none: no button)
  const rows = [
    [{context: 'switch_presenter', context_rooms: ''}, false, 'Make Bea the presenter'],
    [{context: 'switch_presenter', context_rooms: 'assign_presenter'}, false, 'Make Bea the presenter of the room'],
    [{context: 'switch_presenter', context_rooms: 'switch_presenter'}, false, 'Make Bea the presenter'],
    [{context: 'switch_presenter', context_rooms: ''}, true, 'Share your screen'],
    [{context: 'cancel', context_rooms: ''}, false, 'Withdraw the presenter request to Bea'],
    [{context: 'stop_presenter', context_rooms: ''}, false, 'Stop the presenting of Bea'],
    [{context: 'stop_presenter', context_rooms: ''}, true, 'Stop presenting'],
    [{context: 'something else', context_rooms: ''}, false, null],
    [undefined, false, null],
  ];
  for (const [action, self, expected] of rows) {
    const permissions = action ? {make_presenter: action} : {};
    const row = text(rowMarkup(host, t, {id: '43', name: 'Bea', self, muted: false, host: false, permissions}));
    const found = [...row.matchAll(/data-action="attendee-make-presenter" data-attendee="43" aria-label="([^"]*)"/g)]
      .map((m) => m[1]);
    assert.deepEqual(found, expected ? [expected] : [], JSON.stringify(action));
  }
});

test('the panel counts its rows and says when nobody else is there; the stage has one tile each', () => {
  const both = text(panelMarkup(host, t, [self, other]));
  assert.match(both, /id="panel-count">2<\/span>/);
  assert.doesNotMatch(both, /panel-empty/);
  assert.match(text(panelMarkup(host, t, [self])), /Nobody else is here yet/);
  assert.match(both, /data-action="close-panel" aria-label="Close the participants panel"/);

  const stage = text(stageMarkup(host, t, [self, other]));
  assert.match(stage, /data-count="2"/);
  assert.equal((stage.match(/<li class="tile"/g) || []).length, 2);
  assert.match(stage, />DD<\/span>/);
  assert.match(stage, /class="tile-muted" role="img" aria-label="Muted"/);
  const many = Array.from({length: 12}, (_, i) => ({...other, id: String(i)}));
  assert.match(text(stageMarkup(host, t, many)), /data-count="9"/);
});

test('the lobby card for each of its panels', () => {
  assert.equal(lobbyPanel(undefined), null);
  assert.equal(lobbyPanel({shown: false, panelId: 'choose-audio-option'}), null);
  assert.equal(lobbyPanel({shown: true, panelId: undefined}), 'choose-audio-option');

  const choose = text(lobbyMarkup(host, t, {shown: true, panelId: 'choose-audio-option', audioOption: 'voip'}));
  assert.match(choose, /role="dialog" aria-modal="true" aria-labelledby="lobby-title"/);
  assert.match(choose, /value="voip" checked>/);
  assert.match(choose, /id="lobby-primary" data-action="lobby-choose">.*Join with computer audio/);
  assert.match(choose, /data-action="lobby-no-audio">Join without audio/);
  const pstn = text(lobbyMarkup(host, t, {shown: true, panelId: 'choose-audio-option', audioOption: 'pstn'}));
  assert.match(pstn, /value="pstn" checked>/);
  assert.match(pstn, /<span>Continue<\/span>/);
  // A choice under way disables the card and shows the spinner.
  const busy = text(lobbyMarkup(host, t, {shown: true, panelId: 'choose-video-options', voipInProgress: true}));
  assert.match(busy, /data-action="lobby-join" disabled aria-busy="true"><span class="spinner" aria-hidden="true">/);

  const dial = text(lobbyMarkup(host, t, {shown: true, panelId: 'dial-in', dialNumberId: 2, accessCodeShown: true,
    accessCode: '123 456 789*', sessionPinShown: false, phoneNumbersInfo: {allGroups: [{numbers: [
      {id: 1, display_name: '+1 555 0100'}, {id: 2, display_name: '+44 20 7946 0000'}]}]}}));
  assert.match(dial, /<option value="2" selected>\+44 20 7946 0000<\/option>/);
  assert.match(dial, /<span class="dial-step-value">123 456 789\*<\/span>/);
  assert.doesNotMatch(dial, /Enter your PIN/);
  assert.match(text(lobbyMarkup(host, t, {shown: true, panelId: 'waiting'})), /data-action="lobby-cancel">Leave meeting/);
  // The audio choice says nothing of a wait unless the host must let the
  // user in; then it says so before the choice.
  assert.doesNotMatch(choose, /lobby-wait-note/);
  const held = text(lobbyMarkup(host, t, {shown: true, panelId: 'choose-audio-option', waitingRequired: true}));
  assert.match(held, /<\/h2><p class="lobby-detail lobby-wait-note" id="lobby-wait-note">The host will let you in after you choose how to join audio\.<\/p><div class="audio-options"/);
});

test('one question per Leave: the page asks only where the program will not', () => {
  // host, presenting, others in, with audio or video: does the page ask?
  const rows = [
    [false, false, true, true, true],    // a participant
    [false, false, false, false, true],
    [false, true, true, true, false],    // presenting: the program asks
    [true, false, false, false, true],   // a host alone without audio
    [true, false, false, true, false],   // a host alone with audio: the program asks
    [true, false, true, false, false],   // a host with others: the leave box
    [true, true, true, true, false],
  ];
  for (const [host, presenting, othersPresent, withMedia, asks] of rows)
    assert.equal(pageAsksLeave({host, presenting, othersPresent, withMedia}), asks, JSON.stringify({host, presenting, othersPresent, withMedia}));
  assert.equal(pageAsksLeave(), true);
});

test('the leave question\'s facts come from the meeting\'s objects; a part that fails counts as absent', async () => {
  const meeting = fakeObject('m', {
    getState: () => ({host: true}),
    audio: fakeObject('audio', {getState: () => ({audioCallStarted: true})}),
    videoCall: fakeObject('call', {getState: () => { throw new Error('gone'); }}),
    screenSharing: fakeObject('sharing', {getState: () => ({mode: 'presenting-screen'})}),
    attendeesCount: 3,
  });
  assert.deepEqual(await leaveFacts(meeting), {host: true, presenting: true, othersPresent: true, withMedia: true});
  const bare = fakeObject('bare', {getState: () => undefined});
  assert.deepEqual(await leaveFacts(bare), {host: false, presenting: false, othersPresent: false, withMedia: false});
});

test('keys: Escape closes the panel, goes back from dial-in, and is the card\'s while it is up', () => {
  assert.equal(keyAction('Escape', {panelOpen: true}), 'close-panel');
  assert.equal(keyAction('Escape', {panelOpen: false}), null);
  assert.equal(keyAction('Escape', {panelOpen: true, lobby: 'choose-audio-option'}), null);
  assert.equal(keyAction('Escape', {lobby: 'dial-in'}), 'lobby-back');
  assert.equal(keyAction('Enter', {panelOpen: true}), null);
  assert.equal(keyAction('Escape', {panelOpen: true, confirming: true}), 'leave-cancel');
  // Enter on an audio option joins with it, like the card's primary button;
  // Enter elsewhere is the focused button's own.
  assert.equal(keyAction('Enter', {lobby: 'choose-audio-option', onAudioOption: true}), 'lobby-choose');
  assert.equal(keyAction('Enter', {lobby: 'choose-audio-option', onAudioOption: false}), null);
  assert.equal(keyAction('Enter', {lobby: 'dial-in', onAudioOption: true}), null);
});

test('the attendees come in the list\'s order; without rows the local attendee alone', async () => {
  const attendee = (id, name, isSelf) => fakeObject(`a${id}`, {objectId: String(id), primaryIdentifier: name,
    isSelf, muted: false, isHost: false, permissions: {}});
  const rows = [{type: 3, id: 0}, {type: 0, id: 43}, {type: 0, id: 42}];
  const list = fakeObject('list', {
    totalItems: () => rows.length,
    itemAt: (i) => rows[i],
    getConferenceAttendee: (id) => attendee(id, id === 42 ? 'Dana Demo' : 'Second Tester', id === 42),
    getSelfConferenceAttendee: () => attendee(42, 'Dana Demo', true),
  });
  const read = await readAttendees(list);
  assert.deepEqual(read.map((a) => [a.id, a.name, a.self]), [['43', 'Second Tester', false], ['42', 'Dana Demo', true]]);

  const empty = fakeObject('list', {totalItems: () => 0, getSelfConferenceAttendee: () => attendee(42, 'Dana Demo', true)});
  assert.deepEqual((await readAttendees(empty)).map((a) => a.id), ['42']);
  assert.deepEqual(await readAttendees(undefined), []);
});

test('the panel\'s lobby groups: headers with counts, Admit and Deny, dial-out rows with Hang up', async () => {
  const attendee = (id, name, admit) => fakeObject(`a${id}`, {objectId: String(id), primaryIdentifier: name,
    isSelf: id === 42, muted: false, isHost: id === 42, permissions: {lobby_admit_deny: admit}});
  const header = (id, name, count, expanded) => fakeObject(`h${id}`, {id, name, count, isExpanded: expanded,
    isWaitingList: id === 0});
  const items = [{type: 3, id: 0}, {type: 0, id: 44}, {type: 3, id: 1}, {type: 0, id: 42}, {type: 1, id: 7}];
  const list = fakeObject('list', {
    totalItems: () => items.length,
    itemAt: (i) => items[i],
    getConferenceAttendee: (id) => attendee(id, id === 42 ? 'Lou Lobby' : '<b>Second</b> Tester', id !== 42),
    getLobbyHeader: (id) => header(id, id === 0 ? 'Meeting lobby' : 'In-meeting list', 1, true),
    getPSTNDialoutStub: (id) => fakeObject('d', {id, name: '+1 555 0100', state: 'ringing'}),
  });
  const rows = await readRows(list);
  assert.deepEqual(rows.map((r) => (r.header ? `h${r.id}` : r.dialout ? `d${r.id}` : `${r.id}${r.waiting ? 'w' : ''}`)),
    ['h0', '44w', 'h1', '42', 'd7']);
  const html = text(panelMarkup(host, t, rows));
  // The waiting list's header: toggle with the count, then Deny all and Admit all.
  assert.match(html, /<li class="group-header waiting" data-header="0"><button type="button" class="group-toggle" data-action="header-toggle" data-header="0" aria-expanded="true" aria-label="Hide Meeting lobby">.*<span class="group-name">Meeting lobby<\/span><span class="group-count">1<\/span><\/button><span class="group-actions"><button [^>]*data-action="lobby-deny-all">Deny all<\/button><button [^>]*data-action="lobby-admit-all">Admit all<\/button>/);
  assert.match(html, /data-action="attendee-deny" data-attendee="44" aria-label="Deny &#60;b&#62;Second&#60;\/b&#62; Tester">Deny<\/button><button [^>]*data-action="attendee-admit" data-attendee="44"/);
  assert.doesNotMatch(html, /attendee-admit" data-attendee="42"/);
  // The host may admit a waiting row whose own permission is not known yet.
  const unknown = rows.map((r) => (r.waiting ? {...r, permissions: {}} : r));
  assert.doesNotMatch(text(panelMarkup(host, t, unknown)), /attendee-admit/);
  assert.match(text(panelMarkup(host, t, unknown, {canAdmit: true})), /data-action="attendee-admit" data-attendee="44"/);
  assert.match(html, /<span class="group-name">In-meeting list<\/span><span class="group-count">1<\/span><\/button><\/li>/);
  assert.match(html, /data-dialout="pstn:7">.*Ringing….*data-action="dialout-drop" data-dialout="pstn:7" aria-label="Hang up \+1 555 0100">Hang up<\/button>/);
  // Attendees alone count; a dial-out row of an unknown state shows no state.
  assert.match(html, /id="panel-count">2</);
  assert.doesNotMatch(text(dialoutRowMarkup(host, t, {kind: 'user', id: '9', name: 'Ann', state: null})), /row-role/);
  // A call in progress offers Hang up; one that is over only Remove.
  const states = [['ringing', 'Ringing…', 'Hang up'], ['answer', 'Answered', 'Hang up'], [null, '', 'Hang up'],
    ['rejected', 'Declined', 'Remove'], ['no_answer', 'No answer', 'Remove'], ['busy', 'Busy', 'Remove'],
    ['failed', 'Call failed', 'Remove'], ['expired', 'Call ended', 'Remove']];
  for (const [state, shown, action] of states) {
    const row = text(dialoutRowMarkup(host, t, {kind: 'pstn', id: '7', name: 'Bo', state}));
    assert.match(row, new RegExp(`<button type="button" class="button small${action === 'Remove' ? '' : ' danger'}" data-action="dialout-drop" data-dialout="pstn:7" aria-label="${action} Bo">${action}</button>`), String(state));
    assert.equal(/row-role">([^<]*)</.exec(row)?.[1] ?? '', shown, String(state));
  }
  // An empty waiting list offers no batch; a collapsed header says Show.
  const collapsed = text(headerMarkup(host, t, {id: '0', name: 'Meeting lobby', count: 0, expanded: false, waiting: true}));
  assert.doesNotMatch(collapsed, /lobby-admit-all/);
  assert.match(collapsed, /aria-expanded="false" aria-label="Show Meeting lobby"/);
});

test('a long lobby: only the waiting rows in view are read and drawn, the rest keep their room', async () => {
  const log = [];
  const attendee = (id) => fakeObject(`a${id}`, {objectId: String(id), primaryIdentifier: `Guest ${id}`,
    isSelf: id === 1, muted: false, isHost: id === 1, permissions: {}}, log);
  const header = (id, count) => fakeObject(`h${id}`, {id, name: id === 0 ? 'Meeting lobby' : 'In-meeting list', count,
    isExpanded: true, isWaitingList: id === 0});
  // 300 waiting (ids 1001-1300) under header 0, two in the meeting, one call.
  const items = [{type: 3, id: 0}, ...Array.from({length: 300}, (_, i) => ({type: 0, id: 1001 + i})),
    {type: 3, id: 1}, {type: 0, id: 1}, {type: 0, id: 2}, {type: 1, id: 7}];
  const list = fakeObject('list', {
    totalItems: () => items.length,
    itemAt: (i) => items[i],
    getConferenceAttendee: attendee,
    getLobbyHeader: (id) => header(id, id === 0 ? 300 : 2),
    getPSTNDialoutStub: (id) => fakeObject('d', {id, name: '+1 555 0100', state: 'ringing'}),
  });
  const window = {from: 0, to: 20, keep: '1250'};
  const rows = await readRows(list, window);
  const read = new Set(log.filter((l) => l.endsWith('.objectId')).map((l) => l.slice(1, -'.objectId'.length)));
  // Rows 1-19 wait (1001-1019), 1250 has the focus; those in the meeting are read wherever they are.
  const expected = [...Array.from({length: 19}, (_, i) => String(1001 + i)), '1250', '1', '2'];
  assert.deepEqual([...read].sort(), expected.sort());
  assert.equal(rows.length, items.length);
  assert.deepEqual(rows[20], {id: '1020', waiting: true, placeholder: true});
  assert.equal(rows[250].name, 'Guest 1250');
  assert.deepEqual(rows.slice(-3).map((r) => [r.id, Boolean(r.waiting), Boolean(r.placeholder)]),
    [['1', false, false], ['2', false, false], ['7', false, false]]);

  const html = text(panelMarkup(host, t, rows, {canAdmit: true, window}));
  assert.equal((html.match(/class="attendee-row waiting"/g) || []).length, 20);
  assert.match(html, /data-attendee="1250"/);
  // Between the rows drawn, the rows left out keep their height: 1020-1249,
  // then 1251-1300 and the two in the meeting, then the call.
  const spacers = [...html.matchAll(/<li class="list-spacer" aria-hidden="true" style="height: (\d+)px"><\/li>/g)]
    .map((m) => Number(m[1]) / PANEL_ROW_HEIGHT);
  assert.deepEqual(spacers, [230, 50, 3]);
  // Both headers are drawn, the second after the spacer of the rows above it.
  assert.match(html, /<li class="list-spacer"[^>]*><\/li><li class="group-header" data-header="1">/);
  assert.match(html, /<span class="group-count">300<\/span>/);
  // The count is of every attendee; without a window every row is drawn.
  assert.match(html, /id="panel-count">302</);
  const whole = text(panelMarkup(host, t, await readRows(list)));
  assert.equal((whole.match(/class="attendee-row waiting"/g) || []).length, 300);
  assert.doesNotMatch(whole, /list-spacer/);
});

test('the rows drawn follow the list\'s scrolling, with a margin before a scroll draws them anew', () => {
  const h = PANEL_ROW_HEIGHT;
  assert.deepEqual(panelWindow(0, 480), {from: 0, to: 20});
  assert.deepEqual(panelWindow(100 * h + 10, 480), {from: 90, to: 121});
  assert.deepEqual(panelWindow(0, 0), {from: 0, to: 10});
  const drawn = {...panelWindow(100 * h, 480), total: 302};
  const cases = [
    ['where it was drawn', 100 * h, 480, true],
    ['within the margin below', 104 * h, 480, true],
    ['past the margin below', 106 * h, 480, false],
    ['within the margin above', 95 * h, 480, true],
    ['past the margin above', 94 * h, 480, false],
    ['taller than drawn', 100 * h, 1000, false],
  ];
  for (const [label, top, height, covered] of cases) {
    assert.equal(panelWindowCovers(drawn, top, height), covered, label);
  }
  // Drawn to the list's end, a scroll to the end needs nothing more.
  assert.equal(panelWindowCovers({from: 280, to: 305, total: 302}, 292 * h, 480), true);
  assert.equal(panelWindowCovers(null, 0, 480), false);
});

test('every text shown is in the list the view translates, and every icon draws', () => {
  const shown = [toolbarMarkup(host, t, {audio: {audioCallStarted: true}}), panelMarkup(host, t, [self, other]),
    lobbyMarkup(host, t, {shown: true, panelId: 'choose-audio-option'})].map(text).join('');
  for (const label of ['Mute', 'Participants', 'Leave', 'Computer audio', 'Phone call', 'Join without audio']) {
    assert.ok(TEXTS.includes(label), label);
    assert.ok(shown.includes(label), label);
  }
  assert.ok(ICON_NAMES.length >= 9);
});

test('the leave question: Cancel first, the red Leave second', () => {
  const markup = text(leaveConfirmMarkup(host, t));
  assert.match(markup, /role="alertdialog" aria-modal="true" aria-labelledby="leave-title"/);
  const cancel = markup.indexOf('data-action="leave-cancel"');
  const leave = markup.indexOf('data-action="leave-yes"');
  assert.ok(cancel > 0 && cancel < leave);
  assert.match(markup, /class="button danger" id="leave-confirm"/);
  for (const s of ['Leave the meeting?', 'Cancel', 'Leave']) assert.ok(TEXTS.includes(s), s);
});

test('a part is drawn again only when its markup changed, and the focus stays on its control', () => {
  // A part with one focused button; counts how often it is drawn.
  const focused = [];
  const button = (id) => ({id, dataset: {action: id}, disabled: false, focus() { focused.push(id); }});
  const part = {
    draws: 0,
    buttons: [],
    set innerHTML(markup) {
      this.draws += 1;
      this.buttons = [...String(markup).matchAll(/id="([^"]+)"/g)].map((m) => button(m[1]));
    },
    contains(e) { return this.buttons.includes(e); },
    querySelector(selector) { return this.buttons.find((b) => '#' + b.id === selector || selector.startsWith('button')); },
    querySelectorAll() { return this.buttons; },
  };
  const doc = {activeElement: null};
  const bar = (count) => `<button id="tool-audio"></button><button id="tool-participants">${count}</button>`;

  assert.equal(redraw(doc, part, bar(1)), true);
  const first = part.buttons[1];
  // The same markup again (an event that changed nothing here): the
  // elements stay, so a click begun on one still lands.
  assert.equal(redraw(doc, part, bar(1)), false);
  assert.equal(part.draws, 1);
  assert.equal(part.buttons[1], first);
  // A change draws anew and gives the focus back to the same control.
  doc.activeElement = first;
  assert.equal(redraw(doc, part, bar(2)), true);
  assert.equal(part.draws, 2);
  assert.deepEqual(focused, ['tool-participants']);
  // Another part with the same markup is drawn on its own.
  const other = {...part, draws: 0, buttons: []};
  Object.defineProperty(other, 'innerHTML', Object.getOwnPropertyDescriptor(part, 'innerHTML'));
  assert.equal(redraw({activeElement: null}, other, bar(2)), true);
});

test('a part with a control pressed keeps its elements until the release, then the screen is drawn again', async () => {
  const doc = fakeDocument();
  const timers = [];
  let drawnAgain = 0;
  const presses = createPressHold(doc, {setTimeout: (fn) => timers.push(fn)}, () => ++drawnAgain);
  const draw = (part, markup) => !presses.holds(part) && redraw(doc, part, markup);
  const card = doc.createElement('div');
  const bar = doc.createElement('div');
  doc.body.append(card, bar);
  const camera = (label) => `<button id="lobby-camera" data-action="lobby-camera"><span>${label}</span></button>`;
  draw(card, camera('Turn camera on'));
  draw(bar, '<button id="tool-leave" data-action="leave">Leave</button>');
  const pressed = card.querySelector('#lobby-camera');

  // Held on the button's label: the card keeps the button the release
  // will click; the toolbar beside it is drawn.
  await doc.dispatch('mousedown', {target: pressed.querySelector('span')});
  assert.equal(draw(card, camera('Background pictures arrived')), false);
  assert.equal(card.querySelector('#lobby-camera'), pressed);
  assert.equal(draw(bar, '<button id="tool-leave" data-action="leave" disabled>Leave</button>'), true);
  // Released: the screen is drawn again once the click has been handed out.
  await doc.dispatch('mouseup', {target: pressed});
  assert.equal(timers.length, 1);
  assert.equal(drawnAgain, 0);
  timers[0]();
  assert.equal(drawnAgain, 1);
  assert.equal(draw(card, camera('Background pictures arrived')), true);
  assert.notEqual(card.querySelector('#lobby-camera'), pressed);

  // A press on no control (a list's scroll bar) holds nothing back, and a
  // release with nothing held back draws nothing again.
  await doc.dispatch('mousedown', {target: card});
  assert.equal(draw(card, camera('Turn camera off')), true);
  await doc.dispatch('mouseup', {target: card});
  assert.equal(timers.length, 1);

  // Space held on the focused button holds its part the same way until
  // the key is up; other keys hold nothing.
  const focusedButton = card.querySelector('#lobby-camera');
  await doc.dispatch('keydown', {target: focusedButton, key: 'Enter'});
  assert.equal(draw(card, camera('Turn camera on')), true);
  const spaced = card.querySelector('#lobby-camera');
  await doc.dispatch('keydown', {target: spaced, key: ' '});
  assert.equal(draw(card, camera('Turn camera off')), false);
  assert.equal(card.querySelector('#lobby-camera'), spaced);
  await doc.dispatch('keyup', {target: spaced, key: ' '});
  assert.equal(timers.length, 2);
  timers[1]();
  assert.equal(drawnAgain, 2);
  assert.equal(draw(card, camera('Turn camera off')), true);
});

// The controls of drawn markup as plain objects: enough of the DOM for the
// focus rules of redraw (ids, actions, radios, classes, disabled). With doc,
// a focused control becomes its active element.
function controlsPart(doc = undefined) {
  const focused = [];
  const attr = (attrs, name) => new RegExp(`\\s${name}="([^"]*)"`).exec(attrs)?.[1];
  const part = {
    controls: [],
    set innerHTML(markup) {
      this.controls = [...String(markup).matchAll(/<(button|input)\b([^>]*)>/g)].map(([, tag, attrs]) => {
        const e = {
          tagName: tag.toUpperCase(), id: attr(attrs, 'id') ?? '', name: attr(attrs, 'name') ?? '',
          value: attr(attrs, 'value') ?? '', className: attr(attrs, 'class') ?? '', disabled: /\sdisabled\b/.test(attrs),
          checked: /\schecked\b/.test(attrs),
          dataset: attr(attrs, 'data-action') === undefined ? {} : {action: attr(attrs, 'data-action')},
        };
        e.focus = () => {
          focused.push(e);
          if (doc) doc.activeElement = e;
        };
        return e;
      });
    },
    contains(e) { return this.controls.includes(e); },
    querySelector(selector) {
      const enabled = this.controls.filter((e) => !e.disabled);
      if (selector.startsWith('#')) return this.controls.find((e) => e.id === selector.slice(1)) ?? null;
      if (selector === '.primary:not([disabled])') return enabled.find((e) => e.className.split(' ').includes('primary')) ?? null;
      if (selector === 'button:not([disabled])') return enabled.find((e) => e.tagName === 'BUTTON') ?? null;
      const checked = /^input\[name="([^"]+)"\]:checked$/.exec(selector);
      if (checked) return this.controls.find((e) => e.name === checked[1] && e.checked) ?? null;
      throw new Error(`selector not faked: ${selector}`);
    },
    querySelectorAll() { return this.controls; },
  };
  return {part, focused};
}

test('the chosen audio option keeps the focus while the card is drawn again, and the primary button is next', () => {
  const {part, focused} = controlsPart();
  const card = (option, busy = false) => lobbyMarkup(host, t, {shown: true, panelId: 'choose-audio-option',
    audioOption: option, voipInProgress: busy});
  const doc = {activeElement: null};
  redraw(doc, part, card('pstn'));
  // The user picks computer audio: the card is drawn with it selected, and
  // the focus stays on that option, not on "Join without audio".
  doc.activeElement = part.controls.find((e) => e.value === 'voip');
  redraw(doc, part, card('voip'));
  assert.equal(focused.length, 1);
  assert.equal(focused[0].value, 'voip');
  assert.notEqual(focused[0], doc.activeElement);  // the element drawn anew
  // While the choice is under way every control of the card is disabled:
  // none takes the focus.
  doc.activeElement = focused[0];
  redraw(doc, part, card('voip', true));
  assert.equal(focused.length, 1);
  // A focused control that the new markup lacks (the dial-in panel's Back)
  // hands the focus to the primary button.
  const back = {tagName: 'BUTTON', id: '', name: '', value: '', dataset: {action: 'lobby-back'}};
  part.controls.push(back);
  doc.activeElement = back;
  redraw(doc, part, card('pstn'));
  assert.equal(focused.at(-1).id, 'lobby-primary');
});

test('after Reinstall the focus follows the installation to the chosen background, unless the user moved it', () => {
  const ready = {visible: true, ready: true, disabled: false, not_supported: false, selected: 'blur', install_progress: 0,
    error: 0, tiles: [{isCustom: false, effect: '/d/vb/default/green.jpg', img_url: '/d/vb/default/green.jpg'}]};
  const broken = {...ready, error: 2};
  const waiting = {...ready, disabled: true};
  const installing = (progress) => ({...ready, disabled: true, install_progress: progress});
  // Each step draws the card with a state; 'user' moves the focus to the
  // control with that action first. The focused control at the end, as
  // id or value.
  const rows = [
    ['installed', [waiting, installing(40), installing(100), ready], 'blur'],
    ['installed without a progress drawn', [ready], 'blur'],
    ['failed again', [waiting, installing(60), broken], 'lobby-background-reinstall'],
    // A redraw that read the state before the reinstallation draws first.
    ['installed after a drawing of the old error', [broken, waiting, installing(50), ready], 'blur'],
    ['the user went on to Back meanwhile', [installing(40), 'lobby-back', installing(90), ready], 'lobby-back'],
    ['the installation runs', [waiting, installing(30)], 'lobby-background-cancel'],
    // A draw before the add-on's state has moved on still shows the error
    // the reinstall answers: not yet its outcome.
    ['installed at once, first drawn with the old error', [broken, ready], 'blur'],
  ];
  for (const [label, steps, expected] of rows) {
    const doc = {activeElement: null};
    const {part} = controlsPart(doc);
    const follow = createReinstallFocus();
    const draw = (state) => follow.draw(doc, part, state, () => redraw(doc, part, lobbyMarkup(host, t,
      {shown: true, panelId: 'choose-video-options'}, undefined, {background: {state, message: 'Something went wrong'}})));
    draw(broken);
    doc.activeElement = part.controls.find((e) => e.id === 'lobby-background-reinstall');
    follow.start(doc);
    for (const step of steps) {
      if (typeof step === 'string') part.controls.find((e) => e.dataset.action === step).focus();
      else draw(step);
    }
    const at = doc.activeElement;
    assert.ok(part.controls.includes(at), label);
    assert.equal(at.tagName === 'INPUT' ? at.value : at.id || at.dataset.action, expected, label);
    assert.equal(at.disabled, false, label);
    // Once over (or left to the user), a later change keeps the focus where
    // it is.
    if (steps.at(-1) === ready || steps.at(-1) === broken) {
      draw({...(steps.at(-1)), selected: 'none'});
      const now = doc.activeElement;
      assert.equal(now.tagName === 'INPUT' ? now.value : now.id || now.dataset.action, expected, `${label}: afterwards`);
    }
  }
  // Nothing to follow: the card's own rules alone.
  assert.deepEqual(reinstallStep(undefined), {selector: '', done: true});
  assert.deepEqual(reinstallStep({...ready, error: 1}), {selector: '', done: true});
});

test('missing sound devices: read from the device lists, said in the lobby, above the stage and on the audio button', () => {
  const same = 'Same as System';
  const rows = [
    ['unknown state', undefined, {microphone: false, speaker: false}, '', ''],
    ['both there', {recordDevicesList: [same, 'Mic'], playoutDevicesList: [same, 'Ear']},
      {microphone: false, speaker: false}, '', ''],
    ['no microphone', {recordDevicesList: [], playoutDevicesList: [same, 'Ear']}, {microphone: true, speaker: false},
      'No microphone found', 'No microphone found. The others cannot hear you.'],
    ['no speaker', {recordDevicesList: [same, 'Mic'], playoutDevicesList: []}, {microphone: false, speaker: true},
      'No speaker found', 'No speaker found. You cannot hear the others.'],
    ['no sound server', {recordDevicesList: [], playoutDevicesList: []}, {microphone: true, speaker: true},
      'No microphone or speaker found', 'No microphone or speaker found. You can neither talk nor listen.'],
  ];
  for (const [label, devices, missing, short, long] of rows) {
    assert.deepEqual(missingDevices(devices), missing, label);
    assert.equal(missingDevicesText(missing), short, label);
    assert.equal(missingDevicesText(missing, {long: true}), long, label);
    for (const s of [short, long].filter(Boolean)) assert.ok(TEXTS.includes(s), s);
    const notice = text(noticeMarkup(host, t, missing));
    assert.equal(notice, long ? notice.replace(/<span class="notice-text">.*/, `<span class="notice-text">${long}</span>`) : '',
      label);
    const lobby = text(lobbyMarkup(host, t, {shown: true, panelId: 'choose-audio-option', audioOption: 'voip'}, missing));
    if (short) assert.match(lobby, new RegExp(`class="option-detail warning">${short}<`), label);
    else assert.match(lobby, /class="option-detail">Use your microphone and speakers</, label);
  }

  // A lost connection being restored is said above everything else, with a
  // spinner, whatever devices are missing.
  assert.ok(TEXTS.includes(RECONNECTING_TEXT));
  for (const missing of [undefined, {microphone: true, speaker: true}]) {
    assert.equal(text(noticeMarkup(host, t, missing, {reconnecting: true})),
      `<span class="spinner" aria-hidden="true"></span><span class="notice-text">${RECONNECTING_TEXT}</span>`);
  }

  // Without a microphone there is nothing to mute: the audio button says so
  // and cannot be pressed; before computer audio starts it still offers it.
  const none = {microphone: true, speaker: true};
  assert.deepEqual(audioButton({audioCallStarted: true, muted: false}, none),
    {action: 'none', label: 'No microphone', icon: 'mic-off', unavailable: true});
  assert.equal(audioButton({audioCallStarted: false}, none).action, 'join-audio');
  assert.equal(audioButton({audioCallStarted: true, muted: true}, {microphone: false, speaker: true}).action,
    'toggle-mute');
  const bar = text(toolbarMarkup(host, t, {audio: {audioCallStarted: true}, missing: none}));
  assert.match(bar, /class="tool-button unavailable" id="tool-audio" data-action="none" aria-pressed="false" disabled>/);
  assert.match(bar, /No microphone<\/span>/);
  assert.ok(TEXTS.includes('No microphone'));
});

test('the Participants button shows the participants at the first press, the chat open or not', () => {
  const rows = [
    [{}, [['toggleAttendeeList', true]]],
    [{attendeeListShownViewer: true}, [['toggleAttendeeList', false]]],
    // The chat holds the panel: it gives way, whatever the list's own flag says.
    [{attendeeChatShownViewer: true}, [['toggleAttendeeChat', false], ['toggleAttendeeList', true]]],
    [{attendeeChatShownViewer: true, attendeeListShownViewer: true},
      [['toggleAttendeeChat', false], ['toggleAttendeeList', true]]],
    [null, [['toggleAttendeeList', true]]],
  ];
  for (const [state, steps] of rows) assert.deepEqual(participantsPress(state), steps, JSON.stringify(state));
});

test('the caller of a chat call sees Calling… while the other side rings', () => {
  const self = {id: '42', self: true};
  const other = {id: '44'};
  const placed = {chatCall: true, outgoingCall: true};
  const rows = [
    ['placed, joining', {...placed, joining: true}, [], true],
    ['placed, in the call alone', {...placed, inMeeting: true}, [self], true],
    ['placed, the other side answered', {...placed, inMeeting: true}, [self, other], false],
    ['received', {chatCall: true, incomingCall: true, inMeeting: true}, [self], false],
    ['a meeting', {inMeeting: true}, [self], false],
    ['placed, over', {outgoingCall: true}, [], false],
    ['no state', undefined, [], false],
  ];
  for (const [label, state, present, shown] of rows) assert.equal(callingShown(state, present), shown, label);
  assert.match(text(callingMarkup(host, t)), /<div class="joining calling" role="status">.*<p>Calling…<\/p><\/div>/);
  assert.ok(TEXTS.includes('Calling…'));
});
