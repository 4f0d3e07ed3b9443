import {readFileSync} from 'node:fs';
import {test} from 'node:test';
import assert from 'node:assert/strict';

import {audioMarkup} from '../settings/audio.js';
import {keyCode, modifierBits, passesThrough} from '../settings/keys.js';
import {advancedMarkup, codeLength, generalMarkup, meetingSettingsMarkup, profileMarkup, securityMarkup,
  videoMarkup, backgroundMarkup, createTab} from '../settings/panels.js';
import {TABS, closeTab, leaveTab, movedIndex, shownTabs, tabFor, visibleTabIds} from '../settings/tabs.js';
import {blockedRows, changelogBlocks, countryRows, messagesMarkup, phoneMarkup, updatesMarkup}
  from '../settings/servicetabs.js';
import {WINDOW_TEXTS} from '../settings/texts.js';
import {PROPERTY_NAMES} from '../backend.js';
import {markupHost} from './fakeBridge.mjs';

test('the tab for a state\'s panel: its own, else the first', () => {
  const tabs = [{id: 'general'}, {id: 'audio'}];
  const rows = [['audio', 'audio'], ['general', 'general'], ['video', 'general'], [null, 'general'],
    [undefined, 'general'], ['', 'general']];
  for (const [panel, tab] of rows) assert.equal(tabFor(panel, tabs), tab, String(panel));
  assert.equal(tabFor('profile'), 'profile');
  assert.equal(tabFor('audio'), 'audio');
  // A greyed tab is not shown for the state's panel.
  assert.equal(tabFor('phone', [{id: 'general'}, {id: 'phone', disabled: true}]), 'general');
  assert.deepEqual(TABS.map((tab) => tab.id),
    ['general', 'profile', 'audio', 'phone', 'video', 'meeting_settings', 'security', 'advanced', 'messages', 'updates']);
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
  assert.match(out, /id="mic-volume" min="0" max="100" step="1" value="40" style="--fill: 0.4">/);
  assert.match(out, /id="speaker-volume" min="0" max="100" step="1" value="70" style="--fill: 0.7" disabled>/);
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
  const out = ['general', 'profile', 'audio', 'video', 'advanced', 'updates'];
  const all = {signedIn: true, phone: true, presence: true};
  const rows = [
    [{}, out],
    [{phone: true, presence: true}, out],
    [{signedIn: true}, ['general', 'profile', 'audio', 'video', 'meeting_settings', 'security', 'advanced', 'updates']],
    [all, ids],
    [{...all, inMeeting: true}, ids.filter((id) => id !== 'meeting_settings')],
    [{...all, inMeeting: true, host: true}, ids],
    [{signedIn: true, phone: true}, ids.filter((id) => id !== 'messages')],
    [{signedIn: true, presence: true}, ids.filter((id) => id !== 'phone')],
    [{inMeeting: true, host: true}, out],
  ];
  for (const [who, shown] of rows) assert.deepEqual(visibleTabIds(ids, who), shown, JSON.stringify(who));
  // The Phone tab is greyed until the phone is verified; the others never.
  for (const phoneVerified of [false, true]) {
    const bar = shownTabs(TABS, {...all, phoneVerified});
    assert.deepEqual(bar.map((tab) => tab.id), ids);
    assert.deepEqual(bar.filter((tab) => tab.disabled).map((tab) => tab.id), phoneVerified ? [] : ['phone']);
  }
  assert.equal(TABS.find((tab) => tab.id === 'phone').disabled, undefined, 'the table itself stays as it is');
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

test('the Video tab\'s own pictures: each with its remove button, Add refused at five with the reason', () => {
  const host = markupHost();
  const t = (s) => s;
  const own = (n) => ({isCustom: true, effect: `/vb/${n}.png`, img_url: `/vb/${n}.png`});
  const builtIn = {isCustom: false, effect: '/vb/default/sea.jpg', img_url: '/vb/default/sea.jpg'};
  const base = {visible: true, disabled: false, selected: 'none', install_progress: 0, error: 0};
  const rows = [
    // label, state, remove buttons (id:effect:label), Add disabled
    ['built-in only', {...base, tiles: [builtIn]}, [], false],
    ['two of their own', {...base, tiles: [builtIn, own(1), own(2)]},
      ['video-background-remove-1:/vb/1.png:Remove your picture 1', 'video-background-remove-2:/vb/2.png:Remove your picture 2'], false],
    ['five, while the add-on installs', {...base, disabled: true, install_progress: 5, disabled_custom: true, tiles: [1, 2, 3, 4, 5].map(own)},
      [1, 2, 3, 4, 5].map((n) => `video-background-remove-${n}:/vb/${n}.png:Remove your picture ${n}`), true],
    // The numbers the program gave them, gaps and all.
    ['numbered 2 and 5', {...base, tiles: [builtIn, {...own(7), number: 2}, {...own(8), number: 5}]},
      ['video-background-remove-2:/vb/7.png:Remove your picture 2', 'video-background-remove-5:/vb/8.png:Remove your picture 5'], false],
  ];
  for (const [name, vb, removes, full] of rows) {
    const out = String(backgroundMarkup(host, t, vb));
    // The button follows its own picture's choice.
    const seen = [...out.matchAll(/value="([^"]*)"[^>]*>(?:<img [^>]*>)?<span>[^<]*<\/span><\/label><button type="button" class="icon-button background-remove" id="([^"]*)" data-action="vb-remove" data-effect="([^"]*)" aria-label="([^"]*)" title="\4">/g)]
      .map((m) => (m[1] === m[3] ? `${m[2]}:${m[3]}:${m[4]}` : `${m[3]} beside ${m[1]}`));
    assert.deepEqual(seen, removes, name);
    assert.equal((out.match(/data-action="vb-remove"/g) || []).length, removes.length, name);
    assert.doesNotMatch(out, /data-action="vb-remove"[^>]* disabled/, name);
    if (full) {
      assert.match(out, /<button type="button" class="button" id="video-background-add" data-action="vb-add" disabled aria-describedby="video-background-full">Add a picture…<\/button><p class="field-hint" id="video-background-full">You have five pictures of your own\. Remove one to add another\.<\/p>/, name);
    } else {
      assert.match(out, /id="video-background-add" data-action="vb-add">Add a picture…</, name);
      assert.doesNotMatch(out, /video-background-full/, name);
    }
  }
  assert.doesNotMatch(String(backgroundMarkup(host, t, {...base, visible: false, tiles: [own(1)]})), /vb-add|vb-remove/);
});

test('the Phone tab: the number with Copy, ringing, the plan with its countries or the upgrade, blocked numbers, links', () => {
  const host = markupHost();
  const t = (s) => s;
  const countryList = {domestic: [{country: {name: 'United States', code: '1'}, type: 'all'}],
    international: [{country: {name: '<b>Land</b>', code: '44'}, type: 'mobile'}]};
  const full = String(phoneMarkup(host, t, {phoneNumber: '(212) 555-0188', level: 3, rate: 'international',
    ringingEnabled: true, countryList, settingURL: 'https://web.test/s?a=1&b=2', userPolicyURL: 'https://web.test/p',
    termsOfServiceURL: 'https://web.test/t', blocked: [{id: '7', name: 'Sam', number: '+1 555'}]}));
  assert.match(full, /id="phone-number"[^>]*>\(212\) 555-0188<\/span><button type="button" class="button" id="phone-copy"/);
  assert.match(full, /id="phone-ringing" checked aria-describedby="phone-ringing-hint">/);
  assert.match(full, /id="phone-plan"[^>]*>International calling</);
  assert.match(full, /id="phone-domestic"[^]*United States[^]*\+1[^]*Landlines and mobiles/);
  // Texts from the service stay text.
  assert.match(full, /&#60;b&#62;Land&#60;\/b&#62;[^]*\+44[^]*Mobiles/);
  assert.doesNotMatch(full, /phone-upgrade|Verify your/);
  assert.match(full, /data-url="https:\/\/web.test\/s\?a=1&#38;b=2">Phone settings/);
  assert.match(full, /id="phone-unblock-0" data-action="phone-unblock" data-contact="7" aria-label="Unblock Sam">/);

  const rows = [
    // level, countryList, what shows
    [1, undefined, {plan: 'Free calling', upgrade: true, loading: false}],
    [2, undefined, {plan: 'Domestic calling', upgrade: true, loading: true}],
    [3, {domestic: [], international: []}, {plan: 'Domestic calling', upgrade: false, loading: false}],
  ];
  for (const [level, list, want] of rows) {
    const out = String(phoneMarkup(host, t, {phoneNumber: '', level, rate: 'domestic', countryList: list}));
    assert.match(out, new RegExp(`id="phone-plan"[^>]*>${want.plan}<`), String(level));
    assert.equal(/id="phone-upgrade"/.test(out), want.upgrade, String(level));
    assert.equal(/phone-countries-loading/.test(out), want.loading, String(level));
    assert.doesNotMatch(out, /phone-copy|phone-domestic|phone-international/, String(level));
    assert.match(out, /No blocked numbers/);
  }
  const unverified = String(phoneMarkup(host, t, {phoneNumber: '1', level: 3, verified: false}));
  assert.match(unverified, /Verify your e-mail address to use the phone\./);
  assert.match(unverified, /id="phone-ringing" disabled/);

  assert.deepEqual(countryRows(undefined), null);
  assert.deepEqual(countryRows({domestic: [{country: {name: 'A', code: 1}, type: 'fixed'}, {}]}),
    {domestic: [{name: 'A', code: '1', type: 'fixed'}, {name: '', code: '', type: ''}], international: []});
  assert.deepEqual(blockedRows([{id: 3, display_name: 'Kim', primary: {phone_number: '15550100',
    international_format_phone_number: '+1 555 0100'}}, {display_name: 'no id'}, null,
    {id: '4', display_name: '', primary: {phone_number: '15550101'}}]),
  [{id: '3', name: 'Kim', number: '+1 555 0100'}, {id: '4', name: '', number: '15550101'}]);
  assert.deepEqual(blockedRows(undefined), []);
});

test('the Messages tab: the notification choice and the three switches as the panel holds them', () => {
  const host = markupHost();
  const t = (s) => s;
  const out = String(messagesMarkup(host, t, {chatNotification: 'First', inMeetingAudioNotification: true,
    userAvatarsShown: false, linkPreviewShown: true}));
  assert.equal((out.match(/name="chat-notification"/g) || []).length, 3);
  assert.match(out, /id="messages-notify-first" value="First" checked>/);
  assert.doesNotMatch(out, /value="All" checked|value="None" checked/);
  assert.match(out, /id="messages-mute" checked>/);
  assert.match(out, /id="messages-avatars">/);
  assert.match(out, /id="messages-previews" checked>/);
  // A value the tab does not offer shows the first choice.
  const other = String(messagesMarkup(host, t, {chatNotification: 'Loud'}));
  assert.match(other, /value="All" checked>/);
});

test('the Updates tab: the version, the offer with its changes, Update greyed while an installer works', () => {
  const host = markupHost();
  const t = (s) => s;
  const base = {appFullName: 'Quorvane', appVersion: '1.2.3', changelogContent: '#### Version 1.2.3\n- fixed <it>\n',
    newAppVersion: '2.0.0', newAppChangelogContent: '\nnew things\n', previousChangelogContent: '#### Version 1.2.3\n- old\n'};
  const latest = String(updatesMarkup(host, t, base));
  assert.match(latest, /id="updates-app"[^>]*>Quorvane 1.2.3</);
  assert.match(latest, /You have the latest version\./);
  assert.doesNotMatch(latest, /updates-update|updates-new-log/);
  assert.match(latest, /id="updates-log"><h3>Version 1.2.3<\/h3><ul><li>fixed &#60;it&#62;<\/li><\/ul>/);
  assert.match(String(updatesMarkup(host, t, {...base, checkingUpdates: true})), /Checking for updates…/);

  const offer = String(updatesMarkup(host, t, {...base, hasUpdate: true}));
  assert.match(offer, /Version 2.0.0 is available\./);
  assert.match(offer, /id="updates-update" data-action="updates-update">Update</);
  assert.match(offer, /What&#39;s new in 2.0.0[^]*id="updates-new-log"><p>new things<\/p>/);
  assert.match(offer, /Earlier versions[^]*id="updates-log"><h3>Version 1.2.3<\/h3><ul><li>old</);
  const busy = [
    [{installerLoading: true, installerLoadingProgress: 42}, /id="updates-progress" max="100" value="42"[^]*Downloading the update: 42%/],
    [{installerLaunching: true}, /id="updates-progress-launching"[^>]*>Starting the installer…/],
    [{addonInstallerLoading: true, addonInstallerLoadingProgress: 7}, /Downloading the background effects: 7%/],
    [{addonInstallerLaunching: true}, /Installing the background effects…/],
  ];
  for (const [flags, shows] of busy) {
    const out = String(updatesMarkup(host, t, {...base, hasUpdate: true, ...flags}));
    assert.match(out, /id="updates-update" data-action="updates-update" disabled aria-busy="true">/, JSON.stringify(flags));
    assert.match(out, shows, JSON.stringify(flags));
  }
  assert.match(String(updatesMarkup(host, t, {...base, changelogContent: ''})), /id="updates-log">No changes listed\./);

  assert.deepEqual(changelogBlocks('#### Version 2\r\n\n* a\n- b\nplain\n  ## Title  \n'), [
    {kind: 'heading', text: 'Version 2'}, {kind: 'item', text: 'a'}, {kind: 'item', text: 'b'},
    {kind: 'text', text: 'plain'}, {kind: 'heading', text: 'Title'}]);
  assert.deepEqual(changelogBlocks(undefined), []);
});

// The window's first drawing waits for no round trip and for no level of
// imports after another: the page has its first reads answered ahead (the
// texts it translates among them), its faces loading with it and its entry
// module (the frame, open.js) importing every module of its graph itself, as
// the window's script (settings.js) that it loads does. A text, a property
// or a module added without them still works, only later.
test('the settings page has its first reads answered ahead and asks for its modules at once', () => {
  const read = (path) => readFileSync(new URL(`../${path}`, import.meta.url), 'utf8');
  const html = read('settings/settings.html');
  const imports = (path) => [...read(path).matchAll(/^import\s+(?:[^'";]*\sfrom\s+)?'([^']+)';/gm)]
    .map(([, name]) => new URL(name, `file:///${path}`).pathname.slice(1));
  for (const entry of ['settings/open.js', 'settings/settings.js']) {
    const graph = new Set();
    const visit = (path) => {
      if (graph.has(path)) return;
      graph.add(path);
      imports(path).forEach(visit);
    };
    visit(entry);
    graph.delete(entry);
    assert.deepEqual(new Set(imports(entry)), graph, entry);
  }
  assert.match(read('settings/open.js'), /import\('\.\/settings\.js'\)/);
  assert.ok(html.includes('<script type="module" src="open.js"></script>'));
  // The faces and the answers come ahead of the page's own script.
  const at = (text) => html.indexOf(text);
  assert.ok(at('<script src="../fonts/load.js" defer></script>') >= 0);
  assert.ok(at('<script src="settings.reads.js" defer></script>') >= 0);
  assert.ok(at('settings.reads.js') < at('<script type="module"') && at('load.js') < at('<script type="module"'));
  const reads = JSON.parse(read('settings/settings.reads.json'));
  const texts = reads.filter((r) => r[0] === 'i18n' && Array.isArray(r[1]) && r[1][0] === 'gettext').map((r) => r[1][1]);
  assert.deepEqual(new Set(texts), new Set(WINDOW_TEXTS));
  assert.deepEqual(reads.filter((r) => r.length === 1).map((r) => r[0]), [...PROPERTY_NAMES]);
});

// A tab's news redraws it; while one of its buttons is pressed the redraw
// waits for the release, so the click goes to the button pressed and not to
// one drawn anew under the pointer.
test('a tab drawn anew while its button is pressed is drawn after the release', async () => {
  const listeners = new Map();
  const fire = (type, e) => { for (const fn of listeners.get(type) || []) fn(e); };
  const doc = {activeElement: null, addEventListener(type, fn) { listeners.set(type, [...(listeners.get(type) || []), fn]); }};
  const draws = [];
  const target = {set innerHTML(v) { draws.push(v); }, contains: () => true, querySelectorAll: () => [],
    querySelector: () => null};
  let reads = 0;
  const tab = createTab({doc, host: markupHost(), read: async () => ({n: ++reads}), markup: (m) => `draw ${m.n}`,
    events: ['virtual-background-change']});
  const later = () => new Promise((r) => setTimeout(r, 10));
  await tab.render(target);
  assert.deepEqual(draws, ['draw 1']);
  // Pressed: the news waits.
  fire('mousedown', {target: {}});
  await tab.render(target, 'virtual-background-change');
  await tab.render(target, 'virtual-background-change');
  assert.deepEqual(draws, ['draw 1']);
  // Released: drawn once, after the release's click.
  fire('mouseup', {});
  assert.deepEqual(draws, ['draw 1']);
  await later();
  assert.deepEqual(draws, ['draw 1', 'draw 2']);
  // No button pressed: at once.
  await tab.render(target, 'virtual-background-change');
  assert.deepEqual(draws, ['draw 1', 'draw 2', 'draw 3']);
});

// Two redraws under way at once (news, then the user's own change): the one
// begun last is what the tab shows, whichever read ends first.
test('a redraw whose read ends after a later one began draws nothing', async () => {
  const doc = {activeElement: null, addEventListener() {}};
  const draws = [];
  const target = {set innerHTML(v) { draws.push(v); }, contains: () => true, querySelectorAll: () => [],
    querySelector: () => null};
  const answers = [];
  let value = 'old';
  const tab = createTab({doc, host: markupHost(), markup: (m) => `draw ${m.v}`, events: ['settings-change'],
    read: () => { const v = value; return new Promise((r) => answers.push(() => r({v}))); }});
  const first = tab.render(target);
  answers.shift()();
  await first;
  const stale = tab.render(target, 'settings-change');
  value = 'new';
  const fresh = tab.render(target, 'language');
  answers[1]();
  await fresh;
  answers[0]();
  await stale;
  assert.deepEqual(draws, ['draw old', 'draw new']);
});

// Space takes a button or a switch at its release, as the pointer does, and
// a press that comes while the tab is read holds that redraw too; Enter
// takes its button at once and holds nothing.
test('a tab drawn anew while Space is held, or pressed during its read, waits for the release', async () => {
  const cases = [
    {name: 'Space held', down: ['keydown', {key: ' ', target: {}}], up: ['keyup', {key: ' '}], held: true},
    {name: 'pointer pressed during the read', down: ['mousedown', {target: {}}], up: ['mouseup', {}], held: true,
      duringRead: true},
    {name: 'Space pressed during the read', down: ['keydown', {key: ' ', target: {}}], up: ['keyup', {key: ' '}],
      held: true, duringRead: true},
    {name: 'Enter', down: ['keydown', {key: 'Enter', target: {}}], up: ['keyup', {key: 'Enter'}], held: false},
  ];
  for (const c of cases) {
    const listeners = new Map();
    const fire = ([type, e]) => { for (const fn of listeners.get(type) || []) fn(e); };
    const doc = {activeElement: null, addEventListener(type, fn) { listeners.set(type, [...(listeners.get(type) || []), fn]); }};
    const draws = [];
    const target = {set innerHTML(v) { draws.push(v); }, contains: () => true, querySelectorAll: () => [],
      querySelector: () => null};
    let reads = 0;
    let duringRead = null;
    const tab = createTab({doc, host: markupHost(),
      read: async () => {
        const n = ++reads;
        if (duringRead) { duringRead(); duringRead = null; }
        return {n};
      },
      markup: (m) => `draw ${m.n}`, events: ['virtual-background-change']});
    await tab.render(target);
    if (c.duringRead) duringRead = () => fire(c.down); else fire(c.down);
    await tab.render(target, 'virtual-background-change');
    assert.deepEqual(draws, c.held ? ['draw 1'] : ['draw 1', 'draw 2'], c.name);
    fire(c.up);
    await new Promise((r) => setTimeout(r, 10));
    assert.equal(draws.length, 2, c.name);
  }
});
