// The home screen in the main window: draws the page the home object's state
// names, keeps what the user typed while the state changes around it, sends
// the forms and the buttons to the home object, and handles the keys (Enter
// submits a form, Escape goes back).
//
// A new page (or a change of the sign-in state) draws the page anew and
// focuses its first empty field; any other change updates the page in place:
// errors, the busy state and the submit button's text.

import {createCheckConnectionView} from './checkconnection.js';
import {watchAvatarPictures} from '../avatars.js';
import {FORM_FIELDS, TEXTS, accountAvatar, copyLabel, focusTarget, joinValues, keyAction, pageErrors, pageMarkup, pageOf,
  scheduleForm, scheduleValues} from './home.js';

// doc: the document; host: the page powers; backend: from backend.js;
// translate(text): a promise of the translated text; isBlocked(): true while
// something above the page (a modal box) takes the keys.
export function createHomeView({doc, host, backend, translate, isBlocked = () => false}) {
  let texts = null;
  let container = null;
  let shown = null;  // {page, loggedIn, hostAfterLogin}
  let afterSubmit = false;
  let lastFocusId = null;
  let rendering = Promise.resolve();
  let homeObject = null;
  // The contacts the last "schedule-contacts-change" handed to the schedule page.
  let scheduleContacts = [];
  // The connection check's popup, over the whole window while it is open.
  const checkView = createCheckConnectionView({doc, host, backend, translate, setBlocked(on) {
    const app = doc.getElementById('app');
    if (app) app.inert = on;
  }});

  async function home() {
    if (!homeObject) homeObject = await backend.screen.home;
    return homeObject;
  }

  async function loadTexts() {
    if (texts) return;
    const list = await Promise.all(TEXTS.map((s) => translate(s)));
    texts = new Map(TEXTS.map((s, i) => [s, list[i]]));
  }

  function t(text, ...args) {
    const s = texts && texts.has(text) ? texts.get(text) : text;
    return String(s).replace(/%(\d+)%/g, (whole, n) => (args[n - 1] !== undefined ? String(args[n - 1]) : whole));
  }

  function valuesOf(root) {
    const values = {};
    if (!root) return values;
    for (const input of root.querySelectorAll('input, select, textarea')) {
      values[input.id] = input.type === 'checkbox' ? input.checked : input.value;
    }
    return values;
  }

  function focusField(page, state, root) {
    const id = focusTarget(page, pageErrors(state, page), valuesOf(root), afterSubmit);
    const el = id && root.querySelector('#' + id);
    // A page without fields (the home page) leaves the focus to the user:
    // the first Tab reaches the sidebar, then the page's buttons.
    if (!el) {
      if (doc.activeElement && root.contains(doc.activeElement)) return;
      if (page === 'sso_wait') root.querySelector('[data-action="sso-browser"]')?.focus();
      return;
    }
    el.focus();
    if (afterSubmit && el.select) el.select();
  }

  // Errors, busy state and labels of the form on show, from the state.
  function update(page, state, root) {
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
    // The schedule page's date and time share one error line.
    if (page === 'schedule') {
      const message = errors.fields.date_time_utc;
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
        lastFocusId = doc.activeElement.id || null;
      }
      fields.disabled = busy;
      form.setAttribute('aria-busy', busy ? 'true' : 'false');
      const label = form.querySelector('.button-label');
      if (label) label.textContent = busy ? label.dataset.busy : label.dataset.idle;
      const spinner = form.querySelector('button[type="submit"] .spinner');
      if (spinner) spinner.hidden = !busy;
      if (!busy && lastFocusId && (!doc.activeElement || doc.activeElement === doc.body)) {
        root.querySelector('#' + lastFocusId)?.focus();
        lastFocusId = null;
      }
    }
  }

  async function renderOnce(target) {
    await loadTexts();
    const h = await home();
    const state = (await h.getState()) || {};
    const page = pageOf(state);
    const [invitation, style] = await Promise.all([h.invitation, h.cobrandStyle]);
    const brand = style ? 'brand' : '';
    const fresh = target !== container || !target.querySelector('main.home-screen') || !shown ||
        shown.page !== page || shown.loggedIn !== Boolean(state.loggedIn) ||
        shown.hostAfterLogin !== Boolean(state.hostAfterLogin) || shown.brand !== brand;
    if (fresh) {
      const profile = state.loggedIn ? ((await backend.screen.getProfile()) || {}) : {};
      let values = {};
      if (page === 'join_meeting') {
        values = joinValues((await h.joinCredentials) || {}, profile, Boolean(state.loggedIn));
      }
      if (page === 'schedule') values = scheduleValues(new Date(), scheduleContacts);
      container = target;
      target.innerHTML = pageMarkup(host, state, {t, profile, values, invitation: invitation || {}, brand});
      shown = {page, loggedIn: Boolean(state.loggedIn), hostAfterLogin: Boolean(state.hostAfterLogin), brand};
      afterSubmit = false;
      lastFocusId = null;
      focusField(page, state, target);
    } else {
      update(page, state, target);
      const copy = target.querySelector('#copy-invitation');
      if (copy) {
        copy.textContent = t(copyLabel(invitation));
        copy.dataset.state = invitation?.copyState || 'none';
      }
      // The answer to a submit may come after the busy state has ended (a
      // join fails once the meeting's start has been given up): the focus
      // goes to the error whenever it comes.
      if (afterSubmit && !state.progress) {
        const errors = pageErrors(state, page);
        if (Object.keys(errors.fields).length || errors.summary) {
          focusField(page, state, target);
          afterSubmit = false;
        }
      }
    }
    doc.documentElement.dataset.homePage = page;
    doc.documentElement.dataset.homeBusy = state.progress ? 'true' : 'false';
    return page;
  }

  // Draws (or updates) the home screen inside target; renders are
  // serialised, so a burst of events never interleaves two.
  function render(target) {
    rendering = rendering.then(() => renderOnce(target), () => renderOnce(target));
    return rendering;
  }

  async function act(action, button) {
    if (action === 'settings') return backend.screen.showSettings('audio', 'home');
    if (action === 'check-connection') return checkView.open(button);
    const h = await home();
    switch (action) {
      case 'join': return h.joinMeeting();
      case 'host': return h.hostMeeting();
      case 'login': return h.login();
      case 'logout': return h.logout();
      case 'back': return h.home();
      case 'forgot': return h.forgotPassword();
      case 'schedule': return h.schedule([]);
      case 'copy-invitation': return h.copyInvitation('home');
      case 'signup': return h.showSignupPopup('home_tab');
      case 'sso-browser': return h.SSOOpenInDefaultBrowser();
      case 'cancel-sso':
        await h.SSOCancel();
        return h.home();
      default: return undefined;
    }
  }

  async function submit(form) {
    const h = await home();
    const values = valuesOf(form);
    afterSubmit = true;
    if (form.id === 'schedule-form') return h.sendInvitation(scheduleForm(values));
    if (form.id === 'login-form') {
      return h.loginWithCredentials({login: values['login-email'], password: values['login-password'],
        persist: values['login-persist'] ? 1 : 0});
    }
    return h.joinWithCredentials({meeting_id: values['join-meeting-id'], name: values['join-name'],
      email: values['join-email'], persist: values['join-persist'] ? 1 : 0});
  }

  async function signInWith(brand) {
    const h = await home();
    const persist = container?.querySelector('#login-persist')?.checked ? 1 : 0;
    return h.loginWithCredentials({sso_brand: brand, persist});
  }

  const report = (e) => queueMicrotask(() => { throw e; });

  // One set of listeners on the document, for whatever page is shown.
  function onClick(e) {
    if (!container || !container.contains(e.target)) return;
    const button = e.target.closest('button');
    if (!button || button.disabled) return;
    if (button.dataset.action) act(button.dataset.action, button).catch(report);
    else if (button.dataset.sso) signInWith(button.dataset.sso).catch(report);
  }
  function onSubmit(e) {
    if (!container || !container.contains(e.target)) return;
    e.preventDefault();
    submit(e.target).catch(report);
  }
  function onKey(e) {
    if (!container || !shown || isBlocked() || !container.isConnected) return;
    const action = keyAction(e.key, shown.page);
    if (!action) return;
    e.preventDefault();
    act(action).catch(report);
  }
  // The schedule page's contacts, and the copy button's and the brand's
  // changes, which the home object's own event does not carry.
  function onContacts(list) {
    scheduleContacts = Array.isArray(list) ? list : [];
    // The page shows already: the addresses go into its invitees field.
    const field = container?.querySelector('#schedule-emails');
    if (field) field.value = scheduleValues(new Date(), scheduleContacts)['schedule-emails'];
  }
  function onChange() {
    if (container) render(container).catch(report);
  }
  // A user's picture has loaded: the account badge takes the own one.
  async function onUser() {
    if (!container?.querySelector('.account-card .avatar:not(.empty)')) return;
    const profile = (await backend.screen.getProfile()) || {};
    const badge = container?.querySelector('.account-card .avatar:not(.empty)');
    if (badge) badge.innerHTML = accountAvatar(host, profile);
  }
  const onUserChange = () => { onUser().catch(report); };
  host.on?.('chat-user-change', onUserChange);
  host.on?.('schedule-contacts-change', onContacts);
  host.on?.('invitation-change', onChange);
  host.on?.('cobrand-style-change', onChange);
  doc.addEventListener('click', onClick);
  doc.addEventListener('submit', onSubmit);
  doc.addEventListener('keydown', onKey);
  const stopPictures = watchAvatarPictures(doc, host);

  return {
    render,
    // The view was replaced by another screen's.
    detach() {
      container = null;
      shown = null;
      checkView.close().catch(report);
    },
    stop() {
      host.off?.('chat-user-change', onUserChange);
      host.off?.('schedule-contacts-change', onContacts);
      host.off?.('invitation-change', onChange);
      host.off?.('cobrand-style-change', onChange);
      doc.removeEventListener('click', onClick);
      doc.removeEventListener('submit', onSubmit);
      doc.removeEventListener('keydown', onKey);
      stopPictures();
    },
  };
}
