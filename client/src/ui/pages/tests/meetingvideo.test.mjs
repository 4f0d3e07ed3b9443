import {test} from 'node:test';
import assert from 'node:assert/strict';

import {
  VIDEO_TEXTS, fitSlots, createRoomReports, heldSlots, galleryGrid, gridColumns, offersDisableAll, slotMarkup, tooltipText, videoButton, videoMenuItems,
  videoStageMarkup, videoToolsMarkup, viewMenuItems, withOwnTile,
} from '../meeting/video.js';
import {readLayout, readSlot} from '../meeting/view.js';
import {addPicture, pictureDialogOptions, supportCheckDue} from '../meeting/backgrounds.js';
import {avatarTint} from '../meeting/meeting.js';
import {fakeObject, markupHost} from './fakeBridge.mjs';

const host = markupHost();
const t = (s) => s;
const text = (m) => String(m);

test('the video button: label, tooltip by the disabled reason, disabled states', () => {
  const rows = [
    ['no conference', undefined, {label: 'Start video', tooltip: 'Start video', disabled: true, chevron: false}],
    ['off', {disabledReason: 'none', withChevron: true}, {label: 'Start video', tooltip: 'Start video', disabled: false,
      pressed: false, chevron: true}],
    ['sending', {disabledReason: 'none', selfVideoStarted: true, withChevron: true},
      {label: 'Stop video', tooltip: 'Stop video', pressed: true, icon: 'video'}],
    ['no camera', {disabled: true, disabledReason: 'no-device'}, {tooltip: 'Video - no webcam detected', disabled: true}],
    ['by the user', {disabled: true, disabledReason: 'by-user'},
      {tooltip: "To use video, please switch off 'Disable All Video' mode."}],
    ['by the host', {disabled: true, disabledReason: 'by-host'},
      {tooltip: 'The host has disabled videos for attendees to this meeting.'}],
    ['by the administrator', {disabled: true, disabledReason: 'by-administrator'},
      {tooltip: 'Video currently unavailable.<br/>Please contact your Administrator.'}],
    ['by the service', {disabled: true, disabledReason: 'by-service'},
      {tooltip: 'Video currently unavailable.<br/>Please contact customer support.'}],
    ['starting', {disabledReason: 'none', videoInProgress: true}, {disabled: true}],
    ['audio-only account', {disabledReason: 'none', audioOnly: true, withChevron: false}, {disabled: false,
      chevron: false}],
  ];
  for (const [label, call, expected] of rows) {
    const b = videoButton(call);
    for (const [k, v] of Object.entries(expected)) assert.equal(b[k], v, `${label}: ${k}`);
    assert.ok(VIDEO_TEXTS.includes(b.tooltip), `${label}: the tooltip is a known text`);
  }
  assert.equal(tooltipText('Video currently unavailable.<br/>Please contact customer support.'),
    'Video currently unavailable.\nPlease contact customer support.');
});

test('the video menu lists the cameras and offers Disable All Video unless video is withheld', () => {
  const devices = {currentDeviceId: 'synthetic:1', devicesList: [
    {name: 'Automatically selected - Synthetic camera 1', id: 'auto'}, {name: 'Synthetic camera 1', id: 'synthetic:1'}]};
  const items = videoMenuItems({disabledReason: 'none', inMeetingVideoDisabled: true}, devices);
  assert.deepEqual(items.map((i) => [i.action, i.id, i.checked]), [
    ['select-camera', 'auto', false], ['select-camera', 'synthetic:1', true], ['disable-all-video', undefined, true],
    ['show-statistics', undefined, false]]);
  for (const [label, call, offered] of [['none', {disabledReason: 'none'}, true], ['by-user', {disabledReason: 'by-user'}, true],
    ['administrator', {disabledReason: 'by-administrator'}, false], ['service', {disabledReason: 'by-service'}, false],
    ['audio only', {disabledReason: 'none', audioOnly: true}, false], ['no conference', undefined, false]]) {
    assert.equal(offersDisableAll(call), offered, label);
  }
  assert.deepEqual(videoMenuItems(undefined, undefined).map((i) => i.action), ['show-statistics']);
});

test('the view menu: the two views and, in active speaker, the sidebar', () => {
  assert.deepEqual(viewMenuItems({mode: 'gallery'}).map((i) => [i.mode ?? i.action, i.checked]),
    [['gallery', true], ['as', false]]);
  const as = viewMenuItems({mode: 'as', sidebar_closed: true});
  assert.deepEqual(as.map((i) => i.label), ['Gallery', 'Active speaker', 'Show sidebar']);
  assert.equal(viewMenuItems({mode: 'as', sidebar_closed: false})[2].label, 'Hide sidebar');
});

test('slots that fit the stage and the gallery columns', () => {
  const rows = [[0, 0, 1], [160, 118, 1], [328, 118, 2], [800, 450, 12], [1280, 700, 35], [100, 60, 1]];
  for (const [w, h, n] of rows) assert.equal(fitSlots(w, h), n, `${w}x${h}`);
  assert.equal(gridColumns(1, 800, 450), 1);
  assert.equal(gridColumns(2, 800, 450), 2);
  assert.equal(gridColumns(2, 300, 800), 1);
  assert.equal(gridColumns(9, 1280, 720), 3);
});

// The gallery's grid at the sizes the stage has, from the window's smallest
// (768 by 496 inside the stage's padding) up: the tiles keep the pictures'
// 16:9 and fit the stage, and two sit side by side in a landscape stage.
test('the gallery grid makes each tile largest and fits the stage', () => {
  const rows = [
    ['one', 1, 768, 496, 1, 1],
    ['two in the smallest window', 2, 768, 496, 2, 1],
    ['two in 1024 by 768', 2, 992, 664, 2, 1],
    ['two in 1280 by 800', 2, 1248, 696, 2, 1],
    ['two in a portrait stage', 2, 400, 800, 1, 2],
    ['three', 3, 768, 496, 2, 2],
    ['four', 4, 1248, 696, 2, 2],
    ['six', 6, 1248, 696, 3, 2],
    ['nine', 9, 1248, 696, 3, 3],
    ['twenty-five', 25, 1248, 696, 7, 4],
  ];
  for (const [label, n, w, h, columns, lines] of rows) {
    const g = galleryGrid(n, w, h);
    assert.deepEqual([g.columns, g.rows], [columns, lines], label);
    assert.ok(g.columns * g.tileWidth + (g.columns - 1) * 8 <= w, `${label}: too wide`);
    assert.ok(g.rows * g.tileHeight + (g.rows - 1) * 8 <= h, `${label}: too high`);
    assert.ok(Math.abs((g.tileHeight - 28) * 16 - g.tileWidth * 9) < 16, `${label}: not 16:9`);
    assert.ok(g.columns * g.rows >= n && (g.columns - 1) * g.rows < n, `${label}: an empty column`);
  }
});

// The video object waits for the stage's report after every switch of the
// view's mode, also the ones it makes itself when a received share comes
// and goes; a watched share hides the stage, so the switch back to the
// gallery at the same size is reported all the same.
test('the stage reports its room after each change of size and each switch of the view\'s mode', () => {
  const rooms = createRoomReports();
  const steps = [
    ['the first look', 'gallery', 768, 496, 16],
    ['nothing changed', 'gallery', 768, 496, null],
    ['a share comes: the stage is hidden', 'as', 0, 0, null],
    ['the share goes: the same size as before', 'gallery', 768, 496, 16],
    ['nothing changed', 'gallery', 768, 496, null],
    ['a larger window', 'gallery', 1248, 696, 35],
    ['the user picks the active speaker', 'as', 1248, 696, 35],
  ];
  for (const [label, mode, w, h, slots] of steps) assert.equal(rooms.due(mode, w, h), slots, label);
  rooms.reset();
  assert.equal(rooms.due('as', 1248, 696), 35, 'after a reset');
  // The video object holds what the last report gave (from 5 to 25): a count
  // of its own (a conference begun anew) is told the room again.
  assert.equal(rooms.due('as', 1248, 696, 25), null, 'the count held');
  assert.equal(rooms.due('as', 1248, 696, 1), 35, 'a count of its own');
  assert.equal(rooms.due('as', 340, 200, 25), 2, 'a small stage');
  assert.equal(rooms.due('as', 340, 200, 5), null, 'two slots are held as five');
  assert.deepEqual([1, 4, 5, 16, 25, 40].map(heldSlots), [5, 5, 5, 16, 25, 25]);
});

const ann = {type: 'video', streamId: 3, name: 'Ann <Lee>', muted: false, attendeeId: '43', self: false, avatar: ''};
const bob = {type: 'avatar', streamId: 4, name: 'Bob Ray', muted: true, attendeeId: '44', self: false, avatar: ''};
const me = {type: 'video', streamId: 256, name: 'Dana Demo', muted: false, attendeeId: '42', self: true, avatar: ''};

test('a video slot is a placeholder for its stream, an avatar slot shows initials, captions stay text', () => {
  const video = text(slotMarkup(host, t, ann));
  assert.match(video, /<div class="tile-video" data-src="3" style="behavior: ucc-video-stream video"><\/div>/);
  assert.match(video, /<span class="tile-name" dir="auto" title="Ann &#60;Lee&#62;">Ann &#60;Lee&#62;<\/span>/);
  // The note a meeting adds to a name stands beside it, outside what a
  // narrow tile shortens; a name that is only a note stays a name.
  for (const [name, shown] of [
    ['Sam Second (no audio)', '<span class="tile-name" dir="auto" title="Sam Second (no audio)">Sam Second</span><span class="tile-note">(no audio)</span>'],
    ['(no audio)', '<span class="tile-name" dir="auto" title="(no audio)">(no audio)</span>'],
    ['Ann (Sales) Lee', '<span class="tile-name" dir="auto" title="Ann (Sales) Lee">Ann (Sales) Lee</span>'],
  ]) {
    assert.ok(text(slotMarkup(host, t, {...bob, name})).includes(shown), name);
  }
  assert.doesNotMatch(video, /tile-muted/);
  const avatar = text(slotMarkup(host, t, bob));
  assert.doesNotMatch(avatar, /data-src/);
  assert.ok(avatar.includes(`<span class="avatar-circle large tint-${avatarTint('Bob Ray')}" aria-hidden="true">BR</span>`));
  assert.match(avatar, /class="tile-muted" role="img" aria-label="Muted"/);
  // A picture covers the initials, which stay beneath it; a downloaded one
  // comes through the program's picture route.
  const picture = text(slotMarkup(host, t, {...bob, avatar: 'images/a.png'}));
  assert.match(picture, /<span class="avatar-circle large tint-\d" aria-hidden="true">BR<img class="avatar-image" src="images\/a.png" alt="" decoding="sync" data-avatar-picture><\/span>/);
  const dataFile = text(slotMarkup(host, t, {...bob, avatar: '/home/u/.local/share/QRV/avatars/1f.png'}));
  assert.match(dataFile, /aria-hidden="true">BR<img class="avatar-image" src="this:\/\/picture\/home\/u\/.local\/share\/QRV\/avatars\/1f.png"/);
  assert.match(text(slotMarkup(host, t, me)), / data-self="true">.*<span class="you">\(you\)<\/span>/);
  assert.match(text(slotMarkup(host, t, {type: 'fake', streamId: 5})), /class="tile slot-fake"/);
  assert.match(text(slotMarkup(host, t, null)), /class="tile slot-fake"/);
});

test('the stage by view: gallery grid, active speaker with sidebar and preview, compact', () => {
  const gallery = text(videoStageMarkup(host, t, {mode: 'gallery', slots: [ann, bob]}, {width: 800, height: 450}));
  assert.match(gallery, /data-mode="gallery"><ul class="video-grid gallery-grid" data-count="2" data-columns="2" style="width: 800px; --tile-width: 396px; --tile-height: 250px"/);
  assert.equal((gallery.match(/class="tile /g) || []).length, 2);

  const as = text(videoStageMarkup(host, t, {mode: 'as', main: ann, slots: [bob], preview: me}));
  assert.match(as, /data-mode="as" data-sidebar="open"><ul class="main-slot"><li class="tile slot-video" data-role="main" data-stream="3"/);
  assert.match(as, /<aside class="video-sidebar"[^>]*><button type="button" class="sidebar-close" data-action="close-sidebar"/);
  assert.match(as, /<ul class="preview-slot" data-covers-video><li class="tile slot-video" data-role="preview" data-stream="256"/);
  const closed = text(videoStageMarkup(host, t, {mode: 'as', main: ann, slots: [bob], sidebarClosed: true}));
  assert.match(closed, /data-sidebar="closed"/);
  assert.doesNotMatch(closed, /video-sidebar|preview-slot/);

  const compact = text(videoStageMarkup(host, t, {mode: 'compact', main: null}));
  assert.match(compact, /data-mode="compact"><ul class="main-slot"><li class="tile slot-fake" data-role="main"/);
});

test('the video tools: the button, its chevron and menu, the view button and its menu', () => {
  const call = {disabledReason: 'none', withChevron: true, selfVideoStarted: false, inMeetingVideoDisabled: false};
  const closed = text(videoToolsMarkup(host, t, {call, view: {mode: 'as'}}));
  assert.match(closed, /id="tool-video" data-action="toggle-video" aria-pressed="false" title="Start video">/);
  assert.match(closed, /id="tool-video-menu" data-action="video-menu" aria-haspopup="menu" aria-expanded="false"/);
  assert.doesNotMatch(closed, /role="menu"/);
  const open = text(videoToolsMarkup(host, t, {call, devices: {currentDeviceId: 'auto', devicesList: [{name: 'Cam', id: 'auto'}]},
    view: {mode: 'as'}, menu: 'video'}));
  assert.match(open, /<div class="tool-menu" id="video-menu" role="menu" aria-label="Video options">/);
  assert.match(open, /role="menuitemradio" aria-checked="true" data-action="select-camera" data-camera="auto">Cam</);
  assert.match(open, /role="menuitemcheckbox" aria-checked="false" data-action="disable-all-video">Disable All Video</);
  // An open menu's button drops its tooltip, which would cover the entries.
  assert.match(closed, /id="tool-video-menu"[^>]* title="Video options">/);
  assert.match(open, /id="tool-video-menu"[^>]* title="">/);
  const view = text(videoToolsMarkup(host, t, {call, view: {mode: 'gallery'}, menu: 'view'}));
  assert.match(view, /id="view-menu" role="menu"/);
  assert.match(view, /id="tool-view"[^>]* title=""/);
  assert.match(closed, /id="tool-view"[^>]* title="Change the view"/);
  assert.match(view, /role="menuitemradio" aria-checked="true" data-action="view-mode" data-mode="gallery">Gallery</);
  // Without a conference the button is disabled and has no chevron; the
  // view button waits for a layout.
  const none = text(videoToolsMarkup(host, t, {}));
  assert.match(none, /id="tool-video"[^>]* disabled>/);
  assert.doesNotMatch(none, /tool-video-menu/);
  assert.match(none, /id="tool-view"[^>]* disabled>/);
  const disabled = text(videoToolsMarkup(host, t, {call: {disabled: true, disabledReason: 'by-admin'}}));
  assert.match(disabled, /id="tool-video"[^>]* disabled>/);
});

test('the layout map is read into the slots the stage draws', async () => {
  const slot = (id, type, extra = {}) => fakeObject(`slot${id}`, {type, streamId: id, primaryIdentifier: `P${id}`,
    isMuted: false, attendeeId: 40 + id, isSelf: false, avatar: fakeObject('fetch', {path: ''}), ...extra});
  const one = slot(1, 'video');
  assert.deepEqual(await readSlot(one), {type: 'video', streamId: 1, name: 'P1', muted: false,
    attendeeId: '41', self: false, avatar: '', heart: false, broadcaster: false, locked: 0});
  const marked = await readSlot(slot(5, 'video', {isVideoBroadcaster: true, locked: 40}));
  assert.deepEqual([marked.broadcaster, marked.locked], [true, 40]);
  assert.equal((await readSlot(slot(2, 'avatar', {avatar: fakeObject('fetch', {path: 'p.png'})}))).avatar, 'p.png');
  assert.equal(await readSlot(undefined), null);

  const as = await readLayout({mode: 'as', as: {main: slot(0, 'video'), gallery: {slots: [slot(1, 'avatar')], hasMore: false},
    preview: slot(256, 'video', {isSelf: true})}}, true);
  assert.equal(as.mode, 'as');
  assert.equal(as.main.streamId, 0);
  assert.deepEqual(as.slots.map((s) => s.streamId), [1]);
  assert.equal(as.preview.self, true);
  assert.equal(as.sidebarClosed, true);
  const gallery = await readLayout({mode: 'gallery', gallery: {slots: [slot(3, 'video'), slot(4, 'video')]}});
  assert.deepEqual(gallery.slots.map((s) => s.streamId), [3, 4]);
  assert.equal(gallery.main, null);
  const compact = await readLayout({mode: 'compact', compact: {main: null}});
  assert.equal(compact.main, null);
  assert.equal(await readLayout(undefined), null);
});

test('without the own picture in the layout, the own place shows the local attendee\'s avatar', () => {
  const self = {id: '42', name: 'Dana Demo', self: true, muted: true};
  const as = withOwnTile({mode: 'as', main: ann, slots: [], preview: null}, self);
  assert.deepEqual([as.preview.type, as.preview.self, as.preview.name, as.preview.muted], ['avatar', true, 'Dana Demo', true]);
  const gallery = withOwnTile({mode: 'gallery', slots: [ann]}, self);
  assert.deepEqual(gallery.slots.map((s) => [s.type, s.self]), [['video', false], ['avatar', true]]);
  // With the local attendee's picture, the own place shows it.
  assert.equal(withOwnTile({mode: 'gallery', slots: [ann]}, {...self, avatar: '/d/avatars/me.png'}).slots[1].avatar,
    '/d/avatars/me.png');
  assert.equal(as.preview.avatar, '');
  // The layout's own tile, a compact view, or no local attendee: unchanged.
  const sending = {mode: 'as', main: ann, slots: [], preview: me};
  assert.equal(withOwnTile(sending, self), sending);
  const compact = {mode: 'compact', main: ann};
  assert.equal(withOwnTile(compact, self), compact);
  assert.equal(withOwnTile(sending, undefined), sending);
  assert.match(text(videoStageMarkup(host, t, as)), /<ul class="preview-slot" data-covers-video><li class="tile slot-avatar"[^>]* data-self="true">/);
});

test('the video menu offers the backgrounds under their heading, locked while the add-on installs', () => {
  const devices = {currentDeviceId: 'auto', devicesList: [{name: 'Synthetic camera 1', id: 'auto'}]};
  const call = {disabledReason: 'none', withChevron: true};
  const tiles = [{isCustom: false, effect: '/p/a.jpg', img_url: '/p/a.jpg'}];
  const rows = [
    // label, state, entries (effect:checked), disabled
    ['no object', undefined, [], false],
    ['not for this account', {visible: false, selected: 'none', tiles}, [], false],
    ['blur chosen', {visible: true, selected: 'blur', tiles}, ['none:false', 'blur:true', '/p/a.jpg:false'], false],
    ['installing', {visible: true, disabled: true, selected: 'none', tiles}, ['none:true', 'blur:false', '/p/a.jpg:false'],
      true],
    ['not supported', {visible: true, not_supported: true, selected: 'none'}, ['none:true', 'blur:false'], true],
  ];
  for (const [label, background, entries, disabled] of rows) {
    const html = text(videoToolsMarkup(host, t, {call, devices, menu: 'video', background}));
    const seen = [...html.matchAll(/role="menuitemradio" aria-checked="(true|false)" data-action="select-background" data-effect="([^"]*)"/g)]
      .map((m) => `${m[2]}:${m[1]}`);
    assert.deepEqual(seen, entries, label);
    assert.equal((html.match(/class="menu-heading"/g) || []).length, entries.length ? 1 : 0, label);
    // After the cameras and Disable All Video.
    if (entries.length) {
      assert.ok(html.indexOf('menu-heading') > html.indexOf('disable-all-video'), label);
      assert.match(html, /data-effect="\/p\/a\.jpg"|data-effect="blur"/, label);
    }
    assert.equal((html.match(/data-action="select-background"[^>]* disabled/g) || []).length,
      disabled ? entries.length : 0, label);
  }
  // Each picture's entry shows the picture before its label; the user's own
  // carry the numbers the program gave them (one without: by its place).
  const labelRows = [
    // label, the user's own tiles, entries (label with its picture)
    ['one of their own', [{isCustom: true, effect: '/p/b.png', img_url: '/p/b.png'}],
      ['None', 'Blur', 'Picture 1 [/p/a.jpg]', 'Your picture 1 [/p/b.png]']],
    ['numbered with a gap', [{isCustom: true, effect: '/p/c.png', img_url: '/p/c.png', number: 1},
      {isCustom: true, effect: '/p/d.png', img_url: '/p/d.png', number: 4}],
    ['None', 'Blur', 'Picture 1 [/p/a.jpg]', 'Your picture 1 [/p/c.png]', 'Your picture 4 [/p/d.png]']],
  ];
  for (const [label, own, entries] of labelRows) {
    const html = text(videoToolsMarkup(host, t, {call, devices, menu: 'video',
      background: {visible: true, selected: 'none', tiles: [...tiles, ...own]}}));
    const seen = [...html.matchAll(/data-action="select-background"[^>]*>(?:<img class="menu-thumb" alt="" src="([^"]*)"><span class="menu-label">)?([^<]*)</g)]
      .map((m) => (m[1] ? `${m[2]} [${decodeURIComponent(m[1].replace('this://picture', ''))}]` : m[2]));
    assert.deepEqual(seen, entries, label);
  }
  // Closed, the menu offers nothing.
  assert.doesNotMatch(text(videoToolsMarkup(host, t, {call, devices, background: {visible: true}})), /select-background/);
});

test('the video menu: each picture of the user\'s own with its remove entry, then Add, disabled at five', () => {
  const devices = {currentDeviceId: 'auto', devicesList: [{name: 'Synthetic camera 1', id: 'auto'}]};
  const call = {disabledReason: 'none', withChevron: true};
  const own = (n) => ({isCustom: true, effect: `/vb/${n}.png`, img_url: `/vb/${n}.png`});
  const builtIn = {isCustom: false, effect: '/vb/default/a.jpg', img_url: '/vb/default/a.jpg'};
  const rows = [
    // label, state, remove entries (effect:label), Add disabled
    ['none of their own', {visible: true, selected: 'none', tiles: [builtIn]}, [], false],
    ['two of their own', {visible: true, selected: '/vb/2.png', tiles: [builtIn, own(1), own(2)]},
      ['/vb/1.png:Remove your picture 1', '/vb/2.png:Remove your picture 2'], false],
    // After removals the rest keep the numbers the program gave them.
    ['two left of four, numbered 2 and 4', {visible: true, selected: 'none',
      tiles: [builtIn, {...own(7), number: 2}, {...own(8), number: 4}]},
    ['/vb/7.png:Remove your picture 2', '/vb/8.png:Remove your picture 4'], false],
    ['five, and the add-on installing', {visible: true, disabled: true, disabled_custom: true, selected: 'none',
      tiles: [1, 2, 3, 4, 5].map(own)}, [1, 2, 3, 4, 5].map((n) => `/vb/${n}.png:Remove your picture ${n}`), true],
  ];
  for (const [label, background, removes, full] of rows) {
    const html = text(videoToolsMarkup(host, t, {call, devices, menu: 'video', background}));
    const seen = [...html.matchAll(/<div class="menu-row" role="none"><button [^>]*data-effect="([^"]*)"[^>]*>(?:<img [^>]*><span class="menu-label">[^<]*<\/span>|[^<]*)<\/button><button type="button" class="menu-item menu-remove" role="menuitem" data-action="remove-background" data-effect="([^"]*)" aria-label="([^"]*)" title="\3">/g)]
      .map((m) => (m[1] === m[2] ? `${m[2]}:${m[3]}` : `${m[1]} beside ${m[2]}`));
    assert.deepEqual(seen, removes, label);
    // The built-in pictures, None and Blur have no remove entry.
    assert.equal((html.match(/data-action="remove-background"/g) || []).length, removes.length, label);
    // Add comes last in the menu, after the pictures; removing stays possible
    // while the add-on installs.
    assert.match(html, new RegExp(`<button type="button" class="menu-item" role="menuitem" data-action="add-background"${
      full ? ' disabled' : ''}>Add a picture…</button></div></span>`), label);
    assert.doesNotMatch(html, /data-action="remove-background"[^>]* disabled/, label);
  }
  // Where backgrounds are not offered, neither is Add.
  assert.doesNotMatch(text(videoToolsMarkup(host, t, {call, devices, menu: 'video', background: {visible: false}})),
    /add-background/);
});

test('adding a picture: the picture dialog, its token to the object; nothing at five or when cancelled', async () => {
  assert.deepEqual(pictureDialogOptions(t), {multiple: false, folder: 'pictures',
    filters: [{name: 'Picture', patterns: ['*.png', '*.PNG', '*.jpg', '*.JPG', '*.jpeg', '*.JPEG']}]});
  const rows = [
    // label, state read afresh, what the dialog gives, dialog opened, token added
    ['a picture chosen', {visible: true, disabled_custom: false}, [{token: 'tok-1', name: 'sea.png'}], true, 'tok-1'],
    ['the dialog cancelled', {visible: true}, [], true, null],
    ['five already', {visible: true, disabled_custom: true}, [{token: 'tok-2', name: 'x.png'}], false, null],
    ['not offered', {visible: false}, [{token: 'tok-3', name: 'x.png'}], false, null],
    ['no state', undefined, [{token: 'tok-4', name: 'x.png'}], false, null],
  ];
  for (const [label, state, chosen, opens, token] of rows) {
    const dialogs = [];
    const added = [];
    const dialogHost = {openFileDialog: async (options) => { dialogs.push(options); return chosen; }};
    const object = {getState: async () => state, addCustomVirtualBackground: async (tok) => { added.push(tok); }};
    assert.equal(await addPicture(dialogHost, object, t), token !== null, label);
    assert.equal(dialogs.length, opens ? 1 : 0, label);
    assert.deepEqual(added, token === null ? [] : [token], label);
  }
  assert.equal(await addPicture({openFileDialog: async () => []}, null, t), false);
});

test('the support state is asked for afresh when the lobby\'s options or the video menu is built, on other brands', () => {
  const rows = [
    // label, brand, before, now, due
    ['the lobby built', 'tessan', {lobby: false, menu: false}, {lobby: true, menu: false}, true],
    ['the first reading with the lobby', 'tessan', undefined, {lobby: true, menu: false}, true],
    ['the menu opened', 'mirrow', {lobby: false, menu: false}, {lobby: false, menu: true}, true],
    ['the lobby redrawn', 'tessan', {lobby: true, menu: false}, {lobby: true, menu: false}, false],
    ['the menu redrawn', 'tessan', {lobby: false, menu: true}, {lobby: false, menu: true}, false],
    ['the menu closed', 'tessan', {lobby: false, menu: true}, {lobby: false, menu: false}, false],
    ['the program\'s own brand', 'qrv', {lobby: false, menu: false}, {lobby: true, menu: true}, false],
  ];
  for (const [label, brand, before, now, due] of rows) assert.equal(supportCheckDue(brand, before, now), due, label);
});
