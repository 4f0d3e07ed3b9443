// The sign-in page's company sign-in: the user's work e-mail address finds
// the company's single sign-on (the home object's checkEmail and
// SSOBrandByEmail), which then opens in the browser as the other single
// sign-on buttons do. An address that is not one, or whose company has no
// single sign-on here, is said under the field.
//
// No DOM at import, save the handler (it is given the page's elements).

export const COMPANY_TEXTS = Object.freeze([
  'Sign in with your company', 'Work email', 'Continue', 'Enter a valid email address.',
  'Your company does not sign in this way. Use your password above.',
]);

export function companyMarkup(h, t, error = '') {
  return h.html`<div class="company-sso" role="group" aria-labelledby="company-sso-title"><p class="company-sso-title" id="company-sso-title">${
    t('Sign in with your company')}</p><div class="company-sso-row"><div class="field${error ? ' has-error' : ''}" data-field="company_email"><label class="field-label" for="company-email">${
    t('Work email')}</label><input class="field-input" id="company-email" name="company_email" type="email" autocomplete="email" spellcheck="false" aria-describedby="company-email-error"${
    error ? h.html` aria-invalid="true"` : ''}><p class="field-error" id="company-email-error"${error ? '' : h.html` hidden`}>${
    error}</p></div><button type="button" class="button" id="company-sso-continue" data-action="company-sso">${t('Continue')}</button></div></div>`;
}

// The brand of the company sign-in for the address, or an error message id.
export async function companyBrand(h, email) {
  const text = String(email || '').trim();
  if (!text || !(await h.checkEmail(text))) return {error: 'Enter a valid email address.'};
  const brand = await h.SSOBrandByEmail(text);
  if (typeof brand !== 'string' || !brand) return {error: 'Your company does not sign in this way. Use your password above.'};
  return {brand, email: text};
}

// Continue pressed (or Enter in the field): the sign-in starts, or the
// field says why not. root: the page; persist: the "Remember me" box's value.
export async function continueWithCompany(h, root, t, persist) {
  const field = root.querySelector('#company-email');
  const error = root.querySelector('#company-email-error');
  if (!field || !error) return false;
  const found = await companyBrand(h, field.value);
  const box = field.closest('.field');
  if (found.error) {
    error.textContent = t(found.error);
    error.hidden = false;
    field.setAttribute('aria-invalid', 'true');
    box?.classList.add('has-error');
    field.focus();
    return false;
  }
  error.hidden = true;
  field.removeAttribute('aria-invalid');
  box?.classList.remove('has-error');
  await h.loginWithCredentials({sso_brand: found.brand, login: found.email, persist: persist ? 1 : 0});
  return true;
}
