// The home screen's boxes with a page of their own: the sign-up popup, in its
// two modes (creating an account, or signing in to the one the address
// already has), and the message after a sign-up or sign-in from it. The
// popup's errors are the home object's sign-in errors, each under its field.
//
// No DOM at import. Every outside text goes through host.html, so it stays
// text.

import {actionButton, boxTexts, follow, report, setTitle} from '../meeting/boxpage.js';
import {formErrors} from './home.js';

export const SIGNUP_TEXTS = Object.freeze([
  'Email', 'Password', 'Create account', 'Log In', 'Forgot password?', 'Not now', 'OK', 'Creating…',
  'Signing in…', 'By creating an account you agree to the %1%.', 'Terms of Service', 'Sign up',
]);

// The popup's fields in focus order: the home object's error key and the id.
export const SIGNUP_FIELDS = Object.freeze([
  Object.freeze({key: 'login', id: 'signup-email'}),
  Object.freeze({key: 'password', id: 'signup-password'}),
]);

export const signupMode = (box) => (box?.signupData?.mode === 'login' ? 'login' : 'signup');

const button = (host, t, action, label, {primary = false, autofocus = false, type = 'button'} = {}) =>
  host.html`<button type="${type}" class="${primary ? 'button primary' : 'button'}" data-box-action="${action}"${
    autofocus ? host.html` data-autofocus` : ''}>${t(label)}</button>`;

function field(host, t, {id, name, label, type, value, autocomplete, error}) {
  return host.html`<div class="field${error ? ' has-error' : ''}"><label class="field-label" for="${id}">${t(label)}</label><input class="field-input" id="${
    id}" name="${name}" type="${type}" value="${value ?? ''}" autocomplete="${autocomplete}" spellcheck="false" aria-describedby="${
    id}-error"${error ? host.html` aria-invalid="true"` : ''}><p class="field-error" id="${id}-error"${
    error ? '' : host.html` hidden`}>${error ?? ''}</p></div>`;
}

// values: {email, password}; errors: formErrors of the home state; busy: a
// submit is on its way.
export function signupMarkup(host, t, box, {values = {}, errors = formErrors(undefined), busy = false} = {}) {
  const mode = signupMode(box);
  const login = mode === 'login';
  const submit = busy
    ? host.html`<button type="submit" class="button primary" data-box-action="submit" disabled aria-busy="true">${
      t(login ? 'Signing in…' : 'Creating…')}</button>`
    : button(host, t, 'submit', login ? 'Log In' : 'Create account', {primary: true, type: 'submit'});
  const extra = login
    ? host.html`<p class="box-note"><button type="button" class="link-button" data-box-action="forgot">${
      t('Forgot password?')}</button></p>`
    : host.html`<p class="box-note">${t('By creating an account you agree to the %1%.').split('%1%')[0]}<button type="button" class="link-button" data-box-action="terms">${
      t('Terms of Service')}</button>${t('By creating an account you agree to the %1%.').split('%1%')[1] ?? ''}</p>`;
  return host.html`${box.message ? host.html`<p class="box-text" id="signup-message">${box.message}</p>` : ''}<form class="box-form" id="signup-form" data-mode="${
    mode}" novalidate><fieldset class="form-fields signup-fields"${busy ? host.html` disabled` : ''}>${
    field(host, t, {id: 'signup-email', name: 'login', label: 'Email', type: 'email', value: values.email,
      autocomplete: 'username', error: errors.fields.login})}${
    field(host, t, {id: 'signup-password', name: 'password', label: 'Password', type: 'password', value: values.password,
      autocomplete: login ? 'current-password' : 'new-password', error: errors.fields.password})}${extra}<p class="form-error" id="signup-summary" role="alert"${
    errors.summary ? '' : host.html` hidden`}>${errors.summary}</p><div class="modal-buttons">${
    button(host, t, 'cancel', 'Not now')}${submit}</div></fieldset></form>`;
}

// Where the focus goes: the first field with an error, else the first empty
// one (the password when the address is filled in).
export function signupFocus(errors, values) {
  const bad = SIGNUP_FIELDS.find((f) => Object.hasOwn(errors.fields, f.key));
  if (bad) return bad.id;
  if (errors.summary) return 'signup-password';
  return String(values.email ?? '') ? 'signup-password' : 'signup-email';
}

// The page of both boxes. getHome(): the home object.
export function signupPage({getHome}) {
  return ({box, doc, host, t, body, answer}) => {
    const texts = boxTexts(t, SIGNUP_TEXTS);
    const tr = texts.tr;
    const values = {email: String(box.signupData?.email ?? ''), password: ''};
    let busy = false;
    let stopped = false;

    function read() {
      const email = body.querySelector('#signup-email');
      const password = body.querySelector('#signup-password');
      if (email) values.email = email.value;
      if (password) values.password = password.value;
    }

    async function errors() {
      const state = (await (await getHome())?.getState()) || {};
      return formErrors(state.loginError);
    }

    async function draw(focus) {
      const e = await errors();
      if (stopped) return;
      read();
      body.innerHTML = box.type === 'login_message'
        ? host.html`<p class="box-text" id="login-message">${box.message}</p><div class="modal-buttons">${
          button(host, tr, 'ok', 'OK', {primary: true, autofocus: true})}</div>`
        : signupMarkup(host, tr, box, {values, errors: e, busy});
      if (focus && box.type !== 'login_message') body.querySelector('#' + signupFocus(e, values))?.focus();
    }

    async function render() {
      await texts.load();
      setTitle(doc, box.title ? String(box.title) : box.type === 'login_message' ? 'Quorvane' : tr('Sign up'));
      await draw(false);
      if (box.type !== 'login_message') body.querySelector('#' + signupFocus(formErrors(undefined), values))?.setAttribute('data-autofocus', '');
    }

    async function submit() {
      read();
      const home = await getHome();
      busy = true;
      await draw(false);
      const form = {login: values.email.trim(), password: values.password, persist: 1};
      try {
        if (signupMode(box) === 'login') await home.loginWithCredentials(form);
        else await home.signup(form);
      } finally {
        busy = false;
      }
      // The answer replaces the box, or comes back as errors.
      if (!stopped) await draw(true);
    }

    async function act(action) {
      const home = await getHome();
      if (action === 'submit') return submit();
      if (action === 'forgot') return home.forgotPassword();
      if (action === 'terms') return home.openTermsAndConditions();
      return answer(action);
    }

    const unfollow = follow(host, {'home-screen-change': () => { if (!busy) draw(true).catch(report); }});
    const onSubmit = (e) => {
      e.preventDefault();
      submit().catch(report);
    };
    body.addEventListener('submit', onSubmit);
    return {
      render,
      onClick(e) {
        const hit = actionButton(e);
        if (hit && hit.type !== 'submit') act(hit.dataset.boxAction).catch(report);
      },
      onKey() { return false; },
      stop() {
        stopped = true;
        unfollow();
        body.removeEventListener('submit', onSubmit);
      },
    };
  };
}
