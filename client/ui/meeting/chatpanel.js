// The meeting's chat panel: the meeting chat's newest messages, private ones
// marked, and a composer that writes to everyone or to one participant as
// the host's chat policy allows. Reads the meeting object's "attendeeChat"
// (a chat object); the markup is drawn by view.js into the side panel.

import {composerKey} from '../messages/conversation.js';
import {icon} from './meeting.js';

// The chat events after which the panel reads its chat again.
export const CHAT_EVENTS = Object.freeze([
  'chat-messages-change', 'chat-message-change', 'chat-message-arrival', 'chat-change',
  'unread-messages-count-change',
]);

// How many of the newest messages the panel shows.
export const SHOWN_MESSAGES = 100;

export const CHAT_TEXTS = Object.freeze([
  'Chat', 'Close the chat', 'To', 'Message', 'Send', 'No messages yet.', 'Private', 'You', 'to', 'Unread messages',
  'Messages to everyone are turned off by the host.', 'Private messages are turned off by the host.',
  'You can write privately to the host only.', 'Everyone', 'Host', 'Co-host', 'Panelist',
]);

// A recipient's meeting role by its extra-role number (host 1, co-host
// 129, panelist 130); an ordinary participant (2) and anyone without a
// role in the meeting are named by the name alone.
export function roleName(extraRole) {
  switch (Number(extraRole)) {
    case 1: return 'Host';
    case 129: return 'Co-host';
    case 130: return 'Panelist';
    default: return '';
  }
}

// What the policy map allows and what the panel says of its limits: the
// sentences under the message list, whether a message to everyone may be
// sent and whether private recipients may be offered. A missing map allows
// everything (a chat outside a meeting has no limits).
export function chatLimits(policy) {
  const allowed = (key) => !policy || policy[key] !== false;
  const toAll = allowed('ParticipantPublicMessageToAll');
  const privateToAll = allowed('ParticipantPrivateMessageToAll');
  const privateToHost = allowed('ParticipantPrivateMessageToHost');
  const notes = [];
  if (!toAll) notes.push('Messages to everyone are turned off by the host.');
  if (!privateToAll) {
    notes.push(privateToHost ? 'You can write privately to the host only.' : 'Private messages are turned off by the host.');
  }
  return {toAll, privately: privateToAll || privateToHost, notes};
}

// The recipient choice: the everyone entry first (only when messages to
// everyone are allowed; the panel's own when the chat gives none), then the
// attendees the chat offers. The selected one is the chat's selection when
// it is still offered, else the first.
export function recipientChoice(list, selected, limits) {
  const entries = (Array.isArray(list) ? list : []).map((r) => ({id: String(r?.id ?? ''), name: String(r?.name ?? ''),
    guest: Boolean(r?.guest), sessionId: String(r?.session_id ?? ''), role: roleName(r?.extraRole)}));
  const given = entries.filter((r) => r.id === '').slice(0, 1);
  const everyone = given.length ? given : [{id: '', name: 'Everyone', guest: false, sessionId: '', own: true}];
  const people = limits.privately ? entries.filter((r) => r.id !== '') : [];
  const offered = [...(limits.toAll ? everyone : []), ...people];
  const wanted = String(selected?.id ?? '');
  const chosen = offered.find((r) => r.id === wanted) || offered[0] || null;
  return {offered, chosen: chosen ? chosen.id : null};
}

function textOf(value) {
  return value === undefined || value === null ? '' : String(value);
}

// One message as the panel shows it.
export function readMessage(value) {
  if (!value || value.type === 'deleted') return null;
  // The chat's message values name their author as the sender.
  const author = value.sender || {};
  const receiver = value.receiver || {};
  return {id: textOf(value.id), text: textOf(value.text), mine: Boolean(value.mine),
    author: textOf(author.name), private: Boolean(value.private),
    receiver: textOf(receiver.name), pending: Boolean(value.pending)};
}

// What the panel shows of the meeting chat: the newest messages in order,
// the recipient choice, the limits and the unread count; null without a
// chat.
export async function readMeetingChat(chat) {
  if (!chat) return null;
  const [count, policy, selected, unread] = await Promise.all([
    chat.messageCount, chat.policy, chat.selectedAttendee, chat.unreadMessagesCount]);
  const total = Number(count) || 0;
  const first = Math.max(0, total - SHOWN_MESSAGES);
  const values = await Promise.all(Array.from({length: total - first}, (_, i) => chat.messageAt(first + i)));
  const limits = chatLimits(policy);
  const recipients = recipientChoice(await chat.loadAttendees(true), selected, limits);
  return {messages: values.map(readMessage).filter(Boolean), limits, recipients, unread: Number(unread) || 0};
}

function messageMarkup(host, t, m) {
  const who = m.mine ? t('You') : m.author;
  const to = m.private && m.receiver ? host.html` <span class="chat-to">${t('to')} <bdi>${m.receiver}</bdi></span>` : '';
  const mark = m.private ? host.html`<span class="chat-private">${t('Private')}</span>` : '';
  return host.html`<li class="chat-message${m.mine ? ' mine' : ''}${m.private ? ' private' : ''}${
    m.pending ? ' pending' : ''}" data-message="${m.id}"><div class="chat-meta"><span class="chat-author" dir="auto" title="${
    who}">${who}</span>${to}${mark}</div><p class="chat-text">${m.text}</p></li>`;
}

// The panel: header with its close button, the messages (a log the screen
// reader follows), the limits, then the recipient choice and the composer.
// draft: the composer's text, kept across draws.
export function chatPanelMarkup(host, t, model, {draft = ''} = {}) {
  const messages = model?.messages || [];
  const limits = model?.limits || chatLimits(undefined);
  const {offered = [], chosen = null} = model?.recipients || {};
  const list = messages.length ? messages.map((m) => messageMarkup(host, t, m))
    : host.html`<li class="chat-empty">${t('No messages yet.')}</li>`;
  const notes = limits.notes.map((n) => host.html`<p class="chat-limit">${t(n)}</p>`);
  const options = offered.map((r) => host.html`<option value="${r.id}"${r.id === chosen ? host.html` selected` : ''}>${
    r.own ? t(r.name) : r.name}${r.role ? ` (${t(r.role)})` : ''}</option>`);
  const closed = offered.length === 0 ? host.html` disabled` : '';
  return host.html`<div class="panel-header"><h2 class="panel-title" id="chat-title">${t('Chat')}</h2><span class="panel-tools"><button type="button" class="panel-close" data-action="close-chat" aria-label="${
    t('Close the chat')}" title="${t('Close the chat')}">${icon(host, 'close')}</button></span></div><ol class="chat-messages" id="chat-messages" role="log" aria-live="polite" aria-labelledby="chat-title" tabindex="0">${
    list}</ol>${notes}<div class="chat-composer" id="chat-composer"><label class="chat-label" for="chat-recipient">${
    t('To')}</label><select id="chat-recipient" name="recipient" data-action="chat-recipient"${closed}>${
    options}</select><textarea id="chat-input" class="chat-input" rows="2" aria-label="${t('Message')}" placeholder="${
    t('Message')}"${closed}>${draft}</textarea><button type="button" class="button primary" id="chat-send" data-action="chat-send"${closed}>${
    t('Send')}</button></div>`;
}

// The toolbar's chat button; the unread mark while messages wait unread
// and the panel is closed.
export function chatButtonMarkup(host, t, {open = false, unread = 0} = {}) {
  const mark = !open && unread > 0 ? host.html`<span class="tool-badge unread" id="tool-chat-unread" aria-label="${
    t('Unread messages')}">${unread > 99 ? '99+' : String(unread)}</span>` : '';
  return host.html`<button type="button" class="tool-button${open ? ' toggled' : ''}" id="tool-chat" data-action="toggle-chat" aria-pressed="${
    String(open)}" aria-controls="meeting-panel" title="${t('Chat')}">${icon(host, 'chat')}<span class="tool-label">${t('Chat')}</span>${mark}</button>`;
}

// What a key in the composer does: "send" for Enter (Shift+Enter a new
// line), else null.
export function chatKey(event) {
  return composerKey({key: event.key, shiftKey: event.shiftKey, ctrlKey: event.ctrlKey, altKey: event.altKey,
    text: event.text}) === 'send' ? 'send' : null;
}

// Sends the composer's text to the recipient (an entry of the choice; the
// everyone entry, or none, clears the selection): a member is selected by
// its user id, a guest by its session id; then the text is sent. Answers
// whether a message went out; blank text sends nothing.
export async function sendChatMessage(chat, text, recipient) {
  const body = String(text ?? '');
  if (!chat || body.trim() === '') return false;
  if (!recipient || recipient.id === '') await chat.selectAttendee('');
  else if (recipient.guest) await chat.selectAttendee(recipient.sessionId);
  else await chat.selectAttendeeByUID(recipient.id);
  const sent = await chat.sendMessage({status: 'new', text: body});
  return sent !== undefined && sent !== null;
}
