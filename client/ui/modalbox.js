// The one modal box of the main window: what the screen state's "modalBox"
// asks for, drawn as a dialog, and its answer sent back with
// screen.modalBoxResponse(id).
//
// Box texts come from the program and from the service; they are shown as
// text with a small markdown subset (paragraphs, line breaks, **bold**,
// *italic*, `code`, "- " lists and [links](https://...)), never as markup.
//
// The module touches no DOM at import; createModalBox gets the document.

// The buttons of a "common" box, in the order shown; the primary one is what
// Enter presses when no button has the focus.
export const COMMON_BUTTONS = Object.freeze({
  ok: Object.freeze([{id: 'ok', label: 'OK', primary: true}]),
  yes_no: Object.freeze([{id: 'yes', label: 'Yes', primary: true}, {id: 'no', label: 'No'}]),
  yes_cancel: Object.freeze([{id: 'yes', label: 'Yes', primary: true}, {id: 'cancel', label: 'Cancel'}]),
  cancel: Object.freeze([{id: 'cancel', label: 'Cancel', primary: true}]),
  restart_application: Object.freeze([{id: 'restart_application', label: 'Restart Application', primary: true}]),
});

// The host's leave question: leave (the meeting goes on), end it for all,
// or stay; Cancel has the focus first, so that Enter alone ends nothing.
export const LEAVE_MEETING_BUTTONS = Object.freeze([
  Object.freeze({id: 'leave', label: 'Leave meeting'}),
  Object.freeze({id: 'end', label: 'End meeting for all', danger: true}),
  Object.freeze({id: 'cancel', label: 'Cancel', primary: true}),
]);
export const LEAVE_MEETING_TEXT = 'Others are still in the meeting. You can leave it to them or end it for everybody.';

// Closing a box without a button answers this.
export const CLOSE_ANSWER = 'cancel';

// Two states show the same box when type, buttons and message agree; a box
// of its own type also names the same object (the timer of another room is
// another box).
export function sameBox(a, b) {
  if (!a || !b) return !a && !b;
  return a.type === b.type && a.commonBoxType === b.commonBoxType && a.message === b.message &&
      (a.type === 'common' || (Number(a.object_id) || 0) === (Number(b.object_id) || 0));
}

// What a key does inside a box with a page of its own; the page's own keys
// (Enter in its fields) come before this. focus as for keyAction. Answers
// {answer}, {focus: i} or null.
export function pageKeyAction({key, shiftKey = false}, {count, index}) {
  if (key === 'Escape') return {answer: CLOSE_ANSWER};
  if (key === 'Tab' && count > 0) {
    if (index < 0) return {focus: shiftKey ? count - 1 : 0};
    return {focus: (index + (shiftKey ? count - 1 : 1)) % count};
  }
  return null;
}

// The focusable controls of a box with a page, in document order.
export const PAGE_FOCUSABLE = 'a[href], a[data-url], button:not([disabled]), input:not([disabled]):not([type="hidden"]), ' +
    'select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// ---- light markdown ---------------------------------------------------------

const INLINE = /\*\*([^*]+)\*\*|\*([^*\s][^*]*)\*|_([^_\s][^_]*)_|`([^`]+)`|\[([^\]]+)\]\(([^)\s]+)\)/g;

// Only web addresses become links; anything else stays as its text.
export function isWebLink(url) {
  return /^https?:\/\/[^\s]+$/i.test(String(url));
}

// Text to inline tokens: {text}, {strong}, {em}, {code}, {link, url}.
export function inlineTokens(text) {
  const out = [];
  let last = 0;
  const source = String(text);
  for (const m of source.matchAll(INLINE)) {
    if (m.index > last) out.push({text: source.slice(last, m.index)});
    if (m[1] !== undefined) out.push({strong: m[1]});
    else if (m[2] !== undefined) out.push({em: m[2]});
    else if (m[3] !== undefined) out.push({em: m[3]});
    else if (m[4] !== undefined) out.push({code: m[4]});
    else if (isWebLink(m[6])) out.push({link: m[5], url: m[6]});
    else out.push({text: m[0]});
    last = m.index + m[0].length;
  }
  if (last < source.length) out.push({text: source.slice(last)});
  return out;
}

// Text to blocks: {p: [lines]} and {ul: [items]}, each line or item a list
// of inline tokens. Blank lines end a block.
export function markdownBlocks(text) {
  const blocks = [];
  let current = null;
  for (const raw of String(text ?? '').replace(/\r\n?/g, '\n').split('\n')) {
    const line = raw.trimEnd();
    const item = /^\s*[-*]\s+(.*)$/.exec(line);
    if (!line.trim()) {
      current = null;
    } else if (item) {
      if (!current || !current.ul) blocks.push(current = {ul: []});
      current.ul.push(inlineTokens(item[1]));
    } else {
      if (!current || !current.p) blocks.push(current = {p: []});
      current.p.push(inlineTokens(line.trim()));
    }
  }
  return blocks;
}

function inlineMarkup(host, tokens) {
  return tokens.map((t) => {
    if (t.strong !== undefined) return host.html`<strong>${t.strong}</strong>`;
    if (t.em !== undefined) return host.html`<em>${t.em}</em>`;
    if (t.code !== undefined) return host.html`<code>${t.code}</code>`;
    if (t.link !== undefined) return host.html`<a href="#" data-url="${t.url}">${t.link}</a>`;
    return host.html`${t.text}`;
  });
}

// The markup of a text; every piece of it went through host.html as text.
export function renderMarkdown(host, text) {
  return markdownBlocks(text).map((b) => {
    if (b.ul) return host.html`<ul>${b.ul.map((i) => host.html`<li>${inlineMarkup(host, i)}</li>`)}</ul>`;
    const lines = b.p.map((l, i) => (i ? [host.html`<br>`, inlineMarkup(host, l)] : inlineMarkup(host, l)));
    return host.html`<p>${lines}</p>`;
  });
}

// ---- what a box shows ---------------------------------------------------------

// The dialog's content: {title, message, buttons: [{id, label, primary}]}.
// Labels are untranslated here; the caller translates them. A common box
// whose "defaultAnswer" names one of its buttons makes that one the primary
// (focused first, pressed by Enter) and shows it first: a question whose yes
// would end something (leaving a meeting) starts on "cancel", with its
// buttons in the order of the meeting's own leave question.
export function boxContent(box) {
  if (box.type === 'common') {
    let buttons = COMMON_BUTTONS[box.commonBoxType] || COMMON_BUTTONS.ok;
    if (buttons.some((b) => b.id === box.defaultAnswer)) {
      buttons = buttons.map((b) => Object.freeze({id: b.id, label: b.label, primary: b.id === box.defaultAnswer}));
      buttons = [...buttons.filter((b) => b.primary), ...buttons.filter((b) => !b.primary)];
    }
    return {title: box.title || '', message: box.message || '', buttons};
  }
  if (box.type === 'alert' && box.alert) {
    const given = Array.isArray(box.alert.buttons) ? box.alert.buttons : [];
    const buttons = given
        .filter((b) => b && typeof b.action === 'string' && b.action)
        .map((b) => ({id: b.action, label: String(b.text || b.action), primary: !!b.is_default, given: true}));
    return {
      title: box.alert.caption || box.title || '',
      message: box.alert.text || box.message || '',
      buttons: buttons.length ? buttons : COMMON_BUTTONS.ok,
    };
  }
  if (box.type === 'leave_meeting') {
    return {title: box.title || 'Leave meeting', message: box.message || LEAVE_MEETING_TEXT,
      buttons: LEAVE_MEETING_BUTTONS, translateMessage: !box.message, wide: true};
  }
  // The program's name, its version and the support page.
  if (box.type === 'about') {
    const about = box.aboutData || {};
    const url = typeof about.url === 'string' && /^https:\/\/[^\s()]+$/.test(about.url) ? about.url : '';
    return {title: String(about.appName || ''), message: '', about: {version: String(about.appVersion || ''), url},
      buttons: COMMON_BUTTONS.ok};
  }
  // Every other type has a page of its own; until it exists the box is a
  // plain notice that can only be closed.
  return {
    title: box.title || '',
    message: box.message || '',
    buttons: [{id: CLOSE_ANSWER, label: 'Close', primary: true}],
    placeholder: true,
  };
}

// The About box's text: the version, then the support page's link when
// there is one (texts: the translated "Version %s" and "Support").
export function aboutMessage({version = '', url = ''}, texts) {
  const line = texts.version.replace('%s', version);
  return url ? `${line}\n\n[${texts.support}](${url})` : line;
}

// The dialog's markup from its content and translated labels (one host.html
// call, so that the page's policy gets markup it made itself).
export function boxMarkup(host, content, labels = content.buttons.map((b) => b.label)) {
  const primary = Math.max(0, content.buttons.findIndex((b) => b.primary));
  const buttons = content.buttons.map((b, i) => host.html`<button type="button" class="${
    i === primary ? 'button primary' : b.danger ? 'button danger' : 'button'}" data-answer="${b.id}">${labels[i]}</button>`);
  return host.html`<div class="${content.wide ? 'modal-dialog wide' : 'modal-dialog'}" role="dialog" aria-modal="true" aria-labelledby="modal-title" aria-describedby="modal-message"><h2 id="modal-title" class="modal-title">${
    content.title}</h2><div id="modal-message" class="modal-message">${
    renderMarkdown(host, content.message)}</div><div class="modal-buttons">${buttons}</div></div>`;
}

// What a key does inside the dialog. focus: {count, index} of the dialog's
// focusable elements (its links, then its buttons, in that order) and the
// one that has the focus (-1: none). Answers {answer} to answer the box,
// {focus: i} to move the focus to the i-th focusable element, or null.
export function keyAction({key, shiftKey = false}, buttons, {count, index}) {
  if (key === 'Escape') return {answer: CLOSE_ANSWER};
  if (key === 'Enter') {
    const button = index - (count - buttons.length);
    if (index >= 0 && button >= 0 && button < buttons.length) return {answer: buttons[button].id};
    const primary = buttons.findIndex((b) => b.primary);
    return {answer: buttons[primary >= 0 ? primary : 0].id};
  }
  if (key === 'Tab' && count > 0) {
    // The focus stays inside the dialog, wrapping at both ends.
    if (index < 0) return {focus: shiftKey ? count - 1 : 0};
    return {focus: (index + (shiftKey ? count - 1 : 1)) % count};
  }
  return null;
}

// ---- the dialog in a document --------------------------------------------------

// doc: the document; layer: the element that holds the dialog over the page;
// screen: the screen object (modalBoxResponse); t: translation (async);
// openUrl: opens a web link of a message in the browser; onOpenChange(open):
// the page behind the box is to be inert (true) or usable again.
//
// pages: box types that have a page of their own, each a function that
// loads its maker (a promise). A maker gets {box, doc, host, t, body,
// answer} (body: the element the page draws into, under the dialog's
// #modal-title; answer(id) answers the box) and answers the page:
// {render() (a promise; it may draw again at will, the title too),
// onClick(e), onKey(e) (true: the key was the page's), stop()}.
// A page that cannot be loaded shows as the plain notice.
export function createModalBox({doc, host, layer, screen, t = async (s) => s, openUrl = () => {},
  onOpenChange = () => {}, pages = {}, now = () => performance.now()}) {
  let shown = null;  // the state's box being shown
  let content = null;
  let restoreFocus = null;
  let page = null;  // the page of the box shown, when it has one
  let showing = 0;  // counts the shows, so that a slow one gives way to a later one
  // The box last answered and when: a state read before the answer still
  // holds it, and must not bring it back.
  let answered = null;

  const buttonsOf = () => [...layer.querySelectorAll('button[data-answer]')];
  const focusables = () => [...layer.querySelectorAll('a[data-url], button[data-answer]')];

  function stopPage() {
    if (!page) return;
    const stopping = page;
    page = null;
    try {
      stopping.stop?.();
    } catch (e) {
      queueMicrotask(() => { throw e; });
    }
  }

  function close() {
    if (!shown) return;
    stopPage();
    shown = null;
    content = null;
    layer.replaceChildren();
    layer.hidden = true;
    doc.documentElement.dataset.modal = '';
    onOpenChange(false);
    // The control that opened the box gets the focus back; when the page
    // drew it anew meanwhile, the control with its id does.
    const back = restoreFocus && (doc.contains(restoreFocus) ? restoreFocus
      : restoreFocus.id ? doc.getElementById(restoreFocus.id) : null);
    if (back && typeof back.focus === 'function') back.focus();
    restoreFocus = null;
  }

  function answer(id) {
    if (!shown) return;
    answered = {box: shown, at: now()};
    close();
    Promise.resolve(screen.modalBoxResponse(String(id))).catch(() => {});
  }

  async function showPage(box, ticket) {
    let make = null;
    try {
      make = await pages[box.type]();
    } catch (e) {
      queueMicrotask(() => { throw e; });
    }
    if (ticket !== showing) return false;
    if (typeof make !== 'function') return showBox(box, ticket, true);
    if (!shown) restoreFocus = doc.activeElement;
    stopPage();
    shown = box;
    content = {buttons: [], page: true};
    layer.innerHTML = host.html`<div class="modal-dialog page" role="dialog" aria-modal="true" aria-labelledby="modal-title" data-box="${
      box.type}"><h2 id="modal-title" class="modal-title"></h2><div class="modal-page" id="modal-page"></div></div>`;
    layer.hidden = false;
    doc.documentElement.dataset.modal = box.type;
    onOpenChange(true);
    const made = make({box, doc, host, t, body: layer.querySelector('#modal-page'), answer});
    page = made;
    await made.render();
    if (page !== made) return true;
    // The page's own first control, else its first focusable one.
    const body = layer.querySelector('#modal-page');
    const first = body.querySelector('[data-autofocus]:not([disabled])') || body.querySelector(PAGE_FOCUSABLE);
    first?.focus();
    return true;
  }

  // readAt: when the state that holds the box was asked for (the clock of
  // now()); a box drawn from a state asked for before the same box was
  // answered is that answered box, and stays closed.
  async function show(box, readAt = Infinity) {
    if (answered && readAt <= answered.at) {
      if (box && sameBox(box, answered.box)) return false;
    } else {
      answered = null;
    }
    if (sameBox(box, shown)) return false;
    const wasOpen = !!shown;
    const ticket = ++showing;
    if (!box) {
      // The program took the box away: nothing is left to answer.
      close();
      return wasOpen;
    }
    if (Object.hasOwn(pages, box.type)) return showPage(box, ticket);
    return showBox(box, ticket, false);
  }

  async function showBox(box, ticket, placeholder) {
    const next = placeholder ? {...boxContent({...box, type: ''}), placeholder: true} : boxContent(box);
    const labels = await Promise.all(next.buttons.map((b) => (b.given ? b.label : t(b.label))));
    if (!next.title) next.title = await t(next.placeholder ? 'Quorvane' : 'Confirm');
    if (next.translateMessage) {
      next.title = await t(next.title);
      next.message = await t(next.message);
    }
    if (next.about) {
      next.message = aboutMessage(next.about, {version: await t('Version %s'), support: await t('Support')});
    }
    if (ticket !== showing) return false;
    if (!shown) restoreFocus = doc.activeElement;
    stopPage();
    shown = box;
    content = next;
    layer.innerHTML = boxMarkup(host, next, labels);
    layer.hidden = false;
    doc.documentElement.dataset.modal = box.type;
    onOpenChange(true);
    const primary = buttonsOf().find((b) => b.classList.contains('primary')) || buttonsOf()[0];
    if (primary) primary.focus();
    return true;
  }

  layer.addEventListener('click', (e) => {
    if (page) {
      page.onClick?.(e);
      return;
    }
    const link = e.target.closest && e.target.closest('a[data-url]');
    if (link) {
      e.preventDefault();
      if (isWebLink(link.dataset.url)) openUrl(link.dataset.url);
      return;
    }
    const button = e.target.closest && e.target.closest('button[data-answer]');
    if (button) answer(button.dataset.answer);
  });
  // Clicks beside the dialog keep the focus where it is.
  layer.addEventListener('mousedown', (e) => { if (e.target === layer) e.preventDefault(); });
  // The keys work wherever the focus is while the box is up.
  doc.addEventListener('keydown', (e) => {
    if (!shown) return;
    if (page) {
      if (page.onKey?.(e)) {
        e.stopPropagation();
        return;
      }
      const all = [...layer.querySelectorAll(PAGE_FOCUSABLE)];
      const action = pageKeyAction(e, {count: all.length, index: all.indexOf(doc.activeElement)});
      if (!action) return;
      e.preventDefault();
      e.stopPropagation();
      if (action.answer !== undefined) answer(action.answer);
      else all[action.focus]?.focus();
      return;
    }
    // Enter on a link opens it; Enter elsewhere presses a button.
    if (e.key === 'Enter' && e.target.closest && e.target.closest('a[data-url]')) return;
    const all = focusables();
    const action = keyAction(e, content.buttons, {count: all.length, index: all.indexOf(doc.activeElement)});
    if (!action) return;
    e.preventDefault();
    e.stopPropagation();
    if (action.answer !== undefined) answer(action.answer);
    else all[action.focus]?.focus();
  }, true);

  return {
    show,
    close,
    answer,
    get shown() { return shown; },
  };
}
