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
    number: s.number || '',
    freePlus: s.freePlusEnabled === true,
    connecting: s.connecting === true && s.ready !== true,
    unverified: verified === false,
    sent: v.initiated === true,
    resendDisabled: v.disabled === true,
    wait: Math.max(0, Number(v.timeout) || 0),
  };
}

export function statusMarkup(h, status, t) {
  const st = status || {};
  const plan = st.freePlus ? h.html`<span class="badge phone-plan" data-plan="free-plus">${t('Free+')}</span>` : '';
  const own = st.number ? h.html`<p class="phone-own-number">${isolated(h, t('Your number: %1%'), st.number)}${plan}</p>`
    : plan ? h.html`<p class="phone-own-number">${plan}</p>` : '';
  const connecting = st.connecting
    ? h.html`<p class="phone-connecting" role="status"><span class="spinner" aria-hidden="true"></span>${t('Connecting to the phone service…')}</p>` : '';
  let verify = '';
  if (st.unverified) {
    const label = st.resendDisabled && st.wait > 0 ? t('Resend in %1% s', st.wait) : t('Resend validation e-mail');
    verify = h.html`<div class="phone-verify" role="region" aria-label="${t('Verify your e-mail address to use the phone.')}"><p class="phone-verify-text">${
      st.sent ? t('A validation e-mail is on its way: open the link in it.') : t('Verify your e-mail address to use the phone.')}</p><button type="button" class="button" data-action="resend-validation"${
      st.resendDisabled ? h.html` disabled` : ''}>${label}</button></div>`;
  }
  return h.html`<div class="phone-head">${own}${connecting}${verify}</div>`;
}
