// The meeting screen in the main window: reads the meeting, audio, lobby and
// attendee-list objects, draws the screen from meeting.js and sends the
// buttons to those objects. The screen's frame is drawn once; each change
// refreshes the parts in place (stage, panel, lobby card, toolbar), keeping
// the focused control focused, so nothing jumps.

import {TEXTS, callingMarkup, callingShown, joiningMarkup, keyAction, leaveConfirmMarkup, pageAsksLeave, lobbyMarkup, lobbyPanel, missingDevices, noticeMarkup,
  panelMarkup, panelWindow, panelWindowCovers, participantsPress, recordingMarkup, screenMarkup, stageMarkup,
  toolbarMarkup} from './meeting.js';
import {BACKGROUND_TEXTS, addPicture, createReinstallFocus, supportCheckDue} from './backgrounds.js';
import {watchAvatarPictures} from '../avatars.js';
import {VIDEO_EVENTS, VIDEO_TEXTS, TILE, createRoomReports, videoStageMarkup, videoToolsMarkup, withOwnTile} from './video.js';
import {createVideoStreams} from '../libs/videostream.js';
import {createSharingView} from './sharingview.js';
import {TILES_TEXTS, createTiles} from './tiles.js';
import {createBroadcasterView} from './broadcasterview.js';
import {TIME_LIMIT_TEXTS, minutesLeft, timeLimitMarkup} from './timelimit.js';
import {LOBBY_PAGE_TEXTS} from './lobbypages.js';
import {LOBBY_EXTRA_TEXTS, viewerWaits} from './lobbyextras.js';
import {dialledNumber, numberError} from './phonenumber.js';
import {BUBBLE_TEXTS, bubblesMarkup} from './bubbles.js';
import {inviteButtonMarkup} from './invitebox.js';
import {CHAT_EVENTS, CHAT_TEXTS, chatButtonMarkup, chatKey, chatPanelMarkup, readMeetingChat,
  sendChatMessage} from './chatpanel.js';
import {ROOMS_ACTIONS, ROOMS_TEXTS, bannerMarkup, formFromConfiguration, formInput, proposedRoomCount, readRooms, roomsAction,
  roomsMarkup} from './rooms.js';
import {leaveFacts, readLayout, readRows} from './meetingreads.js';
import {AUDIO_MENU_EVENTS, AUDIO_MENU_TEXTS, createAudioMenu} from './audiomenu.js';
import {REACTION_TEXTS, markReactions, react, reactionsToolMarkup} from './reactions.js';
import {ATTENDEE_MENU_TEXTS, HOST_STRIP_TEXTS, createHostPanel} from './hostpanel.js';
export {readSlot, readLayout, readAttendees, readRows, leaveFacts} from './meetingreads.js';
import {createPressHold} from './presshold.js';
export {createPressHold} from './presshold.js';

// The events after which the meeting window opens or closes the statistics
// window.
export const STATISTICS_EVENTS = Object.freeze(['meeting-statistic-change', 'meeting-end']);

// The events after which the screen reads its objects again.
export const MEETING_EVENTS = Object.freeze([
  'meeting-changed', 'meeting-audio-change', 'meeting-lobby-change', 'attendees-count-change',
  'attendee-list-state-change', 'conference-attendee-change', 'audio-devices-change', 'rooms-change', 'room-change',
  'my-room-change', 'recording-change', 'meeting-bubble-change', 'dialout-change',
  'meeting-screensharing-director-change', ...CHAT_EVENTS, ...AUDIO_MENU_EVENTS,
  // A user's picture has loaded.
  'chat-user-change',
]);

// doc: the document; host: the page powers; backend: from backend.js;
// translate(text): a promise of the translated text; isBlocked(): true while
// a modal box takes the keys.
// What each part last drew. Events come often in a meeting (speaker levels,
// the attendee list); a part whose markup has not changed keeps its
// elements, and with them the focus, the hover and a click in progress.
const drawn = new WeakMap();

// Draws markup into part unless it already shows exactly that; keeps the
// focus on the same control when the part is drawn again: the same id, the
// same action on the same attendee, or the same choice of a radio group
// (the lobby's audio options). When that control is gone, the part's
// primary button takes the focus, else its first enabled one. Answers
// whether it drew.
export function redraw(doc, part, markup) {
  const text = String(markup);
  if (drawn.get(part) === text) return false;
  drawn.set(part, text);
  const active = doc.activeElement;
  const key = active && part.contains(active)
    ? {id: active.id, action: active.dataset?.action, attendee: active.dataset?.attendee,
      effect: active.dataset?.effect, camera: active.dataset?.camera, mode: active.dataset?.mode,
      name: active.tagName === 'INPUT' ? active.name : '', value: active.value} : null;
  part.innerHTML = markup;
  if (!key) return true;
  // A menu's entries share their action: the entry is told by what it
  // chooses.
  const same = (e) => (key.name ? e.tagName === 'INPUT' && e.name === key.name && e.value === key.value
    : e.dataset?.action !== undefined && e.dataset.action === key.action && e.dataset.attendee === key.attendee &&
      e.dataset.effect === key.effect && e.dataset.camera === key.camera && e.dataset.mode === key.mode);
  const again = (key.id && part.querySelector('#' + key.id)) ||
      [...part.querySelectorAll('[data-action], input[name]')].find(same);
  (again && !again.disabled ? again
    : part.querySelector('.primary:not([disabled])') || part.querySelector('button:not([disabled])'))?.focus();
  return true;
}

function newLobbyCard() {
  return {previewOn: false, number: '', error: '', copied: false};
}

// What the call-me form says of the number before asking for the call: ''
// when the dial-out object takes it.
export async function callMeError(dialout, number) {
  return numberError(dialout, number, 'Enter your phone number.');
}

// The attendee rows' buttons: the attendee object's method each calls.
const ATTENDEE_ACTIONS = Object.freeze({
  'attendee-mute': 'toggleMute', 'attendee-admit': 'lobbyAdmit', 'attendee-deny': 'lobbyReject',
  'attendee-drop': 'drop', 'attendee-request-control': 'requestControl', 'attendee-allow-control': 'allowControl',
  'attendee-stop-control': 'stopControl', 'attendee-make-presenter': 'makePresenter',
});
// The lobby's buttons that only hand the choice to the lobby object.
const LOBBY_ACTIONS = Object.freeze({
  'lobby-join': 'continueWithVoIP', 'lobby-no-audio': 'requestClose', 'lobby-back': 'back', 'lobby-cancel': 'cancel',
  'lobby-preferences': 'openPreferences',
});

// The view's state, shared by its parts: the document and the powers, the
// texts, the container drawn in and what the screen keeps across draws.
function newScreen({doc, host, backend, translate, isBlocked}) {
  const win = doc.defaultView || globalThis;
  const screen = {
    doc, host, backend, translate, isBlocked, win,
    texts: null,
    container: null,
    rendering: Promise.resolve(),
    // A render asked for while another still waits to start joins it.
    waitingRender: null,
    current: {panelOpen: false, lobby: null, confirming: false},
    lobbyWasShown: false,
    // After the lobby's Reinstall the focus follows the installation.
    reinstallFocus: createReinstallFocus(),
    // The leave question is the page's own: the native side leaves at once.
    confirmingLeave: false,
    confirmWasShown: false,
    // The video menu open ('video', 'view' or none), and the slot count and
    // size last reported for the stage.
    menu: null,
    rooms: createRoomReports(),
    // The host's breakout-room form (kept across draws) and its field errors.
    roomsForm: null,
    roomsErrors: {},
    limitTimer: null,
    // The chat composer's text and the recipient chosen last, kept across draws.
    chatDraft: '',
    chatModel: null,
    // What the lobby's cards keep of their own: the camera turned on, the
    // number typed for the call to the user's phone with its error, the
    // number copied; begun anew on each panel.
    lobbyCard: newLobbyCard(),
    lobbyCardPanel: null,
    // Counts the detaches.
    generation: 0,
    // The window the panel was last drawn with, and its count of rows.
    drawnWindow: null,
    // The statistics window is open while the statistics poll runs.
    statisticsShown: false,
    streams: host.bindVideo ? createVideoStreams({host, doc, win}) : null,
    t: (text) => (screen.texts && screen.texts.has(text) ? screen.texts.get(text) : text),
    report: (e) => queueMicrotask(() => { throw e; }),
    refresh: () => {
      if (screen.container && screen.container.isConnected) render(screen, screen.container).catch(screen.report);
    },
  };
  // Replaces a part's markup; the control that had the focus in it gets it
  // back when it is still there. A part with a control pressed waits for
  // the release.
  screen.presses = createPressHold(doc, win, () => screen.refresh());
  screen.replace = (part, markup) => !screen.presses.holds(part) && redraw(doc, part, markup);
  return screen;
}

async function loadTexts(screen) {
  if (screen.texts) return;
  const all = [...TEXTS, ...VIDEO_TEXTS, ...BACKGROUND_TEXTS, ...ROOMS_TEXTS, ...TIME_LIMIT_TEXTS, ...LOBBY_PAGE_TEXTS, ...BUBBLE_TEXTS,
    ...CHAT_TEXTS, ...AUDIO_MENU_TEXTS, ...REACTION_TEXTS, ...TILES_TEXTS, ...LOBBY_EXTRA_TEXTS, ...HOST_STRIP_TEXTS,
    ...ATTENDEE_MENU_TEXTS, 'Invite'];
  const list = await Promise.all(all.map((s) => screen.translate(s)));
  screen.texts = new Map(all.map((s, i) => [s, list[i]]));
}

async function gather(screen, listView) {
  const {backend} = screen;
  const meeting = await backend.getMeeting();
  if (!meeting) return null;
  const state = (await meeting.getState()) || {};
  const [audioObject, lobbyObject, list, count, recording, bubbleObject] = await Promise.all([
    meeting.audio, meeting.lobby, meeting.attendeeList, meeting.attendeesCount, meeting.recording,
    meeting.inMeetingBubble]);
  const bubble = state.inMeeting && bubbleObject ? await bubbleObject.getState() : undefined;
  // The meeting's chat, read only in a meeting; a chat that cannot be read
  // leaves the panel without it, not the screen.
  const chatObject = state.inMeeting ? await meeting.attendeeChat : null;
  const chat = chatObject ? await readMeetingChat(chatObject).catch(() => null) : null;
  // The stage shows the attendee list's rows, so the list follows the
  // session while the meeting is on screen, with or without the panel.
  if (state.inMeeting && list) {
    const listState = await list.getState();
    if (listState && listState.panel === undefined) await list.show(true);
  }
  const [audio, lobby, rows, devices, video] = await Promise.all([
    audioObject ? audioObject.getState() : undefined,
    lobbyObject ? lobbyObject.getState() : undefined,
    state.inMeeting ? readRows(list, listView) : [],
    backend.audioDevices ? backend.audioDevices.getState() : undefined,
    gatherVideo(screen, meeting, Boolean(state.inMeeting)),
  ]);
  const background = await gatherBackground(screen, {lobby: Boolean(lobby?.shown), menu: screen.menu === 'video'});
  await screen.audioMenu.read(audio);
  const attendees = rows.filter((r) => !r.header && !r.dialout);
  // The call to the user's own phone, offered on the dial-in card.
  const dialoutObject = lobby?.shown && lobby.panelId === 'dial-in' && lobby.withDialOut ? await meeting.dialout : null;
  const dialout = dialoutObject ? await dialoutObject.getState() : null;
  return {meeting, state, audioObject, audio, lobbyObject, lobby, dialout, background, list, attendees, rows, chatObject, chat,
    count: Math.max(Number(count) || 0, attendees.length), missing: missingDevices(devices), video, recording, bubble,
    bubbleObject,
    breakout: state.inMeeting ? await gatherRooms(screen, meeting, state) : null,
    elapsed: state.inMeeting && state.endMeetingNotificationShown ? await meeting.getCurrentTime() : -1};
}

// The breakout rooms: the banner for everyone, the section for the host.
async function gatherRooms(screen, meeting, state) {
  const object = await meeting.rooms;
  if (!object) return null;
  const hosting = Boolean(state.host && state.attendeeListShownViewer);
  if (hosting && !screen.roomsForm) {
    screen.roomsForm = formFromConfiguration(await object.getDefaultOpenRoomsConfiguration());
    screen.roomsStored = screen.roomsForm.nrooms;
    screen.roomsCountChosen = false;
  }
  // Until the host types a number, the rooms proposed follow the participants.
  if (hosting && !screen.roomsCountChosen) {
    const stat = await object.calcOpenRoomsStat(Number(screen.roomsStored) || 0);
    screen.roomsForm.nrooms = proposedRoomCount(screen.roomsStored, stat ? Number(stat.participnats) : NaN);
  }
  const model = await readRooms(object, {statFor: hosting ? screen.roomsForm.nrooms : undefined, hosting});
  return model ? {...model, hosting} : null;
}

// The video call, the layout and the cameras; the layout only in a meeting.
async function gatherVideo(screen, meeting, inMeeting) {
  const {backend} = screen;
  const [callObject, videoObject] = await Promise.all([meeting.videoCall, meeting.video]);
  const [call, view, map, cameras] = await Promise.all([
    callObject ? callObject.getState() : undefined,
    videoObject && inMeeting ? videoObject.getState() : undefined,
    videoObject && inMeeting ? videoObject.getSlotsLayout2() : undefined,
    backend.videoDevices ? backend.videoDevices.getState() : undefined,
  ]);
  return {videoObject, call, view, cameras, layout: await readLayout(map, view?.sidebar_closed, view)};
}

// The camera's background: the state and its error's text. shown: what
// shows it now (the lobby's options, the video menu); one just built asks
// for the support state afresh first where the brand wants it.
async function gatherBackground(screen, shown) {
  const object = screen.backend.virtualBackground;
  if (!object) return null;
  const due = supportCheckDue(screen.backend.appTag, screen.backgroundShown, shown);
  screen.backgroundShown = shown;
  if (due) await object.UIUpdateVirtualBackgroundState();
  const [state, message] = await Promise.all([object.getState(), object.getErrorMessage()]);
  return state ? {state, message: String(message ?? '')} : null;
}

// The room inside the stage's padding.
function roomOf(win, stage) {
  const style = win.getComputedStyle ? win.getComputedStyle(stage) : null;
  const pad = (a, b) => (style ? (parseFloat(style[a]) || 0) + (parseFloat(style[b]) || 0) : 0);
  return {width: Math.floor(stage.clientWidth - pad('paddingLeft', 'paddingRight')),
    height: Math.floor(stage.clientHeight - pad('paddingTop', 'paddingBottom'))};
}

// Tells the video object how many slots of what size the stage has room
// for, once per change of the stage's size or of the view's mode.
async function reportRoom(screen, videoObject, stage, mode) {
  if (!videoObject) return;
  const {width, height} = roomOf(screen.win, stage);
  const slots = screen.rooms.due(mode, width, height, (await videoObject.getState())?.requested_slots);
  if (slots === null) return;
  await videoObject.setSlotSize(TILE.minWidth, TILE.minHeight, width, Math.max(TILE.minHeight, height - TILE.caption));
  await videoObject.changeView({requestedSlots: slots});
}

// The part of the participants list in view, as panelWindow gives it: the
// list is never taller than the side panel (before its first drawing,
// than the window); and the attendee whose row has the focus, drawn
// wherever it is.
function panelView(screen) {
  const {doc, win} = screen;
  const panel = screen.container?.querySelector('#meeting-panel');
  const list = panel?.querySelector('#attendee-list');
  const height = (panel && !panel.hidden && panel.clientHeight) || win.innerHeight || 0;
  const focused = list && list.contains(doc.activeElement)
    ? doc.activeElement.closest?.('[data-attendee]')?.dataset.attendee : undefined;
  return {...panelWindow(list ? list.scrollTop : 0, height), keep: focused};
}

async function renderOnce(screen, target, ticket) {
  const {doc, host, t} = screen;
  // A render the view's detach overtook, while it waited for the renders
  // before it or read the objects, draws nothing: the screen has gone to
  // another view's markup meanwhile.
  await loadTexts(screen);
  const listView = panelView(screen);
  const model = await gather(screen, listView);
  if (model) await screen.hostPanel.read(model);
  if (!model || ticket !== screen.generation) return;
  screen.tiles.follow(model.video?.layout, model.video?.videoObject);
  if (target !== screen.container || !target.querySelector('main.meeting-screen')) {
    target.innerHTML = screenMarkup(host, t);
    screen.container = target;
  }
  const {state, audio, lobby, attendees, missing} = model;
  // The parts of the frame, and what the draw has worked out of the model.
  const parts = {
    notice: target.querySelector('#meeting-notice'),
    stage: target.querySelector('#meeting-stage'),
    panel: target.querySelector('#meeting-panel'),
    overlay: target.querySelector('#meeting-overlay'),
    toolbar: target.querySelector('#meeting-toolbar'),
  };
  // The chat takes the side panel while it is open.
  const chatOpen = Boolean(state.inMeeting && state.attendeeChatShownViewer && model.chat);
  const drawn = {
    // Those waiting in the lobby are in the panel only.
    present: attendees.filter((a) => !a.waiting),
    chatOpen,
    panelOpen: Boolean(state.inMeeting && state.attendeeListShownViewer) || chatOpen,
    lobbyShown: lobbyPanel(lobby),
    reconnecting: Boolean(state.inMeeting && state.reconnecting),
    video: model.video || {},
    confirming: false,
  };
  if (drawn.lobbyShown !== screen.lobbyCardPanel) {
    screen.lobbyCard = newLobbyCard();
    screen.lobbyCardPanel = drawn.lobbyShown;
  }

  // Missing devices matter once computer audio is on (or coming).
  const computerAudio = Boolean(audio?.audioCallStarted || audio?.audioCallInProgress);
  const noticed = state.inMeeting && computerAudio ? missing : undefined;
  screen.replace(parts.notice, noticeMarkup(host, t, noticed, {reconnecting: drawn.reconnecting}));
  parts.notice.hidden = !drawn.reconnecting && !(noticed && (noticed.microphone || noticed.speaker));
  parts.notice.classList.toggle('reconnecting', drawn.reconnecting);
  drawStage(screen, parts.stage, model, drawn);
  markReactions(host, screen.t, parts.stage, new Map(attendees.map((a) => [a.id, a.reaction])));
  parts.panel.hidden = !drawn.panelOpen;
  // The panel is named by what it shows.
  const panelName = t(drawn.chatOpen ? 'Chat' : 'Participants');
  if (parts.panel.getAttribute('aria-label') !== panelName) parts.panel.setAttribute('aria-label', panelName);
  screen.chatModel = model.chat;
  drawPanel(screen, parts.panel, model, drawn, listView);
  drawBars(screen, target, model);
  if (!state.inMeeting && !state.joining) screen.confirmingLeave = false;
  // The question before leaving stands in for the lobby's card while it is
  // asked: the card comes back when the user stays.
  drawn.confirming = screen.confirmingLeave;
  drawOverlayAndToolbar(screen, target, parts, model, drawn);
  if (state.inMeeting) {
    await screen.sharing.render(target, model.meeting);
    await screen.broadcaster.render(target, model.meeting);
  }
  // Where an action wanted the focus once its result is drawn.
  const wished = screen.focusWish ? target.querySelector(screen.focusWish) : null;
  if (wished && !wished.disabled) {
    wished.focus();
    screen.focusWish = null;
  }
  markScreen(screen, model, drawn);
  if (state.inMeeting) await reportRoom(screen, drawn.video.videoObject, parts.stage, drawn.video.view?.mode);
  screen.streams?.refresh();
}

// The stage: the call ringing, the joining, the video's layout or the
// attendees' tiles.
function drawStage(screen, stage, model, drawn) {
  const {host, t} = screen;
  const {state, attendees} = model;
  const {video} = drawn;
  const room = roomOf(screen.win, stage);
  const size = {width: room.width || 800, height: room.height || 450};
  screen.replace(stage, callingShown(state, drawn.present) ? callingMarkup(host, t) : !state.inMeeting ? joiningMarkup(host, t)
    : video.layout ? videoStageMarkup(host, t, withOwnTile(video.layout, attendees.find((a) => a.self)), size)
      : stageMarkup(host, t, drawn.present));
  if (!state.inMeeting) screen.menu = null;
}

// The side panel: the chat while it is open, else the participants list
// (with the host's breakout-room form).
function drawPanel(screen, panel, model, drawn, listView) {
  const {doc, host, t} = screen;
  const {state, rows, breakout} = model;
  if (drawn.chatOpen) {
    const typing = doc.activeElement?.id === 'chat-input';
    screen.replace(panel, chatPanelMarkup(host, t, model.chat, {draft: screen.chatDraft}));
    const input = panel.querySelector('#chat-input');
    if (typing && input && doc.activeElement === input) input.selectionStart = input.selectionEnd = input.value.length;
    const log = panel.querySelector('#chat-messages');
    if (log) log.scrollTop = log.scrollHeight;
    // What the panel shows counts as read.
    if (model.chat.unread > 0) model.chatObject.resetUnreadMessages()?.catch?.(() => {});
  } else if (drawn.panelOpen) {
    // The list is made anew: it keeps where it was scrolled to.
    const scrolled = panel.querySelector('#attendee-list')?.scrollTop || 0;
    const hosting = screen.hostPanel.panelOptions(host, t, model);
    const drew = screen.replace(panel, host.html`${panelMarkup(host, t, rows, {canAdmit: Boolean(state.host),
      headerTools: inviteButtonMarkup(host, t), window: listView, ...hosting})}${
      !breakout?.hosting ? hosting.after : hosting.rooms ? roomsMarkup(host, t, breakout, screen.roomsForm, screen.roomsErrors) : ''}`);
    screen.hostPanel.drawn(panel);
    screen.drawnWindow = {...listView, total: rows.length};
    const list = drew && scrolled ? panel.querySelector('#attendee-list') : null;
    if (list) {
      list.scrollTop = scrolled;
      // A list that became shorter than where it was scrolled to is
      // scrolled back by the browser, to rows that were not drawn; one
      // that now fits is back at its top, where the new list started, and
      // no scroll event tells of it: the rows in view are drawn now.
      if (!panelWindowCovers(screen.drawnWindow, list.scrollTop, list.clientHeight)) screen.refresh();
    }
  }
}

// The time limit's notice and the breakout room's banner.
function drawBars(screen, target, model) {
  const {host, t, win} = screen;
  const {state, breakout} = model;
  const limit = target.querySelector('#meeting-time-limit');
  if (limit) {
    const minutes = state.inMeeting ? minutesLeft(state, model.elapsed) : null;
    screen.replace(limit, timeLimitMarkup(host, t, minutes));
    limit.hidden = minutes === null;
    // The minutes count down between the meeting's own events.
    win.clearTimeout?.(screen.limitTimer);
    screen.limitTimer = minutes === null ? null : win.setTimeout?.(screen.refresh, 30000);
  }
  const banner = target.querySelector('#meeting-room-banner');
  if (banner) {
    screen.replace(banner, bannerMarkup(host, t, breakout?.mine));
    banner.hidden = !(breakout?.mine && breakout.mine.id > 0);
  }
}

// The lobby's card or the leave question over the screen, the toolbar and
// the bubbles, what stays at hand under the card, and the focus.
function drawOverlayAndToolbar(screen, target, {stage, panel, overlay, toolbar}, model, drawn) {
  const {doc, host, t} = screen;
  const {state, audio, lobby, count, missing} = model;
  const {lobbyShown, confirming, chatOpen, panelOpen, video} = drawn;
  // The lobby's card as drawn: not while the leave question stands over it.
  const cardShown = confirming ? null : lobbyShown;
  overlay.hidden = !lobbyShown && !confirming;
  screen.reinstallFocus.draw(doc, overlay, cardShown ? model.background?.state : undefined, () => screen.replace(overlay, confirming
    ? leaveConfirmMarkup(host, t)
    : cardShown ? lobbyMarkup(host, t, lobby, missing, {...screen.lobbyCard, dialout: model.dialout, background: model.background,
      waiting: state.host && state.inMeeting ? model.bubble : null}) : host.html``));
  // The menu as drawn, which the screen's marks tell (a choice may close it
  // while the rest of this render still runs).
  drawn.menu = screen.menu;
  const mine = screen.mine = model.attendees.find((a) => a.self)?.reaction || '';
  screen.replace(toolbar, toolbarMarkup(host, t, {audio, count, panelOpen: panelOpen && !chatOpen, leaving: Boolean(state.leaving), missing,
    audioTools: screen.audioMenu.markup(host, t, {open: drawn.menu === 'audio'}), countShown: state.attendeeCountShown !== false,
    video: videoToolsMarkup(host, t, {call: video.call, devices: video.cameras, view: video.view, menu: drawn.menu,
      background: model.background?.state}),
    recording: state.inMeeting ? host.html`${reactionsToolMarkup(host, t, {open: drawn.menu === 'reactions', mine})}${
      model.chat && state.chatEnabled !== false ? chatButtonMarkup(host, t, {open: chatOpen,
      unread: model.chat.unread}) : ''}${recordingMarkup(host, t, model.recording, {canRecord: Boolean(state.host)})}`
      : ''}));
  const bubbles = target.querySelector('#meeting-bubbles');
  if (bubbles) screen.replace(bubbles, state.inMeeting && !lobbyShown ? bubblesMarkup(host, t, model.bubble) : host.html``);
  // Under the lobby's card and while joining, only leaving stays at hand.
  const group = toolbar.querySelector('.toolbar-group');
  if (group) group.inert = Boolean(lobbyShown) || confirming || !state.inMeeting;
  stage.inert = Boolean(lobbyShown) || confirming;
  // The meeting's video shows behind the card once it is ready.
  stage.classList.toggle('viewer-waiting', viewerWaits(lobby));
  panel.inert = Boolean(lobbyShown) || confirming;
  toolbar.querySelector('#tool-leave').inert = confirming;
  // The lobby's card takes the focus when it comes up, and again when the
  // leave question that stood over it was answered with Cancel.
  if (cardShown && !screen.lobbyWasShown) {
    (overlay.querySelector('#lobby-primary') || overlay.querySelector('button:not([disabled])'))?.focus();
  }
  screen.lobbyWasShown = Boolean(cardShown);
  // A stalled join step re-enables the card's buttons: the focus goes to the
  // one that tries again.
  const stalled = Boolean(cardShown && lobby?.joinStalled);
  if (stalled && !screen.stalledWasShown) overlay.querySelector('#lobby-primary')?.focus();
  screen.stalledWasShown = stalled;
  if (confirming && !screen.confirmWasShown) overlay.querySelector('#leave-cancel')?.focus();
  if (!confirming && screen.confirmWasShown && doc.activeElement === doc.body) toolbar.querySelector('#tool-leave')?.focus();
  screen.confirmWasShown = confirming;
  // The chat, opened by its button or key, takes what is typed at once.
  if (chatOpen && !screen.chatWasShown && !confirming && !cardShown) panel.querySelector('#chat-input')?.focus();
  screen.chatWasShown = chatOpen;
  screen.current = {panelOpen, lobby: lobbyShown, confirming};
}

// The screen's state on the document's element, for the native side and
// its tests.
function markScreen(screen, model, drawn) {
  const {state, audio, attendees, missing} = model;
  const {chatOpen, panelOpen, lobbyShown, confirming, reconnecting, video} = drawn;
  const d = screen.doc.documentElement.dataset;
  d.meetingState = state.inMeeting ? 'in-meeting' : state.joining ? 'joining' : 'none';
  d.meetingAudio = audio?.audioCallStarted ? (audio.muted ? 'muted' : 'unmuted') : 'none';
  d.meetingPanel = chatOpen ? 'chat' : panelOpen ? 'open' : 'closed';
  d.meetingChatUnread = String(model.chat?.unread ?? 0);
  d.meetingChatMessages = String(model.chat?.messages.length ?? 0);
  d.meetingLobby = lobbyShown || '';
  d.meetingLeave = confirming ? 'asking' : '';
  d.meetingAttendees = String(attendees.length);
  d.meetingDevices = [missing.microphone ? 'no-microphone' : '', missing.speaker ? 'no-speaker' : '']
    .filter(Boolean).join(' ');
  d.meetingVideo = video.call ? (video.call.selfVideoStarted ? 'on' : 'off') : 'none';
  d.meetingView = video.view?.mode || '';
  d.meetingSidebar = video.view?.sidebar_closed ? 'closed' : 'open';
  d.meetingMenu = drawn.menu || '';
  d.meetingConnection = reconnecting ? 'reconnecting' : state.inMeeting ? 'connected' : '';
}

// Draws (or refreshes) the meeting screen inside target; renders are
// serialised, so a burst of events never interleaves two. A render asked
// for while another still waits to start joins that one: it reads the
// objects only when it starts, so it draws what every request would have
// drawn, and a burst of events (a crowd entering the lobby) costs one
// drawing instead of one per event.
function render(screen, target) {
  const ticket = screen.generation;
  const waiting = screen.waitingRender;
  if (waiting && waiting.target === target && waiting.ticket === ticket) {
    return waiting.promise;
  }
  const entry = {target, ticket};
  const start = () => {
    if (screen.waitingRender === entry) screen.waitingRender = null;
    return renderOnce(screen, target, ticket);
  };
  entry.promise = screen.rendering.then(start, start);
  screen.waitingRender = entry;
  screen.rendering = entry.promise;
  return screen.rendering;
}

async function attendeeObject(screen, id) {
  const meeting = await screen.backend.getMeeting();
  const list = meeting && await meeting.attendeeList;
  return list ? list.getConferenceAttendee(Number(id)) : null;
}

// Sends the composer's text to the recipient chosen; the composer empties
// once the chat took the message.
async function sendFromComposer(screen, meeting) {
  const chat = await meeting.attendeeChat;
  const input = screen.container?.querySelector('#chat-input');
  const text = input ? input.value : screen.chatDraft;
  const {offered = [], chosen = null} = screen.chatModel?.recipients || {};
  const picked = screen.container?.querySelector('#chat-recipient')?.value ?? chosen;
  const recipient = offered.find((r) => r.id === picked) || null;
  if (!recipient || !(await sendChatMessage(chat, text, recipient))) return undefined;
  screen.chatDraft = '';
  if (input) input.value = '';
  return screen.refresh();
}

async function act(screen, action, element) {
  const menuWas = screen.menu;
  // A choice closes its menu at once: the work it asks for (a camera or an
  // effect switched, a view changed) can take a while. Removing a picture
  // keeps the menu open.
  if (menuWas && !['video-menu', 'view-menu', 'audio-menu', 'reactions-menu', 'remove-background'].includes(action) &&
      !screen.audioMenu.keepsOpen(action)) {
    screen.menu = null;
    screen.refresh();
  }
  const meeting = await screen.backend.getMeeting();
  if (!meeting) return undefined;
  if (action === 'time-limit-dismiss') return meeting.closeEndMeetingNotification();
  if (ROOMS_ACTIONS.includes(action)) {
    const errors = await roomsAction(await meeting.rooms, action, element, screen.roomsForm || formFromConfiguration());
    if (errors !== undefined) screen.roomsErrors = errors;
    return screen.refresh();
  }
  screen.focusWish = null;
  if (Object.hasOwn(ATTENDEE_ACTIONS, action)) {
    return (await attendeeObject(screen, element.dataset.attendee))?.[ATTENDEE_ACTIONS[action]]();
  }
  if (Object.hasOwn(LOBBY_ACTIONS, action)) return (await meeting.lobby)[LOBBY_ACTIONS[action]]();
  if (action === 'react') {
    return react(meeting, element, screen.mine).then(screen.refresh);
  }
  if (screen.audioMenu.keepsOpen(action) !== undefined) return screen.audioMenu.act(meeting, action, element);
  return actOnVideo(screen, meeting, action, element, menuWas);
}

// The video's buttons and menus, the camera's background; any other action
// goes on to the meeting's.
async function actOnVideo(screen, meeting, action, element, menuWas) {
  const {backend, refresh} = screen;
  switch (action) {
    case 'toggle-video': return (await meeting.videoCall)?.toggleCall().then(refresh);
    case 'video-menu':
    case 'view-menu':
    case 'audio-menu':
    case 'reactions-menu':
      screen.menu = menuWas === action.slice(0, -5) ? null : action.slice(0, -5);
      return refresh();
    case 'select-camera':
      await backend.videoDevices?.selectDevice(element.dataset.camera);
      return refresh();
    case 'show-statistics':
      await (await meeting.statistic)?.show();
      return refresh();
    case 'select-background':
      await backend.virtualBackground?.selectVirtualBackground(element.dataset.effect);
      return refresh();
    case 'add-background':
      // The menu closes before the dialog opens; the focus goes back to its
      // button after.
      await render(screen, screen.container);
      await addPicture(screen.host, backend.virtualBackground, screen.t);
      screen.focusWish = '#tool-video-menu';
      return refresh();
    case 'remove-background':
      // The menu stays open, the focus on the choice now in use.
      await backend.virtualBackground?.removeCustomVirtualBackground(element.dataset.effect);
      screen.menu = 'video';
      screen.focusWish = '#video-menu [data-action="select-background"][aria-checked="true"]';
      return refresh();
    case 'vb-reinstall':
      await backend.virtualBackground?.reinstallAddon();
      screen.reinstallFocus.start(screen.doc);
      return refresh();
    case 'vb-cancel':
      await backend.virtualBackground?.cancelInstall();
      return refresh();
    case 'disable-all-video': {
      const call = await meeting.videoCall;
      const now = await call?.getState();
      if (now) await call.disableInMeetingVideo(!now.inMeetingVideoDisabled);
      return refresh();
    }
    case 'view-mode': {
      const video = await meeting.video;
      await video?.trackChangeView(element.dataset.mode);
      await video?.changeView({mode: element.dataset.mode});
      screen.rooms.reset();
      return refresh();
    }
    case 'toggle-sidebar':
    case 'close-sidebar': {
      const video = await meeting.video;
      if (video) {
        video.sidebarClosed = action === 'close-sidebar' ? true : !(await video.sidebarClosed);
        // Read back: the answer comes after the write has run.
        await video.sidebarClosed;
      }
      screen.rooms.reset();
      return refresh();
    }
    default: return actOnMeeting(screen, meeting, action, element);
  }
}

// The meeting's own buttons: audio, recording, bubbles, the panel and the
// chat, leaving, the participants list's headers; any other action goes on
// to the lobby's.
async function actOnMeeting(screen, meeting, action, element) {
  const {refresh} = screen;
  switch (action) {
    case 'join-audio': return (await meeting.audio)?.startAudioCall();
    case 'toggle-mute': return (await meeting.audio)?.toggleMute();
    case 'toggle-recording': return meeting.toggleRecording();
    case 'bubble-press':
    case 'bubble-close':
      return (await meeting.inMeetingBubble)?.action(element.dataset.bubble, action === 'bubble-press' ? 'press' : 'close');
    case 'toggle-panel':
      for (const [method, argument] of participantsPress(await meeting.getState())) await meeting[method](argument);
      return undefined;
    case 'toggle-chat': return meeting.toggleAttendeeChat();
    case 'close-chat':
      await meeting.toggleAttendeeChat(false);
      screen.container?.querySelector('#tool-chat')?.focus();
      return undefined;
    case 'chat-send': return sendFromComposer(screen, meeting);
    case 'invite': return meeting.showInMeetingInvite();
    case 'close-panel':
      if ((await meeting.getState())?.attendeeChatShownViewer) return act(screen, 'close-chat');
      await meeting.toggleAttendeeList(false);
      screen.container?.querySelector('#tool-participants')?.focus();
      return undefined;
    case 'leave': {
      if (!(await pageAsksLeave(await leaveFacts(meeting)))) {
        await meeting.stop();
        return refresh();
      }
      screen.confirmingLeave = true;
      return refresh();
    }
    case 'leave-cancel':
      screen.confirmingLeave = false;
      return refresh();
    case 'leave-yes':
      screen.confirmingLeave = false;
      await meeting.stop();
      return refresh();
    case 'header-toggle': {
      const list = await meeting.attendeeList;
      const header = list ? await list.getLobbyHeader(Number(element.dataset.header)) : null;
      await header?.toggleExpanded();
      return refresh();
    }
    case 'lobby-admit-all':
    case 'lobby-deny-all': {
      const list = await meeting.attendeeList;
      const header = list ? await list.getLobbyHeader(0) : null;
      return action === 'lobby-admit-all' ? header?.admitAll() : header?.rejectAll();
    }
    case 'dialout-drop': {
      const [kind, id] = String(element.dataset.dialout || '').split(':');
      const list = await meeting.attendeeList;
      const stub = list ? await (kind === 'pstn' ? list.getPSTNDialoutStub(Number(id)) : list.getTeamChatDialoutStub(Number(id))) : null;
      return stub?.drop();
    }
    default: return actOnLobby(screen, meeting, action);
  }
}

// The lobby's cards: the audio choice, the camera, the number copied, the
// call to the user's phone.
async function actOnLobby(screen, meeting, action) {
  const {refresh} = screen;
  switch (action) {
    case 'lobby-choose': {
      // Enter on an option while a choice is under way changes nothing.
      if (screen.container?.querySelector('#lobby-primary')?.disabled) return undefined;
      const lobby = await meeting.lobby;
      const chosen = screen.container?.querySelector('input[name="audio-option"]:checked')?.value || 'voip';
      await lobby.selectAudioOption(chosen);
      // Computer audio shows the camera card first, unless the own video
      // runs already; a telephone the dial-in card.
      return lobby.chooseAudioOption();
    }
    case 'lobby-camera':
      screen.lobbyCard.previewOn = !screen.lobbyCard.previewOn;
      await (await meeting.lobby).toggleCapture();
      return refresh();
    case 'lobby-copy':
      await (await meeting.lobby).copyNumberToClipboard();
      screen.lobbyCard.copied = true;
      return refresh();
    case 'lobby-call-me': {
      const field = screen.container?.querySelector('#lobby-call-number');
      const number = String(field?.value ?? screen.lobbyCard.number).trim();
      screen.lobbyCard.number = number;
      const dialout = await meeting.dialout;
      if (!dialout) return undefined;
      screen.lobbyCard.error = await callMeError(dialout, number);
      if (!screen.lobbyCard.error) await dialout.dialout(false, dialledNumber(number));
      refresh();
      // The field keeps the focus to be corrected.
      if (screen.lobbyCard.error) screen.container?.querySelector('#lobby-call-number')?.focus();
      return undefined;
    }
    default: return undefined;
  }
}

// The user's clicks, typing, choices and keys on the screen, and the scroll
// of the participants list; stop() ends the watch.
function listenToUser(screen) {
  const {doc, backend, report} = screen;
  const inside = (e) => Boolean(screen.container && screen.container.contains(e.target));
  // A scroll of the participants list past the rows drawn draws them anew.
  function onScroll(e) {
    const list = e.target;
    if (!screen.container || list?.id !== 'attendee-list' || !screen.container.contains(list)) return;
    if (!panelWindowCovers(screen.drawnWindow, list.scrollTop, list.clientHeight)) screen.refresh();
  }
  function onClick(e) {
    if (!inside(e)) return;
    // A click outside the open menu and its button closes the menu.
    if (screen.menu && !e.target.closest('.tool-wrap')) {
      screen.menu = null;
      screen.refresh();
    }
    const button = e.target.closest('button[data-action]');
    if (!button || button.disabled) return;
    act(screen, button.dataset.action, button).catch(report);
  }
  // The rooms form keeps what is typed; a committed change draws the form
  // again (its figures, the minutes field's state).
  function onInput(e) {
    if (inside(e) && e.target.id === 'chat-input') {
      screen.chatDraft = e.target.value;
      return;
    }
    if (inside(e) && e.target.name === 'call-number') {
      screen.lobbyCard.number = e.target.value;
      return;
    }
    if (inside(e) && screen.roomsForm && formInput(screen.roomsForm, e.target) && e.target.name === 'rooms-nrooms') {
      screen.roomsCountChosen = true;
    }
  }
  function onChange(e) {
    if (inside(e) && e.target.id === 'chat-recipient') {
      const entry = screen.chatModel?.recipients?.offered.find((r) => r.id === e.target.value);
      backend.getMeeting().then((m) => m && m.attendeeChat).then((chat) => {
        if (!chat || !entry) return undefined;
        if (entry.id === '') return chat.selectAttendee('');
        return entry.guest ? chat.selectAttendee(entry.sessionId) : chat.selectAttendeeByUID(entry.id);
      }).catch(report);
      return;
    }
    if (inside(e) && screen.roomsForm && formInput(screen.roomsForm, e.target)) {
      if (e.target.name === 'rooms-nrooms') screen.roomsCountChosen = true;
      screen.roomsErrors = {};
      screen.refresh();
      return;
    }
    if (inside(e) && e.target.name === 'dial-number') {
      screen.lobbyCard.copied = false;
      backend.getMeeting().then((m) => m && m.lobby).then((l) => l && l.setDialNumber(Number(e.target.value)))
          .catch(report);
      return;
    }
    if (inside(e) && e.target.name === 'lobby-background') {
      Promise.resolve(backend.virtualBackground?.selectVirtualBackground(e.target.value)).then(screen.refresh)
          .catch(report);
      return;
    }
    if (!inside(e) || e.target.name !== 'audio-option') return;
    backend.getMeeting().then((m) => m && m.lobby).then((l) => l && l.selectAudioOption(e.target.value))
        .catch(report);
  }
  const onKey = (e) => keyOnScreen(screen, e);
  doc.addEventListener('click', onClick);
  // Capturing: a list's scroll does not bubble.
  doc.addEventListener('scroll', onScroll, true);
  doc.addEventListener('change', onChange);
  doc.addEventListener('input', onInput);
  doc.addEventListener('keydown', onKey);
  return () => {
    doc.removeEventListener('click', onClick);
    doc.removeEventListener('scroll', onScroll, true);
    doc.removeEventListener('change', onChange);
    doc.removeEventListener('input', onInput);
    doc.removeEventListener('keydown', onKey);
  };
}

function keyOnScreen(screen, e) {
  const {container, report} = screen;
  if (!container || !container.isConnected || screen.isBlocked()) return;
  if (screen.menu && e.key === 'Escape') {
    e.preventDefault();
    const opener = {video: '#tool-video-menu', audio: '#tool-audio-menu', reactions: '#tool-reactions'}[screen.menu] || '#tool-view';
    screen.menu = null;
    screen.refresh();
    container.querySelector(opener)?.focus();
    return;
  }
  // Enter in the chat composer sends; Shift+Enter makes a new line.
  if (e.target?.id === 'chat-input' && container.contains(e.target)) {
    if (chatKey(e) === 'send') {
      e.preventDefault();
      act(screen, 'chat-send').catch(report);
    }
    if (e.key !== 'Escape') return;
  }
  // Enter in the phone number field asks for the call.
  if (e.key === 'Enter' && e.target?.name === 'call-number' && container.contains(e.target)) {
    e.preventDefault();
    act(screen, 'lobby-call-me').catch(report);
    return;
  }
  const action = keyAction(e.key, {...screen.current, onAudioOption: e.target?.name === 'audio-option'});
  if (!action) return;
  e.preventDefault();
  act(screen, action).catch(report);
}

// The statistics window is open while the statistics poll runs.
async function followStatistics(screen) {
  const meeting = await screen.backend.getMeeting();
  const state = meeting ? await (await meeting.statistic)?.getState() : undefined;
  const shown = Boolean(state?.shown);
  if (shown === screen.statisticsShown) return;
  screen.statisticsShown = shown;
  await screen.backend.screen?.showStatisticsWindow(shown);
}

// The view was replaced by another screen's.
function detachScreen(screen) {
  screen.generation += 1;
  screen.sharing.detach();
  screen.broadcaster.detach();
  screen.container = null;
  screen.lobbyWasShown = false;
  screen.confirmingLeave = false;
  screen.confirmWasShown = false;
  screen.menu = null;
  screen.rooms.reset();
  screen.roomsForm = null;
  screen.roomsErrors = {};
  screen.hostPanel.reset();
  screen.lobbyCard = newLobbyCard();
  screen.lobbyCardPanel = null;
  screen.drawnWindow = null;
  screen.win.clearTimeout?.(screen.limitTimer);
  screen.limitTimer = null;
  for (const key of ['meetingState', 'meetingAudio', 'meetingPanel', 'meetingLobby', 'meetingLeave',
    'meetingAttendees', 'meetingDevices', 'meetingVideo', 'meetingView', 'meetingSidebar', 'meetingMenu',
    'meetingConnection']) {
    delete screen.doc.documentElement.dataset[key];
  }
}

export function createMeetingView({doc, host, backend, translate, isBlocked = () => false}) {
  const screen = newScreen({doc, host, backend, translate, isBlocked});
  const {win, refresh, report} = screen;
  screen.sharing = createSharingView({doc, host, translate, refresh, report, streams: screen.streams,
    holds: screen.presses.holds});
  screen.broadcaster = createBroadcasterView({doc, host, translate, win, refresh, report});
  screen.audioMenu = createAudioMenu({win, backend, report, refresh});
  // The keyboard's and the host's requests for the panels.
  const requests = {'toggle-attendee-list-request': () => backend.getMeeting().then((m) => m?.toggleAttendeeList()),
    'toggle-attendee-chat-request': () => backend.getMeeting().then((m) => m?.toggleAttendeeChat()),
    'set-attendee-chat-request': (v) => (v?.disabled ? backend.getMeeting().then((m) => m?.toggleAttendeeChatsOff()) : refresh())};
  const onRequest = Object.fromEntries(Object.entries(requests).map(([n, f]) => [n, (v) => { Promise.resolve(f(v)).catch(report); }]));
  for (const [name, fn] of Object.entries(onRequest)) host.on(name, fn);
  screen.tiles = createTiles({doc, refresh, report});
  screen.hostPanel = createHostPanel({doc, refresh, report, getMeeting: () => backend.getMeeting(),
    container: () => screen.container});
  const stopListening = listenToUser(screen);
  const stopPictures = watchAvatarPictures(doc, host);
  for (const name of MEETING_EVENTS) host.on(name, refresh);
  for (const name of VIDEO_EVENTS) host.on(name, refresh);
  win.addEventListener?.('resize', refresh);
  const onStatistics = () => { followStatistics(screen).catch(report); };
  for (const name of STATISTICS_EVENTS) host.on(name, onStatistics);

  return {
    render: (target) => render(screen, target),
    // The view was replaced by another screen's.
    detach() {
      detachScreen(screen);
    },
    stop() {
      win.clearTimeout?.(screen.limitTimer);
      screen.limitTimer = null;
      screen.sharing.stop();
      screen.broadcaster.stop();
      screen.audioMenu.stop();
      for (const [name, fn] of Object.entries(onRequest)) host.off(name, fn);
      screen.tiles.stop();
      stopListening();
      screen.hostPanel.stop();
      screen.presses.stop();
      stopPictures();
      for (const name of MEETING_EVENTS) host.off(name, refresh);
      for (const name of VIDEO_EVENTS) host.off(name, refresh);
      for (const name of STATISTICS_EVENTS) host.off(name, onStatistics);
      win.removeEventListener?.('resize', refresh);
      screen.streams?.stop();
    },
  };
}
