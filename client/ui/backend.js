// The pages' one entry to the native side.
//
// createBackend() reads the seventeen properties of ScriptOM once and keeps
// them under the same names. The meeting object is dropped on "meeting-end"
// and read again when a view next asks for it. Volume meters: while at least
// one meter is shown, the attendees' volumes are polled every 400 ms.
//
// The module touches no DOM and no global at import, so it runs under Node
// with a fake bridge.

export const PROPERTY_NAMES = Object.freeze([
  'screen', 'meeting', 'chats', 'settings', 'audioDevices', 'videoDevices',
  'virtualBackground', 'reportIssue', 'appName', 'appPaths', 'appTag', 'phone',
  'contacts', 'url', 'i18n', 'checkConnection', 'account',
]);

export const VOLUME_POLL_MS = 400;

const DEFAULT_AVATARS = Object.freeze({
  'avatar:default': 'images/avatars/default.svg',
  'avatar:pstn': 'images/avatars/pstn.svg',
  'avatar:sms': 'images/avatars/sms.svg',
  'avatar:phone': 'images/avatars/phone.svg',
  'avatar:headset': 'images/avatars/headset.svg',
});

const BRAND_LOGOS = Object.freeze({
  qrv: 'images/logo/qrv-logo-ball.svg',
  tessan: 'images/logo/tessan-logo-ball.svg',
  mirrow: 'images/logo/mirrow-logo-ball.svg',
});

// A default avatar name to its image; any other name (a real picture's path)
// comes back unchanged, and a missing one gives the default avatar.
export function avatarImage(name) {
  if (!name) return DEFAULT_AVATARS['avatar:default'];
  return Object.hasOwn(DEFAULT_AVATARS, name) ? DEFAULT_AVATARS[name] : name;
}

// The brand's logo by "appTag"; an unknown tag shows the program's own.
export function brandLogo(appTag) {
  return Object.hasOwn(BRAND_LOGOS, appTag) ? BRAND_LOGOS[appTag] : BRAND_LOGOS.qrv;
}

// om: the ScriptOM proxy; host: the page powers (on/off); timers: an object
// with setInterval and clearInterval.
export async function createBackend({om, host, timers = globalThis} = {}) {
  const values = await Promise.all(PROPERTY_NAMES.map((name) => om[name]));
  const backend = Object.create(null);
  PROPERTY_NAMES.forEach((name, i) => { backend[name] = values[i]; });

  let meeting = backend.meeting;
  const meters = new Map();  // attendee id -> set of callbacks
  let poll = null;

  async function getMeeting() {
    if (meeting === undefined) meeting = await om.meeting;
    return meeting;
  }

  async function pollVolumes() {
    if (meters.size === 0) return;
    const m = await getMeeting();
    if (!m) return;
    const ids = [...meters.keys()];
    const pairs = (await m.getVolumes(ids)) || [];
    for (let i = 0; i + 1 < pairs.length; i += 2) {
      const callbacks = meters.get(pairs[i]);
      if (callbacks) for (const cb of callbacks) cb(pairs[i + 1]);
    }
  }

  function updatePoll() {
    if (meters.size > 0 && poll === null) {
      poll = timers.setInterval(() => { pollVolumes().catch(() => {}); }, VOLUME_POLL_MS);
    } else if (meters.size === 0 && poll !== null) {
      timers.clearInterval(poll);
      poll = null;
    }
  }

  // Shows a meter for the attendee: onVolume gets each polled volume. The
  // returned function hides it again.
  function showMeter(attendeeId, onVolume) {
    if (!meters.has(attendeeId)) meters.set(attendeeId, new Set());
    meters.get(attendeeId).add(onVolume);
    updatePoll();
    let shown = true;
    return () => {
      if (!shown) return;
      shown = false;
      const set = meters.get(attendeeId);
      set.delete(onVolume);
      if (set.size === 0) meters.delete(attendeeId);
      updatePoll();
    };
  }

  const onMeetingEnd = () => { meeting = undefined; };
  if (host && host.on) host.on('meeting-end', onMeetingEnd);

  // The device entry that follows the system's choice, in the user's language.
  async function sameAsSystem() {
    return backend.i18n ? backend.i18n.gettext('Same as System') : 'Same as System';
  }

  // The local path of a user's picture once the program has it; empty
  // while it loads, for a user without one, and where it cannot be read (the
  // initials show then).
  async function avatarPath(userId) {
    if (!userId) return '';
    try {
      const record = await om.fetchData({type_id: 'avatar', object_id: String(userId)});
      const path = record ? await record.path : '';
      return path ? String(path) : '';
    } catch {
      return '';
    }
  }

  return Object.assign(backend, {
    getMeeting,
    avatarPath,
    showMeter,
    avatarImage,
    brandLogo: () => brandLogo(backend.appTag),
    sameAsSystem,
    isPolling: () => poll !== null,
  });
}

let shared = null;
// The window's backend, made on first use from the page's globals.
export function backend() {
  if (!shared) shared = createBackend({om: globalThis.ScriptOM, host: globalThis.host});
  return shared;
}
