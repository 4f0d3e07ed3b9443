// The settings tabs other than Audio: General, Profile, Video, Meeting
// settings, Security and Advanced. Each tab reads its panel object (and the
// objects it shares with other windows) on every render and calls the panel
// for each change; input errors show beside their field. The markup
// functions run without a DOM.

import {keyCode, modifierBits, passesThrough} from './keys.js';
import {addPicture, backgroundChoices, canAddPicture, choiceLabel, choosable, pictureSource} from '../meeting/backgrounds.js';

export const PANEL_TEXTS = Object.freeze([
  'About you', 'Your name', 'Email', 'Invalid name', 'Invalid email', 'Shown to others when you join a meeting.',
  'Language', 'Apply', 'The program restarts its windows in the new language.',
  'Keyboard shortcuts', 'Use keyboard shortcuts while another program has the focus',
  'Mute or unmute the microphone', 'Use the pen to annotate', 'Erase all annotations',
  'Press the keys of the new combination', 'Saved', 'Add Ctrl or Alt to the key',
  'Another command already uses this combination', 'The combination is incomplete',
  'The system uses this combination as well.', 'Keep it',
  'Meeting ID', 'Dial-in number', 'Access code', 'Host PIN', 'Show PIN', 'Hide PIN', 'Invitation', 'Support badge', 'Show the supporter badge beside my name in meetings',
  'List international numbers in the invitation', 'Meeting wall', 'International numbers', 'Log out',
  'Sign in', 'Password', 'Forgot password?', 'Sign in to see your meeting room.',
  'Camera', 'No camera found', 'Preview', 'Unable to receive video feed',
  'Background', 'None', 'Blur', 'Picture %d', 'Your picture %d', 'Installing the background effects: %d%',
  'Cancel', 'Reinstall', 'Background effects are not available on this computer or account.',
  'Add a picture…', 'Remove your picture %d', 'Picture', 'You have five pictures of your own. Remove one to add another.',
  'Please check if another application is using or blocking the camera', 'Refresh',
  'The program has no access to the camera. Allow it in the system settings.', 'Open system settings',
  'Meeting settings', 'Meeting settings - admin restricted',
  'Entry and exit tones', 'Announce the number of callers', 'Ask for a job code', 'Wait for the host',
  'Who joins without waiting', 'Continue without the host', 'Recording', 'Who sees the attendee list', 'Chat',
  'Who can share the screen', 'Who can share video', 'Participants may chat with everyone',
  'Participants may message hosts', 'Participants may message each other privately',
  'On', 'Off', 'To everyone', 'To hosts only', 'On dial-in', 'Never', "Don't wait", '1 minute', '5 minutes',
  '10 minutes', '20 minutes', '30 minutes', '45 minutes', 'Everyone', 'Only me', 'My organization',
  'Until the meeting ends', 'Allowed', 'Start automatically', 'Hosts only', 'Text only (no files)', 'Not set',
  'Security code', 'Save', 'Cancel', 'From 6 to 32 characters; empty removes the code.',
  'Invalid security code. The code length must be greater than or equal to 6 and less than or equal to 32 characters.',
  'Protected by the code', 'Meetings joined from the apps', 'The meeting wall', "The wall's resources",
  "The wall's calendar", "The wall's radio", 'Characters: %d',
  'Proxy', 'Automatic proxy configuration', 'Manual proxy configuration', 'Direct connection', 'Host', 'Port',
  'Invalid host', 'Invalid port', 'Screen capture', 'Capture method', 'Default', 'Desktop duplication',
  'Window drawing',
]);

// The events after which a tab reads its objects again.
export const PANEL_EVENTS = Object.freeze(['video-devices-change', 'home-screen-change', 'account-change',
  'virtual-background-change', 'update-change', 'phone-change', 'phone-contacts-blocked-change']);

const LANGUAGE_NAMES = Object.freeze({
  en: 'English', zh: '中文', fr: 'Français', it: 'Italiano', ja: '日本語', pl: 'Polski', pt: 'Português',
  ru: 'Русский', es: 'Español', sv: 'Svenska', tr: 'Türkçe', de: 'Deutsch', da: 'Dansk', no: 'Norsk',
  fi: 'Suomi', ar: 'العربية', he: 'עברית', id: 'Bahasa Indonesia',
});

export const SHORTCUT_ROWS = Object.freeze([
  Object.freeze({id: 150, label: 'Mute or unmute the microphone'}),
  Object.freeze({id: 151, label: 'Use the pen to annotate'}),
  Object.freeze({id: 152, label: 'Erase all annotations'}),
]);

const RESULT_TEXTS = Object.freeze({
  valid: 'Saved', missing_modifiers: 'Add Ctrl or Alt to the key',
  not_supported: 'Another command already uses this combination', incomplete: 'The combination is incomplete',
  unsafe: 'The system uses this combination as well.',
});

// The fourteen meeting-room choices: the attribute, its label and its
// values with their labels, in the tab's order. "team" values are offered
// only to accounts with teammates.
const MINUTES = [['1m', '1 minute'], ['5m', '5 minutes'], ['10m', '10 minutes'], ['20m', '20 minutes'],
  ['30m', '30 minutes'], ['45m', '45 minutes']];
export const MEETING_CHOICES = Object.freeze([
  ['entry_and_exit_tone', 'Entry and exit tones', [['on', 'On'], ['off', 'Off']]],
  ['announce_caller_count', 'Announce the number of callers', [['on', 'To everyone'], ['off', 'To hosts only']]],
  ['ask_job_code', 'Ask for a job code', [['on', 'On dial-in'], ['off', 'Never']]],
  ['wait_for_host', 'Wait for the host', [['off', "Don't wait"], ...MINUTES]],
  ['conference_lobby', 'Who joins without waiting', [['off', 'Everyone'], ['wait', 'Only me'],
    ['team', 'My organization']]],
  ['continue_without_host', 'Continue without the host', [['on', 'Until the meeting ends'], ...MINUTES]],
  ['conference_recording', 'Recording', [['on', 'Allowed'], ['off', 'Off'], ['auto', 'Start automatically']]],
  ['display_al', 'Who sees the attendee list', [['all', 'Everyone'], ['host', 'Hosts only']]],
  ['chat', 'Chat', [['on', 'On'], ['text', 'Text only (no files)'], ['off', 'Off']]],
  ['conference_ss_policy', 'Who can share the screen', [['all', 'Everyone'], ['host', 'Hosts only'],
    ['team', 'My organization']]],
  ['conference_video_policy', 'Who can share video', [['all', 'Everyone'], ['host', 'Hosts only']]],
  ['conference_chat_message_public', 'Participants may chat with everyone', 'switch'],
  ['conference_chat_message_host', 'Participants may message hosts', 'switch'],
  ['conference_chat_message_private', 'Participants may message each other privately', 'switch'],
]);

export const SCOPE_ROWS = Object.freeze([
  ['meeting', 'Meetings joined from the apps'], ['meeting_wall', 'The meeting wall'],
  ['meeting_resources', "The wall's resources"], ['meeting_schedule', "The wall's calendar"],
  ['radio', "The wall's radio"],
]);

export const PROXY_TYPES = Object.freeze([[0, 'Automatic proxy configuration'], [1, 'Manual proxy configuration'],
  [2, 'Direct connection']]);
export const CAPTURE_METHODS = Object.freeze([['default', 'Default'], ['dup', 'Desktop duplication'],
  ['gdi', 'Window drawing']]);

// The security code's length as the panel counts it: bytes of UTF-8.
export function codeLength(code) {
  return new TextEncoder().encode(String(code ?? '')).length;
}

// A text field with its label and its error beside it (hidden without one).
function field(host, {id, name, label, value, error, type = 'text', hint = '', extra = ''}) {
  const described = [hint ? `${id}-hint` : '', error ? `${id}-error` : ''].filter(Boolean).join(' ');
  return host.html`<div class="field-row"><label class="field-label" for="${id}">${label}</label><div class="field-stack"><input class="field-input" id="${
    id}" name="${name}" type="${type}" value="${value ?? ''}" data-keep${
    error ? host.html` aria-invalid="true"` : ''}${described ? host.html` aria-describedby="${described}"` : ''}${extra}>${
    hint ? host.html`<p class="field-hint" id="${id}-hint">${hint}</p>` : ''}${
    error ? host.html`<p class="field-error" id="${id}-error" role="alert">${error}</p>` : ''}</div></div>`;
}

function group(host, id, title, body) {
  return host.html`<section class="group" aria-labelledby="${id}"><h2 class="group-title" id="${id}">${title}</h2>${body}</section>`;
}

function check(host, {id, label, checked, disabled = false, role = '', data = ''}) {
  return host.html`<div class="field-row"><span class="field-label"></span><label class="check"><input type="checkbox" id="${id}"${
    role ? host.html` role="${role}"` : ''}${checked ? host.html` checked` : ''}${disabled ? host.html` disabled` : ''}${
    data}><span>${label}</span></label></div>`;
}

// ---- General -----------------------------------------------------------------

export function generalMarkup(host, t, m = {}) {
  const errors = m.errors || {};
  const languages = (m.languages || []).map((code) => host.html`<option value="${code}"${
    code === m.language ? host.html` selected` : ''}>${LANGUAGE_NAMES[code] || code}</option>`);
  const apply = m.isNewLanguage
    ? host.html`<div class="field-row"><span class="field-label"></span><div class="inline-action"><button type="button" class="button primary" id="language-apply" data-action="language-apply">${
      t('Apply')}</button><span class="field-hint">${t('The program restarts its windows in the new language.')}</span></div></div>`
    : '';
  const rows = (m.shortcuts || SHORTCUT_ROWS).map((row) => {
    const result = row.result && RESULT_TEXTS[row.result] ? t(RESULT_TEXTS[row.result]) : '';
    const bad = row.result && row.result !== 'valid';
    const keep = row.result === 'unsafe' && !row.forced
      ? host.html`<button type="button" class="button" id="shortcut-${row.id}-keep" data-action="shortcut-keep" data-command="${row.id}">${t('Keep it')}</button>`
      : '';
    return host.html`<div class="field-row"><label class="field-label" for="shortcut-${row.id}">${
      t(row.label)}</label><div class="field-stack"><input class="field-input shortcut-key" id="shortcut-${
      row.id}" type="text" readonly data-command="${row.id}" value="${row.keyLabel || ''}" aria-describedby="shortcut-${
      row.id}-hint shortcut-${row.id}-result"${m.shortcutsEnabled ? '' : host.html` disabled`}${
      bad ? host.html` aria-invalid="true"` : ''}><p class="field-hint" id="shortcut-${row.id}-hint">${
      t('Press the keys of the new combination')}</p><div class="inline-action"><p class="${
      bad ? 'field-error' : 'field-ok'}" id="shortcut-${row.id}-result" role="status">${result}</p>${keep}</div></div></div>`;
  });
  return host.html`${group(host, 'general-you', t('About you'), host.html`${
    field(host, {id: 'general-name', name: 'name', label: t('Your name'), value: m.name,
      error: errors.name ? t('Invalid name') : '', hint: t('Shown to others when you join a meeting.')})}${
    field(host, {id: 'general-email', name: 'email', label: t('Email'), value: m.email, type: 'email',
      error: errors.email ? t('Invalid email') : ''})}`)}${
    group(host, 'general-language', t('Language'), host.html`<div class="field-row"><label class="field-label" for="general-lang">${
      t('Language')}</label><select id="general-lang" name="lang">${languages}</select></div>${apply}`)}${
    group(host, 'general-shortcuts', t('Keyboard shortcuts'), host.html`${
      check(host, {id: 'shortcuts-enabled', label: t('Use keyboard shortcuts while another program has the focus'),
        checked: m.shortcutsEnabled})}${rows}`)}`;
}

// ---- Profile -----------------------------------------------------------------

function readonlyRow(host, id, label, value, extra = '') {
  return host.html`<div class="field-row"><span class="field-label" id="${id}-label">${label}</span><div class="inline-action"><span class="value-text" id="${
    id}" aria-labelledby="${id}-label">${value}</span>${extra}</div></div>`;
}

export function profileMarkup(host, t, m = {}) {
  if (!m.signedIn) {
    const fields = (m.loginError && m.loginError.fields) || {};
    const summary = fields._summary
      ? host.html`<p class="form-error" role="alert">${fields._summary}</p>` : '';
    return group(host, 'profile-signin', t('Sign in'), host.html`<p class="group-text">${
      t('Sign in to see your meeting room.')}</p>${summary}${
      field(host, {id: 'profile-login', name: 'login', label: t('Email'), value: m.login, type: 'email',
        error: fields.login || fields.email || ''})}${
      field(host, {id: 'profile-password', name: 'password', label: t('Password'), type: 'password',
        error: fields.password || ''})}<div class="field-row"><span class="field-label"></span><div class="inline-action"><button type="button" class="button primary" id="profile-login-button" data-action="profile-login"${
      m.progress ? host.html` disabled aria-busy="true"` : ''}>${t('Sign in')}</button><button type="button" class="link-button" id="profile-forgot" data-action="profile-forgot">${
      t('Forgot password?')}</button></div></div>`);
  }
  const meeting = m.meeting || {};
  const number = meeting.number
    ? readonlyRow(host, 'profile-number', t('Dial-in number'), meeting.number.in_country_format || meeting.number.dial_in_number || '')
    : '';
  const pin = m.pinVisible ? meeting.pin || '' : '••••';
  const pinButton = host.html`<button type="button" class="button" id="profile-pin-button" data-action="profile-pin" aria-pressed="${
    m.pinVisible ? 'true' : 'false'}">${m.pinVisible ? t('Hide PIN') : t('Show PIN')}</button>`;
  const links = host.html`<div class="field-row"><span class="field-label"></span><div class="inline-action">${
    m.wallURL ? host.html`<button type="button" class="link-button" id="profile-wall" data-action="open-url" data-url="${m.wallURL}">${t('Meeting wall')}</button>` : ''}${
    m.internationalNumbersURL ? host.html`<button type="button" class="link-button" id="profile-numbers" data-action="open-url" data-url="${
      m.internationalNumbersURL}">${t('International numbers')}</button>` : ''}</div></div>`;
  return host.html`${group(host, 'profile-room', t('Meeting ID'), host.html`${
    readonlyRow(host, 'profile-id', t('Meeting ID'), meeting.id || '')}${number}${
    readonlyRow(host, 'profile-access', t('Access code'), meeting.access_code || '')}${
    readonlyRow(host, 'profile-pin', t('Host PIN'), pin, pinButton)}${links}`)}${
    group(host, 'profile-invite', t('Invitation'), host.html`<div class="field-row"><label class="field-label" for="profile-invitation">${
      t('Invitation')}</label><textarea class="field-input invitation" id="profile-invitation" readonly rows="4">${m.invite || ''}</textarea></div>${
      check(host, {id: 'profile-intl', label: t('List international numbers in the invitation'),
        checked: m.inviteIntl === 'on', disabled: m.subscriptionUpdating})}`)}${
    group(host, 'profile-badge', t('Support badge'), check(host, {id: 'profile-support-badge',
      label: t('Show the supporter badge beside my name in meetings'), checked: m.supportBadge === true,
      disabled: m.subscriptionUpdating}))}<div class="panel-actions"><button type="button" class="button" id="profile-logout" data-action="profile-logout"${
    m.logoutDisabled ? host.html` disabled` : ''}>${t('Log out')}</button></div>`;
}

// ---- Video -------------------------------------------------------------------

export function videoMarkup(host, t, m = {}) {
  const d = m.devices || {};
  const list = d.devicesList || [];
  const options = list.length
    ? list.map((e) => host.html`<option value="${e.id}"${e.id === d.currentDeviceId ? host.html` selected` : ''}>${e.name}</option>`)
    : host.html`<option value="">${t('No camera found')}</option>`;
  const errors = m.errors || {};
  const failed = errors.capture_unknown || errors.capture_already_used;
  const denied = d.permissionsGranted === false
    ? host.html`<div class="notice" role="alert"><p>${
      t('The program has no access to the camera. Allow it in the system settings.')}</p><button type="button" class="button" id="video-system-settings" data-action="video-system-settings">${
      t('Open system settings')}</button></div>`
    : '';
  const failure = failed
    ? host.html`<div class="preview-failure" role="alert"><p class="preview-title">${t('Unable to receive video feed')}</p><p>${
      t('Please check if another application is using or blocking the camera')}</p><button type="button" class="button" id="video-refresh" data-action="video-refresh">${
      t('Refresh')}</button></div>`
    : '';
  return host.html`${denied}${group(host, 'video-camera', t('Camera'), host.html`<div class="field-row"><label class="field-label" for="video-device">${
    t('Camera')}</label><select id="video-device"${list.length ? '' : host.html` disabled`}>${options}</select></div><div class="preview-frame" aria-label="${
    t('Preview')}" role="img"><div class="preview-video${failed ? ' failed' : ''}" id="video-preview" data-src="256" style="behavior: ucc-video-stream"></div>${failure}</div>`)}${
    backgroundMarkup(host, t, m.background, m.backgroundError)}`;
}

// The camera's background: none, blur or a picture, with the add-on's
// installation and its failures. Hidden when the account may not use it.
export function backgroundMarkup(host, t, vb, message = '') {
  const choices = backgroundChoices(vb);
  if (!choices.length) return '';
  const locked = !choosable(vb);
  // A picture of the user's own has its remove button beside its choice.
  const radios = choices.map((c, i) => {
    const choice = host.html`<label class="check background-choice"><input type="radio" name="video-background" id="video-background-${
      i}" value="${c.effect}"${c.checked ? host.html` checked` : ''}${locked ? host.html` disabled` : ''}>${
      c.img ? host.html`<img class="background-thumb" alt="" src="${pictureSource(c.img)}">` : ''}<span>${choiceLabel(t, c)}</span></label>`;
    if (!c.custom) return choice;
    const remove = t('Remove your picture %d').replace('%d', String(c.n));
    return host.html`<span class="background-own">${choice}<button type="button" class="icon-button background-remove" id="video-background-remove-${
      c.n}" data-action="vb-remove" data-effect="${c.effect}" aria-label="${remove}" title="${remove}"><span class="close-mark" aria-hidden="true"></span></button></span>`;
  });
  const full = !canAddPicture(vb);
  const add = host.html`<div class="inline-action background-add"><button type="button" class="button" id="video-background-add" data-action="vb-add"${
    full ? host.html` disabled aria-describedby="video-background-full"` : ''}>${t('Add a picture…')}</button>${full
    ? host.html`<p class="field-hint" id="video-background-full">${t('You have five pictures of your own. Remove one to add another.')}</p>` : ''}</div>`;
  const unsupported = vb.not_supported
    ? host.html`<p class="field-hint" id="video-background-hint">${t('Background effects are not available on this computer or account.')}</p>`
    : '';
  const progress = vb.install_progress > 0
    ? host.html`<div class="field-row install-row"><progress id="video-background-progress" max="100" value="${vb.install_progress}" aria-label="${
      t('Installing the background effects: %d%').replace('%d', String(vb.install_progress))}"></progress><span>${
      t('Installing the background effects: %d%').replace('%d', String(vb.install_progress))}</span><button type="button" class="button" id="video-background-cancel" data-action="vb-cancel">${
      t('Cancel')}</button></div>`
    : '';
  const failure = vb.error
    ? host.html`<div class="notice" role="alert"><p id="video-background-error">${message}</p>${vb.error === 2
      ? host.html`<button type="button" class="button" id="video-background-reinstall" data-action="vb-reinstall">${
        t('Reinstall')}</button><button type="button" class="button" id="video-background-cancel-error" data-action="vb-cancel">${
        t('Cancel')}</button>`
      : ''}</div>`
    : '';
  return group(host, 'video-background-title', t('Background'), host.html`${unsupported}<div class="radio-stack background-stack" role="radiogroup" aria-labelledby="video-background-title"${
    unsupported ? host.html` aria-describedby="video-background-hint"` : ''}>${radios}</div>${add}${progress}${failure}`);
}

// ---- Meeting settings --------------------------------------------------------

export function meetingSettingsMarkup(host, t, m = {}) {
  const values = m.values || {};
  const locked = m.abilityToChange === false;
  const notice = locked
    ? host.html`<div class="notice" role="status"><p>${t('Meeting settings - admin restricted')}</p></div>` : '';
  const rows = MEETING_CHOICES.map(([name, label, choices]) => {
    const id = 'ms-' + name;
    if (choices === 'switch') {
      return check(host, {id, label: t(label), checked: values[name] === 'on', disabled: locked, role: 'switch',
        data: host.html` data-attribute="${name}"`});
    }
    const offered = choices.filter(([value]) => value !== 'team' || m.hasTeammates || values[name] === 'team');
    const known = offered.some(([value]) => value === values[name]);
    return host.html`<div class="field-row"><label class="field-label" for="${id}">${t(label)}</label><select id="${
      id}" data-attribute="${name}"${locked ? host.html` disabled` : ''}>${
      known ? '' : host.html`<option value="" selected disabled>${t('Not set')}</option>`}${
      offered.map(([value, text]) => host.html`<option value="${value}"${value === values[name] ? host.html` selected` : ''}>${
        t(text)}</option>`)}</select></div>`;
  });
  return host.html`${notice}${group(host, 'ms-title', t('Meeting settings'), rows)}`;
}

// ---- Security ----------------------------------------------------------------

export function securityMarkup(host, t, m = {}) {
  const errors = m.errors || {};
  const code = m.code ?? '';
  const editing = Boolean(m.codeEditing);
  const busy = Boolean(m.updating);
  const count = t('Characters: %d').replace('%d', String(codeLength(code)));
  const error = errors.password
    ? host.html`<p class="field-error" id="security-code-error" role="alert">${
      t('Invalid security code. The code length must be greater than or equal to 6 and less than or equal to 32 characters.')}</p>`
    : '';
  const actions = editing
    ? host.html`<div class="inline-action"><button type="button" class="button primary" id="code-save" data-action="code-save"${
      busy ? host.html` disabled aria-busy="true"` : ''}>${t('Save')}</button><button type="button" class="button" id="code-cancel" data-action="code-cancel">${
      t('Cancel')}</button></div>`
    : '';
  const scope = m.scope || {};
  const switches = SCOPE_ROWS.map(([name, label]) => check(host, {id: 'scope-' + name, label: t(label),
    checked: scope[name], role: 'switch', disabled: busy, data: host.html` data-resource="${name}"`}));
  return host.html`${group(host, 'security-code-title', t('Security code'), host.html`<div class="field-row"><label class="field-label" for="security-code">${
    t('Security code')}</label><div class="field-stack"><input class="field-input" id="security-code" type="text" inputmode="numeric" autocomplete="off" value="${
    code}" data-keep aria-describedby="security-code-hint${errors.password ? ' security-code-error' : ''}"${
    errors.password ? host.html` aria-invalid="true"` : ''}${busy ? host.html` disabled` : ''}><p class="field-hint" id="security-code-hint">${
    t('From 6 to 32 characters; empty removes the code.')} <span id="security-code-count">${count}</span></p>${error}${actions}</div></div>`)}${
    group(host, 'security-scope-title', t('Protected by the code'), switches)}`;
}

// ---- Advanced ----------------------------------------------------------------

export function advancedMarkup(host, t, m = {}) {
  const errors = m.errors || {};
  const manual = Number(m.proxyType) === 1;
  const radios = PROXY_TYPES.map(([value, label]) => host.html`<label class="check"><input type="radio" name="proxy-type" id="proxy-type-${
    value}" value="${value}"${Number(m.proxyType) === value ? host.html` checked` : ''}><span>${t(label)}</span></label>`);
  const manualFields = manual
    ? host.html`${field(host, {id: 'proxy-host', name: 'host', label: t('Host'), value: m.host,
      error: errors.host ? t('Invalid host') : ''})}${
      field(host, {id: 'proxy-port', name: 'port', label: t('Port'), value: m.port ? String(m.port) : '',
        error: errors.port ? t('Invalid port') : '', extra: host.html` inputmode="numeric"`})}`
    : '';
  const methods = CAPTURE_METHODS.map(([value, label]) => host.html`<option value="${value}"${
    value === m.captureMethod ? host.html` selected` : ''}>${t(label)}</option>`);
  return host.html`${group(host, 'proxy-title', t('Proxy'), host.html`<div class="field-row"><span class="field-label">${
    t('Proxy')}</span><div class="radio-stack" role="radiogroup" aria-labelledby="proxy-title">${radios}</div></div>${manualFields}`)}${
    group(host, 'capture-title', t('Screen capture'), host.html`<div class="field-row"><label class="field-label" for="capture-method">${
      t('Capture method')}</label><select id="capture-method">${methods}</select></div>`)}`;
}

// ---- the tabs ------------------------------------------------------------------

// One tab over its panel: read gives the markup's model, markup draws it,
// actions answers the tab's events. A redraw of the tab on show keeps the
// text typed into its fields (those marked data-keep) and the focus.
export function createTab({doc, host, read, markup, actions = {}, shown: onShown, events = []}) {
  let container = null;
  let model = {};
  // A button of the tab pressed and not yet released (by the pointer, or
  // by Space, which takes a button or a switch at its release): news that
  // comes meanwhile redraws the tab once it is released, so that the click
  // reaches the control pressed, not one drawn anew in its place.
  let pressed = false;
  let waiting = null;
  // Redraws begun: one whose read ends after a later one began draws
  // nothing, so that what it read before the later news does not cover it.
  let begun = 0;

  async function render(target, event) {
    // Another object's news that this tab does not show: no redraw under
    // the user's typing.
    if (container === target && PANEL_EVENTS.includes(event) && !events.includes(event)) return;
    if (pressed && container === target) {
      waiting = {target, event};
      return;
    }
    const mine = ++begun;
    const next = await read();
    if (mine !== begun) return;
    // A press that came while the tab was read holds the redraw as well.
    if (pressed && container === target) {
      waiting = {target, event};
      return;
    }
    // Taken after the reads, so that keys pressed meanwhile count.
    const same = container === target && event !== undefined;
    const kept = new Map();
    if (same) for (const el of target.querySelectorAll('[data-keep]')) kept.set(el.id, el.value);
    const active = doc.activeElement && target.contains(doc.activeElement) ? doc.activeElement : null;
    const focusId = active ? active.id : null;
    // Where the caret stands in the field being typed into: focusing the
    // new field would otherwise select its whole text.
    let caret = null;
    try {
      if (active && typeof active.selectionStart === 'number') caret = [active.selectionStart, active.selectionEnd];
    } catch {
      caret = null;
    }
    model = next;
    container = target;
    target.innerHTML = markup(model);
    for (const [id, value] of kept) {
      const el = target.querySelector('#' + id);
      if (el && !el.disabled) el.value = value;
    }
    const again = focusId ? target.querySelector('#' + focusId) : null;
    if (again) {
      again.focus();
      if (caret && typeof again.setSelectionRange === 'function') {
        try {
          again.setSelectionRange(caret[0], caret[1]);
        } catch {
          // A field without a text selection (a list, a switch).
        }
      }
    }
  }

  const report = (e) => queueMicrotask(() => { throw e; });
  // The redraw held back runs after the release's click has gone to its
  // button; at the latest a second after the press (a release that went to
  // a list's popup, or out of the window).
  let holdTimer = null;
  const release = () => {
    if (!pressed) return;
    pressed = false;
    clearTimeout(holdTimer);
    const next = waiting;
    waiting = null;
    if (next) setTimeout(() => { render(next.target, next.event).catch(report); }, 0);
  };
  const hold = (e) => {
    if (!container || !container.contains(e.target)) return;
    pressed = true;
    clearTimeout(holdTimer);
    holdTimer = setTimeout(release, 1000);
  };
  doc.addEventListener('mousedown', hold, true);
  doc.addEventListener('mouseup', release, true);
  doc.addEventListener('keydown', (e) => { if (e.key === ' ' && !e.repeat) hold(e); }, true);
  doc.addEventListener('keyup', (e) => { if (e.key === ' ') release(); }, true);
  for (const type of ['click', 'change', 'input', 'keydown', 'focusin', 'focusout']) {
    doc.addEventListener(type, (e) => {
      if (!container || !container.contains(e.target) || !actions[type]) return;
      Promise.resolve(actions[type](e, model)).catch(report);
    });
  }

  return {
    render,
    async shown(on) { if (onShown) await onShown(on); },
    detach() { container = null; },
  };
}

// The general tab: the name, the language and the keyboard shortcuts, whose
// last answers (a clash, a key kept anyway) stay while the tab shows.
function generalTab({doc, host, t, panel, closeWindow}) {
  const shortcutResults = new Map();  // command -> {result, forced, key, modifiers}
  const general = createTab({
    doc, host,
    async read() {
      const p = await panel('general');
      const [name, email, errors, languages, language, isNewLanguage, shortcutsEnabled] = await Promise.all(
        ['name', 'email', 'errors', 'languages', 'language', 'isNewLanguage', 'shortcutsEnabled'].map((k) => p[k]));
      const shortcuts = await Promise.all(SHORTCUT_ROWS.map(async (row) => ({
        ...row, keyLabel: await p.getShortcutKeyLabel(row.id), ...(shortcutResults.get(row.id) || {}),
      })));
      return {name, email, errors, languages, language, isNewLanguage, shortcutsEnabled, shortcuts};
    },
    markup: (m) => generalMarkup(host, t, m),
    actions: {
      async change(e) {
        // The tab's panel taken now: a redraw while the panel is asked
        // takes the control out of it.
        const tabPanel = e.target.closest('.tab-panel');
        const p = await panel('general');
        if (e.target.id === 'general-lang') {
          await p.selectLanguage(e.target.value);
          await general.render(tabPanel, 'language');
        } else if (e.target.id === 'shortcuts-enabled') {
          await p.setShortcutsEnabled(e.target.checked);
          await general.render(tabPanel, 'shortcuts');
        }
      },
      async click(e) {
        const button = e.target.closest('button[data-action]');
        if (!button) return;
        const tabPanel = button.closest('.tab-panel');
        const p = await panel('general');
        if (button.dataset.action === 'language-apply') {
          // Closing saves the tab, which drops the pending choice: it is
          // chosen again once saved and applied before the window goes (its
          // page ends with it, so nothing after the close would run).
          const language = await p.language;
          await closeWindow(async () => {
            await p.selectLanguage(language);
            await p.switchLanguage();
          });
        } else if (button.dataset.action === 'shortcut-keep') {
          const command = Number(button.dataset.command);
          const last = shortcutResults.get(command);
          if (!last) return;
          const answer = await p.assignShortcutKey(command, last.key, last.modifiers, true);
          shortcutResults.set(command, {...last, result: answer.result, forced: true});
          await general.render(tabPanel, 'shortcuts');
          button.isConnected || doc.getElementById('shortcut-' + command)?.focus();
        }
      },
      async keydown(e) {
        const el = e.target;
        if (!el.classList.contains('shortcut-key') || passesThrough(e)) return;
        e.preventDefault();
        e.stopPropagation();
        const key = keyCode(e.code);
        if (key === null) return;
        const command = Number(el.dataset.command);
        const modifiers = modifierBits(e);
        const tabPanel = el.closest('.tab-panel');
        const answer = await (await panel('general')).assignShortcutKey(command, key, modifiers, false);
        shortcutResults.set(command, {result: answer.result, forced: false, key, modifiers});
        await general.render(tabPanel, 'shortcuts');
      },
      async focusin(e) {
        if (e.target.classList.contains('shortcut-key')) await (await panel('general')).setConfigurationProgress(true);
      },
      async focusout(e) {
        if (e.target.classList.contains('shortcut-key')) await (await panel('general')).setConfigurationProgress(false);
      },
    },
    async shown(on) {
      if (!on) {
        shortcutResults.clear();
        await (await panel('general')).setConfigurationProgress(false);
      }
    },
  });
  return general;
}

// The profile tab: the sign-in form, or the own meeting's details.
function profileTab({doc, host, t, objects: {settings, screen}, panel}) {
  async function homeState() {
    const home = screen ? await screen.home : null;
    return (home && (await home.getState())) || {};
  }

  const profile = createTab({
    doc, host, events: ['home-screen-change', 'account-change'],
    async read() {
      const [p, home, state] = await Promise.all([panel('profile'), homeState(), settings.getState()]);
      if (!home.loggedIn) return {signedIn: false, loginError: home.loginError, progress: home.progress};
      const [meeting, pinVisible, invite, inviteIntl, wallURL, internationalNumbersURL, supportBadge] = await Promise.all(
        ['meeting', 'pinVisible', 'invite', 'invite_show_international_numbers', 'wallURL', 'internationalNumbersURL',
          'supportBadgeVisible'].map((k) => p[k]));
      return {signedIn: true, meeting, pinVisible, invite, inviteIntl, wallURL, internationalNumbersURL, supportBadge,
        logoutDisabled: Boolean(state && state.logoutDisabled),
        subscriptionUpdating: Boolean(state && state.subscriptionUpdating)};
    },
    markup: (m) => profileMarkup(host, t, m),
    actions: {
      async click(e) {
        const button = e.target.closest('button[data-action]');
        if (!button || button.disabled) return;
        const p = await panel('profile');
        const root = button.closest('.tab-panel');
        switch (button.dataset.action) {
          case 'profile-pin': await p.togglePin(); break;
          case 'profile-logout': await p.logout(); break;
          case 'profile-forgot': await p.forgotPassword(); break;
          case 'open-url': await host.openUrl(button.dataset.url); break;
          case 'profile-login':
            await p.login({login: root.querySelector('#profile-login').value,
              password: root.querySelector('#profile-password').value});
            break;
          default: break;
        }
      },
      async keydown(e) {
        if (e.key === 'Enter' && (e.target.id === 'profile-login' || e.target.id === 'profile-password')) {
          e.preventDefault();
          e.target.closest('.tab-panel').querySelector('[data-action="profile-login"]')?.click();
        }
      },
      async change(e) {
        if (e.target.id === 'profile-support-badge') await (await panel('profile')).showSupportBadge(e.target.checked);
        if (e.target.id === 'profile-intl') {
          await (await panel('profile')).updateAudioAttribute('invite_show_international_numbers',
            e.target.checked ? 'on' : 'off');
        }
      },
    },
  });
  return profile;
}

// The video tab: the camera and the virtual background.
function videoTab({doc, host, t, objects: {videoDevices, virtualBackground}, panel}) {
  const video = createTab({
    doc, host, events: ['video-devices-change', 'virtual-background-change'],
    async read() {
      const p = await panel('video');
      const [devices, errors, background, backgroundError] = await Promise.all([
        videoDevices ? videoDevices.getState() : {}, p.errors,
        virtualBackground ? virtualBackground.getState() : null,
        virtualBackground ? virtualBackground.getErrorMessage() : '']);
      return {devices: devices || {}, errors, background, backgroundError};
    },
    markup: (m) => videoMarkup(host, t, m),
    actions: {
      async change(e) {
        if (e.target.id === 'video-device') await (await panel('video')).selectDevice(e.target.value);
        else if (e.target.name === 'video-background' && virtualBackground) await virtualBackground.selectVirtualBackground(e.target.value);
      },
      async click(e) {
        const button = e.target.closest('button[data-action]');
        if (!button) return;
        if (button.dataset.action === 'video-refresh') await (await panel('video')).refreshCapture();
        else if (button.dataset.action === 'video-system-settings' && videoDevices) await videoDevices.openSystemPreferences();
        else if (button.dataset.action === 'vb-cancel' && virtualBackground) await virtualBackground.cancelInstall();
        else if (button.dataset.action === 'vb-reinstall' && virtualBackground) await virtualBackground.reinstallAddon();
        else if (button.dataset.action === 'vb-add') await addPicture(host, virtualBackground, t);
        else if (button.dataset.action === 'vb-remove' && virtualBackground) {
          // The focus stays on the button in the same place, which then
          // removes the next picture; the last one's goes with it, and the
          // focus moves to the one before, or to Add after the only one.
          const root = button.closest('.tab-panel');
          const own = root ? [...root.querySelectorAll('[data-action="vb-remove"]')] : [];
          if (own.length && own[own.length - 1] === button) {
            (own.length > 1 ? own[own.length - 2] : root.querySelector('#video-background-add'))?.focus();
          }
          await virtualBackground.removeCustomVirtualBackground(button.dataset.effect);
        }
      },
    },
    async shown(on) { await (await panel('video')).panelShown(on); },
  });
  return video;
}

// The meeting settings tab: the meeting's choices and the chat's policy.
function meetingSettingsTab({doc, host, t, panel}) {
  const meetingSettings = createTab({
    doc, host, events: ['account-change'],
    async read() {
      const p = await panel('meeting_settings');
      const names = MEETING_CHOICES.map(([name]) => name);
      const list = await Promise.all([...names, 'has_teammates', 'abilityToChange'].map((k) => p[k]));
      const values = Object.fromEntries(names.map((name, i) => [name, list[i]]));
      return {values, hasTeammates: list[names.length], abilityToChange: list[names.length + 1]};
    },
    markup: (m) => meetingSettingsMarkup(host, t, m),
    actions: {
      async change(e) {
        const name = e.target.dataset.attribute;
        if (!name) return;
        const p = await panel('meeting_settings');
        const value = e.target.type === 'checkbox' ? (e.target.checked ? 'on' : 'off') : e.target.value;
        await p.updateAudioAttribute(name, value);
        if (e.target.type === 'checkbox') {
          const root = e.target.closest('.tab-panel');
          const on = (n) => Boolean(root.querySelector(`[data-attribute="${n}"]`)?.checked);
          await p.updateChatPolicyAttribute(on('conference_chat_message_public'), on('conference_chat_message_host'),
            on('conference_chat_message_private'));
        }
      },
    },
  });
  return meetingSettings;
}

// The security tab: the meetings' code and what it protects.
function securityTab({doc, host, t, objects: {settings}, panel}) {
  // The code being typed: a redraw while the code is edited (its refusal
  // among them) draws it rather than the stored one, so that the next Save
  // sends what the user sees and never an emptied field.
  let typedCode = null;
  const security = createTab({
    doc, host, events: ['account-change'],
    async read() {
      const p = await panel('security');
      const state = (await settings.getState()) || {};
      const [code, codeEditing, scope, errors] = await Promise.all(
        ['resourcePassword', 'codeEditing', 'resourcePasswordScope', 'errors'].map((k) => p[k]));
      if (!codeEditing) typedCode = null;
      return {code: codeEditing && typedCode !== null ? typedCode : code, storedCode: code, codeEditing, scope, errors,
        updating: Boolean(state.security && state.security.passwordUpdating)};
    },
    markup: (m) => securityMarkup(host, t, m),
    actions: {
      async input(e, model) {
        if (e.target.id !== 'security-code') return;
        typedCode = e.target.value;
        const count = e.target.closest('.tab-panel').querySelector('#security-code-count');
        if (count) count.textContent = t('Characters: %d').replace('%d', String(codeLength(e.target.value)));
        if (!model.codeEditing) await (await panel('security')).setCodeEditingMode(true);
      },
      async keydown(e) {
        if (e.target.id === 'security-code' && e.key === 'Enter') {
          e.preventDefault();
          e.target.closest('.tab-panel').querySelector('[data-action="code-save"]')?.click();
        }
      },
      async click(e, model) {
        const button = e.target.closest('button[data-action]');
        if (!button || button.disabled) return;
        const p = await panel('security');
        const root = button.closest('.tab-panel');
        const input = root.querySelector('#security-code');
        if (button.dataset.action === 'code-save') {
          await p.updateResourcePassword(input.value);
        } else if (button.dataset.action === 'code-cancel') {
          typedCode = null;
          input.value = model.storedCode || '';
          await p.setCodeEditingMode(false);
        }
      },
      async change(e) {
        const name = e.target.dataset.resource;
        if (!name) return;
        const p = await panel('security');
        if (e.target.checked) await p.protectResource(name);
        else await p.unprotectResource(name);
      },
    },
  });
  return security;
}

// The advanced tab: the proxy and the screen's capture method.
function advancedTab({doc, host, t, panel}) {
  const advanced = createTab({
    doc, host,
    async read() {
      const p = await panel('advanced');
      const [proxyType, proxyHost, proxyPort, captureMethod, errors] = await Promise.all(
        ['proxyType', 'proxyHost', 'proxyPort', 'captureMethod', 'errors'].map((k) => p[k]));
      return {proxyType, host: proxyHost, port: proxyPort, captureMethod, errors};
    },
    markup: (m) => advancedMarkup(host, t, m),
    actions: {
      // The port takes digits only.
      input(e) {
        if (e.target.id !== 'proxy-port') return;
        const digits = e.target.value.replace(/[^0-9]/g, '');
        if (digits !== e.target.value) e.target.value = digits;
      },
      async change(e) {
        const p = await panel('advanced');
        if (e.target.name === 'proxy-type') await p.setProxyType(Number(e.target.value));
        else if (e.target.id === 'capture-method') await p.setCaptureMethod(e.target.value);
      },
    },
  });
  return advanced;
}

// The six tabs by panel id. objects: {settings, screen, meeting,
// videoDevices}; closeWindow closes the window (the language is applied
// after it); panel(id) gives a panel object.
export function createPanelTabs(context) {
  return {general: generalTab(context), profile: profileTab(context), video: videoTab(context),
    meeting_settings: meetingSettingsTab(context), security: securityTab(context), advanced: advancedTab(context)};
}
