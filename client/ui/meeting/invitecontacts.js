// The invitation box's contacts: the signed-in user's colleagues of the
// team chat, each with a box to tick, and the button that rings those
// ticked into the running meeting ("inviteToMeeting" of the invitation
// object, with their user ids).
//
// No DOM at import. Names are outside texts and go through host.html.

export const INVITE_CONTACT_TEXTS = Object.freeze([
  'Invite contacts', 'Invite to the meeting', 'No contacts to invite', 'Invitation sent',
]);

// The contacts offered: team-chat users of the contacts object's list
// (not the user, not removed ones, not phone contacts), by name.
export async function readInviteContacts(contacts) {
  if (!contacts) return [];
  const all = await Promise.resolve(contacts.all(true, false)).catch(() => []);
  return (Array.isArray(all) ? all : [])
    .filter((c) => c && typeof c === 'object' && c.id !== undefined && c.type !== 'phone' && !c.isSelf && !c.isRemoved)
    .map((c) => ({id: String(c.id), name: String(c.name ?? '').trim() || String(c.email ?? '')}))
    .sort((a, b) => a.name.localeCompare(b.name));
}

// picked: the set of ids ticked.
export function inviteContactsMarkup(host, t, rows, picked = new Set()) {
  if (!rows.length) return host.html`<div class="box-field invite-contacts"><span class="invite-label">${
    t('Invite contacts')}</span><p class="panel-empty">${t('No contacts to invite')}</p></div>`;
  const items = rows.map((r) => host.html`<li><label class="invite-contact"><input type="checkbox" id="invite-contact-${r.id}" name="invite-contact" value="${
    r.id}"${picked.has(r.id) ? host.html` checked` : ''}><span>${r.name}</span></label></li>`);
  return host.html`<div class="box-field invite-contacts" role="group" aria-labelledby="invite-contacts-label"><span class="invite-label" id="invite-contacts-label">${
    t('Invite contacts')}</span><ul class="invite-contact-list" id="invite-contact-list">${items}</ul><button type="button" class="button" id="invite-contacts" data-box-action="invite-contacts"${
    picked.size ? '' : host.html` disabled`}>${t('Invite to the meeting')}</button></div>`;
}

// Rings the contacts ticked into the meeting; answers whether any was.
export async function inviteContacts(invite, picked) {
  const ids = [...picked].filter((id) => /^\d+$/.test(id));
  if (!invite || ids.length === 0) return false;
  await invite.inviteToMeeting(ids);
  return true;
}
