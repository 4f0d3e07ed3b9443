// The video-statistics window: the running meeting's figures as the
// statistics object keeps them (one poll a second while the window is
// open), the totals, the camera's capture and encoder figures, one row per
// stream that carries data, and the overuse simulation switch. It redraws on
// "meeting-statistic-change"; Escape, its Close button and the title bar's
// close button stop the poll and close the window.

import {backend as windowBackend} from '../../backend.js';
import {makeHooks} from '../../i18n/hooks.js';

export const TEXTS = Object.freeze([
  'Video statistics', 'Close', 'Totals', 'Received', 'Sent', 'Bitrate', 'Data', 'Camera', 'Source frame',
  'Scaled frame', 'Source rate', 'Before encoding', 'After encoding', 'Peer to peer', 'On', 'Off',
  'Simulate capture overuse', 'Streams', 'Stream', 'Packets', 'Resolution', 'Frames per second', 'Frames',
  'Lost', 'Jitter', 'Sent 720p', 'Sent 360p', 'Sent 180p', 'Received video %d', 'Screen sharing',
  'No video', 'No meeting is running.', 'Collecting the figures…',
]);

// The stream fields a row shows, in column order, with their headings.
export const COLUMNS = Object.freeze([
  ['bitrate', 'Bitrate'], ['txBytes', 'Data'], ['txPackets', 'Packets'], ['resolution', 'Resolution'],
  ['fps', 'Frames per second'], ['framesDecoded', 'Frames'], ['fractionLost', 'Lost'], ['jitter', 'Jitter'],
]);

const TEXT_FIELDS = Object.freeze(['bitrate', 'txBytes', 'txPackets', 'rtxBytes', 'rtxPackets', 'resolution',
  'framesDecoded', 'fps', 'keyFrames', 'deltaFrames', 'fractionLost', 'cumulativeLost', 'jitter', 'nackPackets',
  'nackRequests']);

// Whether a stream map carries anything: a slot without video has only
// empty texts.
export function carriesData(stream) {
  return Boolean(stream) && TEXT_FIELDS.some((k) => String(stream[k] ?? '') !== '');
}

// The rows of the streams table: the three sent layers and the received
// slots that carry data, numbered by their slot.
export function streamRows(state) {
  const rows = [];
  for (const [key, label] of [['statsOut720', 'Sent 720p'], ['statsOut360', 'Sent 360p'], ['statsOut180', 'Sent 180p']]) {
    if (carriesData(state?.[key])) rows.push({id: key, label, labelArg: null, stream: state[key]});
  }
  (Array.isArray(state?.statsIn) ? state.statsIn : []).forEach((stream, i) => {
    if (carriesData(stream)) rows.push({id: `statsIn-${i}`, label: 'Received video %d', labelArg: i + 1, stream});
  });
  return rows;
}

function pair(host, id, label, value) {
  return host.html`<div class="figure"><dt id="${id}-label">${label}</dt><dd id="${id}" aria-labelledby="${id}-label">${
    value === undefined || value === null || value === '' ? '–' : value}</dd></div>`;
}

export function statisticsMarkup(host, t, state) {
  if (!state) return host.html`<p class="empty" id="statistics-empty">${t('No meeting is running.')}</p>`;
  const label = (row) => (row.labelArg === null ? t(row.label) : t(row.label).replace('%d', String(row.labelArg)));
  const rows = streamRows(state);
  const body = rows.map((row) => host.html`<tr id="${row.id}"><th scope="row">${label(row)}${
    row.stream.blackStream ? host.html` <span class="black-mark">(${t('No video')})</span>` : ''}</th>${
    COLUMNS.map(([key]) => host.html`<td>${row.stream[key] ?? ''}</td>`)}</tr>`);
  const ss = state.statsSS || {};
  const sharing = [ss.inBytes, ss.outBytes, ss.inBitrate, ss.outBitrate].some((v) => v)
    ? host.html`<tr id="statsSS"><th scope="row">${t('Screen sharing')}</th><td>${ss.inBitrate || ''} / ${ss.outBitrate || ''}</td><td>${
      ss.inBytes || ''} / ${ss.outBytes || ''}</td>${COLUMNS.slice(2).map(() => host.html`<td></td>`)}</tr>`
    : '';
  const table = rows.length || sharing
    ? host.html`<table class="streams" id="statistics-streams" aria-labelledby="streams-title"><thead><tr><th scope="col">${
      t('Stream')}</th>${COLUMNS.map(([, heading]) => host.html`<th scope="col">${t(heading)}</th>`)}</tr></thead><tbody>${body}${
      sharing}</tbody></table>`
    : host.html`<p class="empty" id="statistics-collecting">${t('Collecting the figures…')}</p>`;
  return host.html`<section class="group" aria-labelledby="totals-title"><h2 class="group-title" id="totals-title">${
    t('Totals')}</h2><dl class="figures">${pair(host, 'total-in-bitrate', `${t('Received')}: ${t('Bitrate')}`, state.totalInBitrate)}${
    pair(host, 'total-out-bitrate', `${t('Sent')}: ${t('Bitrate')}`, state.totalOutBitrate)}${
    pair(host, 'total-in-bytes', `${t('Received')}: ${t('Data')}`, state.totalInBytes)}${
    pair(host, 'total-out-bytes', `${t('Sent')}: ${t('Data')}`, state.totalOutBytes)}</dl></section><section class="group" aria-labelledby="camera-title"><h2 class="group-title" id="camera-title">${
    t('Camera')}</h2><dl class="figures">${pair(host, 'source-frame', t('Source frame'), state.sourceFrame)}${
    pair(host, 'scaled-frame', t('Scaled frame'), state.scaledFrame)}${pair(host, 'source-rate', t('Source rate'), state.sourceRate)}${
    pair(host, 'pre-encoded-rate', t('Before encoding'), state.preEncodedRate)}${
    pair(host, 'post-encoded-rate', t('After encoding'), state.postEncodedRate)}${
    pair(host, 'p2p', t('Peer to peer'), state.p2pEnabled ? t('On') : t('Off'))}</dl><label class="check"><input type="checkbox" id="simulate-overuse"${
    state.simulateOveruse ? host.html` checked` : ''}><span>${t('Simulate capture overuse')}</span></label></section><section class="group" aria-labelledby="streams-title"><h2 class="group-title" id="streams-title">${
    t('Streams')}</h2>${table}</section>`;
}

async function start() {
  const doc = document;
  const backend = await windowBackend();
  const hooks = makeHooks(backend.i18n);
  const translated = await Promise.all(TEXTS.map((s) => hooks.t(s)));
  const texts = new Map(TEXTS.map((s, i) => [s, translated[i]]));
  const t = (s) => (texts.has(s) ? texts.get(s) : s);
  doc.title = t('Video statistics');
  doc.body.innerHTML = host.html`<div class="statistics-window"><header class="statistics-header"><h1 class="statistics-title">${
    t('Video statistics')}</h1><button type="button" class="button" id="statistics-close">${t('Close')}</button></header><main class="statistics-body" id="statistics-body"></main></div>`;
  const bodyEl = doc.getElementById('statistics-body');

  async function statistic() {
    const meeting = backend.getMeeting ? await backend.getMeeting() : backend.meeting;
    return meeting ? await meeting.statistic : null;
  }

  let rendering = Promise.resolve();
  async function renderOnce() {
    const object = await statistic();
    const state = object ? await object.getState() : undefined;
    const focused = doc.activeElement && bodyEl.contains(doc.activeElement) ? doc.activeElement.id : null;
    bodyEl.innerHTML = statisticsMarkup(host, t, state);
    if (focused) doc.getElementById(focused)?.focus();
    doc.documentElement.dataset.statisticsRows = String(state ? streamRows(state).length : 0);
    doc.documentElement.dataset.statisticsReady = 'true';
  }
  const render = () => {
    rendering = rendering.then(renderOnce, renderOnce);
    return rendering;
  };

  let closing = false;
  async function close() {
    if (closing) return;
    closing = true;
    const object = await statistic();
    if (object) await object.close();
    await backend.screen.showStatisticsWindow(false);
  }

  const report = (e) => queueMicrotask(() => { throw e; });
  doc.addEventListener('click', (e) => {
    if (e.target.closest('#statistics-close')) close().catch(report);
  });
  doc.addEventListener('change', (e) => {
    if (e.target.id !== 'simulate-overuse') return;
    statistic().then((o) => o?.setSimulateOveruse(e.target.checked ? 1 : 0)).then(render).catch(report);
  });
  doc.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    close().catch(report);
  });
  host.on('closerequest', (e) => {
    e.preventDefault();
    close().catch(report);
  });
  host.on('meeting-statistic-change', () => render().catch(report));
  host.on('meeting-end', () => render().catch(report));
  await render();
  doc.getElementById('statistics-close')?.focus();
}

if (typeof document !== 'undefined' && globalThis.host) start().catch((e) => queueMicrotask(() => { throw e; }));
