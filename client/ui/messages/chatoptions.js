// The conversation header's tools: the call buttons, the options menu
// (members, rename, favourite, mute, leave, delete) and the members panel,
// which takes the place of the messages and the composer while it is open.
// A meeting's own chat has none of them: it is called through its meeting.
//
// screen: the screen's shared state (see view.js); the conversation part
// draws the panel through draw().

import {chatActions, foundMarkup, membersMarkup, menuKey} from './conversation.js';
import {setAttribute, setHidden} from './inplace.js';

// The call buttons' pictures.
const CALL_ICONS = Object.freeze({
  'audio-call': 'M6.6 10.8a15 15 0 0 0 6.6 6.6l2.2-2.2a1 1 0 0 1 1-.25 11.4 11.4 0 0 0 3.6.57 1 1 0 0 1 1 1V20a1 1 0 0 1-1 1A17 17 0 0 1 3 4a1 1 0 0 1 1-1h3.5a1 1 0 0 1 1 1c0 1.25.2 2.45.57 3.57a1 1 0 0 1-.25 1z',
  'video-call': 'M3 7a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2zM16 10l5-3v10l-5-3z',
});

// Markup written only when it changed, so that a drawing that finds the
// same buttons leaves them (and a click begun on one) alone.
function writeOnChange(box, markup) {
  if (box.dataset.shown === String(markup)) return false;
  box.innerHTML = markup;
  box.dataset.shown = String(markup);
  return true;
}

function drawButtons(screen, box, calls) {
  const {host, t} = screen;
  writeOnChange(box.querySelector('#call-buttons'), host.html`${calls.map((c) => host.html`<button type="button" class="button icon-button call-button" data-action="${
    c.action}" aria-label="${t(c.label)}" title="${t(c.label)}">${CALL_ICONS[c.action]
    ? host.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="${CALL_ICONS[c.action]}"/></svg>`
    : t(c.label)}</button>`)}`);
}

function drawMenu(screen, box, menu, menuOpen) {
  const {doc, host, t} = screen;
  const menuBox = box.querySelector('#chat-options-menu');
  const focusedEntry = menuBox.contains(doc.activeElement) ? doc.activeElement.dataset.menu : null;
  const entries = host.html`${menu.map((m) => host.html`<button type="button" class="chat-menu-item" role="${
    'checked' in m ? 'menuitemcheckbox' : 'menuitem'}"${'checked' in m
    ? host.html` aria-checked="${String(m.checked)}"` : ''} tabindex="-1" data-menu="${m.action}">${t(m.label)}</button>`)}`;
  if (writeOnChange(menuBox, entries) && focusedEntry) menuBox.querySelector(`[data-menu="${focusedEntry}"]`)?.focus();
  setHidden(menuBox, !menuOpen);
  setAttribute(box.querySelector('#chat-options'), 'aria-expanded', String(menuOpen));
}

// The panel without the search's result, which goes in on its own: a new
// search that finds the same people leaves their buttons alone, so a
// click on one is not lost to a drawing.
function drawPanel(screen, panel, people, {isGroup, chatTitle}, members) {
  const {doc, host, texts} = screen;
  const markup = membersMarkup(host, {members: people, isGroup, title: chatTitle, texts});
  if (panel.dataset.shown !== String(markup)) {
    // The focus and the fields' texts stay where they were.
    const focusedId = panel.contains(doc.activeElement) ? doc.activeElement.id : '';
    const query = panel.querySelector('#member-search')?.value;
    const titleText = panel.querySelector('#chat-title-input')?.value;
    writeOnChange(panel, markup);
    if (query !== undefined) panel.querySelector('#member-search').value = query;
    if (titleText !== undefined && panel.querySelector('#chat-title-input')) {
      panel.querySelector('#chat-title-input').value = titleText;
    }
    if (focusedId) panel.querySelector(`#${focusedId}`)?.focus();
  }
  const foundList = panel.querySelector('#member-found');
  if (foundList) writeOnChange(foundList, foundMarkup(host, {query: members.query, found: members.found, texts}));
}

// A call button: the own audio, and the camera for a video call.
function startCall(screen, action) {
  const chat = screen.current?.object;
  if (!chat) return;
  const quietly = screen.quietly;
  if (action === 'audio-call') quietly(() => chat.startCall(true, false));
  else if (action === 'video-call') quietly(() => chat.startCall(true, true));
  else if (action === 'join-call') quietly(() => chat.joinCall(true, false));
  else if (action === 'dial') quietly(() => chat.startCall(false, false));
}

// The most people the members panel offers to add at once: a longer list
// is narrowed by the field.
const OFFERED = 50;

export function createChatOptions(screen) {
  const {doc, host} = screen;
  let menuOpen = false;
  // The members panel: {query, found} while it is open.
  let members = null;

  // What the header shows for the chat.
  async function read(chat) {
    const [isGroup, isSMS, isFavorite, isMuted, call, chatTitle, isConference] = await Promise.all([chat.isGroup,
      chat.isSMS, chat.isFavorite, chat.isMuted, chat.call, chat.title, chat.isConference]);
    return {isGroup, isSMS, isFavorite, isMuted, call, chatTitle, isConference};
  }

  function draw(actions, people) {
    const container = screen.container;
    const box = container?.querySelector('.conversation-actions');
    if (!box) return;
    const panel = container.querySelector('#members-panel');
    const list = container.querySelector('#message-list');
    const composer = container.querySelector('.composer');
    screen.gallery?.show({container, chat: actions.isConference ? null : screen.current?.object,
      id: actions.isConference ? null : screen.current?.id});
    // A meeting's own chat is called through its meeting.
    if (actions.isConference) {
      setHidden(box, true);
      setHidden(panel, true);
      setHidden(list, false);
      setHidden(composer, false);
      return;
    }
    const {calls, menu} = chatActions(actions);
    setHidden(box, false);
    drawButtons(screen, box, calls);
    drawMenu(screen, box, menu, menuOpen);
    setHidden(panel, !members);
    setHidden(list, Boolean(members));
    setHidden(composer, Boolean(members));
    if (members) drawPanel(screen, panel, people, actions, members);
  }

  function openMenu(open, focusFirst = true) {
    menuOpen = open;
    const container = screen.container;
    const menuBox = container?.querySelector('#chat-options-menu');
    if (!menuBox) return;
    menuBox.hidden = !open;
    container.querySelector('#chat-options').setAttribute('aria-expanded', String(open));
    if (open && focusFirst) menuBox.querySelector('.chat-menu-item')?.focus();
    if (!open && menuBox.contains(doc.activeElement)) container.querySelector('#chat-options')?.focus();
  }

  function onMenuKey(e) {
    const items = [...screen.container.querySelectorAll('#chat-options-menu .chat-menu-item')];
    const action = menuKey({key: e.key}, {count: items.length, index: items.indexOf(e.target)});
    if (!action) return;
    e.preventDefault();
    if (action === 'close') openMenu(false);
    else if (action === 'choose') choose(e.target.dataset.menu);
    else items[action.index]?.focus();
  }

  async function showMembers(show, focusId = 'member-search') {
    members = show ? {query: '', found: []} : null;
    const panel = screen.container?.querySelector('#members-panel');
    if (panel) {
      delete panel.dataset.shown;
      // A panel opened again starts with an empty search, as its list does.
      const field = panel.querySelector('#member-search');
      if (field) field.value = '';
    }
    if (show) await findPeople('');
    else await screen.conversation.draw();
    if (show) screen.container?.querySelector(`#${focusId}`)?.focus();
    else screen.container?.querySelector('#chat-options')?.focus();
  }

  async function findPeople(query) {
    const chat = screen.current?.object;
    if (!chat || !members) return;
    members.query = query;
    // An empty field offers everyone who is not a member yet.
    const found = query.trim() ? await chat.findUsers(query.trim(), false, false, true) : await chat.notMembers;
    if (!members || members.query !== query) return;
    members.found = Array.isArray(found) ? found.slice(0, OFFERED) : [];
    await screen.conversation.draw();
  }

  // An entry of the options menu.
  function choose(action) {
    const chat = screen.current?.object;
    if (!chat) return;
    const {queue, quietly} = screen;
    openMenu(false);
    if (action === 'members') queue(() => showMembers(true));
    else if (action === 'rename') queue(() => showMembers(true, 'chat-title-input'));
    else if (action === 'favorite') {
      queue(async () => {
        if (await chat.isFavorite) await chat.removeFromFavorites();
        else await chat.addToFavorites();
      });
    } else if (action === 'mute') {
      queue(async () => {
        if (await chat.isMuted) await chat.unmute();
        else await chat.mute();
      });
    } else if (action === 'leave') quietly(() => chat.leave());
    else if (action === 'delete') quietly(() => chat.drop(true));
  }

  async function addMember(id) {
    const chat = screen.current?.object;
    if (!chat || !id) return;
    const known = new Set(screen.chats.map((c) => c.value.id));
    const made = await chat.addUsers([id]);
    // A private chat becomes a new group chat, which is shown once the
    // server has made it.
    if (made && made.id) {
      screen.groupFrom = known;
      members = null;
      screen.redrawAll();
      return;
    }
    if (members) await findPeople(members.query);
  }

  function removeMember(id) {
    const chat = screen.current?.object;
    if (chat && id) screen.quietly(() => chat.removeUser(id));
  }

  // The panel's form: the chat's new name.
  function rename(form) {
    const chat = screen.current?.object;
    const title = form.querySelector('#chat-title-input')?.value.trim() ?? '';
    if (chat && title) screen.quietly(() => chat.setTitle(title));
  }

  return {
    read, draw, openMenu, onMenuKey, showMembers, findPeople, choose, addMember,
    call: (action) => startCall(screen, action), removeMember, rename,
    get menuOpen() { return menuOpen; },
    get membersShown() { return Boolean(members); },
    // Another chat, or none: the menu and the panel close.
    reset() {
      menuOpen = false;
      members = null;
    },
  };
}
