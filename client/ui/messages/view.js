// The messages screen in the main window: the chats list on the left, the
// conversation of the selected chat and its composer on the right. The list
// and the conversation are read afresh from the chats and chat objects on
// their events; the composer's text lives in its field, so a redraw never
// loses it.
//
// Keys: in the list the arrow keys, Home and End move between chats and
// Enter or Space opens one; in the composer Enter sends, Shift+Enter starts
// a new line, Up in an empty composer edits the own last message and Escape
// cancels the edit. The conversation scrolls with Page Up and Page Down,
// holds only the rows in view and a margin (the others are room of a
// row's mean height) and loads older messages as its top comes near.
//
// Above the chats list: "New chat" opens the dialog that starts a chat
// with one colleague or a group chat with several (newchat.js), and the
// menu beside it sorts the list and marks every chat read (listmenu.js).
// Chats with a call are marked, and joined from the strip above the list
// (chatcalls.js); older chats load as the list reaches its end
// (morechats.js).
//
// Searching: the field above the chats list narrows the list to the chats
// whose names match (Down moves into the list, Escape empties it); the
// field in the conversation's header searches the chat's messages (Enter
// starts, Enter/Down and Shift+Enter/Up step to the older and newer found
// message, Escape closes) and shows the conversation around the current
// one, its status or error beside the field.
//
// This module holds the screen's frame, what its parts share and its
// answers to the chats' events and the user's keys and clicks; each part
// has its own: chatlist.js (the chats list and its search), conversationpane.js
// (the rows), chatoptions.js (the header's calls, menu and members panel),
// composer.js and search.js (the search in the chat's messages).

import {FAILURE_TEXTS, SAVE_FAILURE_TEXTS} from './conversation.js';
import {CHAT_CALLS_TEXTS, createChatCalls} from './chatcalls.js';
import {createChatList} from './chatlist.js';
import {createChatOptions} from './chatoptions.js';
import {createComposer} from './composer.js';
import {createConversationPane} from './conversationpane.js';
import {LIST_MENU_TEXTS, createListMenu} from './listmenu.js';
import {MORE_CHATS_TEXTS, createMoreChats} from './morechats.js';
import {NEW_CHAT_TEXTS, createNewChat} from './newchat.js';
import {createSearch} from './search.js';
import {watchAvatarPictures} from '../avatars.js';
import {GALLERY_TEXTS, createGallery} from './gallery.js';
import {isWebLink} from '../modalbox.js';
import {PICTURE_TEXTS, createPictures} from './pictures.js';
import {REACTION_TEXTS, createMessageMenu} from './reactions.js';
import {RECEIPT_TEXTS, readReceipts, readersList} from './receipts.js';
import {RECORDING_TEXTS, createRecordingPictures, fetchWebPicture} from './recordings.js';

export {SEARCH_PAGE} from './search.js';

export const EVENTS = Object.freeze([
  'chats-change', 'chat-add', 'chat-change', 'chat-remove', 'chat-title-change', 'unread-messages-count-change',
  'chat-user-change', 'chats-user-added', 'unread-chats-count-change', 'more-chats-available', 'chats-load-failed',
]);
export const CONVERSATION_EVENTS = Object.freeze([
  'chat-messages-change', 'chat-message-change', 'chat-message-arrival', 'chat-message-recent-change',
  'chat-search-history-change', 'chat-message-attachment-progress', 'chat-connection-changed',
  'chat-participants-change', 'chat-attendee-change',
]);
export const SEARCH_EVENTS = Object.freeze(['chat-search-change', 'chat-search-fail']);

// The English message ids the screen shows.
export const TEXTS = Object.freeze([
  'Messages', 'Chats', 'No chats yet', 'Choose a chat to read it.', 'No messages yet', 'Write a message',
  'Send', 'Editing message', 'Cancel', 'Today', 'Yesterday', 'Sending…', 'Edited', 'This message was deleted',
  'Not delivered', 'Read', 'Conversation', 'Loading older messages…', 'Search chats', 'No chats found',
  'Search in this chat', 'Searching…', 'No messages found', '{index} of {count}', 'Older result', 'Newer result',
  'The search failed.', 'Quote', 'Save', 'Attach', 'Remove {name}', 'Quoting {name}', '{name} is typing…', 'Several people are typing…',
  'Call', 'Join call', 'Audio call', 'Video call', 'Chat options', 'Members', 'Rename', 'Favourite', 'Mute', 'Leave chat',
  'Delete conversation', '(you)', 'Remove', 'Add {name}', 'Add', 'Nobody found', 'Chat name', 'Close', 'Add people',
  'Search people',
  'Add to favourites', 'Call in progress', 'Call failed', 'Call ended',
  ...Object.values(FAILURE_TEXTS), ...Object.values(SAVE_FAILURE_TEXTS), 'Saved to {folder}', 'Waiting to send',
  ...GALLERY_TEXTS, ...REACTION_TEXTS, ...RECEIPT_TEXTS, ...PICTURE_TEXTS, ...RECORDING_TEXTS, 'Note to self',
  'Files cannot be sent in this chat', ...LIST_MENU_TEXTS, ...MORE_CHATS_TEXTS, ...CHAT_CALLS_TEXTS, ...NEW_CHAT_TEXTS,
]);

// The screen's frame, drawn once per container: the parts fill it in.
function skeleton(host, t) {
  return host.html`<main class="screen messages-screen" data-screen="messages"><h1 class="screen-title">${
    t('Messages')}</h1><div class="messages-columns"><section class="chats-pane" aria-labelledby="chats-heading"><div class="chats-header"><h2 id="chats-heading" class="pane-title">${
    t('Chats')}</h2><span class="chats-tools"><button type="button" class="button new-chat-button" id="new-chat" data-action="new-chat" aria-haspopup="dialog">${
    t('New chat')}</button><span class="menu-wrap"><button type="button" class="button icon-button" id="chats-menu" data-action="chats-menu" aria-haspopup="menu" aria-expanded="false" aria-controls="chats-menu-list" aria-label="${
    t('Sort and mark chats')}" title="${t('Sort and mark chats')}"><svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M7 4v16M3 16l4 4 4-4M17 20V4M13 8l4-4 4 4"/></svg></button><div id="chats-menu-list" class="chat-menu" role="menu" aria-label="${
    t('Sort and mark chats')}" hidden></div></span></span></div><div class="search-field chats-search" role="search"><input id="chat-search" type="search" class="search-input" aria-label="${
    t('Search chats')}" placeholder="${t('Search chats')}" autocomplete="off"></div><div id="chat-calls" class="chat-calls" role="region" aria-label="${
    t('Calls')}" hidden></div><ul id="chat-list" class="chat-list" role="listbox" aria-labelledby="chats-heading"></ul></section><section class="conversation-pane" aria-label="${
    t('Conversation')}"><header class="conversation-header"><h2 id="conversation-title" class="pane-title" dir="auto"></h2><span id="conversation-note" class="conversation-note" hidden></span><div class="conversation-actions" hidden><span id="call-buttons" class="call-buttons"></span><span class="menu-wrap"><button type="button" class="button icon-button" id="chat-options" data-action="chat-options" aria-haspopup="menu" aria-expanded="false" aria-controls="chat-options-menu" aria-label="${
    t('Chat options')}" title="${t('Chat options')}">⋯</button><div id="chat-options-menu" class="chat-menu" role="menu" aria-label="${
    t('Chat options')}" hidden></div></span></div><div class="search-field conversation-search" role="search" hidden><input id="conversation-search" type="search" class="search-input" aria-label="${
    t('Search in this chat')}" placeholder="${t('Search in this chat')}" autocomplete="off" aria-describedby="conversation-search-status"><span id="conversation-search-status" class="search-status" aria-live="polite"></span><button type="button" class="button icon-button" data-action="search-newer" aria-label="${
    t('Newer result')}" title="${t('Newer result')}" disabled>↑</button><button type="button" class="button icon-button" data-action="search-older" aria-label="${
    t('Older result')}" title="${t('Older result')}" disabled>↓</button></div></header><section id="members-panel" class="members-panel" aria-labelledby="members-heading" hidden></section><ol id="message-list" class="message-list" tabindex="0" role="log" aria-labelledby="conversation-title"></ol><div class="composer" hidden><div id="typing-line" class="typing-line" aria-live="polite"></div><div id="composer-quoting" class="composer-editing composer-quoting" hidden><span class="quoting-label"></span><button type="button" class="button composer-cancel" data-action="cancel-quote">${
    t('Cancel')}</button></div><div id="composer-editing" class="composer-editing" hidden><span>${
    t('Editing message')}</span><button type="button" class="button composer-cancel" data-action="cancel-edit">${
    t('Cancel')}</button></div><ul id="composer-files" class="composer-files" hidden></ul><div class="composer-row"><button type="button" class="button icon-button composer-attach" data-action="attach" aria-label="${
    t('Attach')}" title="${t('Attach')}" disabled><svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M20 11.5l-8.2 8.2a5 5 0 0 1-7.1-7.1l8.5-8.5a3.3 3.3 0 0 1 4.7 4.7l-8.5 8.5a1.7 1.7 0 0 1-2.4-2.4l7.8-7.8"/></svg></button><textarea id="composer-input" class="composer-input" rows="2" aria-label="${
    t('Write a message')}" placeholder="${t('Write a message')}" disabled></textarea><button type="button" class="button primary composer-send" data-action="send" disabled>${
    t('Send')}</button></div></div></section></div><div id="new-chat-layer" class="new-chat-layer" hidden></div></main>`;
}

// doc: the document; host: the page powers; backend: from backend.js;
// translate(text): a promise of the translated text; isBlocked(): true while
// a modal box takes the keys; now(): the time in milliseconds.
export function createMessagesView({doc, host, backend, translate, isBlocked = () => false, now = () => Date.now(),
  fetchPicture = fetchWebPicture}) {
  // What the screen's parts share: the document and the powers, the texts,
  // the container the screen is drawn in, the chats listed and the one
  // shown, and the queues the drawings and the composer's steps go in.
  const screen = {
    doc, host, backend, isBlocked, now,
    texts: null,
    container: null,
    chats: [],  // {object, value} in list order
    current: null,  // {object, id}
    // Every drawing started before the screen went is dropped.
    generation: 0,
    // The chats listed when people were added to a private chat: the group
    // chat that comes of it is the first chat not among them, and it opens.
    groupFrom: null,
    t: (text) => (screen.texts && screen.texts[text]) || text,
    // A call whose answer nobody waits for; what it throws is dropped.
    quietly: (call) => { Promise.resolve().then(call).catch(() => {}); },
    queue: (step) => {
      rendering = rendering.then(step, step).catch(() => {});
      return rendering;
    },
    // The composer's own steps (send, edit, quote) go in the order the user
    // took them, but never wait behind the drawings queued: a message goes
    // out at its Enter.
    compose: (step) => {
      composing = composing.then(step, step).catch(() => {});
      return composing;
    },
    select: (id, focusComposer) => select(screen, id, focusComposer),
    redrawAll: () => events.redrawAll(),
  };
  let rendering = Promise.resolve();
  let composing = Promise.resolve();
  screen.calls = createChatCalls(screen);
  screen.more = createMoreChats(screen);
  screen.listMenu = createListMenu(screen);
  screen.newChat = createNewChat(screen);
  screen.list = createChatList(screen);
  screen.conversation = createConversationPane(screen);
  screen.options = createChatOptions(screen);
  screen.search = createSearch(screen);
  screen.composer = createComposer(screen);
  screen.gallery = createGallery({doc, host, t: (text) => screen.t(text)});
  screen.pictures = createPictures();
  screen.recordings = createRecordingPictures(fetchPicture);
  // The members' pictures for the receipts, read once a chat is shown.
  const faces = new Map();
  const avatarOf = (id) => {
    if (!faces.has(id)) faces.set(id, Promise.resolve(backend.avatarPath ? backend.avatarPath(id) : ''));
    return faces.get(id);
  };
  screen.forgetFaces = () => faces.clear();
  screen.readReceipts = async (chat, values) => readReceipts(chat, values, await chat.members, avatarOf);
  screen.messageMenu = createMessageMenu(screen, (chat, ids) => readersList(host, chat, ids, avatarOf));
  screen.loadTexts = async () => {
    if (screen.texts) return;
    const list = await Promise.all(TEXTS.map((text) => translate(text)));
    screen.texts = Object.fromEntries(TEXTS.map((text, i) => [text, list[i]]));
  };
  const events = createScreenEvents(screen);
  listenToDocument(screen);

  let attached = false;
  let stopPictures = null;
  function render(target) {
    if (!attached) {
      attached = true;
      events.listen();
      stopPictures = watchAvatarPictures(doc, host);
    }
    const asOf = screen.generation;
    return screen.queue(() => renderOnce(screen, target, asOf));
  }

  function detach() {
    screen.generation += 1;
    events.stop();
    stopPictures?.();
    stopPictures = null;
    screen.gallery.detach();
    attached = false;
    // The chat shown is no longer seen once its screen goes.
    const shown = screen.current?.object;
    if (shown) {
      screen.composer.keepDraft(shown);
      screen.quietly(() => shown.setVisible(false));
    }
    screen.pictures.release(shown);
    screen.messageMenu.reset();
    screen.search.leave(shown);
    screen.current = null;
    screen.composer.forget();
    screen.list.forget();
    screen.more.forget();
    screen.listMenu.reset();
    screen.newChat.reset();
    screen.conversation.forget();
    screen.options.reset();
    screen.groupFrom = null;
    screen.container = null;
  }

  return {render, detach, get currentChatId() { return screen.current?.id ?? null; }};
}

// Draws the screen into target: its frame when the target is new, then the
// chats and the conversation of the chat shown.
async function renderOnce(screen, target, asOf) {
  await screen.loadTexts();
  if (asOf !== screen.generation) return;
  if (target !== screen.container || !target.querySelector('.messages-screen')) {
    screen.container = target;
    target.innerHTML = skeleton(screen.host, screen.t);
    screen.conversation.attach(target.querySelector('#message-list'));
    target.querySelector('#chat-list')?.addEventListener('scroll', (e) => screen.list.onScroll(e), {passive: true});
  }
  screen.chats = await screen.list.read();
  if (asOf !== screen.generation) return;
  const group = screen.groupFrom ? screen.chats.find((c) => !screen.groupFrom.has(c.value.id)) : null;
  if (group) {
    screen.groupFrom = null;
    await select(screen, group.value.id, false);
  }
  // The chat last shown comes back; without one the user picks.
  if (!screen.current) {
    const recent = await screen.backend.chats.recentChatId;
    if (recent && screen.chats.some((c) => c.value.id === recent)) await select(screen, recent, false);
  }
  screen.list.draw();
  screen.calls.draw();
  screen.listMenu.draw();
  await screen.conversation.draw(asOf);
  if (group) screen.container?.querySelector('#composer-input')?.focus();
}

// Shows the chat of that id: the chat is told it is seen (and the one
// before that it is not), the composer takes its draft back.
async function select(screen, id, focusComposer) {
  const entry = screen.chats.find((c) => c.value.id === id);
  if (!entry) return;
  const {current, quietly} = screen;
  if (current && current.id !== id) {
    const before = current.object;
    screen.composer.keepDraft(before);
    quietly(() => before.setVisible(false));
    screen.pictures.release(before);
  }
  if (!current || current.id !== id) {
    screen.search.leave(current?.object);
    screen.search.clearField();
    screen.conversation.readFromStart();
    screen.options.reset();
    screen.messageMenu.close(false);
    screen.composer.reset();
    await screen.composer.takeDraft(entry.object);
    screen.conversation.forgetShown();
  }
  screen.current = {object: entry.object, id};
  // Shown is read.
  quietly(() => entry.object.setVisible(true));
  quietly(() => entry.object.resetUnreadMessages());
  quietly(() => screen.backend.chats.setRecentChatById(id));
  if (focusComposer) {
    screen.list.draw();
    await screen.conversation.draw();
    screen.container?.querySelector('#composer-input')?.focus();
  }
}

// The shown chat was deleted: the conversation pane goes back to empty.
function dropCurrent(screen) {
  screen.pictures.release(null);
  screen.messageMenu.close(false);
  screen.current = null;
  screen.search.leave(null);
  screen.options.reset();
  screen.conversation.readFromStart(true);
  screen.composer.reset();
  screen.conversation.forgetShown();
}

// The screen's answers to the chats' events. Events come in bursts (a
// file's progress): one drawing of each kind waits at a time, and it reads
// everything afresh when its turn comes.
function createScreenEvents(screen) {
  const {doc, host, queue} = screen;
  let allWaiting = false;
  let conversationWaiting = false;
  let listWaiting = false;
  // The listeners given to the host, by event name.
  const listening = new Map();

  const redrawAll = () => {
    const asOf = screen.generation;
    if (!screen.container || allWaiting) return;
    allWaiting = true;
    queue(() => {
      allWaiting = false;
      return screen.container ? renderOnce(screen, screen.container, asOf) : null;
    });
  };
  const redrawConversation = (data) => {
    const asOf = screen.generation;
    if (!screen.container || !screen.current) return;
    screen.conversation.heard(data);
    const id = data?.chatId ?? data?.id ?? data?.chat?.id;
    if (id !== undefined && id !== screen.current.id) {
      redrawAll();
      return;
    }
    // A page of older history changes nothing in the chats list.
    const older = data && data.count !== undefined && data.initial === false;
    if (!older) listWaiting = true;
    if (conversationWaiting) return;
    conversationWaiting = true;
    queue(async () => {
      conversationWaiting = false;
      // The conversation first: the list's last lines and badges follow it.
      await screen.conversation.draw(asOf);
      if (!listWaiting || asOf !== screen.generation || !screen.container) return;
      listWaiting = false;
      screen.chats = await screen.list.read();
      if (asOf !== screen.generation || !screen.container) return;
      screen.list.draw();
    });
  };
  const handlers = {
    'chat-open': (data) => {
      const id = data?.chat?.id;
      if (!screen.container || !id) return;
      queue(async () => {
        screen.chats = await screen.list.read();
        await select(screen, id, true);
      });
    },
  };
  for (const name of EVENTS) handlers[name] = redrawAll;
  // A member's picture may have changed.
  handlers['chat-user-change'] = () => {
    screen.forgetFaces();
    redrawAll();
  };
  for (const name of CONVERSATION_EVENTS) handlers[name] = redrawConversation;
  // The chat shown was deleted: the conversation pane goes back to empty
  // and the keyboard to the chats list.
  handlers['chat-remove'] = (data) => {
    const container = screen.container;
    if (!container || !screen.current || data?.chatId !== screen.current.id) {
      redrawAll();
      return;
    }
    const focusWasHere = container.querySelector('.conversation-pane')?.contains(doc.activeElement) ||
      doc.activeElement === doc.body;
    dropCurrent(screen);
    queue(async () => {
      screen.chats = await screen.list.read();
      screen.list.draw();
      await screen.conversation.draw();
      if (focusWasHere) {
        (screen.container?.querySelector('#chat-list .chat-row') ?? screen.container?.querySelector('#chat-search'))?.focus();
      }
    });
  };
  // A chat the user started (a found person added to the favourites, say)
  // is shown at once, the search that found the person over.
  handlers['chat-add'] = (data) => {
    const id = data?.started === true ? data?.chat?.id : null;
    if (!screen.container || !id) {
      redrawAll();
      return;
    }
    screen.list.clearQuery();
    queue(async () => {
      screen.chats = await screen.list.read();
      await select(screen, id, true);
      screen.list.draw();
    });
  };
  handlers['more-chats-available'] = (data) => screen.more.onBatch(data);
  handlers['chats-load-failed'] = () => screen.more.onFailed();
  handlers['chat-search-change'] = (data) => screen.search.onChange(data);
  handlers['chat-search-fail'] = (data) => screen.search.onFail(data);

  return {
    redrawAll,
    listen() {
      // Whatever the screen hears may have changed the chat's messages: the
      // rows kept for paging are read anew.
      for (const [name, fn] of Object.entries(handlers)) {
        const heard = (data) => {
          screen.conversation.forgetRows();
          fn(data);
        };
        listening.set(name, heard);
        host.on(name, heard);
      }
    },
    stop() {
      for (const [name, fn] of listening) host.off(name, fn);
      listening.clear();
      screen.conversation.forgetRows();
      // A drawing that waits belongs to the screen that went.
      allWaiting = false;
      conversationWaiting = false;
      listWaiting = false;
    },
  };
}

// Whether an event of the document is the screen's to take.
function mine(screen, e) {
  return !screen.isBlocked() && screen.container && screen.container.contains(e.target);
}

function onKeyDown(screen, e) {
  if (!mine(screen, e)) return;
  const {options, composer, search, list, conversation, listMenu, newChat} = screen;
  if (e.target.closest?.('#new-chat-layer')) newChat.onKey(e);
  else if (e.target.closest?.('#chats-menu-list')) listMenu.onKey(e);
  else if (e.target.id === 'chats-menu' && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
    e.preventDefault();
    listMenu.openMenu(true);
  } else if (e.target.closest?.('#message-menu')) screen.messageMenu.onKey(e);
  else if (e.target.closest?.('#chat-options-menu')) options.onMenuKey(e);
  else if (e.target.id === 'chat-options' && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
    e.preventDefault();
    options.openMenu(true);
  } else if (e.key === 'Escape' && options.membersShown && e.target.closest?.('#members-panel')) {
    e.preventDefault();
    screen.queue(() => options.showMembers(false));
  } else if (e.target.id === 'composer-input') composer.onKey(e);
  else if (e.target.id === 'conversation-search') search.onKey(e);
  else if (e.target.id === 'chat-search') list.onSearchKey(e);
  else if (e.target.closest?.('#chat-list')) list.onKey(e);
  else if (e.target.closest?.('#message-list') && !e.target.closest('button')) conversation.onKey(e);
}

// What a button of the screen does, by its data-action.
function buttonActions(screen) {
  const {options, composer, search, conversation, queue, compose, listMenu, newChat} = screen;
  const focusComposer = () => screen.container.querySelector('#composer-input')?.focus();
  return {
    'new-chat': () => queue(newChat.open),
    'new-chat-pick': (b) => newChat.pick(b.dataset.user),
    'new-chat-drop': (b) => newChat.drop(b.dataset.user),
    'new-chat-start': () => newChat.start(),
    'new-chat-cancel': () => newChat.close(),
    'chats-menu': () => listMenu.openMenu(!listMenu.open),
    'more-chats': () => queue(screen.more.fetch),
    'join-chat-call': (b) => screen.calls.join(b.dataset.chat),
    'chat-options': () => options.openMenu(!options.menuOpen),
    'close-members': () => queue(() => options.showMembers(false)),
    'add-member': (b) => queue(() => options.addMember(b.dataset.user)),
    'remove-member': (b) => options.removeMember(b.dataset.user),
    'send': () => compose(composer.send),
    'search-older': () => queue(() => search.step('older')),
    'search-newer': () => queue(() => search.step('newer')),
    'quote': (b) => compose(() => composer.startQuote(b.dataset.stamp)),
    'cancel-quote': () => {
      composer.setQuote(null);
      focusComposer();
    },
    'attach': () => queue(composer.pickFiles),
    'remove-file': (b) => composer.removeFile(Number(b.dataset.index)),
    'open-file': (b) => queue(() => conversation.openFile(b.dataset.sid)),
    'cancel-file': (b) => queue(() => conversation.cancelFile(b.dataset.sid)),
    'message-menu': (b) => screen.messageMenu.toggle(b),
    'read-by': (b) => screen.messageMenu.showReaders(b.dataset.stamp, b),
    'react': (b) => screen.messageMenu.react(b.dataset.stamp, b.dataset.code),
    // A call's recording, played or fetched in the browser.
    'play-recording': (b) => { if (isWebLink(b.dataset.url)) screen.host.openUrl(b.dataset.url).catch(() => {}); },
    'save-file': (b) => queue(() => conversation.saveFile(b.dataset.sid, b.dataset.name ?? '')),
    'cancel-edit': () => {
      compose(composer.cancelEdit);
      focusComposer();
    },
  };
}

function onClick(screen, actions, e) {
  if (!mine(screen, e)) return;
  const row = e.target.closest('.chat-row');
  if (row) {
    screen.list.open(row);
    return;
  }
  // A link preview opens its page in the browser.
  const preview = e.target.closest('a.link-preview');
  if (preview) {
    e.preventDefault();
    if (isWebLink(preview.dataset.url)) screen.host.openUrl(preview.dataset.url).catch(() => {});
    return;
  }
  const entry = e.target.closest('#chat-options-menu .chat-menu-item');
  if (entry) {
    screen.options.choose(entry.dataset.menu);
    return;
  }
  const item = e.target.closest('#message-menu button[data-menu]');
  if (item) {
    screen.messageMenu.choose(item);
    return;
  }
  // A click outside a message's menu closes it (its own button toggles it).
  if (screen.messageMenu.open && !e.target.closest('#message-menu') &&
      !e.target.closest('[data-action="message-menu"], [data-action="read-by"]')) screen.messageMenu.close(false);
  const listEntry = e.target.closest('#chats-menu-list .list-menu-item');
  if (listEntry) {
    screen.listMenu.choose(listEntry.dataset.listMenu);
    return;
  }
  if (screen.listMenu.open && !e.target.closest('#chats-menu')) screen.listMenu.openMenu(false, false);
  // A click on the dialog's backdrop closes it.
  if (e.target.id === 'new-chat-layer') {
    screen.newChat.close();
    return;
  }
  // A click outside the open menu closes it.
  if (screen.options.menuOpen && !e.target.closest('#chat-options')) screen.options.openMenu(false, false);
  const button = e.target.closest('button[data-action]');
  if (!button || button.disabled) return;
  if (button.closest('#call-buttons')) screen.options.call(button.dataset.action);
  else actions[button.dataset.action]?.(button);
}

// Listeners on the document: the screen's content is replaced when it is
// shown again.
function listenToDocument(screen) {
  const {doc} = screen;
  const actions = buttonActions(screen);
  doc.addEventListener('keydown', (e) => onKeyDown(screen, e));
  doc.addEventListener('click', (e) => onClick(screen, actions, e));
  doc.addEventListener('focusin', (e) => screen.conversation.onFocusIn(e));
  doc.addEventListener('input', (e) => {
    if (!mine(screen, e)) return;
    if (e.target.id === 'chat-search') screen.list.onSearchInput(e);
    else if (e.target.id === 'new-chat-search') {
      const query = e.target.value;
      screen.queue(() => screen.newChat.search(query));
    }
    else if (e.target.id === 'composer-input') screen.composer.onInput(e);
    else if (e.target.id === 'conversation-search') screen.search.onInput(e);
    else if (e.target.id === 'member-search') {
      const query = e.target.value;
      screen.queue(() => screen.options.findPeople(query));
    }
  });
  // The chat's new name.
  doc.addEventListener('submit', (e) => {
    if (!mine(screen, e) || e.target.dataset.form !== 'rename') return;
    e.preventDefault();
    screen.options.rename(e.target);
  });
}
