// The home screen's pages as markup: the home page (join, host, the account),
// the sign-in page, the page that waits for a single sign-on in the browser,
// and the join form. Each page is one calm column of labelled fields; every
// field error sits under its field and is tied to it (aria-describedby,
// aria-invalid), the form's summary error sits above its submit button.
//
// No DOM at import: view.js puts the markup in place and wires the keys.
// Every outside text (names, addresses, messages) goes through host.html, so
// it stays text.

import {avatarPicture} from '../avatars.js';
import {COMPANY_TEXTS, companyMarkup} from './companysso.js';
import {HOST_TEXTS} from './hostoptions.js';

export const PAGES = Object.freeze(['home', 'join_meeting', 'login', 'sso_wait', 'schedule']);

// The English message ids the pages show; the view translates them once.
export const TEXTS = Object.freeze([
  'Home', 'Back', 'Join a meeting', 'Enter the meeting ID you were given', 'Host a meeting',
  'Start a meeting in your own room', 'Sign in', 'Sign in and host', 'Sign out', 'Not signed in',
  'Sign in to host meetings in your own room.', 'Signed in', 'Email', 'Password', 'Remember me',
  'Forgot password?', 'or', 'Continue with %1%', 'Signing in…', 'Use the email address and password of your account.',
  'Finish signing in in your browser', 'A sign-in page has opened in your browser. Come back here once you have signed in.',
  'Open the browser again', 'Cancel', 'Meeting ID', 'Your name', 'Email (optional)', 'Remember my name and email',
  'Join', 'Joining…', 'Account', 'Type the meeting ID and the name the others will see.',
  'Settings', 'Microphone, speaker and more', 'Check connection',
  'Schedule a meeting', 'Invite people to your room at a later time', 'Copy invitation', 'Copying…', 'Copied',
  'Could not copy', 'Sign up', 'New here? Create a free account.', 'Date', 'Time', 'Duration',
  'Subject', 'Notes (optional)', 'Invitees', 'Separate addresses with commas.', 'Send invitation', 'Sending…',
  '%1% minutes', '1 hour', '%1% hours', 'Pick a day, a time and the people to invite.', 'Clear recent meeting IDs',
  ...HOST_TEXTS, ...COMPANY_TEXTS,
]);

// The single-sign-on buttons, in the order shown.
export const SSO_PROVIDERS = Object.freeze([
  Object.freeze({brand: 'google', label: 'Google'}),
  Object.freeze({brand: 'facebook', label: 'Facebook'}),
  Object.freeze({brand: 'apple', label: 'Apple'}),
]);

// The fields of each form, in focus order: the form's key of each (the
// native side's error key) and the element's id.
export const FORM_FIELDS = Object.freeze({
  login: Object.freeze([
    Object.freeze({key: 'login', id: 'login-email'}),
    Object.freeze({key: 'password', id: 'login-password'}),
  ]),
  join_meeting: Object.freeze([
    Object.freeze({key: 'meeting_id', id: 'join-meeting-id'}),
    Object.freeze({key: 'name', id: 'join-name'}),
    Object.freeze({key: 'email', id: 'join-email'}),
  ]),
  schedule: Object.freeze([
    Object.freeze({key: 'date_time_utc', id: 'schedule-date'}),
    Object.freeze({key: 'subject', id: 'schedule-subject'}),
    Object.freeze({key: 'emails', id: 'schedule-emails'}),
  ]),
});

// The durations the schedule page offers, in minutes.
export const DURATIONS = Object.freeze([15, 30, 45, 60, 90, 120]);

// The page a state shows; an unknown or missing one is the home page.
export function pageOf(state) {
  const page = state && state.currentScreen;
  return PAGES.includes(page) ? page : 'home';
}

// A form's error map ({valid, fields: {key: message}}) as per-field
// messages and the summary ("_summary"); no map, no errors.
export function formErrors(error) {
  const fields = error && typeof error === 'object' && error.fields && typeof error.fields === 'object'
    ? error.fields : {};
  const out = {fields: {}, summary: ''};
  for (const [key, message] of Object.entries(fields)) {
    if (key === '_summary') out.summary = String(message);
    else out.fields[key] = String(message);
  }
  return out;
}

// The errors a page shows: the sign-in page the login errors, the join page
// the join errors.
export function pageErrors(state, page = pageOf(state)) {
  if (page === 'login') return formErrors(state && state.loginError);
  if (page === 'join_meeting') return formErrors(state && state.enterConferenceError);
  if (page === 'schedule') return formErrors(state && state.sendInvitationError);
  return formErrors(undefined);
}

// Where the focus goes when a form shows: after a submit, the first field
// with an error; otherwise the first empty field, or the first field.
// values: id -> current text.
export function focusTarget(page, errors, values, afterSubmit) {
  const fields = FORM_FIELDS[page];
  if (!fields) return null;
  if (afterSubmit) {
    const invalid = fields.find((f) => Object.hasOwn(errors.fields, f.key));
    if (invalid) return invalid.id;
    // Only the summary: the password is what to type again, or the id of a
    // meeting the service does not know.
    if (errors.summary && page === 'login') return 'login-password';
    if (errors.summary && page === 'join_meeting') return 'join-meeting-id';
  }
  const empty = fields.find((f) => !String(values[f.id] ?? ''));
  return (empty || fields[0]).id;
}

// The copy button's label for the invitation's copy state.
export function copyLabel(invitation) {
  switch (invitation?.copyState) {
    case 'copying': return 'Copying…';
    case 'copied': return 'Copied';
    case 'copy_failed': return 'Could not copy';
    default: return 'Copy invitation';
  }
}

const pad = (n) => String(n).padStart(2, '0');

// What the schedule page starts with: the next full hour of now (a Date),
// an hour long, and the invitees' addresses of the contacts handed over.
export function scheduleValues(now, contacts = []) {
  const start = new Date(now.getTime());
  start.setMinutes(0, 0, 0);
  start.setHours(start.getHours() + 1);
  const emails = (Array.isArray(contacts) ? contacts : []).map((c) => String(c?.email ?? '').trim()).filter(Boolean);
  return {'schedule-date': `${start.getFullYear()}-${pad(start.getMonth() + 1)}-${pad(start.getDate())}`,
    'schedule-time': `${pad(start.getHours())}:${pad(start.getMinutes())}`, 'schedule-duration': '60',
    'schedule-subject': '', 'schedule-notes': '', 'schedule-emails': emails.join(', ')};
}

// The invitation form the home object takes, from the page's values: the
// local date and time as seconds since 1970 UTC (0 when either is missing
// or not a date, which the program reports as not in the future), the
// addresses without blanks around them.
export function scheduleForm(values) {
  const date = String(values['schedule-date'] ?? '');
  const time = String(values['schedule-time'] ?? '');
  let seconds = 0;
  const d = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  const t = /^(\d{2}):(\d{2})$/.exec(time);
  if (d && t) {
    const at = new Date(Number(d[1]), Number(d[2]) - 1, Number(d[3]), Number(t[1]), Number(t[2]), 0, 0);
    if (!Number.isNaN(at.getTime()) && at.getDate() === Number(d[3])) seconds = Math.floor(at.getTime() / 1000);
  }
  const emails = String(values['schedule-emails'] ?? '').split(',').map((e) => e.trim()).filter(Boolean).join(',');
  return {date_time_utc: seconds, duration: Number(values['schedule-duration']) || 0,
    subject: String(values['schedule-subject'] ?? '').trim(), notes: String(values['schedule-notes'] ?? ''), emails};
}

// What a key does on a page: Escape goes back from every page but the home
// page (on the wait page it also cancels the sign-in). Enter is the forms'
// own submit.
export function keyAction(key, page) {
  if (key !== 'Escape' || page === 'home') return null;
  return page === 'sso_wait' ? 'cancel-sso' : 'back';
}

// The user's initials for the account badge: first letters of the first and
// last name, else of the address.
export function initials(profile) {
  const first = String(profile?.first_name ?? '').trim();
  const last = String(profile?.last_name ?? '').trim();
  const letters = (first[0] || '') + (last[0] || '');
  if (letters) return letters.toUpperCase();
  const email = String(profile?.email ?? '').trim();
  return email ? email[0].toUpperCase() : '?';
}

// The account badge's content: the initials, and over them the user's own
// picture once the program has it on disk (avatarPath names the built-in
// default until then).
export function accountAvatar(host, profile) {
  const path = String(profile?.avatarPath ?? '');
  return host.html`${initials(profile)}${path.startsWith('/') ? avatarPicture(host, path) : ''}`;
}

export function displayName(profile) {
  return [profile?.first_name, profile?.last_name].map((s) => String(s ?? '').trim()).filter(Boolean).join(' ');
}

// What the join form starts with: the form as last remembered, and for a
// signed-in user the account's name and address where it remembers none.
export function joinValues(saved, profile, loggedIn) {
  const name = String(saved?.name ?? '');
  const email = String(saved?.email ?? '');
  return {'join-meeting-id': String(saved?.meeting_id ?? ''),
    'join-name': name || (loggedIn ? displayName(profile) : ''),
    'join-email': email || (loggedIn ? String(profile?.email ?? '') : ''),
    'join-persist': Boolean(saved?.persist)};
}

// ---- markup -------------------------------------------------------------------

function header(host, t, title, withBack, extra = '') {
  const back = withBack
    ? host.html`<button type="button" class="icon-button back-button" data-action="back" aria-label="${
      t('Back')}" title="${t('Back')}"><span aria-hidden="true" class="back-arrow"></span></button>`
    : '';
  return host.html`<div class="page-header">${back}<h1 class="screen-title">${title}</h1>${extra}</div>`;
}

// One labelled field with its error line under it.
function field(host, {id, name, label, type, value, autocomplete, error}) {
  const errorId = `${id}-error`;
  const invalid = error ? host.html` aria-invalid="true"` : '';
  return host.html`<div class="field${error ? ' has-error' : ''}" data-field="${name}"><label class="field-label" for="${
    id}">${label}</label><input class="field-input" id="${id}" name="${name}" type="${type}" value="${
    value ?? ''}" autocomplete="${autocomplete}" spellcheck="false" aria-describedby="${errorId}"${
    invalid}><p class="field-error" id="${errorId}"${error ? '' : host.html` hidden`}>${error ?? ''}</p></div>`;
}

function checkbox(host, {id, name, label, checked}) {
  return host.html`<label class="check" for="${id}"><input type="checkbox" id="${id}" name="${name}"${
    checked ? host.html` checked` : ''}><span>${label}</span></label>`;
}

function summary(host, id, text) {
  return host.html`<p class="form-error" id="${id}" role="alert"${text ? '' : host.html` hidden`}>${text}</p>`;
}

function submitButton(host, id, label, busyLabel, busy) {
  return host.html`<button type="submit" class="button primary wide" id="${id}"><span class="spinner" aria-hidden="true"${
    busy ? '' : host.html` hidden`}></span><span class="button-label" data-idle="${label}" data-busy="${busyLabel}">${
    busy ? busyLabel : label}</span></button>`;
}

function homePage(host, t, state, profile, invitation) {
  const signedIn = Boolean(state.loggedIn);
  const name = displayName(profile);
  const account = signedIn
    ? host.html`<section class="account-card" aria-label="${t('Account')}"><span class="avatar" aria-hidden="true">${
      accountAvatar(host, profile)}</span><div class="account-text"><p class="account-name" id="account-name" dir="auto">${
      name || profile?.email || t('Signed in')}</p><p class="account-email" id="account-email">${
      profile?.email ?? ''}</p><button type="button" class="link-button copy-invitation" id="copy-invitation" data-action="copy-invitation" data-state="${
      invitation?.copyState || 'none'}" aria-live="polite">${t(copyLabel(invitation))}</button></div><button type="button" class="button" data-action="logout">${
      t('Sign out')}</button></section>`
    : host.html`<section class="account-card" aria-label="${t('Account')}"><span class="avatar empty" aria-hidden="true"></span><div class="account-text"><p class="account-name">${
      t('Not signed in')}</p><p class="account-detail">${
      t('Sign in to host meetings in your own room.')}</p></div><button type="button" class="button" data-action="login">${
      t('Sign in')}</button></section>`;
  const check = host.html`<button type="button" class="link-button header-action" data-action="check-connection" aria-haspopup="dialog"><span class="signal-mark" aria-hidden="true"></span>${
    t('Check connection')}</button>`;
  return host.html`${header(host, t, t('Home'), false, check)}<div class="action-list"><button type="button" class="action-tile" data-action="join"><span class="tile-icon join" aria-hidden="true"></span><span class="tile-text"><span class="tile-title">${
    t('Join a meeting')}</span><span class="tile-detail">${
    t('Enter the meeting ID you were given')}</span></span></button><button type="button" class="action-tile" data-action="host"><span class="tile-icon host" aria-hidden="true"></span><span class="tile-text"><span class="tile-title">${
    t('Host a meeting')}</span><span class="tile-detail">${
    t('Start a meeting in your own room')}</span></span></button><button type="button" class="action-tile" data-action="settings"><span class="tile-icon settings" aria-hidden="true"></span><span class="tile-text"><span class="tile-title">${
    t('Settings')}</span><span class="tile-detail">${
    t('Microphone, speaker and more')}</span></span></button>${signedIn ? host.html`<button type="button" class="action-tile" data-action="schedule"><span class="tile-icon schedule" aria-hidden="true"></span><span class="tile-text"><span class="tile-title">${
    t('Schedule a meeting')}</span><span class="tile-detail">${
    t('Invite people to your room at a later time')}</span></span></button>` : ''}</div>${
    signedIn ? host.html`<div class="host-options-place" id="host-options" hidden></div>` : ''}${account}${signedIn ? ''
    : host.html`<p class="signup-row">${t('New here? Create a free account.')} <button type="button" class="link-button" id="signup-button" data-action="signup">${
      t('Sign up')}</button></p>`}`;
}

function loginPage(host, t, state, values) {
  const errors = pageErrors(state, 'login');
  const busy = Boolean(state.progress);
  const submit = state.hostAfterLogin ? t('Sign in and host') : t('Sign in');
  const sso = state.ssoEnabled === false ? '' : host.html`<div class="divider" role="presentation"><span>${
    t('or')}</span></div><div class="sso-buttons">${SSO_PROVIDERS.map((p) => host.html`<button type="button" class="button sso" data-sso="${
    p.brand}" aria-label="${t('Continue with %1%', p.label)}"><span class="sso-mark ${p.brand}" aria-hidden="true"></span>${
    p.label}</button>`)}</div>${companyMarkup(host, t)}`;
  return host.html`${header(host, t, t('Sign in'), true)}<form class="home-form" id="login-form" novalidate aria-busy="${
    busy ? 'true' : 'false'}"><p class="form-lead">${
    t('Use the email address and password of your account.')}</p><fieldset class="form-fields"${
    busy ? host.html` disabled` : ''}>${field(host, {id: 'login-email', name: 'login', label: t('Email'), type: 'email',
    value: values['login-email'], autocomplete: 'username', error: errors.fields.login})}${
    field(host, {id: 'login-password', name: 'password', label: t('Password'), type: 'password',
      value: values['login-password'], autocomplete: 'current-password', error: errors.fields.password})}<div class="form-row">${
    checkbox(host, {id: 'login-persist', name: 'persist', label: t('Remember me'),
      checked: values['login-persist'] ?? true})}<button type="button" class="link-button" data-action="forgot">${
    t('Forgot password?')}</button></div>${summary(host, 'login-summary', errors.summary)}${
    submitButton(host, 'login-submit', submit, t('Signing in…'), busy)}${sso}</fieldset></form>`;
}

function ssoWaitPage(host, t) {
  return host.html`${header(host, t, t('Finish signing in in your browser'), false)}<div class="wait-panel" role="status"><span class="spinner large" aria-hidden="true"></span><p class="form-lead">${
    t('A sign-in page has opened in your browser. Come back here once you have signed in.')}</p></div><div class="button-row"><button type="button" class="button primary" data-action="sso-browser">${
    t('Open the browser again')}</button><button type="button" class="button" data-action="cancel-sso">${
    t('Cancel')}</button></div>`;
}

function joinPage(host, t, state, values) {
  const errors = pageErrors(state, 'join_meeting');
  const busy = Boolean(state.progress);
  return host.html`${header(host, t, t('Join a meeting'), true)}<form class="home-form" id="join-form" novalidate aria-busy="${
    busy ? 'true' : 'false'}"><p class="form-lead">${t('Type the meeting ID and the name the others will see.')}</p><fieldset class="form-fields"${busy ? host.html` disabled` : ''}>${
    field(host, {id: 'join-meeting-id', name: 'meeting_id', label: t('Meeting ID'), type: 'text',
      value: values['join-meeting-id'], autocomplete: 'off', error: errors.fields.meeting_id})}${
    values['join-meeting-id'] ? host.html`<button type="button" class="link-button join-clear-history" id="join-clear-history" data-action="clear-join-history">${
      t('Clear recent meeting IDs')}</button>` : ''}${
    field(host, {id: 'join-name', name: 'name', label: t('Your name'), type: 'text', value: values['join-name'],
      autocomplete: 'name', error: errors.fields.name})}${
    field(host, {id: 'join-email', name: 'email', label: t('Email (optional)'), type: 'email',
      value: values['join-email'], autocomplete: 'email', error: errors.fields.email})}<div class="form-row">${
    checkbox(host, {id: 'join-persist', name: 'persist', label: t('Remember my name and email'),
      checked: values['join-persist'] ?? false})}</div>${summary(host, 'join-summary', errors.summary)}${
    submitButton(host, 'join-submit', t('Join'), t('Joining…'), busy)}</fieldset></form>`;
}

function fieldError(host, id, error) {
  return host.html`<p class="field-error" id="${id}-error"${error ? '' : host.html` hidden`}>${error ?? ''}</p>`;
}

function schedulePage(host, t, state, values) {
  const errors = pageErrors(state, 'schedule');
  const busy = Boolean(state.progress);
  const when = errors.fields.date_time_utc;
  const invalid = (e) => (e ? host.html` aria-invalid="true"` : '');
  const durations = DURATIONS.map((m) => host.html`<option value="${m}"${
    String(m) === String(values['schedule-duration'] ?? '60') ? host.html` selected` : ''}>${
    m < 60 ? t('%1% minutes', m) : m === 60 ? t('1 hour') : t('%1% hours', m / 60)}</option>`);
  return host.html`${header(host, t, t('Schedule a meeting'), true)}<form class="home-form wide-form" id="schedule-form" novalidate aria-busy="${
    busy ? 'true' : 'false'}"><p class="form-lead">${t('Pick a day, a time and the people to invite.')}</p><fieldset class="form-fields"${
    busy ? host.html` disabled` : ''}><div class="field-row${when ? ' has-error' : ''}" data-field="date_time_utc"><div class="field"><label class="field-label" for="schedule-date">${
    t('Date')}</label><input class="field-input" id="schedule-date" name="date" type="date" value="${
    values['schedule-date'] ?? ''}" aria-describedby="schedule-date-error"${invalid(when)}></div><div class="field"><label class="field-label" for="schedule-time">${
    t('Time')}</label><input class="field-input" id="schedule-time" name="time" type="time" value="${
    values['schedule-time'] ?? ''}" aria-describedby="schedule-date-error"${invalid(when)}></div><div class="field"><label class="field-label" for="schedule-duration">${
    t('Duration')}</label><select class="field-input" id="schedule-duration" name="duration">${durations}</select></div></div>${
    fieldError(host, 'schedule-date', when)}${
    field(host, {id: 'schedule-subject', name: 'subject', label: t('Subject'), type: 'text',
      value: values['schedule-subject'], autocomplete: 'off', error: errors.fields.subject})}<div class="field${
    errors.fields.emails ? ' has-error' : ''}" data-field="emails"><label class="field-label" for="schedule-emails">${
    t('Invitees')}</label><input class="field-input" id="schedule-emails" name="emails" type="text" value="${
    values['schedule-emails'] ?? ''}" autocomplete="off" spellcheck="false" aria-describedby="schedule-emails-hint schedule-emails-error"${
    invalid(errors.fields.emails)}><p class="field-hint" id="schedule-emails-hint">${
    t('Separate addresses with commas.')}</p>${fieldError(host, 'schedule-emails', errors.fields.emails)}</div><div class="field" data-field="notes"><label class="field-label" for="schedule-notes">${
    t('Notes (optional)')}</label><textarea class="field-input" id="schedule-notes" name="notes" rows="3">${
    values['schedule-notes'] ?? ''}</textarea></div>${summary(host, 'schedule-summary', errors.summary)}${
    submitButton(host, 'schedule-submit', t('Send invitation'), t('Sending…'), busy)}</fieldset></form>`;
}

// The brand's banner above the page, styled by its own style sheet.
function brandBanner(host, brand) {
  return brand ? host.html`<link rel="stylesheet" href="this://app/cobrand/style.css"><div class="cobrand-banner" id="cobrand-banner" role="img" aria-label="${
    brand}"></div>` : '';
}

// The whole page. t(text, ...args): the translated text (synchronous);
// profile: the screen object's "getProfile" (signed in); values: id -> the
// value a field starts with (typed text, or the saved join form).
// invitation: the home object's "invitation"; brand: a name when the
// installation's brand has a style sheet, else empty.
export function pageMarkup(host, state, {t = (s) => s, profile = {}, values = {}, invitation = {}, brand = ''} = {}) {
  const page = pageOf(state);
  let body;
  if (page === 'login') body = loginPage(host, t, state, values);
  else if (page === 'sso_wait') body = ssoWaitPage(host, t);
  else if (page === 'join_meeting') body = joinPage(host, t, state, values);
  else if (page === 'schedule') body = schedulePage(host, t, state, values);
  else body = homePage(host, t, state || {}, profile, invitation);
  return host.html`<main class="screen home-screen" data-screen="home" data-page="${page}"><div class="home-column">${
    brandBanner(host, brand)}${body}</div></main>`;
}
