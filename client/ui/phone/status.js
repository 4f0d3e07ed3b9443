// The phone screen's head: the own number with the plan it runs on, the
// phone service still connecting, and an account whose e-mail address is not
// verified yet with the button that sends the validation e-mail again (with
// its wait before the next one).
//
// No DOM at import: phone.js draws it, view.js reads what it needs.

import {isolated} from './callinfo.js';

export const STATUS_TEXTS = Object.freeze([
  'Your number: %1%', 'Free+', 'Connecting to the phone service…',
  'Verify your e-mail address to use the phone.', 'A validation e-mail is on its way: open the link in it.',
  'Resend validation e-mail', 'Resend in %1% s',
]);

// What the head shows, from the phone's state map and isPhoneVerified.
export function phoneStatus(state, verified) {
  const s = state || {};
  const v = s.verification || {};
  return {
    // During a call the call panel needs the room: the own number waits.
    number: s.currentCall || s.outgoingCall ? '' : s.number || '',
    freePlus: s.freePlusEnabled === true,
    // A lost service says so itself (the dial pad's notice).
    connecting: s.connecting === true && s.ready !== true && s.lost !== true,
    unverified: verified === false,
    sent: v.initiated === true,
    resendDisabled: v.disabled === true,
    wait: Math.max(0, Number(v.timeout) || 0),
  };
}

// The own number with its plan, beside the screen's title.
export function ownNumberMarkup(h, status, t) {
  const st = status || {};
  const plan = st.freePlus ? h.html`<span class="badge phone-plan" data-plan="free-plus">${t('Free+')}</span>` : '';
  return st.number ? h.html`<p class="phone-own-number">${isolated(h, t('Your number: %1%'), st.number)}${plan}</p>`
    : plan ? h.html`<p class="phone-own-number">${plan}</p>` : '';
}

// The notices under the title: connecting, the e-mail to verify.
export function statusMarkup(h, status, t) {
  const st = status || {};
  const connecting = st.connecting
    ? h.html`<p class="phone-connecting" role="status"><span class="spinner" aria-hidden="true"></span>${t('Connecting to the phone service…')}</p>` : '';
  let verify = '';
  if (st.unverified) {
    const label = st.resendDisabled && st.wait > 0 ? t('Resend in %1% s', st.wait) : t('Resend validation e-mail');
    verify = h.html`<div class="phone-verify" role="region" aria-label="${t('Verify your e-mail address to use the phone.')}"><p class="phone-verify-text">${
      st.sent ? t('A validation e-mail is on its way: open the link in it.') : t('Verify your e-mail address to use the phone.')}</p><button type="button" class="button" data-action="resend-validation"${
      st.resendDisabled ? h.html` disabled` : ''}>${label}</button></div>`;
  }
  return h.html`<div class="phone-head">${connecting}${verify}</div>`;
}
