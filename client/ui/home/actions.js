// The home screen's answers to the user's buttons, forms and keys (see
// view.js): each takes the screen's shared state `s` (the container, the page
// shown, the connection check's popup).

import {continueWithCompany} from './companysso.js';
import {keyAction, scheduleForm} from './home.js';

// The home object, read once.
export async function home(s) {
  if (!s.homeObject) s.homeObject = await s.backend.screen.home;
  return s.homeObject;
}

// The values of the fields under root, by their ids.
export function valuesOf(root) {
  const values = {};
  if (!root) return values;
  for (const input of root.querySelectorAll('input, select, textarea')) {
    values[input.id] = input.type === 'checkbox' ? input.checked : input.value;
  }
  return values;
}

async function act(s, action, button) {
  const {backend} = s;
  if (action === 'settings') return backend.screen.showSettings('audio', 'home');
  if (action === 'check-connection') return s.checkView.open(button);
  const h = await home(s);
  switch (action) {
    case 'join': return h.joinMeeting();
    case 'host': return h.hostMeeting();
    case 'login': return h.login();
    case 'logout': return h.logout();
    case 'back': return h.home();
    case 'forgot': return h.forgotPassword();
    case 'schedule': return h.schedule([]);
    case 'copy-invitation': return h.copyInvitation('home');
    case 'company-sso': return continueWithCompany(h, s.container, s.t, s.container?.querySelector('#login-persist')?.checked);
    // The remembered meeting IDs go, and the one in the field with them.
    case 'clear-join-history': {
      await h.clearJoinHistory();
      const field = s.container?.querySelector('#join-meeting-id');
      if (field) {
        field.value = '';
        field.focus();
      }
      button?.remove();
      return undefined;
    }
    case 'signup': return h.showSignupPopup('home_tab');
    case 'sso-browser': return h.SSOOpenInDefaultBrowser();
    case 'cancel-sso':
      await h.SSOCancel();
      return h.home();
    default: return undefined;
  }
}

async function submit(s, form) {
  const h = await home(s);
  // Enter in the company sign-in's field is its Continue.
  if (form.id === 'login-form' && s.doc?.activeElement?.id === 'company-email') {
    return continueWithCompany(h, s.container, s.t, form.querySelector('#login-persist')?.checked);
  }
  const values = valuesOf(form);
  s.afterSubmit = true;
  if (form.id === 'schedule-form') return h.sendInvitation(scheduleForm(values));
  if (form.id === 'login-form') {
    return h.loginWithCredentials({login: values['login-email'], password: values['login-password'],
      persist: values['login-persist'] ? 1 : 0});
  }
  return h.joinWithCredentials({meeting_id: values['join-meeting-id'], name: values['join-name'],
    email: values['join-email'], persist: values['join-persist'] ? 1 : 0});
}

async function signInWith(s, brand) {
  const h = await home(s);
  const persist = s.container?.querySelector('#login-persist')?.checked ? 1 : 0;
  return h.loginWithCredentials({sso_brand: brand, persist});
}

export function onClick(s, e) {
  const {container} = s;
  if (!container || !container.contains(e.target)) return;
  const button = e.target.closest('button');
  if (!button || button.disabled) return;
  if (button.dataset.action) act(s, button.dataset.action, button).catch(s.report);
  else if (button.dataset.sso) signInWith(s, button.dataset.sso).catch(s.report);
}

export function onSubmit(s, e) {
  if (!s.container || !s.container.contains(e.target)) return;
  e.preventDefault();
  submit(s, e.target).catch(s.report);
}

export function onKey(s, e) {
  const {container, shown} = s;
  if (!container || !shown || s.isBlocked() || !container.isConnected) return;
  const action = keyAction(e.key, shown.page);
  if (!action) return;
  e.preventDefault();
  act(s, action).catch(s.report);
}
