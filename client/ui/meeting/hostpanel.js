// The host's part of the participants panel, as the meeting view wires it:
// reads the panel's top (hoststrip.js) and the rows' menus
// (attendeemenu.js), gives the panel's markup its top, its rows' extras and
// the rooms an attendee may switch to, and takes the clicks, fields and
// keys of those controls. The view keeps drawing; this keeps what the
// controls need across draws (the menu open, the name being typed).

import {PANEL_TOP_ACTIONS, nextTab, panelTopAction, panelTopInput, panelTopMarkup, readPanelTop} from './hoststrip.js';
import {ROW_MENU_ACTIONS, hostMarksMarkup, menuStep, renameError, rowMenuAction, rowMenuButton,
  rowMenuMarkup} from './attendeemenu.js';
import {roomsSwitchInput, switchRoomsMarkup} from './rooms.js';

export {HOST_STRIP_TEXTS} from './hoststrip.js';
export {ATTENDEE_MENU_TEXTS} from './attendeemenu.js';

// doc: the document; refresh(): draws the screen again; report(error);
// getMeeting(): the meeting object; container(): the screen's element.
export function createHostPanel({doc, refresh, report, getMeeting, container}) {
  const panel = {top: null, menu: null, renaming: null, canAddRoom: false, roomsShown: null};

  async function objects() {
    const meeting = await getMeeting();
    if (!meeting) return {};
    const [list, sharing, audio, rooms] = await Promise.all([meeting.attendeeList, meeting.screenSharing,
      meeting.audio, meeting.rooms]);
    return {list, sharing, audio, rooms};
  }

  // What the panel's top shows; model: the screen's model (the lists, the
  // audio state, the rooms).
  async function read(model) {
    if (!model?.state?.inMeeting || !model.list) {
      panel.top = null;
      return;
    }
    const sharingObject = await model.meeting.screenSharing;
    const sharing = sharingObject ? await sharingObject.getState() : undefined;
    panel.top = await readPanelTop(model.list, {sharing, audio: model.audio});
    const rooms = model.breakout;
    panel.canAddRoom = Boolean(rooms?.hosting && rooms.rooms.length > 0 && rooms.canAddNew);
    if (panel.menu && !model.attendees.some((a) => a.id === panel.menu)) panel.menu = panel.renaming = null;
  }

  function rowExtras(attendee) {
    const open = panel.menu === attendee.id;
    const label = panel.top?.roomsLabel && attendee.room > 0 ? `#${attendee.room}` : '';
    return {
      marks: hostMarksMarkup(panel.host, panel.t, {...attendee, roomLabel: label}),
      menu: rowMenuButton(panel.host, panel.t, attendee, open, {canAddRoom: panel.canAddRoom}),
      open: open ? rowMenuMarkup(panel.host, panel.t, attendee, {canAddRoom: panel.canAddRoom, renaming: panel.renaming})
        : '',
    };
  }

  // The options of the panel's markup, and what follows the list.
  function panelOptions(host, t, model) {
    panel.host = host;
    panel.t = t;
    const self = model.attendees.find((a) => a.self);
    const switching = !model.breakout?.hosting && self?.permissions?.set_subconference ? model.breakout : null;
    // The host's rooms are the Rooms tab's; the queue of questions says
    // nothing of who else is there.
    const shown = panel.top?.panel;
    const options = {top: panelTopMarkup(host, t, panel.top), rowExtras, after: switchRoomsMarkup(host, t, switching),
      lonely: shown !== 'qa' && shown !== 'rooms', rooms: shown === 'rooms' || !panel.top?.controls.visible};
    // The invite button stands where the list's state shows it.
    if (panel.top && !panel.top.invite) options.headerTools = '';
    return options;
  }

  function focusLater(selector) {
    panel.focus = selector;
  }

  // After a draw: the focus wished by the last action.
  function drawn(root) {
    if (!panel.focus || !root) return;
    const el = root.querySelector(panel.focus);
    if (el) {
      el.focus();
      panel.focus = null;
    }
  }

  async function act(action, element) {
    const id = element?.dataset?.attendee;
    if (action === 'attendee-menu') {
      panel.menu = panel.menu === id ? null : id;
      panel.renaming = null;
      focusLater(panel.menu ? '#row-menu .menu-item' : `[data-action="attendee-menu"][data-attendee="${id}"]`);
      return refresh();
    }
    const {list, rooms} = await objects();
    if (action === 'attendee-rename') {
      const attendee = list ? await list.getConferenceAttendee(Number(id)) : null;
      panel.renaming = {value: String((await attendee?.primaryIdentifier) ?? ''), error: ''};
      focusLater('#rename-input');
      return refresh();
    }
    if (action === 'attendee-rename-cancel') return closeMenu(id);
    if (action === 'room-toggle') {
      await list?.toggleRoom(Number(element.dataset.room) || 0);
      return refresh();
    }
    if (ROW_MENU_ACTIONS.includes(action)) {
      const attendee = list ? await list.getConferenceAttendee(Number(id)) : null;
      closeMenu(id);
      return rowMenuAction(attendee, action, element, rooms);
    }
    if (PANEL_TOP_ACTIONS.includes(action)) {
      const all = await objects();
      await panelTopAction(all, action, element, panel.top);
      if (action === 'panel-tab') focusLater(`#panel-tab-${element.dataset.panel}`);
      return refresh();
    }
    return undefined;
  }

  function closeMenu(id) {
    panel.menu = panel.renaming = null;
    focusLater(`[data-action="attendee-menu"][data-attendee="${id}"]`);
    refresh();
  }

  async function rename(form) {
    const id = form.dataset.attendee;
    const value = String(form.querySelector('#rename-input')?.value ?? '');
    const error = renameError(value);
    if (error) {
      panel.renaming = {value, error};
      focusLater('#rename-input');
      return refresh();
    }
    const {list} = await objects();
    const attendee = list ? await list.getConferenceAttendee(Number(id)) : null;
    closeMenu(id);
    return attendee?.setCustomName(value.trim());
  }

  const inPanel = (e) => Boolean(container()?.querySelector('#meeting-panel')?.contains(e.target));

  function onClick(e) {
    // A control drawn anew under the pointer is no click outside.
    if (!e.target?.isConnected) return;
    if (!inPanel(e)) {
      if (panel.menu) closeMenu(panel.menu);
      return;
    }
    const button = e.target.closest('button[data-action]');
    if (panel.menu && !e.target.closest('#row-menu, .row-menu-button')) {
      panel.menu = panel.renaming = null;
      refresh();
    }
    if (!button || button.disabled || button.type === 'submit') return;
    act(button.dataset.action, button).catch(report);
  }

  function onSubmit(e) {
    if (!inPanel(e) || e.target.id !== 'row-menu') return;
    e.preventDefault();
    rename(e.target).catch(report);
  }

  function onChange(e) {
    if (!inPanel(e)) return;
    objects().then(async (all) => {
      if (await panelTopInput(all, e.target) || await roomsSwitchInput(all.rooms, e.target)) refresh();
    }).catch(report);
  }

  function onKey(e) {
    if (!inPanel(e)) return;
    const menu = e.target.closest?.('#row-menu');
    if (menu && e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      return closeMenu(menu.dataset.attendee);
    }
    if (menu && menu.getAttribute('role') === 'menu') {
      const items = [...menu.querySelectorAll('.menu-item')];
      const next = menuStep(items.indexOf(e.target), items.length, e.key);
      if (next !== null && next >= 0) {
        e.preventDefault();
        items[next].focus();
      }
      return undefined;
    }
    if (e.target.getAttribute?.('role') === 'tab') {
      const tabs = [...e.target.parentElement.querySelectorAll('[role="tab"]')].map((el) => el.dataset.panel);
      const name = nextTab(tabs, e.target.dataset.panel, e.key);
      if (name) {
        e.preventDefault();
        e.target.parentElement.querySelector(`#panel-tab-${name}`)?.focus();
      }
    }
    return undefined;
  }

  // What is typed in the Rename field stays the field's own (read at Save):
  // the markup keeps the value it was drawn with, so typing draws nothing.
  const listeners = [['click', onClick], ['submit', onSubmit], ['change', onChange],
    ['keydown', onKey]];
  for (const [name, fn] of listeners) doc.addEventListener(name, fn, name === 'keydown');
  return {
    read, panelOptions, drawn,
    // Escape with a menu open is the menu's.
    menuOpen: () => panel.menu !== null,
    reset() {
      panel.top = panel.menu = panel.renaming = null;
    },
    stop() {
      for (const [name, fn] of listeners) doc.removeEventListener(name, fn, name === 'keydown');
    },
  };
}
