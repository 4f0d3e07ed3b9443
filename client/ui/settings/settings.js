// The settings window: a tab bar over the current tab. The tab bar is a
// tablist (arrows, Home and End move the focus, Enter and Space open the
// focused tab, a click opens it); leaving a tab asks its panel "isValid" and
// then "save", closing the window (Escape, the close button, the title
// bar's close button) also "clearErrors". The window re-renders on "settings-change" and the tab on
// "settings-panel-change" and on its own objects' events.

import {backend as windowBackend} from '../backend.js';
import {installErrorHandler} from '../debug/ueh.js';
import {applyDirection} from '../i18n/direction.js';
import {makeHooks} from '../i18n/hooks.js';
import {createVideoStreams} from '../libs/videostream.js';
import {AUDIO_EVENTS, AUDIO_LEVEL_EVENT, createAudioTab} from './audio.js';
import {PANEL_EVENTS, createPanelTabs, createTab} from './panels.js';
import {createServiceTabs} from './servicetabs.js';
import {barMarkup, visibleTabs, windowMarkup} from './shell.js';
import {closeTab, formValue, leaveTab, movedIndex, tabFor} from './tabs.js';
import {WINDOW_TEXTS} from './texts.js';
// Asked for with the modules above rather than after them: what they import.
import './keys.js';
import '../meeting/backgrounds.js';
import '../avatars.js';

const doc = document;
const root = doc.documentElement;

function showAlert(caption, text) {
  const box = doc.createElement('div');
  box.className = 'ueh-alert';
  box.setAttribute('role', 'alertdialog');
  box.innerHTML = host.html`<h1>${caption}</h1><pre>${text}</pre>`;
  doc.body.append(box);
}

// A panel's object of the settings, asked for once per id, also by reads
// made side by side; a read that failed is asked for again.
function panelReader(settings) {
  const panels = new Map();
  return async function panelObject(id) {
    if (!settings || !id) return null;
    if (!panels.has(id)) {
      const read = settings.panel(id);
      panels.set(id, read);
      read.catch(() => panels.delete(id));
    }
    return panels.get(id);
  };
}

// The window's keys and clicks: a tab opens by click, Enter or Space, the
// arrows move along the tab bar, Escape and the close buttons close.
function listenToWindow({tabButtons, openTab, close, report}) {
  doc.addEventListener('click', (e) => {
    const tab = e.target.closest('[role="tab"]');
    if (tab) openTab(tab.dataset.tab).catch(report);
    else if (e.target.closest('#settings-close')) close().catch(report);
  });
  doc.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      close().catch(report);
      return;
    }
    const tab = e.target.closest ? e.target.closest('[role="tab"]') : null;
    if (!tab) return;
    const list = tabButtons();
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      openTab(tab.dataset.tab).catch(report);
      return;
    }
    const next = movedIndex(e.key, list.indexOf(tab), list.length);
    if (next === null) return;
    e.preventDefault();
    list[next].focus();
  });
  // The title bar's close button closes the window the same way, so that the
  // panel's calls run and the program knows the window is gone.
  host.on('closerequest', (e) => {
    e.preventDefault();
    close().catch(report);
  });
}

async function start() {
  // Read beside the program's name; a failure still ends start() below.
  const backendRead = windowBackend();
  backendRead.catch(() => {});
  const appName = await ScriptOM.appName;
  installErrorHandler({target: window, appName, showAlert});
  const backend = await backendRead;
  const hooks = makeHooks(backend.i18n);
  await applyDirection(document, backend.i18n);
  const translated = await Promise.all(WINDOW_TEXTS.map((s) => hooks.t(s)));
  const texts = new Map(WINDOW_TEXTS.map((s, i) => [s, translated[i]]));
  const t = (s) => (texts.has(s) ? texts.get(s) : s);
  const settings = backend.settings;

  const streams = host.bindVideo ? createVideoStreams({host, doc, win: window}) : null;
  const panelObject = panelReader(settings);
  const tabs = {
    audio: createAudioTab({doc, host, devices: backend.audioDevices, t}),
    ...createPanelTabs({doc, host, t, panel: panelObject, closeWindow: (afterSave) => close(afterSave),
      objects: {settings, screen: backend.screen, videoDevices: backend.videoDevices,
        virtualBackground: backend.virtualBackground}}),
    ...createServiceTabs({doc, host, t, panel: panelObject, createTab,
      objects: {phone: backend.phone, contacts: backend.contacts}}),
  };
  let current = null;  // the tab id on show
  let shownIds = [];   // the tabs in the bar, a greyed one's id with "-"
  let closing = false;
  let rendering = Promise.resolve();

  doc.title = t('Settings');
  // The page's first module has drawn the frame and the tab bar for the
  // window's first paint (shell.js): they are taken over as they are.
  const drawnAhead = Boolean(doc.querySelector('.settings-window'));
  if (!drawnAhead) doc.body.innerHTML = windowMarkup(host, t);
  const panelEl = doc.getElementById('tabpanel');
  const barEl = doc.querySelector('.tab-bar');
  const tabButtons = () => [...doc.querySelectorAll('[role="tab"]')];
  if (drawnAhead) {
    shownIds = tabButtons().map((b) => b.dataset.tab + (b.getAttribute('aria-disabled') === 'true' ? '-' : ''));
  }

  const tabsShown = () => visibleTabs({screen: backend.screen,
    meeting: backend.getMeeting ? backend.getMeeting() : backend.meeting, phone: backend.phone,
    account: backend.account});

  function drawBar(list) {
    const focused = doc.activeElement && barEl.contains(doc.activeElement) ? doc.activeElement.dataset.tab : null;
    barEl.innerHTML = barMarkup(host, t, list);
    shownIds = list.map((tab) => tab.id + (tab.disabled ? '-' : ''));
    if (focused) barEl.querySelector(`[data-tab="${focused}"]`)?.focus();
  }


  function markSelected(id) {
    for (const b of tabButtons()) {
      const on = b.dataset.tab === id;
      b.setAttribute('aria-selected', on ? 'true' : 'false');
      b.tabIndex = on ? 0 : -1;
    }
    panelEl.setAttribute('aria-labelledby', 'tab-' + id);
    root.dataset.settingsTab = id;
  }

  async function showTab(id, event) {
    const tab = tabs[id];
    if (current !== id) {
      if (current && tabs[current]) {
        await tabs[current].shown(false);
        tabs[current].detach();
      }
      current = id;
      markSelected(id);
      // The first drawing does not wait for the answer to shown(): its reads
      // go out with shown's calls, after them, and are answered after them.
      const showing = tab.shown(true);
      await Promise.all([showing, tab.render(panelEl)]);
      // Another tab opens at its top, not where the one before was scrolled.
      panelEl.scrollTop = 0;
    } else {
      await tab.render(panelEl, event);
    }
  }

  // The state's panel decides the tab; the native side switches it when
  // another part of the program opens the window on a panel.
  async function renderOnce(event) {
    const [read, list] = await Promise.all([settings ? settings.getState() : null, tabsShown()]);
    const state = read || {};
    if (list.map((tab) => tab.id + (tab.disabled ? '-' : '')).join() !== shownIds.join()) {
      drawBar(list);
      if (current) markSelected(current);
    }
    const id = tabFor(state.panel, list);
    await showTab(id, id === current ? event : undefined);
    // The Video tab's preview: the native picture follows its element.
    streams?.refresh();
    root.dataset.settingsReady = 'true';
    root.dataset.settingsDrawn = id;
  }
  function render(event) {
    rendering = rendering.then(() => renderOnce(event), () => renderOnce(event));
    return rendering;
  }

  async function openTab(id) {
    if (id === current || barEl.querySelector(`[data-tab="${id}"]`)?.getAttribute('aria-disabled') === 'true') return;
    if (!(await leaveTab(await panelObject(current), formValue(panelEl)))) return;
    if (settings) await settings.show(id);
    await render();
  }

  // afterSave runs once the tab is saved, before the window goes.
  async function close(afterSave) {
    if (closing) return;
    closing = true;
    await closeTab(await panelObject(current), formValue(panelEl));
    if (current && tabs[current]) await tabs[current].shown(false);
    if (afterSave) await afterSave();
    streams?.stop();
    await backend.screen.closeSettings();
  }

  const report = (e) => queueMicrotask(() => { throw e; });
  listenToWindow({tabButtons, openTab, close, report});

  host.on('settings-change', () => render('settings-change').catch(report));
  host.on('settings-panel-change', () => render('settings-panel-change').catch(report));
  // The audio devices' news concerns the Audio tab alone: it reads them
  // again, in turn with the window's drawings.
  function renderAudio(event) {
    const once = () => (current === 'audio' ? tabs.audio.render(panelEl, event) : undefined);
    rendering = rendering.then(once, once);
    return rendering;
  }
  for (const name of AUDIO_EVENTS) {
    host.on(name, () => { if (current === 'audio') renderAudio(name).catch(report); });
  }
  // The levels move while the microphone hears anything: only the meters
  // follow them, without a read or a redraw.
  host.on(AUDIO_LEVEL_EVENT, (levels) => { if (current === 'audio') tabs.audio.levels(levels); });
  for (const name of PANEL_EVENTS) host.on(name, () => render(name).catch(report));
  host.on('meeting-end', () => render().catch(report));

  await render();
  doc.querySelector('[role="tab"][aria-selected="true"]')?.focus();
}

start().catch((e) => queueMicrotask(() => { throw e; }));
