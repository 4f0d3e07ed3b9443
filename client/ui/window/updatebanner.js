// The update banner of the main window: where the screen object's current
// banner is "update_available" (a newer version is offered and the home page
// is shown), a bar above the screen says so, with "View update"
// (the settings' updates tab) and Close (the banner stays closed for the
// run). Read again on every change of the screens and the settings.
//
// No DOM at import: main.js makes the element and hands it in.

export const BANNER_TEXTS = Object.freeze([
  'A new version of Quorvane is available.', 'View update', 'Close', 'Update available',
]);

export const BANNER_EVENTS = Object.freeze(['screen-change', 'settings-change', 'home-screen-change']);

// Whether the screen object's banner text is the update's.
export function showsUpdate(banner) {
  return banner === 'update_available';
}

export function updateBannerMarkup(h, t) {
  return h.html`<p class="update-banner-text" id="update-banner-text"><strong>${t('Update available')}</strong> ${
    t('A new version of Quorvane is available.')}</p><div class="update-banner-actions"><button type="button" class="button primary" data-action="view-update">${
    t('View update')}</button><button type="button" class="button icon-button update-banner-close" data-action="close-update-banner" aria-label="${
    t('Close')}" title="${t('Close')}"><span aria-hidden="true">×</span></button></div>`;
}

// element: the banner's container; screen: the screen object; translate:
// a promise of a text's translation; on(name, fn): the host's events.
export function createUpdateBanner({element, host, screen, translate, on}) {
  let texts = null;
  let reading = Promise.resolve();
  const t = (text) => (texts && texts.has(text) ? texts.get(text) : text);
  element.setAttribute('role', 'region');
  element.setAttribute('aria-labelledby', 'update-banner-text');
  element.hidden = true;

  async function draw() {
    if (!texts) {
      const list = await Promise.all(BANNER_TEXTS.map((text) => translate(text)));
      texts = new Map(BANNER_TEXTS.map((text, i) => [text, list[i]]));
    }
    const shown = showsUpdate(await screen.getCurrentBanner());
    if (shown && element.hidden) {
      element.innerHTML = updateBannerMarkup(host, t);
      element.hidden = false;
    } else if (!shown && !element.hidden) {
      // The focus in the banner goes back to the window, not to nowhere.
      const hadFocus = element.contains(element.ownerDocument.activeElement);
      element.hidden = true;
      element.replaceChildren();
      if (hadFocus) element.ownerDocument.getElementById('view')?.focus?.();
    }
    element.dataset.banner = shown ? 'update_available' : '';
  }
  const redraw = () => {
    reading = reading.then(draw).catch(() => {});
    return reading;
  };

  element.addEventListener('click', (e) => {
    const button = e.target.closest('button[data-action]');
    if (!button) return;
    if (button.dataset.action === 'view-update') screen.showSettings('updates', '').catch(() => {});
    if (button.dataset.action === 'close-update-banner') screen.closeUpdateBanner().catch(() => {});
  });
  element.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    screen.closeUpdateBanner().catch(() => {});
  });
  for (const name of BANNER_EVENTS) on(name, () => { redraw(); });
  return {redraw};
}
