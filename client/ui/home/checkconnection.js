// The connection check's popup on the home screen: four rows in stage order
// (configuration server, web services, media services, bandwidth), each a
// button with its status in words and an icon; the bandwidth row opens the
// measured latency and speeds; the report of a failed stage stands under
// that stage's row.
//
// Opening calls the check object's "start", closing its "stop"; the popup
// reads "getState" again on every "check-connection-state-change". The focus
// moves into the popup, Tab stays inside it, Escape closes it and the focus
// goes back to the control that opened it.
//
// No DOM at import: createCheckConnectionView gets the document.

export const EVENT = 'check-connection-state-change';

// The stages in order: the state's key, the failed-test word, the label.
export const STAGES = Object.freeze([
  Object.freeze({key: 'onlineConfiguration', test: 'online_configuration', label: 'Configuration server'}),
  Object.freeze({key: 'webServices', test: 'web_services', label: 'Web services'}),
  Object.freeze({key: 'mediaServer', test: 'media_server', label: 'Media services'}),
  Object.freeze({key: 'availableBandwidth', test: 'available_bandwidth', label: 'Bandwidth'}),
]);

// A status word to the words shown; anything else reads as waiting.
export const STATUS_TEXT = Object.freeze({
  pending: 'Waiting', in_progress: 'Checking…', fail: 'Failed', success: 'Passed',
});

// The English texts the popup shows; the view translates them once.
export const CHECK_TEXTS = Object.freeze([
  'Check connection', 'Connection check', 'Close', 'Latency', 'Upload speed', 'Download speed',
  'Not measured yet', 'Show the measurements', ...STAGES.map((s) => s.label), ...Object.values(STATUS_TEXT),
]);

export function statusOf(state, key) {
  const s = state && state[key];
  return Object.hasOwn(STATUS_TEXT, s) ? s : 'pending';
}

// The rows as the popup draws them: the stage, its status, and the report
// message when this is the failed stage (a failed stage only: the report of
// a check that failed nothing is empty).
export function checkRows(state) {
  const failedTest = state?.report?.failedTest;
  const message = String(state?.report?.message ?? '');
  return STAGES.map((stage) => {
    const status = statusOf(state, stage.key);
    const report = status === 'fail' && failedTest === stage.test && message ? message : '';
    return {...stage, status, report};
  });
}

// The measurements under the bandwidth row, in the order shown.
export function measurements(state) {
  return [
    {id: 'latency', label: 'Latency', text: String(state?.latency ?? '')},
    {id: 'upload', label: 'Upload speed', text: String(state?.uploadSpeed ?? '')},
    {id: 'download', label: 'Download speed', text: String(state?.downloadSpeed ?? '')},
  ];
}

// The bandwidth row shows its measurements once asked, and by itself when
// the stage failed without a report (a speed too low to take part: its text
// is the reason).
export function showsMeasurements(state, asked) {
  if (asked) return true;
  const bandwidth = checkRows(state)[3];
  return bandwidth.status === 'fail' && !bandwidth.report;
}

// The popup's markup. t(text): the translated text; expanded: whether the
// user opened the measurements.
export function checkMarkup(host, state, {t = (s) => s, expanded = false} = {}) {
  const rows = checkRows(state);
  const open = showsMeasurements(state, expanded);
  const items = rows.map((row, i) => {
    const bandwidth = i === 3;
    const reportId = `check-report-${row.test}`;
    const detailsId = 'check-measurements';
    const described = row.report ? host.html` aria-describedby="${reportId}"` : '';
    const expandedAttr = bandwidth
      ? host.html` aria-expanded="${open ? 'true' : 'false'}" aria-controls="${detailsId}"` : '';
    const details = bandwidth
      ? host.html`<ul class="check-measurements" id="${detailsId}"${open ? '' : host.html` hidden`}>${
        // The check's texts name their measurement ("Latency: 40ms").
        measurements(state).map((m) => host.html`<li class="check-measure" id="check-${m.id}">${
          m.text || `${t(m.label)}: ${t('Not measured yet')}`}</li>`)}</ul>`
      : '';
    const report = row.report
      ? host.html`<p class="check-report" id="${reportId}" role="alert">${row.report}</p>` : '';
    return host.html`<li class="check-item" data-stage="${row.key}" data-status="${row.status}"><button type="button" class="check-row" id="check-row-${
      row.key}"${expandedAttr}${described}${bandwidth ? host.html` title="${t('Show the measurements')}"` : ''}><span class="check-icon ${
      row.status}" aria-hidden="true"></span><span class="check-label">${t(row.label)}</span><span class="check-status">${
      t(STATUS_TEXT[row.status])}</span>${bandwidth ? host.html`<span class="check-chevron${open ? ' open' : ''}" aria-hidden="true"></span>` : ''}</button>${
      report}${details}</li>`;
  });
  return host.html`<section class="modal-dialog check-dialog" role="dialog" aria-modal="true" aria-labelledby="check-title"><h2 class="modal-title" id="check-title">${
    t('Connection check')}</h2><ol class="check-list">${items}</ol><div class="check-buttons"><button type="button" class="button" data-check="close">${
    t('Close')}</button></div></section>`;
}

// doc: the document; host: the page powers; backend: from backend.js;
// translate(text): a promise of the translated text; setBlocked(on): what
// is under the popup stops taking input while it is open.
export function createCheckConnectionView({doc, host, backend, translate, setBlocked = () => {}}) {
  let texts = null;
  let layer = null;
  let opener = null;
  let expanded = false;
  let rendering = Promise.resolve();
  let checkObject = null;

  async function check() {
    if (!checkObject) checkObject = await backend.checkConnection;
    return checkObject;
  }
  async function loadTexts() {
    if (texts) return;
    const list = await Promise.all(CHECK_TEXTS.map((s) => translate(s)));
    texts = new Map(CHECK_TEXTS.map((s, i) => [s, list[i]]));
  }
  const t = (s) => (texts && texts.has(s) ? texts.get(s) : s);

  async function renderOnce() {
    if (!layer) return;
    const state = (await (await check()).getState()) || {};
    if (!layer) return;
    const focusedId = doc.activeElement && layer.contains(doc.activeElement) ? doc.activeElement.id : null;
    const focusedAction = doc.activeElement?.dataset?.check;
    layer.innerHTML = checkMarkup(host, state, {t, expanded});
    doc.documentElement.dataset.checkConnection = checkRows(state).map((r) => r.status).join(' ');
    const again = focusedId ? layer.querySelector('#' + focusedId)
      : focusedAction ? layer.querySelector(`[data-check="${focusedAction}"]`) : null;
    (again || layer.querySelector('.check-row'))?.focus();
  }
  function render() {
    rendering = rendering.then(renderOnce, renderOnce);
    return rendering;
  }
  const onEvent = () => { render().catch(report); };
  const report = (e) => queueMicrotask(() => { throw e; });

  function onKey(e) {
    if (!layer) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close().catch(report);
      return;
    }
    if (e.key !== 'Tab') return;
    const focusable = [...layer.querySelectorAll('button:not([disabled])')];
    if (!focusable.length) return;
    const first = focusable[0];
    const last = focusable[focusable.length - 1];
    if (e.shiftKey && doc.activeElement === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && doc.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  }
  function onClick(e) {
    if (!layer) return;
    if (e.target === layer) {
      close().catch(report);
      return;
    }
    const button = e.target.closest('button');
    if (!button || !layer.contains(button)) return;
    if (button.dataset.check === 'close') {
      close().catch(report);
    } else if (button.id === 'check-row-availableBandwidth') {
      expanded = !expanded;
      render().catch(report);
    }
  }

  async function open(control) {
    if (layer) return;
    await loadTexts();
    opener = control || doc.activeElement;
    expanded = false;
    layer = doc.createElement('div');
    layer.className = 'modal-layer check-layer';
    layer.id = 'check-connection';
    doc.body.append(layer);
    layer.addEventListener('keydown', onKey);
    layer.addEventListener('click', onClick);
    setBlocked(true);
    host.on(EVENT, onEvent);
    await (await check()).start();
    await render();
  }

  async function close() {
    if (!layer) return;
    const gone = layer;
    layer = null;
    host.off(EVENT, onEvent);
    gone.removeEventListener('keydown', onKey);
    gone.removeEventListener('click', onClick);
    gone.remove();
    delete doc.documentElement.dataset.checkConnection;
    setBlocked(false);
    if (opener && opener.isConnected) opener.focus();
    opener = null;
    await (await check()).stop();
  }

  return {open, close, isOpen: () => Boolean(layer)};
}
