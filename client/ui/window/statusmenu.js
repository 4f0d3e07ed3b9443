// The own presence at the foot of the sidebar: the user's initials with a
// presence dot, the name and the status, a button that opens the status
// menu (Available, Away, Do not disturb). The choice goes to the chat
// service, which tells the colleagues; the button follows the own user's
// changes and the chat connection. Shown while the team chat knows the
// own user (signed in with team chat).
//
// Keys: Enter, Space, Down or Up on the button open the menu at the
// status in use; in the menu the arrows, Home and End move, Enter or Space
// chooses, Escape and Tab close it and give the button the keyboard back.
//
// No DOM at import: the caller passes the box the button goes in.

export const STATUS_TEXTS = Object.freeze([
  'Available', 'Away', 'Do not disturb', 'Offline', 'Connecting…', 'Appear offline', 'Set your status',
  'Your status: {status}',
]);

// The statuses offered, in the menu's order: the chat service's numbers.
export const STATUS_CHOICES = Object.freeze([
  Object.freeze({status: 1, presence: 'available', label: 'Available'}),
  Object.freeze({status: 3, presence: 'away', label: 'Away'}),
  Object.freeze({status: 5, presence: 'busy', label: 'Do not disturb'}),
]);

// The chats object's own status (getOnlineStatus) as the sidebar names it:
// 1 and 2 available, 3 and 4 ("extended away") away, 5 do not disturb,
// 0 appearing offline, -2 connecting, anything else offline.
export function ownPresence(status) {
  switch (Number(status)) {
    case 1: case 2: return {presence: 'available', label: 'Available'};
    case 3: case 4: return {presence: 'away', label: 'Away'};
    case 5: return {presence: 'busy', label: 'Do not disturb'};
    case 0: return {presence: 'offline', label: 'Appear offline'};
    case -2: return {presence: 'connecting', label: 'Connecting…'};
    default: return {presence: 'offline', label: 'Offline'};
  }
}

function initialsOf(name) {
  const words = String(name ?? '').split(/\s+/).filter((w) => /^\p{L}/u.test(w));
  return words.slice(0, 2).map((w) => Array.from(w)[0]).join('').toUpperCase() || '?';
}

// The button and its menu; null state (no own user) draws nothing.
export function statusMarkup(host, t, state) {
  if (!state) return host.html``;
  const {name, status, open} = state;
  const own = ownPresence(status);
  const label = String(t('Your status: {status}')).replace('{status}', t(own.label));
  const entries = STATUS_CHOICES.map((c) => host.html`<button type="button" class="status-menu-item" role="menuitemradio" aria-checked="${
    String(c.status === Number(status))}" tabindex="-1" data-status="${String(c.status)}" data-presence="${c.presence}"><span class="presence-dot" aria-hidden="true"></span>${
    t(c.label)}</button>`);
  return host.html`<div class="own-status"><div id="own-status-menu" class="status-menu" role="menu" aria-label="${
    t('Set your status')}"${open ? '' : host.html` hidden`}>${entries}</div><button type="button" class="own-status-button" id="own-status" aria-haspopup="menu" aria-expanded="${
    String(Boolean(open))}" aria-controls="own-status-menu" aria-label="${label}" title="${t('Set your status')}" data-presence="${
    own.presence}"><span class="own-avatar" aria-hidden="true">${initialsOf(name)}<span class="presence-dot"></span></span><span class="own-text"><span class="own-name" dir="auto">${
    name}</span><span class="own-presence">${t(own.label)}</span></span></button></div>`;
}

// What a key does in the open menu: {index} to move to, 'choose', 'close',
// or null for a key the menu leaves alone.
export function statusMenuKey(key, index, count) {
  if (key === 'ArrowDown') return {index: index < 0 ? 0 : (index + 1) % count};
  if (key === 'ArrowUp') return {index: index < 0 ? count - 1 : (index - 1 + count) % count};
  if (key === 'Home') return {index: 0};
  if (key === 'End') return {index: count - 1};
  if (key === 'Escape' || key === 'Tab') return 'close';
  if (key === 'Enter' || key === ' ') return 'choose';
  return null;
}

// doc, host: the page's; backend: backend.js's (its chats and contacts
// objects); t(text): a promise of the translated text; box: the element
// the button is drawn in.
export function createStatusMenu({doc, host, backend, t, box}) {
  let texts = null;
  let state = null;  // {id, name, status, open} while there is an own user
  let reading = Promise.resolve();

  const tr = (text) => (texts && texts[text]) || text;

  function draw() {
    const focused = box.contains(doc.activeElement) ? (doc.activeElement.dataset.status ?? doc.activeElement.id) : null;
    const markup = statusMarkup(host, tr, state);
    if (box.dataset.shown === String(markup)) return;
    box.innerHTML = markup;
    box.dataset.shown = String(markup);
    box.hidden = !state;
    if (!focused) return;
    const again = box.querySelector(`[data-status="${focused}"]`) ?? box.querySelector(`#${focused}`);
    again?.focus();
  }

  async function read() {
    if (!texts) {
      const list = await Promise.all(STATUS_TEXTS.map((text) => t(text)));
      texts = Object.fromEntries(STATUS_TEXTS.map((text, i) => [text, list[i]]));
    }
    const chats = backend.chats;
    const users = chats ? await Promise.resolve(backend.contacts?.users).catch(() => null) : null;
    const [own, status] = users ? await Promise.all([Promise.resolve(users.thisUser()).catch(() => null),
      Promise.resolve(chats.getOnlineStatus()).catch(() => -1)]) : [null, -1];
    if (!own || !own.id) {
      state = null;
    } else {
      state = {id: String(own.id), name: String(own.name ?? '').trim(), status: Number(status), open: state?.open ?? false};
    }
    draw();
  }

  function refresh() {
    reading = reading.then(read, read).catch(() => {});
    return reading;
  }

  function items() { return [...box.querySelectorAll('.status-menu-item')]; }

  function openMenu(open) {
    if (!state) return;
    state = {...state, open};
    draw();
    if (open) (items().find((i) => i.getAttribute('aria-checked') === 'true') ?? items()[0])?.focus();
    else box.querySelector('#own-status')?.focus();
  }

  function choose(status) {
    const chats = backend.chats;
    if (!state || !chats) return;
    // Shown at once; the chat service's answer comes back as a change of
    // the own user.
    state = {...state, status, open: false};
    draw();
    box.querySelector('#own-status')?.focus();
    Promise.resolve(chats.setOnlineStatus(status)).catch(() => {}).then(refresh);
  }

  box.addEventListener('click', (e) => {
    const item = e.target.closest('.status-menu-item');
    if (item) {
      choose(Number(item.dataset.status));
      return;
    }
    if (e.target.closest('#own-status')) openMenu(!state?.open);
  });
  box.addEventListener('keydown', (e) => {
    if (!state) return;
    if (e.target.id === 'own-status') {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        openMenu(true);
      }
      return;
    }
    const list = items();
    const at = list.indexOf(e.target);
    if (at < 0) return;
    const action = statusMenuKey(e.key, at, list.length);
    if (!action) return;
    if (action === 'close') {
      if (e.key === 'Escape') e.preventDefault();
      openMenu(false);
    } else if (action === 'choose') {
      e.preventDefault();
      choose(Number(e.target.dataset.status));
    } else {
      e.preventDefault();
      list[action.index]?.focus();
    }
  });
  // A click elsewhere closes the menu.
  // (The target of a click on the button is gone by then: the button drawn
  // anew is the menu's open state.)
  doc.addEventListener('click', (e) => {
    if (state?.open && !e.target.closest?.('.own-status')) {
      state = {...state, open: false};
      draw();
    }
  });
  for (const name of ['chat-connection-changed', 'screen-change']) host.on(name, () => { refresh(); });
  // Of the users' changes only the own user's (or any while it is unknown).
  host.on('chat-user-change', (id) => {
    if (!state || String(id) === state.id) refresh();
  });

  return {refresh, openMenu, choose, get state() { return state ? {...state} : null; }};
}
