// The incoming-call window: the caller's names, Answer (replacing a running
// meeting when one runs), Answer in my meeting when offered, and Decline; a
// blocked call says why. Drawn again on every change of the call; the first
// button takes the focus, Escape declines.

import {backend as windowBackend} from '../../backend.js';
import {applyDirection} from '../../i18n/direction.js';
import {makeHooks} from '../../i18n/hooks.js';
import {incomingMarkup, screenTexts} from '../phone.js';

const doc = document;

async function start() {
  const backend = await windowBackend();
  const hooks = makeHooks(backend.i18n);
  await applyDirection(document, backend.i18n);
  const t = await screenTexts((text) => hooks.t(text));
  let call = null;

  async function draw() {
    const state = (await backend.phone.getState()) || {};
    call = state.incomingCall ? await backend.phone.incomingCall : null;
    if (!call) {
      doc.body.innerHTML = '';
      return;
    }
    const [names, options, blocked, silent] = await Promise.all([call.names, call.options, call.isBlocked, call.isSilent]);
    const focused = doc.activeElement && doc.activeElement.dataset ? doc.activeElement.dataset.mode || doc.activeElement.dataset.action : null;
    doc.body.innerHTML = incomingMarkup(host, {...(names || {}), ...(options || {}), blocked, silent}, t);
    const again = focused && (doc.querySelector(`[data-mode="${focused}"]`) || doc.querySelector(`[data-action="${focused}"]`));
    (again || doc.querySelector('button:not([disabled])'))?.focus();
  }

  doc.addEventListener('click', (e) => {
    const button = e.target.closest('button[data-action]');
    if (!button || !call) return;
    if (button.dataset.action === 'answer') call.accept(Number(button.dataset.mode) || 1).catch(() => {});
    if (button.dataset.action === 'decline') call.decline().catch(() => {});
  });
  doc.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && call) {
      e.preventDefault();
      call.decline().catch(() => {});
    }
  });
  for (const name of ['phone-incoming-call-change', 'phone-change']) host.on(name, () => { draw().catch(() => {}); });
  await draw();
  doc.documentElement.dataset.ready = 'true';
}

start();
