// The chats and chat objects of the page's backend over a small world, for
// the messages screen's tests: chats with their messages, members, drafts
// and a search in them, and a log of every request the screen made (the
// reads are left out). The messages screen itself, drawn into a fake
// document, comes with it.

import {createMessagesView} from '../messages/view.js';
import {markupHost, settle} from './fakeBridge.mjs';
import {fakeDocument} from './fakeDom.mjs';

// A message of the chat's list: its key is its id, its stamp its timestamp.
export function message(n, extra = {}) {
  return {id: `m${n}`, timestamp: String(1000 + n), text: `message ${n}`, date: 1700000000000 + n * 60000,
    sender: {name: extra.mine ? 'Dana Demo' : 'Hana Host'}, ...extra};
}

// spec: {id, name, messages, members, draft, ...marks}; log: the world's.
export function fakeChat(spec, log) {
  const chat = {
    messages: [], members: [{id: 'u1', name: 'Dana Demo', isSelf: true}, {id: 'u2', name: 'Hana Host'}],
    isGroup: false, isPrivate: true, isSMS: false, isFavorite: false, isMuted: false, isConference: false,
    call: null, draft: null, unread: 0, older: false, found: [], foundAt: 0, attachmentsEnabled: true, isMe: false,
    seenAt: {}, readBy: {}, ...spec,
  };
  const say = (what) => log.push(`${chat.id} ${what}`);
  return {
    spec: chat,
    get id() { return chat.id; },
    get name() { return {main: chat.name}; },
    get title() { return chat.name; },
    get unreadMessagesCount() { return chat.unread; },
    get recentMessage() { return chat.messages.at(-1) ?? null; },
    get isPrivate() { return chat.isPrivate; },
    get isGroup() { return chat.isGroup; },
    get isSMS() { return chat.isSMS; },
    get isFavorite() { return chat.isFavorite; },
    get isMuted() { return chat.isMuted; },
    get isConference() { return chat.isConference; },
    get call() { return chat.call; },
    get members() { return chat.members; },
    get draft() { return chat.draft; },
    get messageCount() { return chat.messages.length; },
    get mayHaveRecordsBefore() { return chat.older; },
    get recentEditableMessage() { return [...chat.messages].reverse().find((m) => m.mine) ?? null; },
    messageAt: async (i) => chat.messages[i] ?? null,
    messageBy: async (stamp) => chat.messages.find((m) => m.timestamp === stamp) ?? null,
    indexOfRecordByKey: async (key) => chat.messages.findIndex((m) => m.id === key),
    presented: async (first, last) => say(`presented ${first}-${last}`),
    setVisible: async (on) => say(`visible ${on}`),
    resetUnreadMessages: async () => { chat.unread = 0; },
    updateDraft: async (draft) => { say(`draft ${draft ? JSON.stringify(draft) : 'none'}`); chat.draft = draft; },
    sendMessage: async (m) => say(`send ${JSON.stringify(m)}`),
    setEditingMessage: async (stamp) => say(`editing ${stamp}`),
    sendTypingNotification: async (seconds) => say(`typing ${seconds}`),
    fetchRecordsBefore: async (n) => { say(`fetch ${n}`); return true; },
    searchInChat: async (text, n, type) => say(`search ${text} ${n} ${type}`),
    searchClose: async () => say('search closed'),
    foundMessagesCount: async () => chat.found.length,
    currentFoundMessage: async () => chat.found[chat.foundAt] ?? null,
    openSearchHistory: async (type, stamp) => say(`history at ${stamp}`),
    previousFoundMessage: async () => {
      if (chat.foundAt + 1 >= chat.found.length) return false;
      chat.foundAt += 1;
      return true;
    },
    nextFoundMessage: async () => {
      if (chat.foundAt === 0) return false;
      chat.foundAt -= 1;
      return true;
    },
    findUsers: async (text) => chat.people?.filter((p) => p.name.toLowerCase().includes(text.toLowerCase())) ?? [],
    addUsers: async (ids) => { say(`add ${ids.join(',')}`); return chat.isGroup ? null : {id: `g-${chat.id}`}; },
    removeUser: async (id) => say(`remove ${id}`),
    setTitle: async (title) => say(`title ${title}`),
    startCall: async (audio, video) => say(`call ${audio} ${video}`),
    joinCall: async (audio, video) => say(`join ${audio} ${video}`),
    leave: async () => say('leave'),
    drop: async () => say('drop'),
    addToFavorites: async () => { say('favourite'); chat.isFavorite = true; },
    removeFromFavorites: async () => { say('not favourite'); chat.isFavorite = false; },
    mute: async () => { say('mute'); chat.isMuted = true; },
    unmute: async () => { say('unmute'); chat.isMuted = false; },
    launchAttachment: async (sid) => say(`open ${sid}`),
    saveAttachment: async (sid, token) => say(`save ${sid} ${token}`),
    cancelAttachment: async (sid) => say(`cancel ${sid}`),
    reactToMessage: async (m, code) => say(`react ${m.timestamp} ${code}`),
    deleteMessage: async (m) => { say(`delete ${m.timestamp}`); return true; },
    // Read marks: by message timestamp, the members whose mark stands there
    // and those who have read it.
    lastMessageReaders: async (m) => chat.seenAt[m.timestamp] ?? [],
    messageReadMembers: async (m) => chat.readBy[m.timestamp] ?? [],
    releasePictureThumbnails: async () => say('release pictures'),
    get attachmentsEnabled() { return chat.attachmentsEnabled; },
    get isMe() { return chat.isMe; },
    get notMembers() { return chat.people ?? []; },
    currentFoundMessageIndex: async () => chat.foundAt,
  };
}

// A person a search of the chats list finds without a chat.
export function foundPerson(id, name, log) {
  return {id, name, title: name, isContact: true, addToFavorites: async () => log.push(`${id} favourite`)};
}

// The screen over chats of those specs, drawn into a container of a fake
// document. world.found: what the chats list's search finds (by text);
// chats: more of the chats object's members, contacts: the contacts object.
export function messagesScreen(specs, {recent = null, chats: more = {}, contacts = undefined, fetchPicture = async () => null} = {}) {
  const doc = fakeDocument();
  const host = markupHost();
  const log = [];
  const world = {log, chats: specs.map((s) => fakeChat(s, log)), recent, found: {}, files: [], saveAs: null};
  host.openFileDialog = async () => world.files;
  host.saveFileDialog = async ({name}) => { log.push(`save as ${name}`); return world.saveAs; };
  host.openUrl = async (url) => { log.push(`browse ${url}`); };
  const chats = {
    recentChats: async () => world.chats,
    findChats: async (text) => world.found[text] ?? world.chats.filter((c) => c.spec.name.toLowerCase().includes(text.toLowerCase())),
    get showAvatars() { return true; },
    get recentChatId() { return world.recent; },
    setRecentChatById: async (id) => { world.recent = id; },
  };
  Object.defineProperties(chats, Object.getOwnPropertyDescriptors(more));
  let clock = 0;
  const view = createMessagesView({doc, host, backend: {chats, contacts}, translate: async (s) => s, now: () => clock,
    fetchPicture});
  const target = doc.createElement('div');
  doc.body.append(target);
  const settled = async () => { for (let i = 0; i < 30; ++i) await settle(); };
  const $ = (selector) => target.querySelector(selector);
  const $$ = (selector) => [...target.querySelectorAll(selector)];
  const chat = (id) => world.chats.find((c) => c.id === id);
  return {
    doc, host, world, view, target, settled, $, $$, chat,
    advance: (ms) => { clock += ms; },
    // The log's entries since the last call.
    said() { return log.splice(0); },
    async render() { await view.render(target); await settled(); },
    async click(selector) {
      const e = typeof selector === 'string' ? $(selector) : selector;
      if (!e) throw new Error(`nothing to click: ${selector}`);
      await doc.dispatch('click', {target: e, preventDefault() {}});
      await settled();
    },
    async key(key, target = doc.activeElement, extra = {}) {
      const event = {key, target, prevented: false, preventDefault() { this.prevented = true; }, ...extra};
      await doc.dispatch('keydown', event);
      await settled();
      return event.prevented;
    },
    async type(selector, text) {
      const field = $(selector);
      field.focus();
      field.value = text;
      await doc.dispatch('input', {target: field});
      await settled();
    },
    // The rows of the message list: their keys in order.
    rows: () => $$('#message-list .message').map((r) => r.dataset.key),
    // The chats list's rows: their chat ids in order.
    chatRows: () => $$('#chat-list .chat-row').map((r) => r.dataset.chat),
  };
}
