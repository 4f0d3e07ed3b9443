// The home screen in the main window: draws the page the home object's state
// names, keeps what the user typed while the state changes around it, sends
// the forms and the buttons to the home object, and handles the keys (Enter
// submits a form, Escape goes back).
//
// A new page (or a change of the sign-in state) draws the page anew and
// focuses its first empty field; any other change updates the page in place:
// errors, the busy state and the submit button's text.

import {home, onClick, onKey, onSubmit, valuesOf} from './actions.js';
import {createCheckConnectionView} from './checkconnection.js';
import {drawHostOptions, onHostOptionChange, readHostOptions} from './hostoptions.js';
import {watchAvatarPictures} from '../avatars.js';
import {FORM_FIELDS, TEXTS, accountAvatar, copyLabel, focusTarget, joinValues, pageErrors, pageMarkup, pageOf,
  scheduleValues} from './home.js';

// ---- drawing ---------------------------------------------------------------
// Each takes the screen's shared state `s` (made by createHomeView).

async function loadTexts(s) {
  if (s.texts) return;
  const list = await Promise.all(TEXTS.map((text) => s.translate(text)));
  s.texts = new Map(TEXTS.map((text, i) => [text, list[i]]));
}

function t(s, text, ...args) {
  const shown = s.texts && s.texts.has(text) ? s.texts.get(text) : text;
  return String(shown).replace(/%(\d+)%/g, (whole, n) => (args[n - 1] !== undefined ? String(args[n - 1]) : whole));
}

function focusField(s, page, state, root) {
  const {doc} = s;
  const id = focusTarget(page, pageErrors(state, page), valuesOf(root), s.afterSubmit);
  const el = id && root.querySelector('#' + id);
  // A page without fields (the home page) leaves the focus to the user:
  // the first Tab reaches the sidebar, then the page's buttons.
  if (!el) {
    if (doc.activeElement && root.contains(doc.activeElement)) return;
    if (page === 'sso_wait') root.querySelector('[data-action="sso-browser"]')?.focus();
    return;
  }
  el.focus();
  if (s.afterSubmit && el.select) el.select();
}

// The schedule page's date and time share one error line.
function updateScheduleError(root, message) {
  const line = root.querySelector('#schedule-date-error');
  if (line) {
    line.textContent = message || '';
    line.hidden = !message;
  }
  root.querySelector('[data-field="date_time_utc"]')?.classList.toggle('has-error', Boolean(message));
  for (const id of ['schedule-date', 'schedule-time']) {
    const input = root.querySelector('#' + id);
    if (message) input?.setAttribute('aria-invalid', 'true');
    else input?.removeAttribute('aria-invalid');
  }
}

// Errors, busy state and labels of the form on show, from the state.
function update(s, page, state, root) {
  const {doc} = s;
  const errors = pageErrors(state, page);
  for (const f of FORM_FIELDS[page] || []) {
    const input = root.querySelector('#' + f.id);
    const line = root.querySelector('#' + f.id + '-error');
    if (!input || !line) continue;
    const message = errors.fields[f.key];
    line.textContent = message || '';
    line.hidden = !message;
    input.closest('.field')?.classList.toggle('has-error', Boolean(message));
    if (message) input.setAttribute('aria-invalid', 'true');
    else input.removeAttribute('aria-invalid');
  }
  if (page === 'schedule') updateScheduleError(root, errors.fields.date_time_utc);
  const summary = root.querySelector('.form-error');
  if (summary) {
    summary.textContent = errors.summary;
    summary.hidden = !errors.summary;
  }
  const form = root.querySelector('form');
  if (form) {
    const busy = Boolean(state.progress);
    const fields = form.querySelector('fieldset');
    if (busy && !fields.disabled && doc.activeElement && form.contains(doc.activeElement)) {
      s.lastFocusId = doc.activeElement.id || null;
    }
    fields.disabled = busy;
    form.setAttribute('aria-busy', busy ? 'true' : 'false');
    const label = form.querySelector('.button-label');
    if (label) label.textContent = busy ? label.dataset.busy : label.dataset.idle;
    const spinner = form.querySelector('button[type="submit"] .spinner');
    if (spinner) spinner.hidden = !busy;
    if (!busy && s.lastFocusId && (!doc.activeElement || doc.activeElement === doc.body)) {
      root.querySelector('#' + s.lastFocusId)?.focus();
      s.lastFocusId = null;
    }
  }
}

async function renderOnce(s, target) {
  await loadTexts(s);
  const h = await home(s);
  const state = (await h.getState()) || {};
  const page = pageOf(state);
  const [invitation, style] = await Promise.all([h.invitation, h.cobrandStyle]);
  const brand = style ? 'brand' : '';
  const {shown} = s;
  const fresh = target !== s.container || !target.querySelector('main.home-screen') || !shown ||
      shown.page !== page || shown.loggedIn !== Boolean(state.loggedIn) ||
      shown.hostAfterLogin !== Boolean(state.hostAfterLogin) || shown.brand !== brand;
  if (fresh) {
    const profile = state.loggedIn ? ((await s.backend.screen.getProfile()) || {}) : {};
    let values = {};
    if (page === 'join_meeting') {
      values = joinValues((await h.joinCredentials) || {}, profile, Boolean(state.loggedIn));
    }
    if (page === 'schedule') values = scheduleValues(new Date(), s.scheduleContacts);
    // Signed out by the service: the form holds the account's e-mail.
    if (page === 'login' && state.email) values = {'login-email': String(state.email)};
    s.container = target;
    target.innerHTML = pageMarkup(s.host, state, {t: s.t, profile, values, invitation: invitation || {}, brand});
    s.shown = {page, loggedIn: Boolean(state.loggedIn), hostAfterLogin: Boolean(state.hostAfterLogin), brand};
    s.afterSubmit = false;
    s.lastFocusId = null;
    focusField(s, page, state, target);
  } else {
    update(s, page, state, target);
    const copy = target.querySelector('#copy-invitation');
    if (copy) {
      copy.textContent = s.t(copyLabel(invitation));
      copy.dataset.state = invitation?.copyState || 'none';
    }
    // The answer to a submit may come after the busy state has ended (a
    // join fails once the meeting's start has been given up): the focus
    // goes to the error whenever it comes.
    if (s.afterSubmit && !state.progress) {
      const errors = pageErrors(state, page);
      if (Object.keys(errors.fields).length || errors.summary) {
        focusField(s, page, state, target);
        s.afterSubmit = false;
      }
    }
  }
  s.doc.documentElement.dataset.homePage = page;
  s.doc.documentElement.dataset.homeBusy = state.progress ? 'true' : 'false';
  // The choice of the meeting ID comes in once read; the page does not wait.
  if (page === 'home') {
    readHostOptions(h, state, s.adhocAsked).then((model) => drawHostOptions(target, s.host, s.t, model)).catch(() => {});
  }
  return page;
}

// doc: the document; host: the page powers; backend: from backend.js;
// translate(text): a promise of the translated text; isBlocked(): true while
// something above the page (a modal box) takes the keys.
export function createHomeView({doc, host, backend, translate, isBlocked = () => false}) {
  const s = {
    doc, host, backend, translate, isBlocked,
    texts: null,
    container: null,
    shown: null,  // {page, loggedIn, hostAfterLogin}
    afterSubmit: false,
    lastFocusId: null,
    rendering: Promise.resolve(),
    homeObject: null,
    // The contacts the last "schedule-contacts-change" handed to the schedule page.
    scheduleContacts: [],
    // The generated meeting IDs' list has been asked for (once a run).
    adhocAsked: {done: false},
    report: (e) => queueMicrotask(() => { throw e; }),
  };
  s.t = (text, ...args) => t(s, text, ...args);
  // The connection check's popup, over the whole window while it is open.
  s.checkView = createCheckConnectionView({doc, host, backend, translate, setBlocked(on) {
    const app = doc.getElementById('app');
    if (app) app.inert = on;
  }});
  const {report} = s;

  // Draws (or updates) the home screen inside target; renders are
  // serialised, so a burst of events never interleaves two.
  function render(target) {
    s.rendering = s.rendering.then(() => renderOnce(s, target), () => renderOnce(s, target));
    return s.rendering;
  }

  // One set of listeners on the document, for whatever page is shown.
  const clicked = (e) => onClick(s, e);
  const submitted = (e) => onSubmit(s, e);
  const keyed = (e) => onKey(s, e);
  const changed = (e) => {
    if (e.target?.name !== 'host-option' && e.target?.getAttribute?.('name') !== 'host-option') return;
    if (s.container?.contains(e.target)) home(s).then((h) => onHostOptionChange(h, e)).catch(() => {});
  };
  // The schedule page's contacts, and the copy button's and the brand's
  // changes, which the home object's own event does not carry.
  function onContacts(list) {
    s.scheduleContacts = Array.isArray(list) ? list : [];
    // The page shows already: the addresses go into its invitees field.
    const field = s.container?.querySelector('#schedule-emails');
    if (field) field.value = scheduleValues(new Date(), s.scheduleContacts)['schedule-emails'];
  }
  function onChange() {
    if (s.container) render(s.container).catch(report);
  }
  // A user's picture has loaded: the account badge takes the own one.
  async function onUser() {
    if (!s.container?.querySelector('.account-card .avatar:not(.empty)')) return;
    const profile = (await backend.screen.getProfile()) || {};
    const badge = s.container?.querySelector('.account-card .avatar:not(.empty)');
    if (badge) badge.innerHTML = accountAvatar(host, profile);
  }
  const onUserChange = () => { onUser().catch(report); };
  host.on?.('chat-user-change', onUserChange);
  host.on?.('schedule-contacts-change', onContacts);
  host.on?.('invitation-change', onChange);
  host.on?.('cobrand-style-change', onChange);
  doc.addEventListener('click', clicked);
  doc.addEventListener('submit', submitted);
  doc.addEventListener('keydown', keyed);
  doc.addEventListener('change', changed);
  const stopPictures = watchAvatarPictures(doc, host);

  return {
    render,
    // The view was replaced by another screen's.
    detach() {
      s.container = null;
      s.shown = null;
      s.checkView.close().catch(report);
    },
    stop() {
      host.off?.('chat-user-change', onUserChange);
      host.off?.('schedule-contacts-change', onContacts);
      host.off?.('invitation-change', onChange);
      host.off?.('cobrand-style-change', onChange);
      doc.removeEventListener('click', clicked);
      doc.removeEventListener('submit', submitted);
      doc.removeEventListener('keydown', keyed);
      doc.removeEventListener('change', changed);
      stopPictures();
    },
  };
}
