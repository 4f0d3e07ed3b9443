import {readHostMarks} from './attendeemenu.js';

// What the meeting screen reads of the program's meeting objects: the
// attendees, their rows and slots, the layout, the header and what the
// Leave question needs to know.

// What the screen shows of one attendee object.
export async function readAttendee(object) {
  if (!object) return null;
  const [id, name, self, muted, host, permissions, director, avatar, reaction] = await Promise.all([
    object.objectId, object.primaryIdentifier, object.isSelf, object.muted, object.isHost, object.permissions,
    object.director, object.avatar, object.reaction]);
  const [[path, heart], marks] = await Promise.all([
    avatar ? Promise.all([avatar.path, avatar.show_heart_badge]) : ['', false], readHostMarks(object)]);
  return {...marks, id: String(id ?? ''), name: String(name ?? ''), self: Boolean(self), muted: Boolean(muted),
    host: Boolean(host), permissions: permissions || {}, director: Boolean(director), avatar: path ? String(path) : '',
    heart: heart === true, reaction: reaction ? String(reaction) : ''};
}

// What the stage shows of one video slot object.
export async function readSlot(object) {
  if (!object) return null;
  const [type, streamId, name, muted, attendeeId, self, avatar, broadcaster, locked] = await Promise.all([
    object.type, object.streamId, object.primaryIdentifier, object.isMuted, object.attendeeId, object.isSelf,
    object.avatar, object.isVideoBroadcaster, object.locked]);
  const [path, heart] = avatar ? await Promise.all([avatar.path, avatar.show_heart_badge]) : ['', false];
  return {type: type ?? null, streamId: Number(streamId) || 0, name: String(name ?? ''), muted: Boolean(muted),
    attendeeId: String(attendeeId ?? ''), self: Boolean(self), avatar: path ? String(path) : '', heart: heart === true,
    broadcaster: broadcaster === true, locked: Number(locked) || 0};
}

// The layout map ("getSlotsLayout2") as the stage draws it: {mode, main,
// slots, preview, sidebarClosed, view}; null without one. view: the layout
// state ("getState"), for the paging arrows and the marks.
export async function readLayout(map, sidebarClosed = false, view = undefined) {
  if (!map || !map.mode) return null;
  const part = map.mode === 'as' ? map.as : map.mode === 'compact' ? map.compact : null;
  const gallery = map.mode === 'gallery' ? map.gallery : map.as?.gallery;
  const [main, preview, slots] = await Promise.all([
    readSlot(part?.main), readSlot(part?.preview), Promise.all((gallery?.slots || []).map(readSlot))]);
  return {mode: map.mode, main, preview, slots: slots.filter(Boolean), sidebarClosed: Boolean(sidebarClosed),
    view: {has_more_slots: Boolean(view?.has_more_slots), screen_sharing: Boolean(view?.screen_sharing),
      screen_sharing_paused: Boolean(view?.screen_sharing_paused)}};
}

// The attendees in the list's order; while the list has no rows yet, the
// local attendee alone.
export async function readAttendees(list) {
  return (await readRows(list)).filter((r) => !r.header && !r.dialout);
}

// The list's rows in order: group headers (type 3), dial-out rows (types 1
// and 2: telephone, team chat) and attendees, those under the waiting
// list's header marked waiting; while the list has no rows yet, the local
// attendee alone. window ({from, to, keep}, as the panel draws): an
// attendee waiting in the lobby is read only when its index is in
// [from, to) or its id is keep, else it is a placeholder {id, waiting,
// placeholder}; the others are read wherever they are (the stage shows
// those in the meeting).
export async function readRows(list, window = null) {
  if (!list) return [];
  const total = Number(await list.totalItems()) || 0;
  // Asked all at once: the answers come in the order asked.
  const items = (await Promise.all(Array.from({length: total}, (_, i) => list.itemAt(i)))).filter(Boolean);
  if (!items.some((i) => i.type === 0)) {
    const self = await readAttendee(await list.getSelfConferenceAttendee());
    return self ? [self] : [];
  }
  // Those after the waiting list's header (id 0) up to the next header wait.
  let under = false;
  const unread = items.map((item, i) => {
    if (item.type === 3) under = Number(item.id) === 0;
    return Boolean(window) && under && item.type === 0 && !(i >= window.from && i < window.to) &&
      String(item.id) !== window.keep;
  });
  // A row whose object cannot be read is left out, not the whole list.
  const rows = await Promise.all(items.map((item, i) => (unread[i]
    ? {id: String(item.id), waiting: true, placeholder: true} : readRow(list, item).catch(() => null))));
  let waiting = false;
  return rows.filter(Boolean).map((r) => {
    if (r.header) waiting = r.waiting;
    return r.header || r.dialout ? r : {...r, waiting};
  });
}

export async function readRow(list, item) {
  if (item.type === 0) return readAttendee(await list.getConferenceAttendee(item.id));
  if (item.type === 3) return readHeader(await list.getLobbyHeader(item.id));
  // A breakout room of the rooms list, its members below it while expanded.
  if (item.type === 4) {
    const room = await list.getRoom(item.id);
    if (!room) return null;
    const [id, name, expanded, count] = await Promise.all([room.id, room.name, room.isExpanded, room.count]);
    return {header: true, room: true, id: String(id ?? item.id), name: String(name ?? ''), expanded: Boolean(expanded),
      count: Number(count) || 0, waiting: false};
  }
  if (item.type === 1 || item.type === 2) {
    const stub = await (item.type === 1 ? list.getPSTNDialoutStub(item.id) : list.getTeamChatDialoutStub(item.id));
    if (!stub) return null;
    const [id, name, state] = await Promise.all([stub.id, stub.name, stub.state]);
    return {dialout: true, kind: item.type === 1 ? 'pstn' : 'user', id: String(id ?? ''), name: String(name ?? ''),
      state: state ?? null};
  }
  return null;
}

export async function readHeader(object) {
  if (!object) return null;
  const [id, name, expanded, count, waiting] = await Promise.all([
    object.id, object.name, object.isExpanded, object.count, object.isWaitingList]);
  return {header: true, id: String(id ?? ''), name: String(name ?? ''), expanded: Boolean(expanded),
    count: Number(count) || 0, waiting: Boolean(waiting)};
}

// What the leave question depends on, read when Leave is pressed; a part
// that cannot be read counts as absent.
export async function leaveFacts(meeting) {
  const read = async (get) => {
    try {
      return await get();
    } catch {
      return undefined;
    }
  };
  const [state, audioObject, callObject, sharingObject, count] = await Promise.all([
    read(() => meeting.getState()), read(() => meeting.audio), read(() => meeting.videoCall),
    read(() => meeting.screenSharing), read(() => meeting.attendeesCount)]);
  const [audio, call, sharing] = await Promise.all(
      [audioObject, callObject, sharingObject].map((o) => read(() => o?.getState())));
  return {
    host: Boolean(state?.host),
    presenting: String(sharing?.mode || '').startsWith('presenting'),
    othersPresent: (Number(count) || 0) > 1,
    withMedia: Boolean(audio?.audioCallStarted || call?.selfVideoStarted),
  };
}
