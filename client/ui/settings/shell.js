// The settings window's frame: its header, the tab bar and the tab panel.
// The page's first module draws it with the tabs the user sees and the
// chosen one marked, from the answers the page got with its markup, so that
// the window's first paint already shows them; the window's script
// (settings.js), loaded once that paint is on the screen, takes the frame
// over as it stands and draws the tab into it.

import {makeHooks} from '../i18n/hooks.js';
import {TABS, shownTabs, tabFor} from './tabs.js';

// The window's frame with the tab bar's buttons (bar) inside; the panel is
// labelled by the selected tab's button, when there is one.
export function windowMarkup(host, t, bar = '', selected = null) {
  return host.html`<div class="settings-window"><header class="settings-header"><h1 class="settings-title">${
    t('Settings')}</h1><button type="button" class="icon-button close-button" id="settings-close" aria-label="${
    t('Close')}" title="${t('Close')}"><span class="close-mark" aria-hidden="true"></span></button></header><div class="tab-bar" role="tablist" aria-label="${
    t('Settings')}">${bar}</div><main class="tab-panel" id="tabpanel" role="tabpanel"${
    selected ? host.html` aria-labelledby="tab-${selected}"` : ''}></main></div>`;
}

// The tab bar's buttons; the selected one (when given) is marked as the
// window marks the tab on show, and is the bar's one stop of the Tab key.
export function barMarkup(host, t, list, selected = null) {
  return host.html`${list.map((tab) => host.html`<button type="button" role="tab" class="tab" id="tab-${
    tab.id}" data-tab="${tab.id}" aria-controls="tabpanel" aria-selected="${
    tab.id === selected ? 'true' : 'false'}" tabindex="${tab.id === selected ? '0' : '-1'}"${
    tab.disabled ? host.html` aria-disabled="true"` : ''}>${t(tab.label)}</button>`)}`;
}

// The tabs the user sees, from the window's objects (or the promises of
// them), read side by side: Meeting settings and Security need a sign-in,
// Meeting settings shows outside meetings or to the meeting's host, Phone
// needs the softphone and Messages team chat.
export async function visibleTabs({screen, meeting, phone, account}) {
  const homeState = (async () => {
    const s = await screen;
    const home = s ? await s.home : null;
    return (home && (await home.getState())) || {};
  })();
  const meetingState = (async () => {
    const m = await meeting;
    return (m && (await m.getState())) || {};
  })();
  const phoneRead = (async () => {
    const p = await phone;
    const state = (p && (await p.getState())) || {};
    return {state, verified: Boolean(state.phoneEnabled && (await p.isPhoneVerified()))};
  })();
  const presence = (async () => {
    const a = await account;
    return Boolean(a && (await a.presenceEnabled));
  })();
  const [home, meetingNow, phoneNow, presenceOn] = await Promise.all([homeState, meetingState, phoneRead, presence]);
  return shownTabs(TABS, {signedIn: Boolean(home.loggedIn), inMeeting: Boolean(meetingNow.inMeeting),
    host: Boolean(meetingNow.host), phone: Boolean(phoneNow.state.phoneEnabled), phoneVerified: phoneNow.verified,
    presence: presenceOn});
}

// Waits for the frame to be drawn (a frame's callback runs before its paint,
// a task it queues after it), or for `fallbackMs` when no frame comes (a
// window not on the screen), then runs load once; a load that fails is
// reported as the page's error.
function afterFirstPaint(win, load, fallbackMs) {
  let started = false;
  const once = () => {
    if (started) return;
    started = true;
    let loading;
    try {
      loading = load();
    } catch (e) {
      loading = Promise.reject(e);
    }
    Promise.resolve(loading).catch((e) => queueMicrotask(() => { throw e; }));
  };
  win.requestAnimationFrame(() => win.setTimeout(once, 0));
  win.setTimeout(once, fallbackMs);
}

const LOAD_FALLBACK_MS = 250;

// Draws the frame into doc's body from the objects of om (the page's
// ScriptOM) and then has load() bring the window's script. Everything is
// read side by side (the texts of every tab among it), so that the frame
// waits for one answer of all. A frame that cannot be drawn (an object that
// fails to answer) is left to the window's script, which draws it itself.
export async function drawShell({doc, host, om, win, load}) {
  try {
    const labels = ['Settings', 'Close', ...TABS.map((tab) => tab.label)];
    const textsRead = (async () => {
      const {t} = makeHooks(await om.i18n);
      return Promise.all(labels.map((s) => t(s)));
    })();
    const stateRead = (async () => {
      const settings = await om.settings;
      return (settings && (await settings.getState())) || {};
    })();
    const [translated, state, list] = await Promise.all([textsRead, stateRead,
      visibleTabs({screen: om.screen, meeting: om.meeting, phone: om.phone, account: om.account})]);
    const texts = new Map(labels.map((s, i) => [s, translated[i]]));
    const t = (s) => (texts.has(s) ? texts.get(s) : s);
    const id = tabFor(state.panel, list);
    doc.title = t('Settings');
    doc.body.innerHTML = windowMarkup(host, t, barMarkup(host, t, list, id), id);
  } finally {
    afterFirstPaint(win, load, LOAD_FALLBACK_MS);
  }
}
