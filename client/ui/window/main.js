// Starts a main window's page (main window or proxy window): error alerts,
// the translation hooks, the window controller and the root view. The
// meeting, messages and contacts screens' scripts and style sheets are loaded when each
// is first shown: most starts of the program never show them. Loaded as
// a module by both main window pages after om.js; the one difference between
// them is the flag read from the root element's "window-id".

import {backend as windowBackend} from '../backend.js';
import {SIDEBAR_ITEMS, createBody, sidebarMarkup} from '../body.js';
import {installErrorHandler} from '../debug/ueh.js';
import {applyDirection} from '../i18n/direction.js';
import {makeHooks} from '../i18n/hooks.js';
import {createSecurityCodeView} from '../home/securitycode.js';
import {createContactUnavailableView} from '../home/unavailable.js';
import {createUpdateView} from '../home/updatescreen.js';
import {createHomeView} from '../home/view.js';
import {MEETING_SHEETS} from '../meeting/sheets.js';
import {createModalBox} from '../modalbox.js';
import {incomingMarkup, screenTexts} from '../phone/phone.js';
import {createPhoneView, keepChildren} from '../phone/view.js';
import {createWindowController} from './controller.js';
import {serviceNotice} from './notice.js';
import {createStatusMenu} from './statusmenu.js';
import {createUnreadCount} from './unreadcount.js';
import {createUpdateBanner} from './updatebanner.js';

const doc = document;
const root = doc.documentElement;
const isProxyWindow = root.getAttribute('window-id') === 'main-proxy';
root.dataset.windowKind = isProxyWindow ? 'proxy' : 'main';

// The modal box of the error handler; alert() shows nothing in these pages.
function showAlert(caption, text) {
  const box = doc.createElement('div');
  box.className = 'ueh-alert';
  box.setAttribute('role', 'alertdialog');
  box.innerHTML = host.html`<h1>${caption}</h1><pre>${text}</pre>`;
  doc.body.append(box);
}

// Adds a style sheet to the page; resolves once it has loaded, or failed to
// (the screen is shown either way).
function loadStyleSheet(href) {
  return new Promise((resolve) => {
    const link = doc.createElement('link');
    link.rel = 'stylesheet';
    link.href = href;
    link.addEventListener('load', resolve, {once: true});
    link.addEventListener('error', resolve, {once: true});
    doc.head.append(link);
  });
}

async function start() {
  const appName = await ScriptOM.appName;
  installErrorHandler({target: window, appName, showAlert});
  const backend = await windowBackend();
  const hooks = makeHooks(backend.i18n);
  await applyDirection(doc, backend.i18n);
  window.qrvPage = Object.freeze({backend, hooks, isProxyWindow});

  const controller = createWindowController({
    backend,
    doc,
    // The window's size is the native window's; the page marks its mode so
    // that the style sheets can select the compact layout ("window-size").
    applySize: (mode) => { root.dataset.windowSize = mode; },
  });
  controller.setMode(isProxyWindow ? 'compact' : 'normal');

  // What the window's parts share: the frame's elements, the screens'
  // views, and the sidebar's, the notice's and the banner's state.
  const w = {backend, hooks, ...createFrame()};
  w.sidebarLabels = await Promise.all(SIDEBAR_ITEMS.map((i) => hooks.t(i.label)));
  w.sidebar.addEventListener('click', (e) => {
    const item = e.target.closest('button[data-screen]');
    if (item) backend.screen.goToScreen(item.dataset.screen).catch(() => {});
  });
  w.modal = createModal(w);
  window.qrvModal = w.modal;
  createScreens(w);
  followSidebar(w);
  // The own presence at the sidebar's foot.
  w.statusMenu = isProxyWindow ? null : createStatusMenu({doc, host, backend, t: (text) => hooks.t(text), box: w.statusBox});
  createNotice(w);
  createBanner(w);
  createUpdateNotice(w);

  const body = createBody({
    backend,
    host,
    translate: (text) => hooks.t(text),
    // The security-code and contact-unavailable views draw from the state
    // themselves: their entries hand the state on to show.
    views: {home: () => null, phone: () => null, security_code: (h, name, state) => state,
      contact_unavailable: (h, name, state) => state, update: () => null,
      progress: (h, name, state, title) => title},
    show: (markup, name) => showScreen(w, markup, name),
    showSidebar: async (shown, name) => {
      // Hidden at once: its entries matter only once it shows again.
      if (!shown || isProxyWindow) {
        w.sidebar.hidden = true;
        root.dataset.sidebar = 'hidden';
      }
      await readMessagesShown(w).catch(() => false);
      w.sidebar.hidden = !shown || isProxyWindow;
      root.dataset.sidebar = w.sidebar.hidden ? 'hidden' : 'shown';
      w.sidebarScreen = name;
      drawSidebar(w);
    },
    // The proxy window is too small for boxes; the main window shows them.
    showBox: (box, readAt) => (isProxyWindow ? undefined : w.modal.show(box, readAt)),
  });
  await body.render();
  w.phoneBadge = await readPhoneBadge(w).catch(() => 0);
  w.messagesBadge = await readMessagesBadge(w).catch(() => 0);
  drawSidebar(w);
  w.statusMenu?.refresh();
  drawBanner(w).catch(() => {});
  w.updateBanner?.redraw();
  // Text stays invisible until its face has loaded: the page counts as ready
  // only once the faces it draws with are in.
  if (document.fonts) {
    await Promise.all([...document.fonts].map((face) => face.load().catch(() => null)));
    await document.fonts.ready;
  }
  root.dataset.ready = 'true';
}

// The window: the sidebar and the current screen side by side, and over
// them the layer of the one modal box.
function createFrame() {
  const app = doc.createElement('div');
  app.id = 'app';
  const sidebar = doc.createElement('div');
  sidebar.id = 'sidebar';
  sidebar.hidden = true;
  // The screens' entries, and below them the own presence.
  const sidebarNav = doc.createElement('div');
  sidebarNav.className = 'sidebar-screens';
  const statusBox = doc.createElement('div');
  statusBox.className = 'sidebar-status';
  statusBox.hidden = true;
  sidebar.append(sidebarNav, statusBox);
  const view = doc.createElement('div');
  view.id = 'view';
  app.append(sidebar, view);
  const layer = doc.createElement('div');
  layer.id = 'modal-layer';
  layer.className = 'modal-layer';
  // Its backdrop dims the whole window: the native video behind it goes.
  layer.dataset.coversVideo = '';
  layer.hidden = true;
  doc.body.append(app, layer);
  return {app, sidebar, sidebarNav, statusBox, view, layer};
}

// The one modal box, with the pages of the boxes that have scripts of
// their own.
function createModal(w) {
  const {backend, hooks, app, layer} = w;
  // The meeting's boxes with pages of their own, loaded when first shown.
  let boxesLoad = null;
  const meetingBoxes = () => {
    boxesLoad ||= Promise.all([import('../meeting/roomboxes.js'), import('../meeting/invitebox.js'),
      loadStyleSheet('meeting/boxes.css')]).catch((error) => {
      boxesLoad = null;
      throw error;
    });
    return boxesLoad;
  };
  // The boxes after a meeting, loaded when first shown.
  let postMeetingLoad = null;
  const postMeetingBoxes = () => {
    postMeetingLoad ||= Promise.all([import('../meeting/postmeetingboxes.js'), loadStyleSheet('meeting/boxes.css')])
        .then(([boxes]) => boxes.postMeetingPage({
          getPopup: async () => backend.screen.postMeetingPopup,
          openUrl: (url) => { host.openUrl(url).catch(() => {}); },
        }))
        .catch((error) => {
          postMeetingLoad = null;
          throw error;
        });
    return postMeetingLoad;
  };
  const objects = {getMeeting: () => backend.getMeeting(), getContacts: () => backend.contacts,
    getRooms: async () => (await backend.getMeeting())?.rooms};
  return createModalBox({
    doc,
    host,
    layer,
    screen: backend.screen,
    t: hooks.t,
    pages: {
      room_timer: () => meetingBoxes().then(([rooms]) => rooms.roomTimerPage(objects)),
      manage_room: () => meetingBoxes().then(([rooms]) => rooms.manageRoomPage(objects)),
      in_meeting_invite: () => meetingBoxes().then(([, invite]) => invite.invitePage(objects)),
      // The boxes after a meeting (the module's POST_MEETING_TYPES).
      ...Object.fromEntries(['recording_ready', 'meeting_unexpected_termination', 'meeting_ended_auto_close',
        'limited-upgrade', 'ads_popup', 'contribution_popup', 'low_arpu_popup', 'survey_popup',
        'feedback_popup', 'thank_you_popup'].map((type) => [type, () => postMeetingBoxes()])),
      // The sign-up popup (after a meeting too) takes the account's form.
      ...Object.fromEntries(['signup_popup', 'login_message'].map((type) => [type, () => import('../home/signup.js')
          .then((m) => m.signupPage({getHome: async () => backend.screen.home}))])),
    },
    openUrl: (url) => { host.openUrl(url).catch(() => {}); },
    onOpenChange: (open) => { app.inert = open; },
  });
}

// The screens' views: made now, or on a screen's first showing.
function createScreens(w) {
  const {backend, hooks, app} = w;
  // The home screen draws itself from the home object's state and keeps
  // what the user typed while that state changes.
  w.homeView = createHomeView({
    doc,
    host,
    backend,
    translate: (text) => hooks.t(text),
    isBlocked: () => app.inert,
  });

  // The security-code screen of a protected meeting's join.
  w.securityCodeView = createSecurityCodeView({
    doc,
    host,
    backend,
    translate: (text) => hooks.t(text),
    isBlocked: () => app.inert,
  });

  // The screen after a chat call nobody answered: a message to the contact.
  w.unavailableView = createContactUnavailableView({
    doc,
    host,
    backend,
    translate: (text) => hooks.t(text),
    isBlocked: () => app.inert,
  });

  // The update screen, following the program installer's steps.
  w.updateView = createUpdateView({host, screen: backend.screen, translate: (text) => hooks.t(text),
    report: (e) => console.error(e)});

  // The meeting screen draws itself from the meeting's objects and follows
  // their events while it is shown.
  w.meetingScreen = lazyView(w, '../meeting/view.js', MEETING_SHEETS, (m, options) => m.createMeetingView(options));

  // The messages screen: the chats list, the conversation and its
  // composer.
  w.messagesScreen = lazyView(w, '../messages/view.js', ['messages/messages.css', 'messages/messagetools.css', 'messages/listtools.css'],
    (m, options) => m.createMessagesView(options));

  // The contacts screen: the colleagues with their presence, the phone
  // contacts and the blocked numbers.
  w.contactsScreen = lazyView(w, '../contacts/view.js', 'contacts/contacts.css',
    (m, options) => m.createContactsView(options));

  // The phone screen: the dial pad, the call and the phone's lists.
  w.phoneView = backend.phone ? createPhoneView({
    doc,
    host,
    backend,
    translate: (text) => hooks.t(text),
    isBlocked: () => app.inert,
  }) : null;
}

// A screen's view made on its first showing, once its script and style
// sheets are in (linked in the order given); a load that fails is tried
// again at the next showing.
function lazyView(w, modulePath, sheets, make) {
  const {backend, hooks, app} = w;
  let made = null;
  let load = null;
  return {
    get view() { return made; },
    load() {
      load ||= Promise.all([import(modulePath), ...[sheets].flat().map(loadStyleSheet)]).then(([module]) => {
        made = make(module, {doc, host, backend, translate: (text) => hooks.t(text), isBlocked: () => app.inert});
        return made;
      }, (error) => {
        load = null;
        throw error;
      });
      return load;
    },
  };
}

// ---- the sidebar ------------------------------------------------------------

// The new calls and voicemails on the sidebar's Phone entry.
async function readPhoneBadge(w) {
  const {backend} = w;
  if (!backend.phone) return 0;
  if (!w.phoneScreenObject) w.phoneScreenObject = await backend.phone.screen;
  const counters = w.phoneScreenObject ? await w.phoneScreenObject.getCounters() : null;
  return (counters && Number(counters.all)) || 0;
}

// The chats with unread messages on the sidebar's Messages entry.
async function readMessagesBadge(w) {
  if (!w.backend.chats) return 0;
  return Number(await w.backend.chats.unreadChatsCount) || 0;
}

// The Messages entry: for an account with team chat or text messages
// (the screen controller sends any other account home from there). Read
// again on every screen change (a sign-in, a sign-out, another account)
// and on the phone's changes; the newest reading holds.
async function readMessagesShown(w) {
  const {backend} = w;
  const reading = ++w.messagesReading;
  const [presence, phone] = await Promise.all([
    backend.account ? Promise.resolve(backend.account.presenceEnabled).catch(() => false) : false,
    backend.phone ? Promise.resolve(backend.phone.getState()).catch(() => null) : null]);
  const shown = Boolean(presence) || Boolean(phone && phone.smsEnabled);
  if (reading !== w.messagesReading) return false;
  const changed = shown !== w.messagesShown;
  w.messagesShown = shown;
  return changed;
}

// Drawn in place: an entry that stays is the same element, so a click
// begun on it as a badge changes ends on it and its focus stays.
function drawSidebar(w) {
  // The main window alone hands the count on (the proxy window shows the same).
  if (!isProxyWindow) w.unread?.show(w.messagesBadge, w.phoneBadge);
  if (!w.sidebar.hidden) {
    w.sidebarTemplate ??= doc.createElement('template');
    w.sidebarTemplate.innerHTML = sidebarMarkup(host, w.sidebarScreen, w.sidebarLabels,
      {phone: w.phoneBadge, messages: w.messagesBadge}, w.messagesShown ? [] : ['messages']);
    keepChildren(w.sidebarNav, w.sidebarTemplate.content);
  }
}

function followSidebar(w) {
  w.sidebarScreen = null;
  w.phoneBadge = 0;
  w.phoneScreenObject = null;
  w.messagesBadge = 0;
  w.messagesShown = false;
  w.messagesReading = 0;
  w.sidebarTemplate = null;
  w.unread = w.backend.screen ? createUnreadCount(w.backend.screen) : null;
  host.on('phone-change', () => {
    readMessagesShown(w).then((changed) => { if (changed) drawSidebar(w); }, () => {});
  });
  host.on('phone-counters-change', () => {
    readPhoneBadge(w).then((n) => { w.phoneBadge = n; drawSidebar(w); }, () => {});
  });
  host.on('unread-chats-count-change', (data) => {
    const count = Number(data?.count);
    if (Number.isFinite(count)) {
      w.messagesBadge = count;
      drawSidebar(w);
      return;
    }
    readMessagesBadge(w).then((n) => { w.messagesBadge = n; drawSidebar(w); }, () => {});
  });
}

// ---- the service notice -----------------------------------------------------

// A service lost outside a meeting (the meeting screen says so itself):
// the team chat or the phone, up before, is reconnecting (notice.js).
function createNotice(w) {
  const notice = doc.createElement('p');
  notice.id = 'service-notice';
  notice.className = 'service-notice';
  notice.setAttribute('role', 'status');
  notice.hidden = true;
  doc.body.append(notice);
  w.notice = notice;
  w.chatWasUp = false;
  // Whether the team chat tries again by itself, as its last connection
  // event said.
  w.chatRetrying = false;
  // One reading after the other: each starts from what the one before left.
  w.noticeReading = Promise.resolve();
  for (const name of ['chat-connection-changed', 'phone-change', 'screen-change']) {
    host.on(name, (data) => {
      if (name === 'chat-connection-changed') w.chatRetrying = data?.reconnecting === true;
      w.noticeReading = w.noticeReading.then(() => drawNotice(w)).catch(() => {});
    });
  }
}

async function drawNotice(w) {
  const {backend, hooks, notice} = w;
  if (isProxyWindow) return;
  const [chatStatus, phone, screen] = await Promise.all([
    backend.chats ? backend.chats.getOnlineStatus() : null, backend.phone ? backend.phone.getState() : null,
    backend.screen ? backend.screen.getState() : null]);
  const reading = serviceNotice(w.chatWasUp, {chatStatus, chatRetrying: w.chatRetrying, phone, screen,
    inMeeting: root.dataset.screen === 'meeting'});
  w.chatWasUp = reading.chatWasUp;
  const {lost} = reading;
  if (lost && !notice.textContent) notice.textContent = await hooks.t('The connection to the service was lost. Reconnecting…');
  notice.hidden = !lost;
  root.dataset.service = lost ? 'reconnecting' : 'connected';
}

// ---- the update banner ------------------------------------------------------------

function createUpdateNotice(w) {
  if (isProxyWindow || !w.backend.screen) return;
  const element = doc.createElement('div');
  element.id = 'update-banner';
  element.className = 'update-banner';
  w.app.insertBefore(element, w.view);
  w.updateBanner = createUpdateBanner({element, host, screen: w.backend.screen, translate: (text) => w.hooks.t(text),
    on: (name, fn) => host.on(name, fn)});
}

// ---- the incoming call's banner -----------------------------------------------

// The incoming call's banner over the main window.
function createBanner(w) {
  const banner = doc.createElement('div');
  banner.className = 'incoming-banner';
  banner.hidden = true;
  doc.body.append(banner);
  w.banner = banner;
  w.phoneT = null;
  w.bannerCall = null;
  w.bannerChat = null;  // the chat whose call rings, while it does
  w.bannerInvite = null;  // the personal invitation that rings, while it does
  banner.addEventListener('click', (e) => answerBanner(w, e));
  for (const name of ['phone-incoming-call-change', 'phone-change', 'screen-change']) {
    host.on(name, () => { drawBanner(w).catch(() => {}); });
  }
}

// Shown where the screen state says: outside a meeting, for a call that
// does not ring silently; a telephone call or a chat's call.
async function drawBanner(w) {
  const {backend, hooks, banner} = w;
  const shown = !isProxyWindow && (backend.phone || backend.chats) ? ((await backend.screen.getState()) || {}) : {};
  const state = backend.phone && shown.incomingCallShown && shown.phoneIncomingCall
    ? ((await backend.phone.getState()) || {}) : {};
  w.bannerCall = state.incomingCall ? await backend.phone.incomingCall : null;
  w.bannerChat = !w.bannerCall && backend.chats && shown.incomingCallShown && shown.chatIncomingCall
    ? ((await backend.chats.incomingCallChat) || null) : null;
  // Without a ringing chat, a personal invitation to a meeting may ring.
  const invite = !w.bannerCall && !w.bannerChat && backend.chats && shown.incomingCallShown && shown.chatIncomingCall
    ? ((await backend.chats.personalInvite) || {}) : {};
  w.bannerInvite = invite.id ? invite : null;
  if (!w.bannerCall && !w.bannerChat && !w.bannerInvite) {
    banner.hidden = true;
    setBannerMarkup(w, '');
    return;
  }
  if (!w.phoneT) w.phoneT = await screenTexts((text) => hooks.t(text));
  if (w.bannerInvite) {
    setBannerMarkup(w, incomingMarkup(host, {title: await hooks.t('Invitation to a meeting'),
      first: String(w.bannerInvite.meeting_url || ''), acceptType: 1}, w.phoneT));
  } else if (w.bannerChat) {
    const name = w.bannerChat.name || {};
    setBannerMarkup(w, incomingMarkup(host, {first: name.main || w.bannerChat.title || '', second: name.second || '',
      acceptType: 1}, w.phoneT));
  } else {
    const call = w.bannerCall;
    const [names, options, blocked, silent] = await Promise.all([call.names, call.options, call.isBlocked, call.isSilent]);
    setBannerMarkup(w, incomingMarkup(host, {...(names || {}), ...(options || {}), blocked, silent}, w.phoneT));
  }
  banner.hidden = false;
}

// The banner is drawn again at every change of the phone and the screens,
// mostly with what it already shows: its buttons stay the same nodes then,
// so that a click whose press and release fall on either side of a redraw
// still reaches its button.
// The markup is the page's trusted markup, which alone may be drawn; its
// text tells whether the banner changed.
function setBannerMarkup(w, markup) {
  const text = String(markup);
  if (w.bannerMarkup === text) return;
  if (text === '') w.banner.replaceChildren();
  else w.banner.innerHTML = markup;
  w.bannerMarkup = text;
}

function answerBanner(w, e) {
  const {backend} = w;
  const button = e.target.closest('button[data-action]');
  if (!button) return;
  if (w.bannerInvite) {
    // An invitation is accepted with audio.
    if (button.dataset.action === 'answer') backend.chats.acceptPersonalInvite(true, false).catch(() => {});
    if (button.dataset.action === 'decline') backend.chats.declinePersonalInvite().catch(() => {});
    return;
  }
  if (w.bannerChat) {
    // A chat's call is answered with audio.
    const id = String(w.bannerChat.id ?? '');
    if (button.dataset.action === 'answer') backend.chats.acceptCall(id, true, false).catch(() => {});
    if (button.dataset.action === 'decline') backend.chats.declineCall(id).catch(() => {});
    return;
  }
  if (!w.bannerCall) return;
  if (button.dataset.action === 'answer') w.bannerCall.accept(Number(button.dataset.mode) || 1).catch(() => {});
  if (button.dataset.action === 'decline') w.bannerCall.decline().catch(() => {});
}

// ---- switching screens ------------------------------------------------------

// Shows the body's current screen in the view, detaching the others.
async function showScreen(w, markup, name) {
  const {backend, view, homeView, meetingScreen} = w;
  root.dataset.screen = name;
  if (name !== 'security_code') w.securityCodeView.detach();
  if (name !== 'contact_unavailable') w.unavailableView.detach();
  if (name !== 'update') w.updateView.detach();
  if (name !== 'phone') w.phoneView?.detach();
  if (name !== 'messages') w.messagesScreen.view?.detach();
  if (name !== 'contacts') w.contactsScreen.view?.detach();
  if (name === 'contacts' && backend.contacts) {
    meetingScreen.view?.detach();
    homeView.detach();
    const contacts = await w.contactsScreen.load();
    // Another screen may have come while its script loaded.
    if (root.dataset.screen !== 'contacts') return;
    await contacts.render(view);
    return;
  }
  if (name === 'messages' && backend.chats) {
    meetingScreen.view?.detach();
    homeView.detach();
    const messages = await w.messagesScreen.load();
    // Another screen may have come while its script loaded.
    if (root.dataset.screen !== 'messages') return;
    await messages.render(view);
    return;
  }
  if (name === 'phone' && w.phoneView) {
    meetingScreen.view?.detach();
    homeView.detach();
    await w.phoneView.render(view);
    return;
  }
  if (name === 'home') {
    meetingScreen.view?.detach();
    await homeView.render(view);
    return;
  }
  homeView.detach();
  if (name === 'security_code') {
    meetingScreen.view?.detach();
    await w.securityCodeView.render(view, markup);
    return;
  }
  if (name === 'contact_unavailable') {
    meetingScreen.view?.detach();
    await w.unavailableView.render(view, markup);
    return;
  }
  if (name === 'update' || name === 'progress') {
    meetingScreen.view?.detach();
    if (name === 'update') await w.updateView.render(view);
    else await w.updateView.renderProgress(view, markup);
    return;
  }
  if (name === 'meeting') {
    const meeting = await meetingScreen.load();
    // Another screen may have come while the meeting screen's script
    // loaded.
    if (root.dataset.screen !== 'meeting') return;
    await meeting.render(view);
    return;
  }
  meetingScreen.view?.detach();
  view.innerHTML = markup;
}

start();
