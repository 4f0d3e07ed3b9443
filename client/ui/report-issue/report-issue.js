// The problem-report window: the form (description, contact, "Attach
// application logs", an image from the file dialog), then while sending a
// busy state, and the result with the report's id or the error. The page
// redraws on "report-issue-change"; Escape and Close close the window unless
// a report is being sent.

import {backend as windowBackend} from '../backend.js';
import {applyDirection} from '../i18n/direction.js';
import {makeHooks} from '../i18n/hooks.js';

const doc = document;

export const TEXTS = [
  'Report a problem', 'Tell us what went wrong. The description and your contact address are sent to our support team.',
  'Description', 'Contact e-mail', 'Attach application logs', 'Image', 'No image chosen', 'Choose image...',
  'Remove image', 'Send Report', 'Sending...', 'Close', 'Thank you. Your report was sent.', 'Report id:',
  'The report could not be sent. Check your connection and try again.', 'Try again',
  'Please describe the problem.', 'Please enter your contact e-mail.',
];

// The form's errors, each next to its field; empty when it may be sent.
export function formErrors({description, contact}, t = (s) => s) {
  const errors = {};
  if (!description.trim()) errors.description = t('Please describe the problem.');
  if (!contact.trim()) errors.contact = t('Please enter your contact e-mail.');
  return errors;
}

async function start() {
  const backend = await windowBackend();
  const hooks = makeHooks(backend.i18n);
  await applyDirection(document, backend.i18n);
  const translated = await Promise.all(TEXTS.map((s) => hooks.t(s)));
  const texts = new Map(TEXTS.map((s, i) => [s, translated[i]]));
  const t = (s) => (texts.has(s) ? texts.get(s) : s);
  const report = backend.reportIssue;
  // What the user typed, kept across redraws.
  const form = {description: '', contact: '', logs: true, image: null, errors: {}};
  let filled = false;
  let state = {};

  doc.title = t('Report a problem');

  function formView() {
    const e = form.errors;
    const busy = Boolean(state.busy);
    const dis = busy ? host.html` disabled` : '';
    return host.html`<p class="report-intro">${t('Tell us what went wrong. The description and your contact address are sent to our support team.')}</p>
<form class="report-form" id="report-form" novalidate>
<div class="field"><label class="field-label" for="report-description">${t('Description')}</label><textarea class="field-input" id="report-description"${
      e.description ? host.html` aria-invalid="true" aria-describedby="report-description-error"` : ''}${dis}>${form.description}</textarea>${
      e.description ? host.html`<p class="field-error" id="report-description-error" role="alert">${e.description}</p>` : ''}</div>
<div class="field"><label class="field-label" for="report-contact">${t('Contact e-mail')}</label><input class="field-input" id="report-contact" type="email" value="${form.contact}"${
      e.contact ? host.html` aria-invalid="true" aria-describedby="report-contact-error"` : ''}${dis}>${
      e.contact ? host.html`<p class="field-error" id="report-contact-error" role="alert">${e.contact}</p>` : ''}</div>
<label class="check"><input type="checkbox" id="report-logs"${form.logs ? host.html` checked` : ''}${dis}><span>${t('Attach application logs')}</span></label>
<div class="field"><span class="field-label" id="report-image-label">${t('Image')}</span><div class="image-row"><span class="image-name" id="report-image-name">${
      form.image ? form.image.name : t('No image chosen')}</span><button type="button" class="button" id="report-image"${dis}>${t('Choose image...')}</button>${
      form.image ? host.html`<button type="button" class="button" id="report-image-remove"${dis}>${t('Remove image')}</button>` : ''}</div></div>
</form>
<div class="report-buttons"><button type="button" class="button" id="report-close"${dis}>${t('Close')}</button><button type="submit" form="report-form" class="button primary" id="report-send"${dis}>${
      busy ? t('Sending...') : t('Send Report')}</button></div>`;
  }

  function resultView() {
    return host.html`<p class="report-message" role="status">${t('Thank you. Your report was sent.')}</p>${
      state.reportId ? host.html`<p class="report-status">${t('Report id:')} <span class="report-id" id="report-id">${state.reportId}</span></p>` : ''}
<div class="report-buttons"><button type="button" class="button primary" id="report-close">${t('Close')}</button></div>`;
  }

  function errorView() {
    return host.html`<p class="report-error" role="alert" id="report-error">${t('The report could not be sent. Check your connection and try again.')}</p>
<div class="report-buttons"><button type="button" class="button" id="report-close">${t('Close')}</button><button type="button" class="button primary" id="report-retry">${t('Try again')}</button></div>`;
  }

  function draw(focusId) {
    const focused = focusId || (doc.activeElement && doc.activeElement.id);
    const view = state.busy ? formView() : state.mode === 'result' ? resultView() : state.mode === 'error' ? errorView() : formView();
    doc.body.innerHTML = host.html`<div class="report-window"><h1 class="report-title">${t('Report a problem')}</h1>${view}</div>`;
    doc.documentElement.dataset.reportView = state.busy ? 'busy' : (state.mode || 'report');
    const target = (focused && doc.getElementById(focused)) ||
        doc.getElementById(state.mode === 'report' ? 'report-description' : 'report-close');
    if (target && !target.disabled) target.focus();
  }

  async function refresh(focusId) {
    state = (report && (await report.getState())) || {};
    if (!filled && state.shown) {
      filled = true;
      form.contact = state.contact || '';
    }
    draw(focusId);
  }

  function readForm() {
    const d = doc.getElementById('report-description');
    const c = doc.getElementById('report-contact');
    const l = doc.getElementById('report-logs');
    if (d) form.description = d.value;
    if (c) form.contact = c.value;
    if (l) form.logs = l.checked;
  }

  async function send() {
    readForm();
    form.errors = formErrors(form, t);
    if (Object.keys(form.errors).length) {
      draw(form.errors.description ? 'report-description' : 'report-contact');
      return;
    }
    await report.sendReport({description: form.description.trim(), contact: form.contact.trim(),
      send_logs: form.logs, imagefile: form.image ? form.image.token : ''});
    await refresh();
  }

  async function chooseImage() {
    readForm();
    const chosen = await host.openFileDialog({multiple: false,
      filters: [{name: t('Image'), patterns: ['*.png', '*.jpg', '*.jpeg']}]});
    if (chosen && chosen.length) form.image = chosen[0];
    draw('report-image');
  }

  function close() {
    if (state.busy) return;
    if (report) report.close();
  }

  doc.addEventListener('submit', (ev) => {
    ev.preventDefault();
    send();
  });
  doc.addEventListener('click', (ev) => {
    const id = ev.target.closest('button')?.id;
    if (id === 'report-close') close();
    else if (id === 'report-image') chooseImage();
    else if (id === 'report-image-remove') {
      readForm();
      form.image = null;
      draw('report-image');
    } else if (id === 'report-retry') {
      // Back to the form with what was typed.
      state = {...state, mode: 'report'};
      draw('report-send');
    }
  });
  // Typing clears that field's error in place: a redraw would move the caret.
  doc.addEventListener('input', (ev) => {
    readForm();
    const key = ev.target.id.replace('report-', '');
    if (!form.errors[key]) return;
    delete form.errors[key];
    ev.target.removeAttribute('aria-invalid');
    ev.target.removeAttribute('aria-describedby');
    doc.getElementById(ev.target.id + '-error')?.remove();
  });
  doc.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape') {
      ev.preventDefault();
      close();
    }
  });
  host.on('report-issue-change', () => refresh());
  await refresh();
  doc.documentElement.dataset.reportReady = '1';
}

if (typeof document !== 'undefined' && globalThis.host) start();
