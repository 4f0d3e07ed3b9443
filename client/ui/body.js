// The root view of a main window: shows the view named by the screen state's
// "currentScreen" and renders again on the events that change it.
//
// No DOM at import: the caller passes where to put the markup.

export const SCREENS = Object.freeze([
  'home', 'meeting', 'messages', 'security_code', 'update', 'phone', 'progress',
  'contacts', 'contact_unavailable',
]);

export const RENDER_EVENTS = Object.freeze(['screen-change', 'home-screen-change', 'meeting-end']);

// Placeholder views until each screen brings its own; every value goes
// through host.html, so outside text stays text.
export function placeholderView(host, name) {
  return host.html`<main class="screen" data-screen="${name}"></main>`;
}

// backend: from backend.js; host: the page powers; show(markup, name): puts
// the markup in place; views: screen name -> function(host, state).
export function createBody({backend, host, show, views = {}}) {
  let rendering = Promise.resolve();

  async function renderOnce() {
    const state = (await backend.screen.getState()) || {};
    const name = SCREENS.includes(state.currentScreen) ? state.currentScreen : 'home';
    const view = Object.hasOwn(views, name) ? views[name] : placeholderView;
    show(view(host, name, state), name);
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
