// The open chat's gallery on the messages screen: a button at the end of
// the composer's row opens a panel under the conversation's header listing the chat's files or
// its links, newest first, as the chat's gallery object finds them; More
// asks for the next page while the gallery may hold more. The search runs
// on the server through the gallery object: its found messages arrive with
// "chat-search-change" of the gallery's content type, and the panel reads
// them afresh from the gallery then. Closing the panel, changing chats or
// leaving the screen closes the search.
//
// Markup goes into the page only as the page powers' host.html made it.
// Clicks are taken from the document by their data-gallery marks, so a
// redraw of the panel never loses a listener.

// The panel's tabs: their content type for the gallery object, and label.
export const GALLERY_TABS = Object.freeze([
  {tab: 'files', contentType: 'file', label: 'Files', empty: 'No files yet'},
  {tab: 'links', contentType: 'url', label: 'Links', empty: 'No links yet'},
]);
// Found messages asked for per page.
export const GALLERY_PAGE = 30;
export const GALLERY_TEXTS = Object.freeze(['Files and links', 'Files', 'Links', 'No files yet', 'No links yet',
  'More', 'Close', 'Searching…', 'The search failed.']);

const LINK = /\bhttps?:\/\/[^\s<>"']+/gi;

const tabOf = (tab) => GALLERY_TABS.find((t) => t.tab === tab) ?? GALLERY_TABS[0];

// What a found message shows in the tab: its files by name, or its links
// (the previews' addresses, else the addresses in its text), each once.
export function galleryEntries(message, tab) {
  if (!message || message.isDeleted) return [];
  if (tabOf(tab).tab === 'files') {
    return (message.attachments ?? []).filter((f) => f?.name)
      .map((f) => ({label: String(f.name), sid: String(f.sid ?? ''), timestamp: String(message.timestamp ?? '')}));
  }
  const previews = (message.links_preview_data?.urls ?? []).map((p) => p?.url).filter(Boolean);
  const urls = previews.length ? previews : String(message.text ?? '').match(LINK) ?? [];
  return [...new Set(urls.map(String))].map((url) => ({label: url, url, timestamp: String(message.timestamp ?? '')}));
}

// The panel: its tabs, the entries, More while there may be more, and what
// the search is doing.
export function galleryMarkup(host, {tab, entries = [], more = false, searching = false, error = ''}, t) {
  const shown = tabOf(tab);
  const tabs = GALLERY_TABS.map((g) => host.html`<button type="button" class="button gallery-tab" role="tab" aria-selected="${
    String(g.tab === shown.tab)}" data-gallery="tab" data-tab="${g.tab}">${t(g.label)}</button>`);
  const rows = entries.map((e) => host.html`<li class="gallery-entry" data-timestamp="${e.timestamp}"${
    e.sid ? host.html` data-sid="${e.sid}"` : ''}>${e.url
    ? host.html`<a class="gallery-link" href="#" data-url="${e.url}">${e.label}</a>`
    : host.html`<span class="gallery-file">${e.label}</span>`}</li>`);
  const status = error ? host.html`<p class="gallery-status" role="alert">${error}</p>`
    : searching ? host.html`<p class="gallery-status" role="status">${t('Searching…')}</p>`
      : entries.length ? '' : host.html`<p class="gallery-status" role="status">${t(shown.empty)}</p>`;
  return host.html`<div class="gallery-header"><div class="gallery-tabs" role="tablist">${tabs
  }</div><button type="button" class="button gallery-close" data-gallery="close">${t('Close')
  }</button></div><ul class="gallery-entries">${rows}</ul>${status}${more
    ? host.html`<button type="button" class="button gallery-more" data-gallery="more">${t('More')}</button>` : ''}`;
}

// doc: the document; host: the page powers; t(text): the translated text.
// show({container, chat, id}) after each drawing of the conversation's
// header (chat: the chat script object, id: its id; none without a chat);
// detach() when the screen goes.
export function createGallery({doc, host, t = (text) => text}) {
  let container = null;
  let chat = null;
  let id = null;
  let open = false;
  let tab = 'files';
  let state = {entries: [], more: false, searching: false, error: ''};
  let listening = false;
  const quietly = (call) => { Promise.resolve().then(call).catch(() => {}); };

  const panel = () => container?.querySelector('#gallery-panel') ?? null;

  function ensureParts() {
    // The button ends the composer's row, after Send: the keys' way
    // through the header and the conversation stays as it was.
    const row = container?.querySelector('.composer-row');
    if (row && !row.querySelector('#gallery-button')) {
      const holder = doc.createElement('span');
      // An icon, as the row's Attach: the row is narrow.
      holder.innerHTML = (host.html`<button type="button" class="button icon-button gallery-button" id="gallery-button" data-gallery="toggle" aria-expanded="false" aria-controls="gallery-panel" aria-label="${
        t('Files and links')}" title="${t('Files and links')}"><svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M3 6h7l2 2h9v11H3z"></path></svg></button>`);
      row.append(holder.firstChild);
    }
    const header = container?.querySelector('.conversation-header');
    if (header && !container.querySelector('#gallery-panel')) {
      const holder = doc.createElement('div');
      holder.innerHTML = (host.html`<section id="gallery-panel" class="gallery-panel" aria-label="${
        t('Files and links')}" hidden></section>`);
      header.parentNode.insertBefore(holder.firstChild, header.nextSibling);
    }
  }

  function draw() {
    const box = panel();
    if (!box) return;
    if (open) box.removeAttribute('hidden');
    else box.setAttribute('hidden', '');
    container.querySelector('#gallery-button')?.setAttribute('aria-expanded', String(open));
    if (!open) return;
    // The markup goes in as the page powers made it (the page takes trusted
    // markup only); its text tells whether anything changed.
    const markup = galleryMarkup(host, {tab, ...state}, t);
    if (box.dataset.shown === String(markup)) return;
    box.innerHTML = markup;
    box.dataset.shown = String(markup);
  }

  async function read(asked) {
    const gallery = await chat?.gallery;
    if (!gallery || asked !== chat) return;
    const [count, more] = await Promise.all([gallery.messageCount, gallery.mayHaveRecords]);
    const messages = await Promise.all(Array.from({length: Number(count) || 0}, (_, i) => gallery.messageAt(i)));
    if (asked !== chat || !open) return;
    state = {entries: messages.flatMap((m) => galleryEntries(m, tab)), more: Boolean(more), searching: false, error: ''};
    draw();
  }

  function search() {
    const asked = chat;
    const contentType = tabOf(tab).contentType;
    state = {entries: [], more: false, searching: true, error: ''};
    draw();
    quietly(async () => (await asked?.gallery)?.searchInChat('', GALLERY_PAGE, contentType, ''));
  }

  function close() {
    if (!open) return;
    open = false;
    const shown = chat;
    quietly(async () => (await shown?.gallery)?.searchClose(''));
    draw();
  }

  const heard = (data) => {
    if (!open || !chat || (data?.id !== undefined && data.id !== id)) return;
    if (data?.content !== undefined && data.content !== tabOf(tab).contentType) return;
    quietly(() => read(chat));
  };
  const failed = (data) => {
    if (!open || !chat || (data?.id !== undefined && data.id !== id)) return;
    if (data?.content !== undefined && data.content !== tabOf(tab).contentType) return;
    state = {...state, searching: false, error: data?.message ? String(data.message) : t('The search failed.')};
    draw();
  };

  doc.addEventListener('click', (e) => {
    const target = e.target?.closest?.('[data-gallery]');
    if (!target || !container?.contains(target)) return;
    const action = target.dataset.gallery;
    if (action === 'toggle') {
      if (open) { close(); return; }
      open = true;
      search();
    } else if (action === 'close') {
      close();
      container.querySelector('#gallery-button')?.focus();
    } else if (action === 'tab' && target.dataset.tab !== tab) {
      const shown = chat;
      const closing = tabOf(tab).contentType;
      quietly(async () => (await shown?.gallery)?.searchClose(closing));
      tab = tabOf(target.dataset.tab).tab;
      search();
    } else if (action === 'more') {
      const asked = chat;
      quietly(async () => (await asked?.gallery)?.fetchRecords(GALLERY_PAGE));
    }
  });

  return {
    show({container: into, chat: shown = null, id: shownId = null} = {}) {
      if (!listening) {
        host.on('chat-search-change', heard);
        host.on('chat-search-fail', failed);
        listening = true;
      }
      if (shownId !== id) {
        close();
        chat = shown;
        id = shownId;
      }
      container = into;
      ensureParts();
      const button = container?.querySelector('#gallery-button');
      if (button) button.hidden = !chat;
      draw();
    },
    detach() {
      close();
      chat = null;
      id = null;
      if (listening) {
        host.off('chat-search-change', heard);
        host.off('chat-search-fail', failed);
        listening = false;
      }
    },
    get isOpen() { return open; },
  };
}
