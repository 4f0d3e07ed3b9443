// The screen after a chat call nobody answered: it names the contact and
// offers to leave them a message in the call's chat. One field and Send; the
// error sits under the field and is tied to it. Enter sends (Shift+Enter
// starts a new line), Escape goes to the messages.
//
// The screen state's "contactUnavailable" ({contactName}) names the contact;
// the text goes to the chats object's "sendContactUnavailableMessage", which
// sends it and shows the messages. The markup is built without the DOM;
// createContactUnavailableView puts it in place.

export const TEXTS = Object.freeze([
  'Contact unavailable', '%s did not answer.', 'Leave a message in your chat instead.', 'Message',
  'Send', 'Not now', 'Type a message first.',
]);

// The longest message the field takes, in characters.
export const MAX_MESSAGE = 4000;

// The contact's name from the screen state; empty when it has none.
export function contactName(state) {
  const contact = state && typeof state.contactUnavailable === 'object' && state.contactUnavailable
    ? state.contactUnavailable : {};
  return typeof contact.contactName === 'string' ? contact.contactName : '';
}

// What a key in the field does: 'send' for Enter alone, 'leave' for Escape.
export function keyAction(key, shift = false) {
  if (key === 'Escape') return 'leave';
  return key === 'Enter' && !shift ? 'send' : null;
}

// The whole screen. t(text): the translated text (synchronous).
export function unavailableMarkup(host, state, {t = (s) => s, emptyError = false} = {}) {
  const name = contactName(state);
  // The name in an isolate of its own, so that it cannot turn the sentence.
  const sentence = t('%s did not answer.');
  const at = sentence.indexOf('%s');
  const lead = !name ? '' : at < 0 ? sentence
    : host.html`${sentence.slice(0, at)}<bdi>${name}</bdi>${sentence.slice(at + 2)}`;
  const error = emptyError ? t('Type a message first.') : '';
  return host.html`<main class="screen home-screen contact-unavailable-screen" data-screen="contact_unavailable"><div class="home-column"><div class="page-header"><h1 class="screen-title" id="contact-unavailable-title">${
    t('Contact unavailable')}</h1></div><form class="home-form" id="contact-unavailable-form" novalidate aria-labelledby="contact-unavailable-title"><p class="form-lead" id="contact-unavailable-name">${
    lead}</p><p class="form-lead">${t('Leave a message in your chat instead.')}</p><div class="form-fields"><div class="field${
    error ? ' has-error' : ''}" data-field="message"><label class="field-label" for="contact-unavailable-message">${
    t('Message')}</label><textarea class="field-input field-textarea" id="contact-unavailable-message" name="message" rows="4" maxlength="${
    MAX_MESSAGE}" aria-describedby="contact-unavailable-message-error"${error ? host.html` aria-invalid="true"` : ''}></textarea><p class="field-error" id="contact-unavailable-message-error" role="alert"${
    error ? '' : host.html` hidden`}>${error}</p></div></div><div class="button-row"><button type="button" class="button" id="contact-unavailable-leave" data-action="leave">${
    t('Not now')}</button><button type="submit" class="button primary" id="contact-unavailable-send">${
    t('Send')}</button></div></form></div></main>`;
}

// doc: the document; host: the page powers; backend: from backend.js (its
// chats object sends, its screen object goes to the messages); translate(text):
// a promise of the translated text; isBlocked(): true while a modal box takes
// the keys.
export function createContactUnavailableView({doc, host, backend, translate, isBlocked = () => false}) {
  let texts = null;
  let container = null;
  let rendering = Promise.resolve();

  function t(text) {
    return texts && texts.has(text) ? texts.get(text) : text;
  }

  async function loadTexts() {
    if (texts) return;
    const list = await Promise.all(TEXTS.map((s) => translate(s)));
    texts = new Map(TEXTS.map((s, i) => [s, list[i]]));
  }

  function showError(shown) {
    const input = container.querySelector('#contact-unavailable-message');
    const line = container.querySelector('#contact-unavailable-message-error');
    line.textContent = shown ? t('Type a message first.') : '';
    line.hidden = !shown;
    input.closest('.field').classList.toggle('has-error', shown);
    if (shown) input.setAttribute('aria-invalid', 'true');
    else input.removeAttribute('aria-invalid');
  }

  async function renderOnce(target, state) {
    await loadTexts();
    const main = target.querySelector('main.contact-unavailable-screen');
    if (target !== container || !main) {
      container = target;
      target.innerHTML = unavailableMarkup(host, state, {t});
      target.querySelector('#contact-unavailable-message').focus();
    } else {
      // The same screen again: the typed text and the focus stay.
      const name = contactName(state);
      target.querySelector('#contact-unavailable-name').textContent = name ? t('%s did not answer.').replace('%s', name) : '';
    }
    return 'contact_unavailable';
  }

  function render(target, state) {
    rendering = rendering.then(() => renderOnce(target, state), () => renderOnce(target, state));
    return rendering;
  }

  const report = (e) => queueMicrotask(() => { throw e; });

  function send() {
    const input = container.querySelector('#contact-unavailable-message');
    const text = input.value.trim();
    if (!text) {
      showError(true);
      input.focus();
      return;
    }
    showError(false);
    if (backend.chats) backend.chats.sendContactUnavailableMessage(text).catch(report);
  }

  function leave() {
    if (backend.screen && backend.screen.goToScreen) backend.screen.goToScreen('messages').catch(report);
  }

  function onSubmit(e) {
    if (!container || !container.contains(e.target)) return;
    e.preventDefault();
    send();
  }
  function onClick(e) {
    if (!container || !container.contains(e.target)) return;
    if (e.target.closest('button[data-action="leave"]')) leave();
  }
  function onKey(e) {
    if (!container || isBlocked() || !container.isConnected) return;
    const action = keyAction(e.key, e.shiftKey);
    if (action === 'leave') {
      e.preventDefault();
      leave();
    } else if (action === 'send' && e.target && e.target.id === 'contact-unavailable-message') {
      e.preventDefault();
      send();
    }
  }
  doc.addEventListener('submit', onSubmit);
  doc.addEventListener('click', onClick);
  doc.addEventListener('keydown', onKey);

  return {
    render,
    detach() { container = null; },
    stop() {
      doc.removeEventListener('submit', onSubmit);
      doc.removeEventListener('click', onClick);
      doc.removeEventListener('keydown', onKey);
    },
  };
}
