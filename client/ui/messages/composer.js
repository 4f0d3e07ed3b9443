// The conversation's composer: the text field with its Send and Attach
// buttons, the bars above it while a message is edited or quoted, the files
// chosen to go with the message and the line that says who else types.
// Enter sends, Shift+Enter starts a new line, Up in an empty field edits
// the own last message and Escape cancels the edit or the quote. What the
// user wrote and did not send stays with the chat as its draft.
//
// The text lives in the field, so a drawing of the conversation never
// loses it. screen: the screen's shared state (see view.js).

import {composerKey, outgoingMessage} from './conversation.js';
import {setText} from './inplace.js';

// Seconds a typing notice lasts, and how often one goes out while the user types.
const TYPING_SECONDS = 5;
const TYPING_EVERY_MS = 3000;

function field(c) {
  return c.screen.container?.querySelector('#composer-input');
}

function showEditing(c, on) {
  const bar = c.screen.container?.querySelector('#composer-editing');
  if (bar) c.screen.conversation.keepingNewest(() => { bar.hidden = !on; });
}

async function startEdit(c) {
  const chat = c.screen.current?.object;
  if (!chat) return;
  const message = await chat.recentEditableMessage;
  // The user may have gone to another chat meanwhile.
  if (!message || c.screen.current?.object !== chat) return;
  c.editing = message;
  await chat.setEditingMessage(String(message.timestamp ?? ''));
  if (c.screen.current?.object !== chat || c.editing !== message) return;
  const input = field(c);
  if (input) {
    input.value = message.text ?? '';
    input.setSelectionRange(input.value.length, input.value.length);
  }
  showEditing(c, true);
}

async function cancelEdit(c) {
  const chat = c.screen.current?.object;
  c.editing = null;
  const input = field(c);
  if (input) input.value = '';
  showEditing(c, false);
  if (chat) await chat.setEditingMessage('0');
}

async function send(c) {
  const chat = c.screen.current?.object;
  const input = field(c);
  if (!chat || !input) return;
  const message = outgoingMessage({text: input.value, editing: c.editing, quote: c.quoting,
    files: c.editing ? [] : c.files.map((f) => f.token)});
  if (!message) return;
  c.screen.conversation.followNewest();
  input.value = '';
  if (!c.editing) setFiles(c, []);
  const wasEditing = Boolean(c.editing);
  c.editing = null;
  showEditing(c, false);
  setQuote(c, null);
  await chat.sendMessage(message);
  if (!wasEditing) await chat.updateDraft(null);
  if (wasEditing) await chat.setEditingMessage('0');
  // The own message is shown at the bottom.
  c.screen.conversation.placeAtNewest();
}

function onKey(c, e) {
  const action = composerKey({key: e.key, shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, altKey: e.altKey,
    text: e.target.value, editing: Boolean(c.editing), quoting: Boolean(c.quoting)});
  if (!action || action === 'newline' || e.isComposing) return;
  e.preventDefault();
  if (action === 'send') c.screen.compose(() => send(c));
  else if (action === 'edit-last') c.screen.compose(() => startEdit(c));
  else if (action === 'cancel-edit') c.screen.compose(() => cancelEdit(c));
  else if (action === 'cancel-quote') setQuote(c, null);
}

function setQuote(c, message) {
  c.quoting = message;
  const bar = c.screen.container?.querySelector('#composer-quoting');
  if (!bar) return;
  c.screen.conversation.keepingNewest(() => {
    bar.hidden = !message;
    bar.querySelector('.quoting-label').textContent = message
      ? `${c.screen.t('Quoting {name}').replace('{name}', message.sender?.name ?? '')}: ${message.text ?? ''}` : '';
  });
}

async function startQuote(c, stamp) {
  const chat = c.screen.current?.object;
  if (!chat) return;
  const message = await chat.messageBy(stamp);
  if (!message || c.screen.current?.object !== chat) return;
  if (c.editing) await cancelEdit(c);
  setQuote(c, message);
  field(c)?.focus();
}

// What the user wrote and did not send stays with the chat.
function keepDraft(c, chat) {
  const input = field(c);
  if (!input || c.editing) return;
  const text = input.value;
  const draft = text.trim() === '' ? null : {message: text, timestamp: '0',
    replyMessageFragment: c.quoting?.text ?? '', replyMessageTimestamp: String(c.quoting?.timestamp ?? '0')};
  c.screen.quietly(() => chat.updateDraft(draft));
}

// The chat's draft back in the composer: its text and the message it
// quoted.
async function takeDraft(c, chat) {
  const input = field(c);
  const draft = await chat.draft;
  if (input && draft && typeof draft.message === 'string') input.value = draft.message;
  const quoted = draft && draft.replyMessageTimestamp && draft.replyMessageTimestamp !== '0'
    ? await chat.messageBy(String(draft.replyMessageTimestamp)) : null;
  if (quoted) setQuote(c, quoted);
}

function setFiles(c, list) {
  c.files = list;
  const box = c.screen.container?.querySelector('#composer-files');
  if (!box) return;
  c.screen.conversation.keepingNewest(() => {
    box.hidden = !c.files.length;
    box.innerHTML = c.screen.host.html`${c.files.map((f, i) => c.screen.host.html`<li class="composer-file"><span class="file-name" dir="auto">${
      f.name}</span><button type="button" class="button icon-button" data-action="remove-file" data-index="${i
    }" aria-label="${c.screen.t('Remove {name}').replace('{name}', f.name)}">×</button></li>`)}`;
  });
}

async function pickFiles(c) {
  const chosen = await c.screen.host.openFileDialog({multiple: true});
  if (!Array.isArray(chosen) || !chosen.length) return;
  setFiles(c, [...c.files, ...chosen.filter((f) => f && f.token).map((f) => ({token: f.token, name: f.name ?? ''}))]);
  field(c)?.focus();
}

function removeFile(c, index) {
  setFiles(c, c.files.filter((_, i) => i !== index));
  field(c)?.focus();
}

// A notice that the user types goes out now and then, not for an edit.
function onInput(c, e) {
  const chat = c.screen.current?.object;
  if (!chat || c.editing || e.target.value === '') return;
  const at = c.screen.now();
  if (at - c.typingSent < TYPING_EVERY_MS) return;
  c.typingSent = at;
  c.screen.quietly(() => chat.sendTypingNotification(TYPING_SECONDS));
}

// Who else types in the chat shown.
function drawTyping(c, members) {
  const line = c.screen.container?.querySelector('#typing-line');
  if (!line) return;
  const t = c.screen.t;
  const typing = (Array.isArray(members) ? members : []).filter((m) => m && m.typing && !m.isSelf);
  if (typing.length !== 1) {
    setText(line, !typing.length ? '' : t('Several people are typing…'));
    return;
  }
  // The name in an isolate of its own, so that it cannot turn the sentence
  // around it.
  const name = String(typing[0].name ?? '');
  const [before, after = ''] = t('{name} is typing…').split('{name}');
  if (line.textContent === before + name + after && line.querySelector('bdi')) return;
  line.innerHTML = c.screen.host.html`${before}<bdi>${name}</bdi>${after}`;
}

// The composer as a chat leaves it: empty, no edit, quote or files.
function reset(c) {
  c.editing = null;
  const input = field(c);
  if (input) input.value = '';
  setQuote(c, null);
  setFiles(c, []);
  c.screen.container?.querySelector('#composer-editing')?.setAttribute('hidden', '');
}

export function createComposer(screen) {
  // The composer's state, which the functions above take as c.
  const c = {
    screen,
    editing: null,  // the message map being edited
    quoting: null,  // the message map being quoted
    files: [],  // {token, name} the user chose to send
    typingSent: 0,
  };
  return {
    send: () => send(c),
    startEdit: () => startEdit(c),
    cancelEdit: () => cancelEdit(c),
    onKey: (e) => onKey(c, e),
    setQuote: (message) => setQuote(c, message),
    startQuote: (stamp) => startQuote(c, stamp),
    keepDraft: (chat) => keepDraft(c, chat),
    takeDraft: (chat) => takeDraft(c, chat),
    pickFiles: () => pickFiles(c),
    removeFile: (index) => removeFile(c, index),
    onInput: (e) => onInput(c, e),
    drawTyping: (members) => drawTyping(c, members),
    reset: () => reset(c),
    // The key of the message being edited, which its row marks; null.
    get editingKey() { return c.editing ? String(c.editing.timestamp ?? '') : null; },
    // The screen went: nothing of the composer is kept.
    forget() {
      c.editing = null;
      c.quoting = null;
      c.files = [];
    },
  };
}
