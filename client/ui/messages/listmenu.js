// The chats list's menu, on the button beside "New chat": the list's order
// (recent activity, name, unread first) and "Mark all as read". The order
// is the native list's: a choice re-sorts it there, and the list draws
// again on the change it signals. The menu takes the arrow keys, Home,
// End, Enter, Space and Escape; Tab closes it.
//
// screen: the screen's shared state (see view.js).

import {menuKey} from './conversation.js';
import {setAttribute, setHidden} from './inplace.js';

export const LIST_MENU_TEXTS = Object.freeze([
  'Sort and mark chats', 'Sort by recent activity', 'Sort by name', 'Sort by unread', 'Mark all as read',
]);

// The orders, as their entries name them, each with the chats object's
// operation that installs it.
export const SORT_ORDERS = Object.freeze([
  Object.freeze({order: 'time', label: 'Sort by recent activity', operation: 'sortByTime'}),
  Object.freeze({order: 'name', label: 'Sort by name', operation: 'sortByName'}),
  Object.freeze({order: 'unread', label: 'Sort by unread', operation: 'sortByUnread'}),
]);

// The menu's entries: the three orders (the one in use checked), then
// "Mark all as read", which stays in its place but is off while no chat
// has unread messages.
export function listMenuEntries(order, anyUnread) {
  return [...SORT_ORDERS.map((o) => ({action: `sort-${o.order}`, label: o.label, checked: o.order === order})),
    {action: 'mark-all-read', label: 'Mark all as read', disabled: !anyUnread}];
}

export function listMenuMarkup(host, entries, t) {
  return host.html`${entries.map((m, i) => host.html`${i === SORT_ORDERS.length
    ? host.html`<span class="chat-menu-separator" role="separator"></span>` : ''}<button type="button" class="list-menu-item" role="${
    'checked' in m ? 'menuitemradio' : 'menuitem'}"${'checked' in m ? host.html` aria-checked="${String(m.checked)}"` : ''
  }${m.disabled ? host.html` aria-disabled="true"` : ''} tabindex="-1" data-list-menu="${m.action}">${t(m.label)}</button>`)}`;
}

export function createListMenu(screen) {
  const {doc} = screen;
  // The list's order: the native list starts by time.
  let order = 'time';
  let open = false;

  const button = () => screen.container?.querySelector('#chats-menu');
  const box = () => screen.container?.querySelector('#chats-menu-list');

  function draw() {
    const menu = box();
    if (!menu) return;
    const anyUnread = screen.chats.some((c) => Number(c.value.unreadMessageCount) > 0);
    const markup = listMenuMarkup(screen.host, listMenuEntries(order, anyUnread), screen.t);
    if (menu.dataset.shown !== String(markup)) {
      const focused = menu.contains(doc.activeElement) ? doc.activeElement.dataset.listMenu : null;
      menu.innerHTML = markup;
      menu.dataset.shown = String(markup);
      if (focused) (menu.querySelector(`[data-list-menu="${focused}"]`) ?? menu.querySelector('.list-menu-item'))?.focus();
    }
    setHidden(menu, !open);
    setAttribute(button(), 'aria-expanded', String(open));
  }

  function openMenu(want, focusFirst = true) {
    open = want;
    draw();
    const menu = box();
    if (!menu) return;
    if (open && focusFirst) (menu.querySelector('[aria-checked="true"]') ?? menu.querySelector('.list-menu-item'))?.focus();
    if (!open && menu.contains(doc.activeElement)) button()?.focus();
  }

  function choose(action) {
    const chats = screen.backend.chats;
    if (box()?.querySelector(`[data-list-menu="${action}"]`)?.getAttribute('aria-disabled') === 'true') return;
    openMenu(false);
    if (!chats) return;
    const sort = SORT_ORDERS.find((o) => `sort-${o.order}` === action);
    if (sort) {
      order = sort.order;
      screen.quietly(() => chats[sort.operation]());
    } else if (action === 'mark-all-read') {
      // The counts go at the lists' own signals; the list is read again in
      // case the chats signal nothing.
      screen.quietly(async () => {
        await chats.resetUnreadChats();
        screen.redrawAll();
      });
    }
  }

  function onKey(e) {
    const items = [...(box()?.querySelectorAll('.list-menu-item') ?? [])];
    const action = menuKey({key: e.key}, {count: items.length, index: items.indexOf(e.target)});
    if (!action) return;
    e.preventDefault();
    if (action === 'close') openMenu(false);
    else if (action === 'choose') choose(e.target.dataset.listMenu);
    else items[action.index]?.focus();
  }

  return {
    draw, openMenu, choose, onKey,
    get open() { return open; },
    get order() { return order; },
    // The screen went: the menu is closed when it comes back.
    reset() { open = false; },
  };
}
