// The "New chat" dialog over the messages screen: the colleagues, narrowed
// by the field at its top, are picked one by one (each picked one a chip
// with its remove button); with two or more the chat is a group chat, and
// a name may be given to it. Start opens the private chat with one person,
// or starts the group chat with its name; the messages screen shows the new
// chat once the chat service has it.
//
// Keys: Tab stays inside the dialog, Escape closes it (the focus goes back
// to "New chat"), Enter in the name field starts the chat.
//
// screen: the screen's shared state (see view.js); its backend's contacts
// object lists the colleagues ("users": find, all).

export const NEW_CHAT_TEXTS = Object.freeze([
  'New chat', 'New group chat', 'People', 'Search people', 'Group name (optional)', 'Start chat', 'Cancel',
  'Nobody found', 'Remove {name}', 'Add {name}', 'Pick the people to chat with.', 'Close',
]);

// The people listed at a time.
export const NEW_CHAT_FOUND = 50;

// The colleagues the dialog offers for a search: not the own user, not
// those picked already, each {id, name} once.
export function offeredPeople(found, picked) {
  const taken = new Set(picked.map((p) => p.id));
  const out = [];
  for (const user of Array.isArray(found) ? found : []) {
    const id = String(user?.id ?? '');
    if (!id || user.isSelf || taken.has(id)) continue;
    taken.add(id);
    out.push({id, name: String(user.name ?? '').trim() || id});
    if (out.length === NEW_CHAT_FOUND) break;
  }
  return out;
}

// What Start does with the people picked and the name typed: null with
// nobody; one person's private chat; several people's group chat, named
// when a name was typed.
export function chatToStart(picked, title) {
  const ids = picked.map((p) => p.id);
  const name = String(title ?? '').trim();
  if (!ids.length) return null;
  if (ids.length === 1) return {operation: 'startChat', args: [ids]};
  return name ? {operation: 'startGroupChat', args: [ids, name]} : {operation: 'startChat', args: [ids]};
}

function fill(t, text, name) {
  return String(t(text)).replace('{name}', name);
}

// The dialog's frame; its chips, found people and Start go in on their own.
export function newChatMarkup(host, t) {
  return host.html`<div class="new-chat-dialog" id="new-chat-dialog" role="dialog" aria-modal="true" aria-labelledby="new-chat-heading"><h2 id="new-chat-heading" class="dialog-title">${
    t('New chat')}</h2><label class="field-label" for="new-chat-search">${t('People')}</label><ul id="new-chat-picked" class="new-chat-picked" aria-label="${
    t('People')}"></ul><input id="new-chat-search" type="search" class="search-input" placeholder="${
    t('Search people')}" autocomplete="off" aria-describedby="new-chat-hint"><p id="new-chat-hint" class="new-chat-hint">${
    t('Pick the people to chat with.')}</p><ul id="new-chat-found" class="new-chat-found" aria-label="${
    t('Search people')}"></ul><div class="new-chat-title" hidden><label class="field-label" for="new-chat-title">${
    t('Group name (optional)')}</label><input id="new-chat-title" type="text" class="text-input" autocomplete="off" maxlength="200"></div><div class="dialog-buttons"><button type="button" class="button" data-action="new-chat-cancel">${
    t('Cancel')}</button><button type="button" class="button primary" id="new-chat-start" data-action="new-chat-start" disabled>${
    t('Start chat')}</button></div></div>`;
}

export function pickedMarkup(host, picked, t) {
  return host.html`${picked.map((p) => host.html`<li class="new-chat-chip"><span class="chip-name" dir="auto">${
    p.name}</span><button type="button" class="chip-remove" data-action="new-chat-drop" data-user="${p.id}" aria-label="${
    fill(t, 'Remove {name}', p.name)}" title="${fill(t, 'Remove {name}', p.name)}">×</button></li>`)}`;
}

export function foundMarkup(host, people, query, t) {
  if (!people.length) return query ? host.html`<li class="new-chat-none">${t('Nobody found')}</li>` : host.html``;
  return host.html`${people.map((p) => host.html`<li><button type="button" class="new-chat-person" data-action="new-chat-pick" data-user="${
    p.id}" aria-label="${fill(t, 'Add {name}', p.name)}"><span class="avatar" aria-hidden="true">${initialsOf(p.name)
  }</span><span class="new-chat-name" dir="auto">${p.name}</span></button></li>`)}`;
}

function initialsOf(name) {
  const words = String(name).split(/\s+/).filter((w) => /^\p{L}/u.test(w));
  return words.slice(0, 2).map((w) => Array.from(w)[0]).join('').toUpperCase() || '?';
}

export function createNewChat(screen) {
  const {doc, host} = screen;
  // While open: {picked, query, found}.
  let dialog = null;
  let searching = 0;

  const box = () => screen.container?.querySelector('#new-chat-layer');
  const $ = (selector) => box()?.querySelector(selector) ?? null;

  function writeOnChange(element, markup) {
    if (!element || element.dataset.shown === String(markup)) return;
    const focused = element.contains(doc.activeElement) ? doc.activeElement.dataset.user : null;
    element.innerHTML = markup;
    element.dataset.shown = String(markup);
    if (focused) element.querySelector(`[data-user="${focused}"]`)?.focus();
  }

  function draw() {
    if (!dialog) return;
    const t = screen.t;
    const group = dialog.picked.length > 1;
    writeOnChange($('#new-chat-picked'), pickedMarkup(host, dialog.picked, t));
    writeOnChange($('#new-chat-found'), foundMarkup(host, dialog.found, dialog.query, t));
    const heading = $('#new-chat-heading');
    if (heading) heading.textContent = t(group ? 'New group chat' : 'New chat');
    const title = $('.new-chat-title');
    if (title) title.hidden = !group;
    const start = $('#new-chat-start');
    if (start) start.disabled = dialog.picked.length === 0;
  }

  async function search(query) {
    if (!dialog) return;
    dialog.query = query;
    const asked = ++searching;
    const users = await Promise.resolve(screen.backend.contacts?.users).catch(() => null);
    const text = query.trim();
    const found = users ? await Promise.resolve(text ? users.find(text, true, true, false, false) : users.all(true, false))
      .catch(() => []) : [];
    if (!dialog || asked !== searching) return;
    dialog.found = offeredPeople(found, dialog.picked);
    draw();
  }

  async function open() {
    const layer = box();
    if (!layer) return;
    dialog = {picked: [], query: '', found: []};
    layer.innerHTML = newChatMarkup(host, screen.t);
    layer.hidden = false;
    $('#new-chat-search')?.focus();
    await search('');
  }

  function close(focusButton = true) {
    dialog = null;
    searching += 1;
    const layer = box();
    if (layer) {
      layer.hidden = true;
      layer.replaceChildren();
    }
    if (focusButton) screen.container?.querySelector('#new-chat')?.focus();
  }

  function pick(id) {
    const person = dialog?.found.find((p) => p.id === id);
    if (!person) return;
    dialog.picked.push(person);
    dialog.found = dialog.found.filter((p) => p.id !== id);
    draw();
    // The keyboard goes back to the search for the next person.
    const field = $('#new-chat-search');
    field?.focus();
  }

  function drop(id) {
    if (!dialog) return;
    dialog.picked = dialog.picked.filter((p) => p.id !== id);
    draw();
    $('#new-chat-search')?.focus();
    screen.queue(() => search(dialog?.query ?? ''));
  }

  function start() {
    if (!dialog) return;
    const wanted = chatToStart(dialog.picked, $('#new-chat-title')?.value);
    const chats = screen.backend.chats;
    if (!wanted || !chats) return;
    close(false);
    screen.quietly(() => chats[wanted.operation](...wanted.args));
  }

  // Tab and Shift+Tab go round the dialog's controls.
  function onKey(e) {
    if (!dialog) return false;
    if (e.key === 'Escape') {
      e.preventDefault();
      close();
      return true;
    }
    if (e.key === 'Enter' && e.target.id === 'new-chat-title') {
      e.preventDefault();
      start();
      return true;
    }
    if (e.key !== 'Tab') return false;
    const stops = [...(box()?.querySelectorAll('input, button') ?? [])].filter((el) => !el.disabled &&
      !el.closest('[hidden]'));
    if (!stops.length) return false;
    const at = stops.indexOf(e.target);
    const next = e.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : (at + 1) % stops.length;
    e.preventDefault();
    stops[next].focus();
    return true;
  }

  return {
    open, close, search, pick, drop, start, onKey,
    get isOpen() { return Boolean(dialog); },
    reset() {
      dialog = null;
      searching += 1;
    },
  };
}
