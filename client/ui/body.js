// The root view of a main window: shows the view named by the screen state's
// "currentScreen", the sidebar when the state says so, and the state's modal
// box; renders again on the events that change them.
//
// No DOM at import: the caller passes where to put the markup.

export const SCREENS = Object.freeze([
  'home', 'meeting', 'messages', 'security_code', 'update', 'phone', 'progress',
  'contacts', 'contact_unavailable',
]);

export const RENDER_EVENTS = Object.freeze(['screen-change', 'home-screen-change', 'meeting-end']);

// The sidebar's entries, in the order shown: the screen each one goes to and
// its (untranslated) label.
export const SIDEBAR_ITEMS = Object.freeze([
  Object.freeze({screen: 'home', label: 'Home'}),
  Object.freeze({screen: 'messages', label: 'Messages'}),
  Object.freeze({screen: 'contacts', label: 'Contacts'}),
  Object.freeze({screen: 'phone', label: 'Phone'}),
]);

// The heading of each screen, in English: the message ids the pages ask the
// native language object to translate.
export const SCREEN_TITLES = Object.freeze({
  home: 'Home',
  meeting: 'Meeting',
  messages: 'Messages',
  security_code: 'Security code',
  update: 'Update',
  phone: 'Phone',
  progress: 'Loading',
  contacts: 'Contacts',
  contact_unavailable: 'Contact unavailable',
});

// Placeholder views until each screen brings its own: the screen's heading
// in the user's language. Every value goes through host.html, so outside
// text stays text.
export function placeholderView(host, name, state, title) {
  return host.html`<main class="screen" data-screen="${name}"><h1 class="screen-title">${title}</h1></main>`;
}

// The sidebar's markup: one button per entry, the current screen's marked;
// badges: screen name -> count of new items shown on its entry (none at 0);
// left: the screens the account has no use for, whose entries are left out.
export function sidebarMarkup(host, current, labels = SIDEBAR_ITEMS.map((i) => i.label), badges = {}, left = []) {
  const badge = (screen) => {
    const n = Number(badges[screen]) || 0;
    return n > 0 ? host.html`<span class="badge sidebar-badge" data-badge="${screen}">${n}</span>` : '';
  };
  const items = SIDEBAR_ITEMS.map((item, i) => (left.includes(item.screen) ? '' : host.html`<button type="button" class="sidebar-item" data-screen="${
    item.screen}"${item.screen === current ? host.html` aria-current="page"` : ''}>${labels[i]}${badge(item.screen)}</button>`));
  return host.html`<nav class="sidebar" aria-label="Screens">${items}</nav>`;
}

// backend: from backend.js; host: the page powers; show(markup, name): puts
// the markup in place (it may return a promise, which the render waits
// for); views: screen name -> function(host, name, state, title);
// translate(text): the translated text (a promise), English when
// none is given. showSidebar(shown, name): shows or hides the sidebar for the
// screen; showBox(box, readAt): draws the state's "modalBox" (undefined:
// none), read from the state asked for at readAt (the clock of now()). Both
// are optional and may return promises, which the render waits for.
export function createBody({backend, host, show, views = {}, translate = async (text) => text,
  showSidebar = () => {}, showBox = () => {}, now = () => performance.now()}) {
  let rendering = Promise.resolve();

  async function renderOnce() {
    // When the state was asked for: a box answered while it was read and
    // the view drawn is not drawn again from it.
    const readAt = now();
    const state = (await backend.screen.getState()) || {};
    const name = SCREENS.includes(state.currentScreen) ? state.currentScreen : 'home';
    const view = Object.hasOwn(views, name) ? views[name] : placeholderView;
    const title = await translate(SCREEN_TITLES[name]);
    // A screen without the sidebar has the window's width before it is
    // drawn, so nothing on it moves once shown (a click aimed at the first
    // drawing lands where it was aimed); one with it is drawn first, then
    // the sidebar comes beside it.
    const sidebarShown = state.sidebarShown !== false;
    if (!sidebarShown) await showSidebar(false, name);
    await show(view(host, name, state, title), name);
    if (sidebarShown) await showSidebar(true, name);
    await showBox(state.modalBox && typeof state.modalBox === 'object' ? state.modalBox : undefined, readAt);
    return name;
  }

  // Renders are serialised: a burst of events never interleaves two.
  function render() {
    rendering = rendering.then(renderOnce, renderOnce);
    return rendering;
  }

  const handler = () => { render().catch(() => {}); };
  for (const name of RENDER_EVENTS) host.on(name, handler);
  return {
    render,
    stop() { for (const name of RENDER_EVENTS) host.off(name, handler); },
  };
}
