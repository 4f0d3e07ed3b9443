// The phone screen's Contacts tab: each phone contact with every number it
// has, the primary one marked, each other one with "Make primary"; a number
// is called from its row. Names and numbers are outside text (host.html).
//
// No DOM at import: phone.js puts the tab beside the lists, view.js reads the
// contacts and sends the choice.

export const CONTACT_TEXTS = Object.freeze([
  'Contacts', 'No phone contacts', 'Primary', 'Make primary', 'Make %1% the primary number of %2%', 'Call %1%',
  'The primary number could not be changed.',
]);

// A number map as a row: the number shown, the one the contact is called and
// chosen by (E.164), and whether it is the primary one.
function numberRow(n) {
  const e164 = String(n.e164_phone_number || '');
  return {id: String(n.id ?? ''), e164, shown: String(n.international_format_phone_number || n.phone_number || e164),
    dial: e164 || String(n.phone_number || ''), primary: n.primary === true};
}

// The phone contacts' list (contact maps) as the tab's entries, blocked
// contacts left out (they are on the contacts screen's blocked list).
export function contactEntries(list) {
  const out = [];
  for (const c of Array.isArray(list) ? list : []) {
    if (!c || typeof c !== 'object' || c.id === undefined || c.blocked === true) continue;
    const numbers = (Array.isArray(c.contact_phone_numbers) ? c.contact_phone_numbers : []).map(numberRow);
    out.push({id: String(c.id), name: String(c.display_name ?? ''), numbers});
  }
  return out;
}

export function contactsPanelMarkup(h, entries, t, error = '') {
  const rows = (entries || []).map((c) => {
    const label = c.name || (c.numbers[0] && c.numbers[0].shown) || '';
    const numbers = c.numbers.map((n) => h.html`<li class="contact-number" data-number-id="${n.id}"${
      n.primary ? h.html` data-primary=""` : ''}><span class="contact-number-text" dir="ltr">${n.shown}</span>${
      n.primary ? h.html`<span class="badge contact-primary">${t('Primary')}</span>` : ''}<span class="line-actions"><button type="button" class="button" data-action="dial-number" data-dial="${
      n.dial}" aria-label="${t('Call %1%', n.shown)}">${t('Call')}</button>${n.primary ? '' : h.html`<button type="button" class="button" data-action="make-primary" data-e164="${
      n.e164}" aria-label="${t('Make %1% the primary number of %2%', n.shown, label)}">${t('Make primary')}</button>`}</span></li>`);
    return h.html`<li class="line contact-line" data-contact="${c.id}"><div class="line-names"><span class="line-primary" dir="auto">${
      label}</span></div><ul class="contact-numbers">${numbers}</ul></li>`;
  });
  const errorLine = h.html`<p class="field-error contacts-error" role="alert"${error ? '' : h.html` hidden`}>${error}</p>`;
  const body = rows.length ? h.html`<ul class="phone-list phone-contacts">${rows}</ul>` : h.html`<p class="list-empty">${t('No phone contacts')}</p>`;
  return h.html`${errorLine}${body}`;
}
