// The security-code screen: a protected meeting asks the joining user for its
// code. One field, Join and Cancel; the error sits under the field and is
// tied to it. While a code is being checked the field and Join wait; Cancel
// stays available. Enter joins, Escape cancels.
//
// The screen state's "securityCode" ({progress, error}) drives the page; the
// answer goes to the meeting object's "enterSecurityCode" (code, cancel).
// The markup is built without the DOM; createSecurityCodeView puts it in
// place and keeps what the user typed while the state changes.

export const TEXTS = Object.freeze([
  'Security code', 'This meeting is protected. Type the security code you were given by the host.',
  'Join', 'Checking…', 'Cancel', 'The security code is not correct. Check it and try again.',
  'Type the security code.',
]);

// The page's flags from the screen state; a missing map counts as neither.
export function codeState(state) {
  const code = state && typeof state.securityCode === 'object' && state.securityCode ? state.securityCode : {};
  return {progress: Boolean(code.progress), error: Boolean(code.error)};
}

// What a key does on the page: 'cancel' for Escape; Enter submits the form
// by itself.
export function keyAction(key) {
  return key === 'Escape' ? 'cancel' : null;
}

// Whether an update of the page brings the answer to a sent code: the code is
// then selected, to be corrected or retyped. The page reads the state after
// each change, so a quick check can come and go between two reads: besides
// the end of a check it saw (wasBusy), a refusal after a sent code (sent)
// counts as the answer.
export function codeAnswered({wasBusy, sent}, {progress, error}) {
  if (progress) return false;
  return wasBusy || (sent && error);
}

// The error under the field: the service's refusal, or the local one for an
// empty code (emptyError), else none.
export function errorText(t, {error}, emptyError = false) {
  if (emptyError) return t('Type the security code.');
  return error ? t('The security code is not correct. Check it and try again.') : '';
}

// The whole screen. t(text): the translated text (synchronous).
export function securityCodeMarkup(host, state, {t = (s) => s, emptyError = false} = {}) {
  const flags = codeState(state);
  const error = errorText(t, flags, emptyError);
  const busy = flags.progress;
  return host.html`<main class="screen home-screen security-code-screen" data-screen="security_code"><div class="home-column"><div class="page-header"><h1 class="screen-title" id="security-code-title">${
    t('Security code')}</h1></div><form class="home-form" id="security-code-form" novalidate aria-labelledby="security-code-title" aria-busy="${
    busy ? 'true' : 'false'}"><p class="form-lead">${
    t('This meeting is protected. Type the security code you were given by the host.')}</p><fieldset class="form-fields"${
    busy ? host.html` disabled` : ''}><div class="field${error ? ' has-error' : ''}" data-field="security_code"><label class="field-label" for="security-code-input">${
    t('Security code')}</label><input class="field-input" id="security-code-input" name="security_code" type="password" autocomplete="off" spellcheck="false" aria-describedby="security-code-input-error"${
    error ? host.html` aria-invalid="true"` : ''}><p class="field-error" id="security-code-input-error" role="alert"${
    error ? '' : host.html` hidden`}>${error}</p></div></fieldset><div class="button-row"><button type="button" class="button" id="security-code-cancel" data-action="cancel">${
    t('Cancel')}</button><button type="submit" class="button primary" id="security-code-submit"${
    busy ? host.html` disabled` : ''}><span class="spinner" aria-hidden="true"${busy ? '' : host.html` hidden`}></span><span class="button-label">${
    busy ? t('Checking…') : t('Join')}</span></button></div></form></div></main>`;
}

// doc: the document; host: the page powers; backend: from backend.js (its
// getMeeting() gives the meeting object); translate(text): a promise of the
// translated text; isBlocked(): true while a modal box takes the keys.
export function createSecurityCodeView({doc, host, backend, translate, isBlocked = () => false}) {
  let texts = null;
  let container = null;
  let emptyError = false;
  // A code was sent and its answer has not been drawn yet.
  let sent = false;
  let rendering = Promise.resolve();

  function t(text) {
    return texts && texts.has(text) ? texts.get(text) : text;
  }

  async function loadTexts() {
    if (texts) return;
    const list = await Promise.all(TEXTS.map((s) => translate(s)));
    texts = new Map(TEXTS.map((s, i) => [s, list[i]]));
  }

  async function meeting() {
    return backend.getMeeting ? backend.getMeeting() : backend.meeting;
  }

  // The flags into the page in place: the typed code and the focus stay.
  function update(root, flags) {
    const input = root.querySelector('#security-code-input');
    const line = root.querySelector('#security-code-input-error');
    const message = errorText(t, flags, emptyError);
    line.textContent = message;
    line.hidden = !message;
    input.closest('.field').classList.toggle('has-error', Boolean(message));
    if (message) input.setAttribute('aria-invalid', 'true');
    else input.removeAttribute('aria-invalid');
    const form = root.querySelector('form');
    const wasBusy = form.getAttribute('aria-busy') === 'true';
    form.setAttribute('aria-busy', flags.progress ? 'true' : 'false');
    root.querySelector('fieldset').disabled = flags.progress;
    const submit = root.querySelector('#security-code-submit');
    submit.disabled = flags.progress;
    submit.querySelector('.spinner').hidden = !flags.progress;
    submit.querySelector('.button-label').textContent = flags.progress ? t('Checking…') : t('Join');
    // Back from a check: the code is selected, to be corrected or retyped.
    if (codeAnswered({wasBusy, sent}, flags)) {
      sent = false;
      input.focus();
      input.select();
    }
  }

  async function renderOnce(target, state) {
    await loadTexts();
    const flags = codeState(state);
    if (target !== container || !target.querySelector('main.security-code-screen')) {
      container = target;
      emptyError = false;
      sent = false;
      target.innerHTML = securityCodeMarkup(host, state, {t});
      target.querySelector('#security-code-input').focus();
    } else {
      update(target, flags);
    }
    return 'security_code';
  }

  // Draws (or updates) the screen inside target from the screen state.
  function render(target, state) {
    rendering = rendering.then(() => renderOnce(target, state), () => renderOnce(target, state));
    return rendering;
  }

  async function answer(code, cancel) {
    const m = await meeting();
    if (m) await m.enterSecurityCode(code, cancel);
  }

  const report = (e) => queueMicrotask(() => { throw e; });

  function onSubmit(e) {
    if (!container || !container.contains(e.target)) return;
    e.preventDefault();
    const input = container.querySelector('#security-code-input');
    if (!input || input.disabled) return;
    const code = input.value;
    if (!code) {
      emptyError = true;
      update(container, {progress: false, error: false});
      input.focus();
      return;
    }
    emptyError = false;
    sent = true;
    answer(code, false).catch(report);
  }
  function onClick(e) {
    if (!container || !container.contains(e.target)) return;
    const button = e.target.closest('button[data-action="cancel"]');
    if (button) answer('', true).catch(report);
  }
  function onKey(e) {
    if (!container || isBlocked() || !container.isConnected) return;
    if (keyAction(e.key) !== 'cancel') return;
    e.preventDefault();
    answer('', true).catch(report);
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
