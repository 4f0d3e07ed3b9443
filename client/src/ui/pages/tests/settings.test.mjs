import {test} from 'node:test';
import assert from 'node:assert/strict';

import {audioMarkup} from '../settings/audio.js';
import {keyCode, modifierBits, passesThrough} from '../settings/keys.js';
import {advancedMarkup, codeLength, generalMarkup, meetingSettingsMarkup, profileMarkup, securityMarkup,
  videoMarkup, backgroundMarkup, visibleTabIds} from '../settings/panels.js';
import {TABS, closeTab, leaveTab, movedIndex, tabFor} from '../settings/tabs.js';
import {markupHost} from './fakeBridge.mjs';

test('the tab for a state\'s panel: its own, else the first', () => {
  const tabs = [{id: 'general'}, {id: 'audio'}];
  const rows = [['audio', 'audio'], ['general', 'general'], ['video', 'general'], [null, 'general'],
    [undefined, 'general'], ['', 'general']];
  for (const [panel, tab] of rows) assert.equal(tabFor(panel, tabs), tab, String(panel));
  assert.equal(tabFor('phone'), TABS[0].id);
  assert.equal(tabFor('audio'), 'audio');
  assert.deepEqual(TABS.map((tab) => tab.id),
    ['general', 'profile', 'audio', 'video', 'meeting_settings', 'security', 'advanced']);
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
  // A check that fails as a call keeps the tab; closing still clears the errors.
  const failing = {isValid: async () => { throw new Error('stoi'); }, save: async () => { throw new Error('saved'); },
    clearErrors: async () => { failing.cleared = true; }};
  assert.equal(await leaveTab(failing, {port: 'ab'}), false);
  await closeTab(failing, {port: 'ab'});
  assert.equal(failing.cleared, true);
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

test('which tabs a user sees: a sign-in for Security and Meeting settings, the latter outside meetings or as host', () => {
  const ids = TABS.map((tab) => tab.id);
  const rows = [
    [{}, ['general', 'profile', 'audio', 'video', 'advanced']],
    [{signedIn: true}, ids],
    [{signedIn: true, inMeeting: true}, ['general', 'profile', 'audio', 'video', 'security', 'advanced']],
    [{signedIn: true, inMeeting: true, host: true}, ids],
    [{inMeeting: true, host: true}, ['general', 'profile', 'audio', 'video', 'advanced']],
  ];
  for (const [who, shown] of rows) assert.deepEqual(visibleTabIds(ids, who), shown, JSON.stringify(who));
});

test('a shortcut field reads the key\'s code and the modifier bits', () => {
  const codes = [['KeyM', 0x4D], ['KeyA', 0x41], ['Digit2', 0x32], ['F5', 0x74], ['F12', 0x7B], ['Numpad7', 0x67],
    ['Space', 0x20], ['Slash', 0xBF], ['ArrowUp', 0x26], ['ShiftLeft', null], ['ControlRight', null],
    ['MetaLeft', null], ['AltGraph', null], ['IntlRo', 0], ['', 0], [undefined, 0], ['F25', 0]];
  for (const [code, key] of codes) assert.equal(keyCode(code), key, String(code));
  const bits = [[{}, 0], [{metaKey: true}, 1], [{altKey: true}, 2], [{ctrlKey: true}, 4], [{shiftKey: true}, 8],
    [{ctrlKey: true, altKey: true}, 6], [{metaKey: true, altKey: true, ctrlKey: true, shiftKey: true}, 15]];
  for (const [e, b] of bits) assert.equal(modifierBits(e), b, JSON.stringify(e));
  assert.equal(passesThrough({key: 'Tab'}), true);
  assert.equal(passesThrough({key: 'Tab', shiftKey: true}), true);
  assert.equal(passesThrough({key: 'Escape'}), true);
  assert.equal(passesThrough({key: 'Tab', ctrlKey: true}), false);
  assert.equal(passesThrough({key: 'm', altKey: true}), false);
});

test('the General tab: errors beside their field, the pending language, the shortcut rows and their results', () => {
  const host = markupHost();
  const t = (s) => s;
  const out = String(generalMarkup(host, t, {
    name: 'Jo <b>', email: 'x', errors: {name: false, email: true}, languages: ['en', 'de'], language: 'de',
    isNewLanguage: true, shortcutsEnabled: true,
    shortcuts: [{id: 150, label: 'Mute or unmute the microphone', keyLabel: 'Ctrl+C', result: 'unsafe'},
      {id: 151, label: 'Use the pen to annotate', keyLabel: 'Alt+Shift+P', result: 'valid'},
      {id: 152, label: 'Erase all annotations', keyLabel: 'Alt+Shift+X'}],
  }));
  assert.match(out, /id="general-name" name="name" type="text" value="Jo &#60;b&#62;" data-keep aria-describedby="general-name-hint">/);
  assert.match(out, /id="general-email" name="email" type="email" value="x" data-keep aria-invalid="true" aria-describedby="general-email-error"><p class="field-error" id="general-email-error" role="alert">Invalid email<\/p>/);
  assert.doesNotMatch(out, /Invalid name/);
  assert.match(out, /<option value="de" selected>Deutsch<\/option>/);
  assert.match(out, /id="language-apply" data-action="language-apply">Apply</);
  assert.match(out, /id="shortcut-150" type="text" readonly data-command="150" value="Ctrl\+C"[^>]*aria-invalid="true">/);
  assert.match(out, /id="shortcut-150-result" role="status">The system uses this combination as well.<\/p><button type="button" class="button" id="shortcut-150-keep" data-action="shortcut-keep" data-command="150">Keep it</);
  assert.match(out, /class="field-ok" id="shortcut-151-result" role="status">Saved</);
  assert.doesNotMatch(out, /data-command="151">Keep it/);
  assert.match(out, /id="shortcuts-enabled" checked>/);
  // Shortcuts off: the key fields are disabled; no pending language, no Apply.
  const off = String(generalMarkup(host, t, {languages: ['en'], language: 'en', shortcutsEnabled: false}));
  assert.match(off, /id="shortcut-150" type="text" readonly data-command="150" value=""[^>]* disabled>/);
  assert.doesNotMatch(off, /language-apply/);
  assert.doesNotMatch(off, /id="shortcuts-enabled" checked/);
});

test('the Security tab: the code\'s error and length, Save and Cancel while editing, the five switches', () => {
  const host = markupHost();
  const t = (s) => s;
  assert.equal(codeLength('246810'), 6);
  assert.equal(codeLength('é'), 2);  // bytes, as the panel counts
  const editing = String(securityMarkup(host, t, {code: '12345', codeEditing: true, errors: {password: true},
    scope: {meeting: true, radio: false}}));
  assert.match(editing, /aria-describedby="security-code-hint security-code-error" aria-invalid="true">/);
  assert.match(editing, /Invalid security code. The code length must be greater than or equal to 6 and less than or equal to 32 characters./);
  assert.match(editing, /Characters: 5/);
  assert.match(editing, /id="code-save" data-action="code-save">Save</);
  assert.match(editing, /id="code-cancel" data-action="code-cancel">Cancel</);
  assert.match(editing, /id="scope-meeting" role="switch" checked data-resource="meeting">/);
  assert.match(editing, /id="scope-radio" role="switch" data-resource="radio">/);
  assert.equal((editing.match(/data-resource=/g) || []).length, 5);
  const idle = String(securityMarkup(host, t, {code: '246810', codeEditing: false, errors: {}}));
  assert.doesNotMatch(idle, /code-save|Invalid security code/);
  const busy = String(securityMarkup(host, t, {code: '246810', codeEditing: true, updating: true}));
  assert.match(busy, /id="code-save" data-action="code-save" disabled aria-busy="true">/);
});

test('the Advanced tab: host and port only for the manual proxy, their errors beside them, the capture method', () => {
  const host = markupHost();
  const t = (s) => s;
  const manual = String(advancedMarkup(host, t, {proxyType: 1, host: '', port: 0, captureMethod: 'gdi',
    errors: {host: true, port: true}}));
  assert.match(manual, /id="proxy-type-1" value="1" checked>/);
  assert.match(manual, /id="proxy-host" name="host"[^>]*aria-invalid="true"[^>]*><p class="field-error" id="proxy-host-error" role="alert">Invalid host</);
  assert.match(manual, /id="proxy-port" name="port" type="text" value=""[^>]*inputmode="numeric">[^]*Invalid port/);
  assert.match(manual, /<option value="gdi" selected>Window drawing<\/option>/);
  const auto = String(advancedMarkup(host, t, {proxyType: 0, host: 'kept', port: 3128, captureMethod: 'default'}));
  assert.match(auto, /id="proxy-type-0" value="0" checked>/);
  assert.doesNotMatch(auto, /proxy-host|proxy-port/);
});

test('the Meeting settings tab: the choices with the current values, "team" only with teammates, the admin lock', () => {
  const host = markupHost();
  const t = (s) => s;
  const values = {wait_for_host: '5m', conference_lobby: 'off', conference_chat_message_host: 'on', chat: ''};
  const out = String(meetingSettingsMarkup(host, t, {values, hasTeammates: false, abilityToChange: true}));
  assert.match(out, /<option value="5m" selected>5 minutes<\/option>/);
  assert.doesNotMatch(out, /value="team"/);
  assert.match(out, /id="ms-chat" data-attribute="chat"><option value="" selected disabled>Not set<\/option>/);
  assert.match(out, /id="ms-conference_chat_message_host" role="switch" checked data-attribute="conference_chat_message_host">/);
  assert.equal((out.match(/data-attribute=/g) || []).length, 14);
  assert.doesNotMatch(out, /admin restricted/);
  const team = String(meetingSettingsMarkup(host, t, {values, hasTeammates: true, abilityToChange: false}));
  assert.equal((team.match(/value="team"/g) || []).length, 2);
  assert.match(team, /Meeting settings - admin restricted/);
  // Every choice is locked: eleven lists and three switches.
  assert.equal((team.match(/data-attribute="[a-z_]+" disabled>/g) || []).length, 11);
  assert.equal((team.match(/role="switch"[^>]* disabled data-attribute=/g) || []).length, 3);
});

test('the Profile tab: the sign-in form signed out, the meeting room with the PIN hidden until asked', () => {
  const host = markupHost();
  const t = (s) => s;
  const out = String(profileMarkup(host, t, {signedIn: false,
    loginError: {valid: false, fields: {login: 'Invalid email', _summary: 'Sign-in failed'}}}));
  assert.match(out, /id="profile-login" name="login" type="email"[^>]*aria-invalid="true"/);
  assert.match(out, /class="form-error" role="alert">Sign-in failed</);
  assert.match(out, /id="profile-login-button" data-action="profile-login">Sign in</);
  const room = {id: 'jo.sample', number: {in_country_format: '030 1234'}, access_code: '123456789', pin: '4321'};
  const hidden = String(profileMarkup(host, t, {signedIn: true, meeting: room, pinVisible: false, invite: 'Join <me>',
    inviteIntl: 'on', logoutDisabled: true, wallURL: 'http://w/'}));
  assert.doesNotMatch(hidden, /4321/);
  assert.match(hidden, /030 1234/);
  assert.match(hidden, /aria-pressed="false">Show PIN</);
  assert.match(hidden, />Join &#60;me&#62;<\/textarea>/);
  assert.match(hidden, /id="profile-intl" checked>/);
  assert.match(hidden, /id="profile-logout" data-action="profile-logout" disabled>/);
  const shown = String(profileMarkup(host, t, {signedIn: true, meeting: {id: 'x', pin: '4321'}, pinVisible: true}));
  assert.match(shown, /4321/);
  assert.doesNotMatch(shown, /profile-number|profile-logout" data-action="profile-logout" disabled/);
});

test('the Video tab: the cameras, the preview bound to stream 256, the failure with Refresh', () => {
  const host = markupHost();
  const t = (s) => s;
  const devices = {devicesList: [{id: 'auto', name: 'Automatic'}, {id: 'cam-b', name: 'Cam <B>'}], currentDeviceId: 'cam-b'};
  const out = String(videoMarkup(host, t, {devices, errors: {}}));
  assert.match(out, /<option value="cam-b" selected>Cam &#60;B&#62;<\/option>/);
  assert.match(out, /data-src="256" style="behavior: ucc-video-stream"/);
  assert.doesNotMatch(out, /video-refresh/);
  const failed = String(videoMarkup(host, t, {devices, errors: {capture_already_used: true}}));
  assert.match(failed, /Unable to receive video feed[^]*Please check if another application is using or blocking the camera[^]*data-action="video-refresh">Refresh</);
  const none = String(videoMarkup(host, t, {devices: {devicesList: []}}));
  assert.match(none, /<select id="video-device" disabled><option value="">No camera found<\/option>/);
});

test('the Video tab\'s background: the choice, the installation and its failure', () => {
  const host = markupHost();
  const t = (s) => s;
  const tiles = [{isCustom: false, effect: '/vb/default/sea.jpg', img_url: '/vb/default/sea.jpg'},
    {isCustom: true, effect: '/vb/my pic.png', img_url: '/vb/my pic.png'}];
  const base = {visible: true, disabled: false, not_supported: false, selected: 'blur', tiles, install_progress: 0, error: 0};
  const rows = [
    ['hidden for the account', {...base, visible: false}, [], [/Background/]],
    ['blur chosen', base, [/value="blur" checked/, /Picture 1/, /Your picture 1/, /src="this:\/\/picture\/vb\/my%20pic\.png"/],
      [/disabled/, /progress/, /role="alert"/]],
    ['a picture chosen', {...base, selected: '/vb/default/sea.jpg'}, [/value="\/vb\/default\/sea\.jpg" checked/], [/value="blur" checked/]],
    ['installing', {...base, disabled: true, install_progress: 42},
      [/value="none" disabled/, /<progress id="video-background-progress" max="100" value="42"/, /data-action="vb-cancel"/], [/vb-reinstall/]],
    ['broken add-on', {...base, error: 2}, [/role="alert"><p id="video-background-error">Try again<\/p>/, /data-action="vb-reinstall"/], []],
    ['given up', {...base, error: 1, selected: 'none'}, [/role="alert"/, /value="none" checked/], [/vb-reinstall/]],
    ['not supported', {...base, not_supported: true}, [/aria-describedby="video-background-hint"/, /value="blur" checked disabled/], []],
  ];
  for (const [name, vb, present, absent] of rows) {
    const out = String(backgroundMarkup(host, t, vb, 'Try again'));
    for (const re of present) assert.match(out, re, name);
    for (const re of absent) assert.doesNotMatch(out, re, name);
  }
  assert.match(String(videoMarkup(host, t, {devices: {}, background: base})), /video-background-title/);
});
