// The Audio tab: the microphone and the speaker, each with its device list,
// its volume (where the system lets it be set) and its level; the speaker
// has its test sound. The microphone has its noise suppression and the
// hold-Space-to-talk switch. While the tab is shown the audio-devices object
// listens to the microphone, so its level is live. All of it goes through
// the audio-devices object; the tab's own panel has no state.

export const AUDIO_TEXTS = Object.freeze([
  'Microphone', 'Speaker', 'Volume', 'Input level', 'Output level', 'Playing…', 'Test speaker', 'Same as System', 'Adjust the volume automatically',
  'The program has no access to the microphone. Allow it in the system settings.',
  'Open system settings', 'No device found', 'Suppress background noise', 'Hold Space to talk while muted',
  'Noise suppression can be switched during a meeting.',
]);

// The events after which the tab reads the state again; "audio-level-change"
// carries the levels and moves the meters alone.
export const AUDIO_EVENTS = Object.freeze(['audio-devices-change', 'audio-volume-change', 'krisp-enable-change']);
export const AUDIO_LEVEL_EVENT = 'audio-level-change';

function options(host, t, list, current) {
  if (!list || list.length === 0) return host.html`<option value="">${t('No device found')}</option>`;
  return list.map((name) => host.html`<option value="${name}"${name === current ? host.html` selected` : ''}>${
    name === 'Same as System' ? t('Same as System') : name}</option>`);
}

function meter(host, id, label, level, extra = '') {
  const value = Math.max(0, Math.min(100, Number(level) || 0));
  return host.html`<div class="level-row"><span class="level-label" id="${id}-label">${label}</span><div class="level-line"><div class="level-meter" id="${
    id}" role="meter" aria-labelledby="${id}-label" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${
    value}"><span class="level-fill" style="width: ${value}%"></span></div>${extra}</div></div>`;
}

// The slider's track is filled up to its value: --fill, a fraction of the
// range, follows the value.
function fillOf(value) {
  return String(Math.max(0, Math.min(100, Number(value) || 0)) / 100);
}

// A device's volume; beside: a switch that shares its line.
function volume(host, t, id, value, settable, beside = '') {
  const slider = host.html`<input type="range" class="volume" id="${
    id}" min="0" max="100" step="1" value="${Number(value) || 0}" style="--fill: ${fillOf(value)}"${
    settable ? '' : host.html` disabled`}>`;
  return host.html`<div class="field-row"><label class="field-label" for="${id}">${t('Volume')}</label>${
    beside ? host.html`<div class="volume-line">${slider}${beside}</div>` : slider}</div>`;
}

// One of the microphone's switches; note: why it did not take, read out
// with it.
function check(host, id, name, on, label, note = '') {
  const described = note ? host.html` aria-describedby="${id}-note"` : '';
  return host.html`<label class="check"><input type="checkbox" id="${id}" name="${name}"${on ? host.html` checked` : ''}${
    described}><span>${label}</span></label>`;
}

// The tab's markup for the audio-devices state s, with krispEnabled (what
// "getKrispEnabled" reads) and krispNote (why a switch did not take).
export function audioMarkup(host, t, s = {}) {
  const denied = s.permissionsGranted === false
    ? host.html`<div class="notice" role="alert"><p>${
      t('The program has no access to the microphone. Allow it in the system settings.')}</p><button type="button" class="button" data-action="system-settings">${
      t('Open system settings')}</button></div>`
    : '';
  const playing = Boolean(s.playoutDeviceCheckInProgress);
  const test = host.html`<button type="button" class="button" id="speaker-test" data-action="speaker-test"${
    playing ? host.html` disabled aria-busy="true"` : ''}>${playing ? t('Playing…') : t('Test speaker')}</button>`;
  return host.html`${denied}<section class="group" aria-labelledby="mic-title"><h2 class="group-title" id="mic-title">${
    t('Microphone')}</h2><div class="field-row"><label class="field-label" for="mic-device">${
    t('Microphone')}</label><select id="mic-device" name="mic">${
    options(host, t, s.recordDevicesList, s.currentRecordDevice)}</select></div>${
    volume(host, t, 'mic-volume', s.recordDeviceVolume, s.recordDeviceVolumeSettable && !s.autoAdjustLevel,
      check(host, 'mic-auto', 'autoAdjustLevel', s.autoAdjustLevel, t('Adjust the volume automatically')))}<div class="field-row"><span class="field-label"></span><div class="check-group">${
    check(host, 'mic-krisp', 'krispEnabled', s.krispEnabled, t('Suppress background noise'), s.krispNote)}${
    check(host, 'mic-ptt', 'pttEnabled', s.pttEnabled, t('Hold Space to talk while muted'))}${s.krispNote
    ? host.html`<p class="field-hint" id="mic-krisp-note" role="status">${t(s.krispNote)}</p>` : ''}</div></div>${
    meter(host, 'mic-level', t('Input level'), s.recordDeviceLevel)}</section><section class="group" aria-labelledby="speaker-title"><h2 class="group-title" id="speaker-title">${
    t('Speaker')}</h2><div class="field-row"><label class="field-label" for="speaker-device">${
    t('Speaker')}</label><select id="speaker-device" name="speaker">${
    options(host, t, s.playoutDevicesList, s.currentPlayoutDevice)}</select></div>${
    volume(host, t, 'speaker-volume', s.playoutDeviceVolume, s.playoutDeviceVolumeSettable)}${
    meter(host, 'speaker-level', t('Output level'), s.playoutDeviceLevel, test)}</section>`;
}

// Draws the tab into container and wires its controls to devices (the
// audio-devices object). Redraws keep the focused control focused; level
// and volume events update only the meters and sliders.
export function createAudioTab({doc, host, devices, t}) {
  let container = null;
  let state = {};

  // Why the noise switch did not take, until the next switch.
  let krispNote = '';

  async function read() {
    const [s, krisp] = devices ? await Promise.all([devices.getState(), devices.getKrispEnabled()]) : [];
    state = {...(s || {}), krispEnabled: Boolean(krisp), krispNote};
    return state;
  }

  function updateMeters(root) {
    for (const [id, level] of [['mic-level', state.recordDeviceLevel], ['speaker-level', state.playoutDeviceLevel]]) {
      const el = root.querySelector('#' + id);
      if (!el) continue;
      const value = String(Math.max(0, Math.min(100, Number(level) || 0)));
      if (el.getAttribute('aria-valuenow') === value) continue;
      el.setAttribute('aria-valuenow', value);
      el.firstElementChild.style.width = value + '%';
    }
  }

  function updateLive(root) {
    updateMeters(root);
    for (const [id, value] of [['mic-volume', state.recordDeviceVolume], ['speaker-volume', state.playoutDeviceVolume]]) {
      const el = root.querySelector('#' + id);
      if (el && doc.activeElement !== el) {
        el.value = String(Number(value) || 0);
        el.style.setProperty('--fill', fillOf(value));
      }
    }
  }

  let drawn = '';  // the markup last drawn into container

  // Whether the lists and the switch show the state's choices; a choice the
  // program did not take shows otherwise until the tab is drawn again.
  function showsChoices(root) {
    const shown = (list, current) => (!list || list.length === 0 ? '' : list.includes(current) ? current : list[0]);
    return root.querySelector('#mic-device')?.value === shown(state.recordDevicesList, state.currentRecordDevice) &&
      root.querySelector('#speaker-device')?.value === shown(state.playoutDevicesList, state.currentPlayoutDevice) &&
      root.querySelector('#mic-auto')?.checked === Boolean(state.autoAdjustLevel) &&
      root.querySelector('#mic-krisp')?.checked === Boolean(state.krispEnabled) &&
      root.querySelector('#mic-ptt')?.checked === Boolean(state.pttEnabled);
  }

  async function render(target, event) {
    await read();
    if (event && event !== 'audio-devices-change' && event !== 'krisp-enable-change' && container === target && target.querySelector('#mic-device')) {
      updateLive(target);
      return;
    }
    const markup = audioMarkup(host, t, state);
    // News that changes nothing shown (a test started or stopped) leaves
    // the controls as they are.
    if (container === target && String(markup) === drawn && showsChoices(target)) return;
    const focusId = doc.activeElement && target.contains(doc.activeElement) ? doc.activeElement.id : null;
    container = target;
    drawn = String(markup);
    target.innerHTML = markup;
    if (focusId) target.querySelector('#' + focusId)?.focus();
  }

  async function onChange(e) {
    if (!container || !container.contains(e.target) || !devices) return;
    const el = e.target;
    if (el.id === 'mic-device') await devices.setRecordDevice(el.value);
    else if (el.id === 'speaker-device') await devices.setPlayoutDevice(el.value);
    else if (el.id === 'mic-auto') await devices.setAutoAdjustLevel(el.checked);
    else if (el.id === 'mic-ptt') await devices.enablePtt(el.checked);
    else if (el.id === 'mic-krisp') {
      // Outside a meeting there is no microphone stream to clean: the
      // switch stays as it was, and says so.
      await devices.setKrispEnabled(el.checked);
      krispNote = Boolean(await devices.getKrispEnabled()) === el.checked ? '' : 'Noise suppression can be switched during a meeting.';
      await render(container);
    }
  }
  async function onInput(e) {
    const el = e.target;
    if (!container || !container.contains(el) || (el.id !== 'mic-volume' && el.id !== 'speaker-volume')) return;
    const v = Number(el.value);
    el.style.setProperty('--fill', fillOf(v));
    if (!devices) return;
    if (el.id === 'mic-volume') await devices.setRecordDeviceVolume(v);
    else await devices.setPlayoutDeviceVolume(v);
  }
  async function onClick(e) {
    if (!container || !container.contains(e.target) || !devices) return;
    const button = e.target.closest('button[data-action]');
    if (!button || button.disabled) return;
    if (button.dataset.action === 'speaker-test') await devices.checkPlayoutDevice();
    else if (button.dataset.action === 'system-settings') await devices.openSystemPreferences();
  }
  const report = (e) => queueMicrotask(() => { throw e; });
  const handlers = {
    change: (e) => onChange(e).catch(report),
    input: (e) => onInput(e).catch(report),
    click: (e) => onClick(e).catch(report),
  };
  for (const [name, fn] of Object.entries(handlers)) doc.addEventListener(name, fn);

  // A level event's levels: only the meters move, nothing is read.
  function levels(value) {
    if (!value || typeof value !== 'object') return;
    for (const key of ['recordDeviceLevel', 'playoutDeviceLevel']) {
      if (typeof value[key] === 'number') state[key] = value[key];
    }
    if (container) updateMeters(container);
  }

  return {
    render,
    levels,
    // Live levels while the tab is shown.
    async shown(on) { if (devices) await devices.enableAuxEvents(on); },
    detach() { container = null; },
  };
}
