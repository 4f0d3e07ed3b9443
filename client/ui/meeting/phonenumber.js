// The phone number of a call the meeting places (to the user's own phone,
// or an invitation by phone): the forms show the calling code "+1" before
// their field, since the meeting calls numbers of that country, and the
// number typed is sent after it. A number typed with its own "+" is sent as
// it stands, so that "+1 555…" never becomes "+1+1 555…".
//
// No DOM at import.

export const CALLING_CODE = '+1';

export const PHONE_TEXTS = Object.freeze(['Enter a phone number.', 'Phone number is not valid']);

// The number to dial from what the field holds; '' for an empty field.
export function dialledNumber(typed) {
  const text = String(typed ?? '').trim();
  if (!text) return '';
  return text.startsWith('+') ? text : `${CALLING_CODE} ${text}`;
}

// What the form says of the number before asking for the call ('' when
// the dial-out object takes it): an empty field, then the object's own
// check of the whole number.
export async function numberError(dialout, typed, emptyText = 'Enter a phone number.') {
  const number = dialledNumber(typed);
  if (!number) return emptyText;
  return (await dialout.isValidNumber(number)) ? '' : 'Phone number is not valid';
}

// The field with the calling code before it. id/name: the input's; error:
// the text shown beside it (already translated, drawn by phoneErrorMarkup
// with the same errorId), tied to the field.
export function phoneFieldMarkup(host, {id, name, value = '', placeholder = '', error = '', disabled = false,
  label = '', errorId = `${id}-error`}) {
  const attrs = error ? host.html` aria-invalid="true" aria-describedby="${errorId}"` : '';
  return host.html`<span class="phone-field"><span class="phone-code">${CALLING_CODE}</span><input type="tel" id="${
    id}" name="${name}" autocomplete="tel" inputmode="tel" placeholder="${placeholder}"${
    label ? host.html` aria-label="${label}"` : ''} value="${value}"${attrs}${disabled ? host.html` disabled` : ''}></span>`;
}

export function phoneErrorMarkup(host, errorId, error) {
  return error ? host.html`<span class="field-error" id="${errorId}" role="alert">${error}</span>` : '';
}
