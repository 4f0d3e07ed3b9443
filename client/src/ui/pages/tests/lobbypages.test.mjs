import {test} from 'node:test';
import assert from 'node:assert/strict';

import {
  LOBBY_PAGE_TEXTS, SELF_VIEW_STREAM, callErrorText, cameraMarkup, captureErrorText, dialInMarkup, dialOutMarkup,
  dialNumbers, dialSteps,
} from '../meeting/lobbypages.js';
import {keyAction, lobbyMarkup} from '../meeting/meeting.js';
import {callMeError} from '../meeting/view.js';
import {shownSyncPin, viewerWaits} from '../meeting/lobbyextras.js';
import {markupHost} from './fakeBridge.mjs';

const host = markupHost();
const t = (s) => s;
const text = (m) => String(m);

test('the camera card: the preview only while the camera is on and working, its failure beside the button', () => {
  const rows = [
    // label, lobby, previewOn, bound, error
    ['camera off', {}, false, false, ''],
    ['camera on', {}, true, true, ''],
    ['failed for an unknown reason', {videoErrors: {captureUnknown: true}}, true, false,
      'The camera could not be started.'],
    ['used by another application', {videoErrors: {captureUnknown: true, captureAlreadyUsed: true}}, true, false,
      'The camera is used by another application.'],
    ['the other spelling of the flags', {videoErrors: {capture_already_used: true}}, false, false,
      'The camera is used by another application.'],
  ];
  for (const [label, extra, previewOn, bound, error] of rows) {
    const lobby = {shown: true, panelId: 'choose-video-options', name: 'Ann <Guest>', ...extra};
    assert.equal(captureErrorText(lobby), error, label);
    const html = text(lobbyMarkup(host, t, lobby, undefined, {previewOn}));
    assert.match(html, /data-panel="choose-video-options"/, label);
    assert.equal(html.includes(`data-src="${SELF_VIEW_STREAM}" style="behavior: ucc-video-stream video"`), bound, label);
    assert.equal(html.includes('Your camera is off'), !bound, label);
    assert.match(html, new RegExp(`id="lobby-camera" data-action="lobby-camera" aria-pressed="${previewOn}"`), label);
    assert.match(html, previewOn ? /<span>Turn camera off<\/span>/ : /<span>Turn camera on<\/span>/, label);
    if (error) {
      assert.match(html, /aria-describedby="lobby-camera-error"/, label);
      assert.match(html, new RegExp(`id="lobby-camera-error" role="alert">${error.replace('.', '\\.')}<`), label);
    } else {
      assert.doesNotMatch(html, /lobby-camera-error/, label);
    }
    // The name is text over the preview, in the part that stands above the
    // native picture; Join is the card's primary button.
    assert.match(html, /class="lobby-preview-bar" data-covers-video><span class="lobby-name" dir="auto" title="Ann &#60;Guest&#62;">Ann &#60;Guest&#62;<\/span>/, label);
    assert.match(html, /id="lobby-primary" data-action="lobby-join"><span class="spinner" aria-hidden="true" hidden><\/span><span>Join<\/span>/, label);
  }
  // While the choice completes, every control of the card waits.
  const busy = text(cameraMarkup(host, t, {voipInProgress: true}, {previewOn: true}));
  assert.equal((busy.match(/ disabled/g) || []).length, 3);
  assert.match(busy, /data-action="lobby-join" disabled aria-busy="true">/);
  // Escape goes back to the audio choice, as on the dial-in card.
  assert.equal(keyAction('Escape', {lobby: 'choose-video-options'}), 'lobby-back');
});

const GROUPS = [
  {country_name: 'United Kingdom', flag: 'gb', numbers: [
    {type: 'toll', id: 1, dial_in_number: '442079460000', display_name: '+44 20 7946 0000'},
    {type: 'unidial', id: 2, dial_in_number: '442079460001', display_name: '+44 20 7946 0001'}]},
  {country_name: 'United States', flag: 'us', numbers: [
    {type: 'toll_free', id: 7, dial_in_number: '18005550100', display_name: '+1 800 555 0100'}]},
];

test('dial-in steps: the chosen number, then the access code and the PIN where that number needs them', () => {
  const base = {phoneNumbersInfo: {isUnidial: false, allGroups: GROUPS}, accessCode: '123 456 789*', sessionPin: '4321#'};
  const rows = [
    ['a toll-free number needs both', {dialNumberId: 7, accessCodeShown: true, sessionPinShown: true},
      [['Call %1%', '+1 800 555 0100'], ['Enter the access code', '123 456 789*'], ['Enter your PIN', '4321#']]],
    ['a Unidial number needs neither', {dialNumberId: 2, accessCodeShown: false, sessionPinShown: false},
      [['Call %1%', '+44 20 7946 0001']]],
    ['an unknown id falls back to the first number', {dialNumberId: 99, accessCodeShown: true, sessionPinShown: false},
      [['Call %1%', '+44 20 7946 0000'], ['Enter the access code', '123 456 789*']]],
    ['a meeting without an access code has no code step', {dialNumberId: 7, accessCode: '*', accessCodeShown: true,
      sessionPinShown: true}, [['Call %1%', '+1 800 555 0100'], ['Enter your PIN', '4321#']]],
  ];
  for (const [label, extra, steps] of rows) {
    assert.deepEqual(dialSteps({...base, ...extra}).map((s) => [s.text, s.value]), steps, label);
  }
  assert.deepEqual(dialSteps({phoneNumbersInfo: {allGroups: []}}), []);
  assert.equal(dialNumbers({}).chosen, null);
  assert.equal(dialNumbers({phoneNumbersInfo: {allGroups: GROUPS}}).numbers.length, 3);
});

test('the dial-in card: numbers by country, Copy beside the chooser, the steps in order, no number said plainly', () => {
  const lobby = {shown: true, panelId: 'dial-in', dialNumberId: 7, accessCodeShown: true, sessionPinShown: true,
    accessCode: '123 456 789*', sessionPin: '4321#', phoneNumbersInfo: {allGroups: GROUPS}};
  const html = text(lobbyMarkup(host, t, lobby));
  assert.match(html, /<label for="lobby-dial-number">Dial-in number<\/label><div class="field-line"><select id="lobby-dial-number" name="dial-number">/);
  assert.match(html, /<optgroup label="United Kingdom"><option value="1">\+44 20 7946 0000<\/option><option value="2">\+44 20 7946 0001<\/option><\/optgroup><optgroup label="United States"><option value="7" selected>\+1 800 555 0100<\/option><\/optgroup>/);
  assert.match(html, /<\/select><button type="button" class="button" data-action="lobby-copy" aria-label="Copy the number"/);
  assert.match(html, /<ol class="dial-steps" id="lobby-dial-steps"><li class="dial-step"><span class="dial-step-text">Call \+1 800 555 0100<\/span><\/li><li class="dial-step"><span class="dial-step-text">Enter the access code<\/span><span class="dial-step-value">123 456 789\*<\/span><\/li><li class="dial-step"><span class="dial-step-text">Enter your PIN<\/span><span class="dial-step-value">4321#<\/span><\/li><\/ol>/);
  assert.doesNotMatch(html, /Number copied/);
  assert.match(text(dialInMarkup(host, t, lobby, {form: {copied: true}})), /<span class="lobby-copied" role="status">Number copied<\/span>/);
  // Without the dial-out object or the meeting's offer there is no call-me form.
  assert.doesNotMatch(html, /lobby-call-number/);
  assert.doesNotMatch(text(dialInMarkup(host, t, {...lobby, withDialOut: true})), /lobby-call-number/);
  const none = text(lobbyMarkup(host, t, {shown: true, panelId: 'dial-in', phoneNumbersInfo: {allGroups: []}}));
  assert.match(none, /No dial-in number is available for this meeting\./);
  assert.doesNotMatch(none, /<select/);
  assert.match(none, /data-action="lobby-back">Back<\/button><button type="button" class="button" id="lobby-primary" data-action="lobby-no-audio">Join without audio/);
});

test('the call-me form: the number checked first, its error beside the field, the field held while the call is set up', async () => {
  const lobby = {shown: true, panelId: 'dial-in', withDialOut: true, phoneNumbersInfo: {allGroups: GROUPS}};
  const idle = {error: '', progress: false, dialout_progress: false};
  const form = (extra, dialout = idle) => text(dialInMarkup(host, t, lobby, {form: extra, dialout}));
  const plain = form({number: '+1 (555) 010-0199'});
  assert.match(plain, /<label for="lobby-call-number">Or let the meeting call you<\/label><div class="field-line"><span class="phone-field"><span class="phone-code">\+1<\/span><input type="tel" id="lobby-call-number" name="call-number" autocomplete="tel" inputmode="tel" placeholder="Your phone number" value="\+1 \(555\) 010-0199"><\/span><button type="button" class="button" data-action="lobby-call-me">Call me<\/button><\/div><\/div>/);
  const rows = [
    ['the card\'s own check', {error: 'Enter your phone number.'}, idle, 'Enter your phone number.'],
    ['the dial-out\'s refusal', {}, {...idle, error: 'Dialout is not allowed'}, 'Dialout is not allowed'],
    ['the card\'s check before an older refusal', {error: 'Phone number is not valid'},
      {...idle, error: 'Connection failed. Try again.'}, 'Phone number is not valid'],
  ];
  for (const [label, extra, dialout, error] of rows) {
    assert.equal(callErrorText(extra, dialout), error, label);
    const html = form(extra, dialout);
    assert.match(html, /id="lobby-call-number" [^>]*aria-invalid="true" aria-describedby="lobby-call-error">/, label);
    assert.match(html, new RegExp(`Call me</button></div><span class="field-error" id="lobby-call-error" role="alert">${
      error.replace('.', '\\.')}</span>`), label);
  }
  const waiting = form({number: '5550100'}, {...idle, progress: true});
  assert.match(waiting, /value="5550100" disabled><\/span><button type="button" class="button" data-action="lobby-call-me" disabled aria-busy="true">/);

  // Before asking for the call: an empty field, then the dial-out's own
  // number rule on the number with the calling code the form shows before
  // the field (one typed with its own "+" keeps it).
  const asked = [];
  const dialout = {isValidNumber: async (n) => { asked.push(n); return /^\d{4,15}$/.test(n.replace(/[+() .-]/g, '')); }};
  const checks = [
    ['', 'Enter your phone number.'], ['   ', 'Enter your phone number.'], ['12', 'Phone number is not valid'],
    ['55501x0', 'Phone number is not valid'], [' +1 (555) 010-0199 ', ''], ['555 010 0199', ''],
  ];
  for (const [number, error] of checks) assert.equal(await callMeError(dialout, number), error, JSON.stringify(number));
  assert.deepEqual(asked, ['+1 12', '+1 55501x0', '+1 (555) 010-0199', '+1 555 010 0199']);
});

test('the call on its way names the number it comes from', () => {
  const rows = [
    ['known number', {phoneCallFrom: '+1 800 555 0100'}, 'The call comes from +1 800 555 0100. Answer it to join the meeting audio.'],
    ['no number yet', {}, 'Answer the call to join the meeting audio.'],
  ];
  for (const [label, extra, detail] of rows) {
    const html = text(lobbyMarkup(host, t, {shown: true, panelId: 'dial-out', ...extra}));
    assert.match(html, /data-panel="dial-out"><span class="spinner large" aria-hidden="true"><\/span><h2 class="lobby-title" id="lobby-title">Calling your phone<\/h2>/, label);
    assert.match(html, new RegExp(`<p class="lobby-detail" id="lobby-call-from">${detail.replace(/[.+]/g, '\\$&')}</p>`), label);
  }
  assert.match(text(dialOutMarkup(host, t, {phoneCallFrom: '<b>1</b>'})), /from &#60;b&#62;1&#60;\/b&#62;\./);
  // Every text the cards show is in the list the view translates.
  const shown = [cameraMarkup(host, t, {videoErrors: {captureUnknown: true}}, {previewOn: true}),
    dialOutMarkup(host, t, {})].map(text).join('');
  for (const s of ['Check your camera', 'Turn camera off', 'The camera could not be started.', 'Calling your phone']) {
    assert.ok(shown.includes(s) && LOBBY_PAGE_TEXTS.includes(s), s);
  }
});

test('the camera card offers the background: the choices, the installation and its failures', () => {
  const tiles = [{isCustom: false, effect: '/d/vb/default/green field.jpg', img_url: '/d/vb/default/green field.jpg'},
    {isCustom: true, effect: '/d/vb/12.png', img_url: '/d/vb/12.png'}];
  const ready = {visible: true, ready: true, disabled: false, not_supported: false, selected: 'blur', tiles,
    install_progress: 0, error: 0};
  const rows = [
    // label, background, choices shown (value:checked), disabled, progress, error text, reinstall
    ['no object', undefined, [], false, '', '', false],
    ['not for this account', {state: {...ready, visible: false}}, [], false, '', '', false],
    ['chosen blur', {state: ready},
      ['none', 'blur:checked', '/d/vb/default/green field.jpg', '/d/vb/12.png'], false, '', '', false],
    ['installing', {state: {...ready, selected: 'none', disabled: true, install_progress: 40}},
      ['none:checked', 'blur', '/d/vb/default/green field.jpg', '/d/vb/12.png'], true, '40', '', false],
    ['a broken add-on', {state: {...ready, error: 2}, message: 'Something went wrong. Please reinstall'},
      ['none', 'blur:checked', '/d/vb/default/green field.jpg', '/d/vb/12.png'], false, '',
      'Something went wrong. Please reinstall', true],
    ['not compatible', {state: {...ready, selected: 'none', error: 1}, message: 'Not compatible <b>'},
      ['none:checked', 'blur', '/d/vb/default/green field.jpg', '/d/vb/12.png'], false, '', 'Not compatible &#60;b&#62;',
      false],
  ];
  for (const [label, background, choices, disabled, progress, error, reinstall] of rows) {
    const html = text(cameraMarkup(host, t, {name: 'Ann'}, {background}));
    const seen = [...html.matchAll(/<input type="radio" name="lobby-background" id="lobby-background-\d+" value="([^"]*)"( checked)?/g)]
      .map((m) => m[1] + (m[2] ? ':checked' : ''));
    assert.deepEqual(seen, choices, label);
    if (!choices.length) {
      assert.doesNotMatch(html, /lobby-backgrounds/, label);
      continue;
    }
    // Labelled in order, the pictures with their thumbnails; the row sits
    // between the preview and the card's buttons.
    assert.deepEqual([...html.matchAll(/<span(?: class="chip-name")?>(None|Blur|Picture \d|Your picture \d)<\/span>/g)]
      .map((m) => m[1]), ['None', 'Blur', 'Picture 1', 'Your picture 1'], label);
    // A picture's chip names it in its tooltip as well.
    assert.match(html, /class="background-chip picture" title="Picture 1">/, label);
    assert.match(html, /src="this:\/\/picture\/d\/vb\/default\/green%20field\.jpg"/, label);
    assert.ok(html.indexOf('lobby-backgrounds') > html.indexOf('lobby-preview') &&
      html.indexOf('lobby-backgrounds') < html.indexOf('lobby-buttons'), label);
    assert.equal((html.match(/name="lobby-background"[^>]* disabled/g) || []).length, disabled ? 4 : 0, label);
    if (progress) {
      assert.match(html, new RegExp(`<progress id="lobby-background-progress" max="100" value="${progress}"`), label);
      assert.match(html, new RegExp(`<span>Installing the background effects: ${progress}%</span>`), label);
      assert.match(html, /id="lobby-background-cancel" data-action="vb-cancel">Cancel</, label);
    } else {
      assert.doesNotMatch(html, /lobby-background-progress/, label);
    }
    if (error) {
      assert.ok(html.includes(`id="lobby-background-error">${error}</p>`), label);
      assert.match(html, /role="radiogroup" aria-labelledby="lobby-background-title" aria-describedby="lobby-background-error"/, label);
    } else {
      assert.doesNotMatch(html, /lobby-background-error/, label);
    }
    assert.equal(html.includes('data-action="vb-reinstall">Reinstall<'), reinstall, label);
  }
});

test('a stalled join step says so on each card and offers the choice again, enabled', () => {
  const rows = [
    // panel, joinStalled, the action that tries again, its label
    ['choose-video-options', 'voip', 'lobby-join', 'Try again'],
    ['choose-audio-option', 'none', 'lobby-choose', 'Join with computer audio'],
    ['waiting', 'voip', 'lobby-join', 'Try again'],
    ['waiting', 'none', 'lobby-no-audio', 'Try again'],
  ];
  for (const [panel, joinStalled, action, label] of rows) {
    const name = `${panel} ${joinStalled}`;
    const html = text(lobbyMarkup(host, t, {shown: true, panelId: panel, audioOption: 'voip', joinStalled}));
    assert.match(html, new RegExp(`data-stalled="${joinStalled}"`), name);
    assert.match(html, /id="lobby-stalled" role="alert">Joining is taking longer than expected\. Try again, or leave the meeting\.</, name);
    assert.ok(html.indexOf('lobby-stalled') < html.indexOf('lobby-buttons'), name);
    assert.match(html, new RegExp(`id="lobby-primary" data-action="${action}"[^>]*>(<span[^>]*></span>)?(<span>)?${label}`), name);
    assert.doesNotMatch(html, / disabled/, name);
    assert.doesNotMatch(html, /Waiting for the host/, name);
    assert.ok(LOBBY_PAGE_TEXTS.includes('Try again') && LOBBY_PAGE_TEXTS.includes('Joining is taking longer than expected.'));
  }
  const fine = text(lobbyMarkup(host, t, {shown: true, panelId: 'choose-video-options'}));
  assert.doesNotMatch(fine, /lobby-stalled|data-stalled/);
  assert.match(fine, /<span>Join<\/span>/);
});

test('a host\'s lobby card says who waits to be let in and admits them, on every panel', () => {
  const bubble = {waitingCount: 1, waitingListBubbleShown: false,
    waitingListBubbleMessage: 'Second <Tester> is waiting in the Meeting lobby.'};
  for (const panel of ['choose-audio-option', 'choose-video-options', 'waiting']) {
    const html = text(lobbyMarkup(host, t, {shown: true, panelId: panel, voipInProgress: true}, undefined, {waiting: bubble}));
    assert.match(html, /id="lobby-waiting" role="status"><span class="lobby-waiting-text">Second &#60;Tester&#62; is waiting in the Meeting lobby\.<\/span><button type="button" class="button small primary" id="lobby-admit" data-action="lobby-admit-all">Admit all<\/button><\/div><\/div>$/, panel);
  }
  // Nobody waits (the message of the last who did stays), or no message yet.
  for (const waiting of [null, {waitingCount: 0, waitingListBubbleMessage: 'x'}, {waitingCount: 1}]) {
    assert.doesNotMatch(text(lobbyMarkup(host, t, {shown: true, panelId: 'waiting'}, undefined, {waiting})), /lobby-waiting/);
  }
});

test('every card leads to the settings; the own room, the PIN of a phone already joined and the video\'s wait are said', () => {
  const card = (lobby) => text(lobbyMarkup(host, t, {shown: true, ...lobby}));
  const choice = card({panelId: 'choose-audio-option', adhocMeeting: true, syncPin: '#4711#'});
  assert.match(choice, /id="lobby-preferences" data-action="lobby-preferences">Audio and video settings</);
  assert.match(choice, /id="lobby-own-room">Your own meeting room</);
  assert.match(choice, /id="lobby-sync-pin">Already joined by phone\? Enter #4711# on the phone\.</);
  // A meeting without a PIN gives none to enter; other cards leave the PIN out.
  assert.doesNotMatch(card({panelId: 'choose-audio-option', syncPin: '#****#'}), /lobby-sync-pin/);
  assert.doesNotMatch(card({panelId: 'choose-video-options', syncPin: '#4711#'}), /lobby-sync-pin|lobby-own-room/);
  assert.match(card({panelId: 'dial-in', syncPin: '#4711#'}), /lobby-sync-pin/);
  // While a choice is under way the link is disabled with the rest.
  assert.match(card({panelId: 'choose-audio-option', voipInProgress: true}), /data-action="lobby-preferences" disabled>/);
  const waiting = card({panelId: 'waiting', inMeeting: true, viewerReady: false});
  assert.match(waiting, /id="lobby-viewer-wait" role="status">Getting the meeting ready…</);
  assert.doesNotMatch(card({panelId: 'waiting', inMeeting: true, viewerReady: true}), /lobby-viewer-wait/);
  assert.equal(viewerWaits({shown: true, inMeeting: true, viewerReady: false}), true);
  assert.equal(viewerWaits({shown: false, inMeeting: true, viewerReady: false}), false);
  assert.equal(viewerWaits({shown: true, inMeeting: false, viewerReady: false}), false);
  assert.equal(shownSyncPin({syncPin: '#<b>#'}), '');
});
