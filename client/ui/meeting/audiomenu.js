// The meeting's audio menu, opened by the chevron beside the audio button:
// what the mute button mutes (the microphone, the sound shared with the
// screen, or both), noise suppression, hold Space to talk while muted, and
// a keypad that answers a phone menu with touch tones. Beside the button,
// what the audio is doing: the welcome message playing, the call to the
// user's phone, and "Speaking" while Space holds the microphone open.


export const AUDIO_MENU_TEXTS = Object.freeze([
  'Audio options', 'Mute button mutes', 'Microphone only', 'Shared sound only', 'Microphone and shared sound',
  'Suppress background noise', 'Hold Space to talk while muted', 'Keypad', 'Hide keypad', 'Touch tones',
  'Playing the welcome message…', 'Calling your phone…', 'Speaking',
]);

// Noise suppression has its own event; the rest comes with the meeting's
// audio and the audio devices.
export const AUDIO_MENU_EVENTS = Object.freeze(['krisp-enable-change']);

export const SOFT_MUTE_MODES = Object.freeze([
  Object.freeze({mode: 'microphone', label: 'Microphone only'}),
  Object.freeze({mode: 'soundsharing', label: 'Shared sound only'}),
  Object.freeze({mode: 'all', label: 'Microphone and shared sound'}),
]);

export const KEYPAD = Object.freeze(['1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '0', '#']);

// What the audio is doing, said beside its button; '' when nothing.
export function audioStatus(audio) {
  if (!audio) return '';
  if (audio.welcomeInProgress) return 'Playing the welcome message…';
  if (audio.dialoutInProgress) return 'Calling your phone…';
  if (audio.temporarilyUnmuted) return 'Speaking';
  return '';
}

function check(host, id, action, on, label) {
  return host.html`<button type="button" class="menu-item${on ? ' checked' : ''}" role="menuitemcheckbox" aria-checked="${
    String(Boolean(on))}" id="${id}" data-action="${action}">${label}</button>`;
}

// The chevron, the menu while open, and the status. audio: the meeting
// audio's state; krisp, ptt: the switches; keypad: the keypad is shown.
export function audioToolsMarkup(host, t, {audio, open = false, krisp = false, ptt = false, keypad = false,
  chevron = true} = {}) {
  const status = audioStatus(audio);
  const statusMarkup = host.html`<span class="tool-status${status === 'Speaking' ? ' speaking' : ''}" id="tool-audio-status" role="status"${
    status ? '' : host.html` hidden`}>${status ? t(status) : ''}</span>`;
  if (!chevron) return statusMarkup;
  const button = host.html`<button type="button" class="tool-chevron" id="tool-audio-menu" data-action="audio-menu" aria-haspopup="menu" aria-expanded="${
    String(open)}" aria-label="${t('Audio options')}" title="${open ? '' : t('Audio options')}">${host.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M7 14l5-5 5 5"/></svg>`}</button>`;
  if (!open) return host.html`${button}${statusMarkup}`;
  const mode = audio?.softMuteMode;
  const modes = SOFT_MUTE_MODES.map((m) => host.html`<button type="button" class="menu-item${m.mode === mode ? ' checked' : ''}" role="menuitemradio" aria-checked="${
    String(m.mode === mode)}" id="soft-mute-${m.mode}" data-action="soft-mute" data-mode="${m.mode}">${t(m.label)}</button>`);
  const pad = keypad ? host.html`<div class="keypad" role="group" aria-label="${t('Touch tones')}">${KEYPAD.map((d) => host.html`<button type="button" class="keypad-key" id="dtmf-${
    d === '*' ? 'star' : d === '#' ? 'hash' : d}" data-action="dtmf" data-digit="${d}">${d}</button>`)}</div>` : '';
  const menu = host.html`<div class="tool-menu audio-menu" id="audio-menu" role="menu" aria-label="${t('Audio options')}"><div class="menu-heading" role="presentation">${
    t('Mute button mutes')}</div>${modes}<div class="menu-separator" role="separator"></div>${
    check(host, 'audio-krisp', 'toggle-krisp', krisp, t('Suppress background noise'))}${
    check(host, 'audio-ptt', 'toggle-ptt', ptt, t('Hold Space to talk while muted'))}<button type="button" class="menu-item" role="menuitem" id="audio-keypad" data-action="toggle-keypad" aria-expanded="${
    String(keypad)}">${t(keypad ? 'Hide keypad' : 'Keypad')}</button>${pad}</div>`;
  return host.html`${button}${menu}${statusMarkup}`;
}

// What a click in the menu asks of the objects: [object, method, argument]
// (object: 'audio' the meeting's audio, 'devices' the audio devices,
// 'meeting' the meeting), or null for a click the view keeps.
export function audioMenuCall(action, element, {krisp = false, ptt = false} = {}) {
  switch (action) {
    case 'soft-mute': return ['audio', 'setSoftMuteMode', String(element?.dataset?.mode ?? '')];
    case 'toggle-krisp': return ['devices', 'setKrispEnabled', !krisp];
    case 'toggle-ptt': return ['devices', 'enablePtt', !ptt];
    case 'dtmf': {
      const digit = String(element?.dataset?.digit ?? '');
      return KEYPAD.includes(digit) ? ['meeting', 'sendInMeetingDTMF', digit] : null;
    }
    default: return null;
  }
}

function editable(target) {
  const tag = target?.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || Boolean(target?.isContentEditable);
}

// Hold Space to talk while muted: while the user holds Space (outside a
// text field) and the meeting's audio allows it, the microphone is open;
// it closes as Space comes up, or as the window win loses the keys. mayHold()
// answers at once whether Space is to be taken at all (the switch on and
// the line muted, as last read): a taken Space clicks no button. audio():
// a promise of the meeting's audio object. changed(): after each switch.
// stop() ends the watch.
export function createHoldToTalk({win, mayHold, audio, changed = () => {}, report}) {
  let held = false;   // Space is down and taken
  let open = false;   // the microphone was opened for it
  let turn = Promise.resolve();
  const queue = (step) => { turn = turn.then(step, step).catch(report); return turn; };
  const taken = (e) => e.key === ' ' && !e.ctrlKey && !e.altKey && !e.metaKey && !editable(e.target);
  const down = (e) => {
    if (!taken(e)) return;
    if (!held && !mayHold()) return;
    e.preventDefault();
    e.stopPropagation();
    if (held || e.repeat) return;
    held = true;
    queue(async () => {
      const object = await audio();
      if (!held || !object || !(await object.isTemporarilyUnmuteAllowed())) return;
      await object.toggleTemporarilyUnmute();
      open = true;
      changed();
    });
  };
  const release = () => {
    if (!held) return;
    held = false;
    queue(async () => {
      if (!open) return;
      open = false;
      const object = await audio();
      const state = object ? await object.getState() : null;
      if (state?.temporarilyUnmuted) await object.toggleTemporarilyUnmute();
      changed();
    });
  };
  const up = (e) => {
    if (e.key !== ' ' || !held) return;
    e.preventDefault();
    e.stopPropagation();
    release();
  };
  // On the window, capturing: a taken Space reaches nothing of the page.
  win.addEventListener?.('keydown', down, true);
  win.addEventListener?.('keyup', up, true);
  win.addEventListener?.('blur', release);
  return {
    get holding() { return held; },
    // Settles once the switches asked for so far have been made.
    settled: () => turn,
    stop() {
      release();
      win.removeEventListener?.('keydown', down, true);
      win.removeEventListener?.('keyup', up, true);
      win.removeEventListener?.('blur', release);
    },
  };
}

// The audio menu of one meeting screen: what it read last, the keypad
// shown, hold Space to talk. backend: the page's objects; refresh(): draws
// the screen again.
export function createAudioMenu({win, backend, report, refresh}) {
  const last = {audio: null, krisp: false, ptt: false};
  let keypad = false;
  const audioObject = async () => (await backend.getMeeting())?.audio;
  const hold = createHoldToTalk({win, report, audio: audioObject, changed: refresh,
    mayHold: () => Boolean(last.ptt && last.audio &&
      (last.audio.muted || (last.audio.softMuteState && last.audio.softMuteState !== 'none')))});
  return {
    // Reads the switches for the draw that has the audio state audio.
    async read(audio) {
      const devices = backend.audioDevices;
      const [state, krisp] = devices ? await Promise.all([devices.getState(), devices.getKrispEnabled()]) : [null, false];
      Object.assign(last, {audio: audio || null, krisp: Boolean(krisp), ptt: Boolean(state?.pttEnabled)});
      if (!audio?.audioCallStarted) keypad = false;
    },
    markup(host, t, {open = false} = {}) {
      return audioToolsMarkup(host, t, {audio: last.audio, open, krisp: last.krisp, ptt: last.ptt, keypad,
        chevron: Boolean(last.audio?.audioCallStarted)});
    },
    // A click of the menu's: whether it keeps the menu open; undefined for
    // a click that is not the menu's.
    keepsOpen(action) {
      return ['toggle-krisp', 'toggle-ptt', 'toggle-keypad', 'dtmf'].includes(action) ? true
        : action === 'soft-mute' ? false : undefined;
    },
    async act(meeting, action, element) {
      if (action === 'toggle-keypad') {
        keypad = !keypad;
        return refresh();
      }
      const call = audioMenuCall(action, element, last);
      if (!call) return undefined;
      const [which, method, argument] = call;
      const object = which === 'audio' ? await meeting.audio : which === 'devices' ? backend.audioDevices : meeting;
      await object?.[method](argument);
      return refresh();
    },
    stop() { hold.stop(); },
  };
}
