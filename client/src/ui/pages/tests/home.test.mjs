import {test} from 'node:test';
import assert from 'node:assert/strict';

import {
  FORM_FIELDS, copyLabel, focusTarget, formErrors, initials, joinValues, keyAction, pageErrors, pageMarkup, pageOf,
  scheduleForm, scheduleValues,
} from '../home/home.js';
import {signupFocus, signupMarkup, signupMode} from '../home/signup.js';
import {markupHost} from './fakeBridge.mjs';

const host = markupHost();
const html = (state, options) => String(pageMarkup(host, state, options));

// The attributes of the element with that id, from the markup.
function tagOf(markup, id) {
  const m = markup.match(new RegExp(`<[a-z]+ [^>]*id="${id}"[^>]*>`));
  return m ? m[0] : '';
}

test('every form field is labelled and tied to its error line, marked invalid only with an error', () => {
  const rows = [
    ['login', {currentScreen: 'login', loginError: {valid: false, fields: {login: 'Please enter an email.'}}},
      {'login-email': 'Please enter an email.', 'login-password': null}],
    ['join', {currentScreen: 'join_meeting', enterConferenceError: {valid: false, fields: {
      name: 'Missing participant name', meeting_id: 'Invalid online meeting ID or Unidial'}}},
    {'join-meeting-id': 'Invalid online meeting ID or Unidial', 'join-name': 'Missing participant name',
      'join-email': null}],
    ['schedule', {currentScreen: 'schedule', sendInvitationError: {valid: false, fields: {
      subject: 'Subject is empty', date_time_utc: 'Date and time must be in the future'}}},
    {'schedule-subject': 'Subject is empty', 'schedule-date': 'Date and time must be in the future'}],
  ];
  for (const [label, state, expected] of rows) {
    const markup = html(state);
    for (const [id, message] of Object.entries(expected)) {
      assert.match(markup, new RegExp(`<label class="field-label" for="${id}">`), `${label}: ${id} has a label`);
      const input = tagOf(markup, id);
      assert.match(input, new RegExp(`aria-describedby="${id}-error"`), `${label}: ${id}`);
      assert.equal(/aria-invalid="true"/.test(input), message !== null, `${label}: ${id} invalid`);
      const line = tagOf(markup, `${id}-error`);
      assert.equal(/ hidden/.test(line), message === null, `${label}: ${id}-error shown`);
      if (message) assert.ok(markup.includes(`id="${id}-error">${message}</p>`), `${label}: ${id} message`);
    }
  }
});

test('the summary error stands above the submit button, and waiting disables the form', () => {
  const state = {currentScreen: 'login', progress: true,
    loginError: {valid: false, fields: {_summary: 'Invalid email or password.'}}};
  const markup = html(state);
  const summary = markup.indexOf('id="login-summary"');
  const submit = markup.indexOf('id="login-submit"');
  assert.ok(summary > 0 && summary < submit);
  assert.ok(markup.includes('role="alert">Invalid email or password.</p>'));
  assert.match(markup, /<fieldset class="form-fields" disabled>/);
  assert.match(markup, /aria-busy="true"/);
  assert.match(markup, /Signing in…<\/span><\/button>/);

  const idle = html({currentScreen: 'login'});
  assert.match(idle, /<fieldset class="form-fields">/);
  assert.match(tagOf(idle, 'login-summary'), / hidden/);
  // Hosting after the sign-in says so on the button.
  assert.match(html({currentScreen: 'login', hostAfterLogin: true}), />Sign in and host<\/span>/);
});

test('the home page shows the account when signed in, the sign-in otherwise; outside text stays text', () => {
  const out = html({currentScreen: 'home', loggedIn: false});
  assert.match(out, /data-action="login"/);
  assert.doesNotMatch(out, /data-action="logout"/);
  const signedIn = html({currentScreen: 'home', loggedIn: true},
      {profile: {first_name: 'Dana', last_name: '<b>Demo</b>', email: 'demo@quorvane.test'}});
  assert.match(signedIn, /id="account-name" dir="auto">Dana &#60;b&#62;Demo&#60;\/b&#62;<\/p>/);
  assert.match(signedIn, /id="account-email">demo@quorvane.test<\/p>/);
  assert.match(signedIn, /data-action="logout"/);
  // The translation hook fills every text.
  assert.match(html({}, {t: (s) => `[${s}]`}), /<h1 class="screen-title">\[Home\]<\/h1>/);
  assert.deepEqual([initials({first_name: 'dana', last_name: 'demo'}), initials({email: 'x@y.z'}), initials({})],
      ['DD', 'X', '?']);
});

test('pages, errors, keys and the focus rule', () => {
  assert.deepEqual([pageOf({currentScreen: 'sso_wait'}), pageOf({currentScreen: 'nowhere'}), pageOf(undefined)],
      ['sso_wait', 'home', 'home']);
  assert.deepEqual(formErrors({valid: false, fields: {login: 'a', _summary: 's'}}), {fields: {login: 'a'}, summary: 's'});
  assert.deepEqual(formErrors(null), {fields: {}, summary: ''});
  assert.deepEqual(pageErrors({currentScreen: 'home', loginError: {fields: {login: 'x'}}}), {fields: {}, summary: ''});

  const keys = [['Escape', 'login', 'back'], ['Escape', 'join_meeting', 'back'], ['Escape', 'sso_wait', 'cancel-sso'],
    ['Escape', 'home', null], ['Enter', 'login', null], ['a', 'join_meeting', null]];
  for (const [key, page, action] of keys) assert.equal(keyAction(key, page), action, `${key} on ${page}`);

  const none = {fields: {}, summary: ''};
  const rows = [
    ['opens on the first empty field', 'login', none, {'login-email': 'a@b.c'}, false, 'login-password'],
    ['all filled: the first field', 'login', none, {'login-email': 'a', 'login-password': 'b'}, false, 'login-email'],
    ['after submit: the first invalid field', 'login', {fields: {password: 'x'}, summary: ''},
      {'login-email': '', 'login-password': ''}, true, 'login-password'],
    ['after a refused sign-in: the password', 'login', {fields: {}, summary: 'Invalid email or password.'},
      {'login-email': 'a', 'login-password': 'b'}, true, 'login-password'],
    ['join: invalid name before an empty id', 'join_meeting', {fields: {name: 'x', meeting_id: 'y'}, summary: ''},
      {}, true, 'join-meeting-id'],
    ['join prefilled: the name', 'join_meeting', none, {'join-meeting-id': '123'}, false, 'join-name'],
    ['after a meeting that is not there: the id', 'join_meeting',
      {fields: {}, summary: 'Invalid online meeting ID or Unidial'}, {'join-meeting-id': '1', 'join-name': ''}, true,
      'join-meeting-id'],
    ['no form', 'home', none, {}, false, null],
  ];
  for (const [label, page, errors, values, afterSubmit, id] of rows) {
    assert.equal(focusTarget(page, errors, values, afterSubmit), id, label);
  }
  assert.deepEqual(FORM_FIELDS.login.map((f) => f.key), ['login', 'password']);
});

test('the join form starts with what it remembers, and a signed-in user\'s name and address', () => {
  const profile = {first_name: 'Dana', last_name: 'Demo', email: 'demo@quorvane.test'};
  const rows = [
    ['signed out, nothing kept', {}, profile, false, ['', '', '', false]],
    ['signed in, nothing kept', {}, profile, true, ['', 'Dana Demo', 'demo@quorvane.test', false]],
    ['signed in, a kept name wins', {meeting_id: '2-811', name: 'Dee', email: 'd@x.test', persist: true}, profile, true,
      ['2-811', 'Dee', 'd@x.test', true]],
    ['signed in without a name: the address alone', {}, {email: 'e@x.test'}, true, ['', '', 'e@x.test', false]],
  ];
  for (const [label, saved, p, loggedIn, want] of rows) {
    const v = joinValues(saved, p, loggedIn);
    assert.deepEqual([v['join-meeting-id'], v['join-name'], v['join-email'], v['join-persist']], want, label);
  }
});

test('the schedule page: the invitees\' error sits under their field, the time is local, the contacts fill in', () => {
  const markup = html({currentScreen: 'schedule', progress: false,
    sendInvitationError: {valid: false, fields: {emails: 'Incorrect email: <b>x</b>'}}}, {values: {'schedule-emails': 'x'}});
  assert.match(tagOf(markup, 'schedule-emails'), /aria-invalid="true"/);
  assert.match(tagOf(markup, 'schedule-emails'), /aria-describedby="schedule-emails-hint schedule-emails-error"/);
  assert.ok(markup.includes('id="schedule-emails-error">Incorrect email: &#60;b&#62;x&#60;/b&#62;</p>'), 'stays text');
  assert.doesNotMatch(tagOf(markup, 'schedule-date'), /aria-invalid/);
  assert.equal(pageErrors({currentScreen: 'schedule', sendInvitationError: {fields: {subject: 's'}}}).fields.subject, 's');
  // Waiting disables the whole form.
  assert.match(html({currentScreen: 'schedule', progress: true}), /<fieldset class="form-fields" disabled>/);

  const local = (y, mo, d, h, mi) => Math.floor(new Date(y, mo - 1, d, h, mi).getTime() / 1000);
  const rows = [
    [{'schedule-date': '2027-03-04', 'schedule-time': '09:30', 'schedule-duration': '45',
      'schedule-subject': '  Plan ', 'schedule-notes': 'n', 'schedule-emails': ' a@x.test ,, b@x.test '},
    {date_time_utc: local(2027, 3, 4, 9, 30), duration: 45, subject: 'Plan', notes: 'n', emails: 'a@x.test,b@x.test'}],
    [{'schedule-date': '', 'schedule-time': '09:30'}, {date_time_utc: 0, duration: 0, subject: '', notes: '', emails: ''}],
    [{'schedule-date': '2027-02-31', 'schedule-time': '09:30'}, {date_time_utc: 0, duration: 0, subject: '', notes: '', emails: ''}],
    [{'schedule-date': '2027-03-04', 'schedule-time': '9'}, {date_time_utc: 0, duration: 0, subject: '', notes: '', emails: ''}],
  ];
  for (const [values, form] of rows) assert.deepEqual(scheduleForm(values), form, JSON.stringify(values));

  const start = scheduleValues(new Date(2027, 11, 31, 23, 20), [{email: 'a@x.test'}, {email: ''}, {email: ' b@x.test'}]);
  assert.equal(start['schedule-date'], '2028-01-01');
  assert.equal(start['schedule-time'], '00:00');
  assert.equal(start['schedule-emails'], 'a@x.test, b@x.test');
  assert.equal(scheduleForm(start).date_time_utc, local(2028, 1, 1, 0, 0));
});

test('the home page offers scheduling and the invitation signed in, the sign-up signed out', () => {
  const signedIn = html({currentScreen: 'home', loggedIn: true}, {invitation: {copyState: 'copying'}});
  assert.match(signedIn, /data-action="schedule"/);
  assert.match(tagOf(signedIn, 'copy-invitation'), /data-state="copying"/);
  assert.match(signedIn, />Copying…<\/button>/);
  assert.doesNotMatch(signedIn, /data-action="signup"/);
  const signedOut = html({currentScreen: 'home', loggedIn: false});
  assert.match(signedOut, /data-action="signup"/);
  assert.doesNotMatch(signedOut, /copy-invitation|data-action="schedule"/);
  assert.deepEqual(['none', 'copied', 'copying', 'copy_failed', undefined].map((s) => copyLabel({copyState: s})),
    ['Copy invitation', 'Copied', 'Copying…', 'Could not copy', 'Copy invitation']);
  // The brand's banner only with a brand.
  assert.match(html({currentScreen: 'home'}, {brand: 'brand'}), /<div class="cobrand-banner"/);
  assert.doesNotMatch(html({currentScreen: 'home'}), /cobrand-banner|cobrand\/style\.css/);
});

test('the sign-up popup in its two modes, its errors under their fields and its focus', () => {
  const t = (s) => s;
  const box = (mode, email = '') => ({type: 'signup_popup', message: 'Create <i>now</i>', signupData: {email, mode}});
  const signup = String(signupMarkup(host, t, box('signup')));
  assert.equal(signupMode(box('signup')), 'signup');
  assert.match(signup, /data-mode="signup"/);
  assert.match(signup, />Create account<\/button>/);
  assert.match(signup, /data-box-action="terms"/);
  assert.match(tagOf(signup, 'signup-password'), /autocomplete="new-password"/);
  assert.ok(signup.includes('Create &#60;i&#62;now&#60;/i&#62;'));

  const errors = formErrors({fields: {password: 'Please enter a password.', _summary: 'Invalid email or password.'}});
  const login = String(signupMarkup(host, t, box('login', 'a@x.test'), {values: {email: 'a@x.test'}, errors}));
  assert.equal(signupMode(box('login')), 'login');
  assert.match(login, />Log In<\/button>/);
  assert.match(login, /data-box-action="forgot"/);
  assert.doesNotMatch(login, /data-box-action="terms"/);
  assert.match(tagOf(login, 'signup-email'), /value="a@x.test"/);
  assert.match(tagOf(login, 'signup-password'), /aria-invalid="true"/);
  assert.ok(login.includes('id="signup-password-error">Please enter a password.</p>'));
  assert.ok(login.includes('Invalid email or password.</p>'));
  assert.match(String(signupMarkup(host, t, box('login'), {busy: true})), /disabled aria-busy="true">Signing in…/);

  assert.equal(signupFocus(formErrors(undefined), {email: ''}), 'signup-email');
  assert.equal(signupFocus(formErrors(undefined), {email: 'a@x.test'}), 'signup-password');
  assert.equal(signupFocus(formErrors({fields: {login: 'x', password: 'y'}}), {email: 'a'}), 'signup-email');
  assert.equal(signupFocus(formErrors({fields: {_summary: 'x'}}), {email: ''}), 'signup-password');
});
