// The invitation box of a running meeting ("in_meeting_invite"): the
// meeting's link and dial-in details with their copy buttons, the
// invitation copied or mailed, and, where the meeting offers it, the
// invitation by phone ("+1" before the field, its error beside it). A call
// that starts closes the box and opens the participants, where the ringing
// row shows (the program does both).
//
// No DOM at import: the maker is handed to the modal box, which gives it the
// element to draw into. The meeting's details are outside texts and go
// through host.html, so they stay text.

import {actionButton, boxTexts, follow, report, setTitle} from './boxpage.js';
import {redraw} from './view.js';
import {PHONE_TEXTS, dialledNumber, numberError, phoneErrorMarkup, phoneFieldMarkup} from './phonenumber.js';
import {INVITE_CONTACT_TEXTS, inviteContacts, inviteContactsMarkup, readInviteContacts} from './invitecontacts.js';

export const INVITE_TEXTS = Object.freeze([
  'Invite', 'Invite people', 'Meeting link', 'Dial-in number', 'Access code', 'Security code', 'Copy', 'Copy the number',
  'Copy the access code', 'Copy invitation', 'Send by email', 'Invite by phone number', 'Phone number', 'Call',
  'Calling…', 'Close', 'Number copied', 'Access code copied', ...PHONE_TEXTS, ...INVITE_CONTACT_TEXTS,
]);

// The participants panel's way to the box, in its header.
export function inviteButtonMarkup(host, t) {
  return host.html`<button type="button" class="button small" id="panel-invite" data-action="invite">${t('Invite')}</button>`;
}

// What the box shows: the access details, whether calls are offered, and
// the dial-out's state (its error and whether a call is being set up).
export async function readInvite(invite, dialout) {
  if (!invite) return null;
  const [state, call] = await Promise.all([invite.getState(), dialout ? dialout.getState() : undefined]);
  if (!state) return null;
  const a = state.meeting_access_info || {};
  return {
    link: String(a.online_meeting_id ?? ''),
    number: String(a.dial_in_number ?? ''),
    accessCode: String(a.access_code ?? ''),
    securityCode: String(a.security_code ?? ''),
    dialout: Boolean(state.dialout_available && dialout),
    calling: Boolean(call?.progress),
    callError: String(call?.error ?? ''),
  };
}

function detailRow(host, t, {id, label, value, copy, copyLabel}) {
  return host.html`<div class="invite-detail"><span class="invite-label" id="${id}-label">${t(label)}</span><span class="invite-value" id="${
    id}" aria-labelledby="${id}-label">${value}</span>${copy ? host.html`<button type="button" class="button small" data-box-action="${
    copy}" aria-label="${t(copyLabel)}" title="${t(copyLabel)}">${t('Copy')}</button>` : ''}</div>`;
}

// form: {number, error (the form's own check, translated), note (what was
// just copied)}.
export function inviteMarkup(host, t, model, form = {}) {
  const rows = [detailRow(host, t, {id: 'invite-link', label: 'Meeting link', value: model.link})];
  if (model.number) {
    rows.push(detailRow(host, t, {id: 'invite-number', label: 'Dial-in number', value: model.number,
      copy: 'copy-number', copyLabel: 'Copy the number'}));
  }
  if (model.accessCode) {
    rows.push(detailRow(host, t, {id: 'invite-access-code', label: 'Access code', value: model.accessCode,
      copy: 'copy-access-code', copyLabel: 'Copy the access code'}));
  }
  if (model.securityCode) {
    rows.push(detailRow(host, t, {id: 'invite-security-code', label: 'Security code', value: model.securityCode}));
  }
  let phone = '';
  if (model.dialout) {
    const error = form.error || (model.callError ? t(model.callError) : '');
    phone = host.html`<div class="box-field invite-phone"><label for="invite-phone-number">${
      t('Invite by phone number')}</label><div class="box-field-line">${phoneFieldMarkup(host, {id: 'invite-phone-number',
      name: 'invite-phone', value: form.number || '', placeholder: t('Phone number'), error, disabled: model.calling})}<button type="button" class="button" id="invite-call" data-box-action="call"${
      model.calling ? host.html` disabled aria-busy="true"` : ''}>${t(model.calling ? 'Calling…' : 'Call')}</button></div>${
      phoneErrorMarkup(host, 'invite-phone-number-error', error)}</div>`;
  }
  const note = form.note ? t(form.note) : '';
  return host.html`<div class="invite-details">${rows}</div><div class="invite-actions"><button type="button" class="button primary" id="invite-copy" data-box-action="copy-invitation" data-autofocus>${
    t('Copy invitation')}</button><button type="button" class="button" id="invite-email" data-box-action="email">${
    t('Send by email')}</button><span class="invite-note" id="invite-note" role="status">${note}</span></div>${
    model.contacts ? inviteContactsMarkup(host, t, model.contacts, form.picked) : ''}${phone}<div class="modal-buttons"><button type="button" class="button" data-box-action="close">${t('Close')}</button></div>`;
}

// Carries out an action; answers what the form shows next ({error},
// {note}) or {close: true}.
export async function inviteAction({invite, dialout}, action, model, typed) {
  switch (action) {
    case 'close': return {close: true};
    case 'copy-invitation':
      // The text may first be fetched; a failure says so in a notice.
      await invite.copyToClipboard();
      return {};
    case 'email':
      await invite.inviteByEmail();
      return {};
    case 'copy-number':
      await invite.copyNumberToClipboard(model.number);
      return {note: 'Number copied'};
    case 'copy-access-code':
      await invite.copyAccessCodeToClipboard();
      return {note: 'Access code copied'};
    case 'invite-contacts':
      return (await inviteContacts(invite, model.picked || new Set())) ? {note: 'Invitation sent', sent: true} : {};
    case 'call': {
      if (!dialout) return {};
      const error = await numberError(dialout, typed);
      if (error) return {error, refocus: true};
      // A refusal comes back as the dial-out's own error, shown beside the
      // field with its next state.
      const started = await dialout.dialout(true, dialledNumber(typed));
      return started ? {} : {refocus: true};
    }
    default: return {};
  }
}

// The invitation box. getMeeting(): the meeting object.
export function invitePage({getMeeting, getContacts = () => null}) {
  return ({doc, host, t, body, answer}) => {
    const texts = boxTexts(t, INVITE_TEXTS);
    const tr = texts.tr;
    const form = {number: '', error: '', note: '', picked: new Set()};
    let contacts = null;
    let model = null;
    let stopped = false;
    const objects = async () => {
      const meeting = await getMeeting();
      if (!meeting) return {};
      const [invite, dialout] = await Promise.all([meeting.invite, meeting.dialout]);
      return {invite, dialout};
    };

    async function render() {
      await texts.load();
      const {invite, dialout} = await objects();
      const next = await readInvite(invite, dialout);
      if (stopped) return;
      if (!next) {
        answer('cancel');
        return;
      }
      if (!contacts) contacts = await readInviteContacts(await getContacts());
      model = {...next, contacts};
      redraw(doc, body, inviteMarkup(host, tr, model, form));
    }

    async function act(action) {
      const field = body.querySelector('#invite-phone-number');
      if (field) form.number = field.value;
      const result = await inviteAction(await objects(), action, {...model, picked: form.picked}, form.number);
      if (stopped) return;
      if (result.close) {
        answer('cancel');
        return;
      }
      form.error = result.error ? tr(result.error) : '';
      form.note = result.note || '';
      if (result.sent) form.picked = new Set();
      await render();
      if (result.refocus) body.querySelector('#invite-phone-number')?.focus();
    }

    const refresh = () => { if (!stopped) render().catch(report); };
    // A number from a link arrives as the dialer's text.
    const onDialer = (value) => {
      form.number = String(value ?? '');
      form.error = '';
      refresh();
    };
    function onInput(e) {
      if (e.target?.name === 'invite-contact') {
        if (e.target.checked) form.picked.add(e.target.value);
        else form.picked.delete(e.target.value);
        refresh();
        return;
      }
      if (e.target?.id !== 'invite-phone-number') return;
      form.number = e.target.value;
    }
    const unfollow = follow(host, {'dialout-change': refresh, 'phone-dialer-change': onDialer});
    body.addEventListener('input', onInput);
    body.addEventListener('change', onInput);
    return {
      async render() {
        await render();
        setTitle(doc, tr('Invite people'));
      },
      onClick(e) {
        const button = actionButton(e);
        if (button) act(button.dataset.boxAction).catch(report);
      },
      onKey(e) {
        if (e.key !== 'Enter' || e.target?.id !== 'invite-phone-number') return false;
        e.preventDefault();
        act('call').catch(report);
        return true;
      },
      stop() {
        stopped = true;
        unfollow();
        body.removeEventListener('input', onInput);
        body.removeEventListener('change', onInput);
      },
    };
  };
}
