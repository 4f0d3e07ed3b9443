// The home page's choice of the meeting ID a hosted meeting runs under: the
// user's personal meeting ID, a new generated one, or the one generated
// before. Offered to a signed-in account whose plan has generated meeting
// IDs; the choice goes to the home object at once and holds for the next
// Host a meeting.
//
// No DOM at import, save drawHostOptions (view.js hands the page in).

export const HOST_TEXTS = Object.freeze([
  'Host with', 'My personal meeting ID', 'A new meeting ID', 'Made for this meeting alone',
  'The meeting ID made last time', 'Access code %1%',
]);

export const HOST_OPTIONS = Object.freeze(['pmi', 'new_adhoc', 'existing_adhoc']);

// What the choice shows, from the home object's state and its readings
// (enabledAdhoc, currentAdhoc, meetingAccess); null when it is not offered.
export function hostOptions(state, {enabled, current, access}) {
  const s = state || {};
  if (!s.loggedIn || !s.adhocAvailable || enabled !== true) return null;
  const existing = current && current.meeting_url ? String(current.meeting_url) : '';
  let option = HOST_OPTIONS.includes(s.meetingOption) ? s.meetingOption : 'pmi';
  if (option === 'existing_adhoc' && !existing) option = 'pmi';
  const a = access || {};
  return {option, existing, personal: String(a.online_meeting_id || ''), code: String(a.access_code || '')};
}

export function hostOptionsMarkup(h, t, model) {
  if (!model) return '';
  const row = (value, label, detail) => h.html`<label class="host-option" for="host-option-${value}"><input type="radio" name="host-option" id="host-option-${
    value}" value="${value}"${model.option === value ? h.html` checked` : ''}><span class="host-option-text"><span class="host-option-label">${
    label}</span>${detail ? h.html`<span class="host-option-detail" dir="ltr">${detail}</span>` : ''}</span></label>`;
  const personal = [model.personal, model.code ? t('Access code %1%', model.code) : ''].filter(Boolean).join(' · ');
  return h.html`<fieldset class="host-options" id="host-options-group"><legend class="host-options-title">${t('Host with')}</legend>${
    row('pmi', t('My personal meeting ID'), personal)}${row('new_adhoc', t('A new meeting ID'), t('Made for this meeting alone'))}${
    model.existing ? row('existing_adhoc', t('The meeting ID made last time'), model.existing) : ''}</fieldset>`;
}

// Reads what the choice needs from the home object h; the generated IDs'
// list is asked for once (its answer comes as a home screen change).
export async function readHostOptions(h, state, asked) {
  const s = state || {};
  if (!s.loggedIn || !s.adhocAvailable) return null;
  const read = (value) => Promise.resolve(value).catch(() => undefined);
  const [enabled, current, access] = await Promise.all([read(h.enabledAdhoc), read(h.currentAdhoc), read(h.meetingAccess)]);
  if (enabled === true && !asked.done) {
    asked.done = true;
    Promise.resolve(h.getAdhocList()).catch(() => {});
  }
  return hostOptions(s, {enabled, current, access});
}

// Puts the choice in its place on the page (#host-options), in place when it
// shows already, so that the focused choice keeps the focus.
export function drawHostOptions(target, h, t, model) {
  const place = target.querySelector('#host-options');
  if (!place) return;
  const markup = String(hostOptionsMarkup(h, t, model));
  if (place.dataset.shown === markup) return;
  place.dataset.shown = markup;
  const focused = place.contains(target.ownerDocument?.activeElement) ? target.ownerDocument.activeElement.id : '';
  place.innerHTML = markup;
  place.hidden = !model;
  if (focused) place.querySelector('#' + focused)?.focus();
}

// A choice made: the home object takes it.
export function onHostOptionChange(h, e) {
  const input = e.target;
  const name = input && (input.name || input.getAttribute?.('name'));
  if (name !== 'host-option' || !HOST_OPTIONS.includes(input.value)) return false;
  Promise.resolve(h.setMeetingOption(input.value)).catch(() => {});
  return true;
}
