// The top of the participants panel: the host's strip (Lock, Mute all,
// Lecture, Questions, who may share and taking presenting back), the
// questions' controls, the switch between participants, questions and
// rooms, the search, the active-speakers switch, the reactions filter and
// the progress of an "Admit all" or "Deny all".
//
// No DOM at import: the meeting view reads the model through
// readPanelTop, draws panelTopMarkup above the list and hands the clicks
// and fields to panelTopAction and panelTopInput. Every control is drawn
// only while the attendee list's state offers it.

export const HOST_STRIP_TEXTS = Object.freeze([
  'Meeting controls', 'Lock', 'Mute all', 'Lecture', 'Questions', 'Lock the meeting', 'Unlock the meeting',
  'Mute everyone; they may unmute themselves', 'Keep everyone muted', 'Start questions and answers',
  'End questions and answers', 'Next question', 'Clear questions', '%1% waiting', 'No questions yet.',
  'Participants', 'Rooms', 'Search participants', 'All', 'Active speakers', 'Show', 'Every reaction',
  'Raised hands', 'Likes', 'Dislikes', 'Laughs', 'Encouragements', 'Agreements', 'Admitting %1% of %2%…',
  'Denying %1% of %2%…', 'Cancel', 'Who can share', 'Host', 'Everyone', 'Team',
  'Take presenting back', 'Raise a question', 'Withdraw your question', 'Your question waits',
]);

// The reactions as the filter names them, by the list's reaction number.
const REACTIONS = ['', 'Raised hands', 'Likes', 'Dislikes', 'Laughs', 'Encouragements', 'Agreements'];
const PANELS = [['attendees', 'Participants'], ['qa', 'Questions'], ['rooms', 'Rooms']];
const POLICIES = [['host', 'Host'], ['all', 'Everyone'], ['team', 'Team']];

function format(text, ...args) {
  return args.reduce((s, a, i) => s.split(`%${i + 1}%`).join(String(a)), text);
}

const bool = (v) => v === true;

// What the panel's top shows, from the attendee list's state, the reaction
// counts and the batch under way; sharing: the screen-sharing state (who
// may share, a remote presenter); audio: the audio state (the own question).
export async function readPanelTop(list, {sharing = null, audio = null} = {}) {
  const state = list ? await list.getState() : undefined;
  if (!state) return null;
  const c = state.conference_controls || {};
  const [reactions, batch] = await Promise.all([
    state.reactions_filter_visible ? list.getReactionsStat() : undefined,
    state.lobby_progress_visible ? list.getAdmitRejectBatch() : undefined]);
  const mode = String(sharing?.mode || '');
  return {
    controls: {visible: bool(c.visible), muted: bool(c.muted), mute: String(c.mute || 'off'), qa: bool(c.qa),
      lock: bool(c.lock), rooms: bool(c.rooms)},
    qaControls: bool(state.qa_controls_visible),
    qaSwitch: bool(state.qa_switch_visible),
    queue: Number(state.qa?.queue_length) || 0,
    qaEmpty: state.qa?.mode !== 'qa',
    panel: state.panel === undefined ? String(state.before_hide_panel || 'attendees') : String(state.panel),
    search: bool(state.search_visible),
    activeSwitch: bool(state.active_speakers_switch_visible),
    showAll: state.attendees?.showAll !== false,
    reactionsFilter: bool(state.reactions_filter_visible),
    reactions: Array.isArray(reactions) ? reactions.map((n) => Number(n) || 0) : [],
    filter: {name: String(state.filter?.name || ''), reaction: Number(state.filter?.reaction) || 0},
    invite: bool(state.invite_button_visible),
    roomsLabel: bool(state.rooms_label_visible),
    batch: batch && batch.progress ? {complete: Number(batch.complete) || 0, total: Number(batch.total) || 0,
      admit: batch.admit !== false} : null,
    // Who may share, offered to the host; taking presenting back while
    // another presents.
    policy: sharing && c.visible ? {value: String(sharing.ssPolicy || ''), managed: bool(sharing.managed)} : null,
    remotePresenter: Boolean(c.visible && mode.startsWith('watching')),
    question: String(audio?.qaState || 'none'),
  };
}

function pressed(host, t, action, label, on, title) {
  return host.html`<button type="button" class="button small toggle" id="${action}" data-action="${action}" aria-pressed="${
    String(on)}" title="${t(title)}">${t(label)}</button>`;
}

// The host's strip; empty for whoever the state does not give it.
export function hostStripMarkup(host, t, top) {
  if (!top?.controls.visible) return host.html``;
  const c = top.controls;
  // The rooms tab keeps its room for the rooms: who may share is the
  // other tabs'.
  const policy = top.policy && top.panel !== 'rooms' ? host.html`<div class="strip-field segmented" role="group" aria-labelledby="share-policy-label"><span id="share-policy-label">${
    t('Who can share')}</span>${POLICIES.filter(([v]) => v !== 'team' || top.policy.managed || top.policy.value === 'team')
    .map(([v, label]) => host.html`<button type="button" class="button small toggle" id="share-policy-${v}" data-action="share-policy" data-policy="${
      v}" aria-pressed="${String(top.policy.value === v)}">${t(label)}</button>`)}</div>` : '';
  const takeBack = top.remotePresenter ? host.html`<button type="button" class="button small" id="host-stop-presenter" data-action="host-stop-presenter">${
    t('Take presenting back')}</button>` : '';
  return host.html`<div class="host-strip" id="host-strip" role="toolbar" aria-label="${t('Meeting controls')}">${
    pressed(host, t, 'host-lock', 'Lock', c.lock, c.lock ? 'Unlock the meeting' : 'Lock the meeting')}${
    pressed(host, t, 'host-mute-all', 'Mute all', c.mute === 'muted', 'Mute everyone; they may unmute themselves')}${
    pressed(host, t, 'host-lecture', 'Lecture', c.mute === 'lecture', 'Keep everyone muted')}${
    pressed(host, t, 'host-qa', 'Questions', c.qa, c.qa ? 'End questions and answers' : 'Start questions and answers')}${
    policy}${takeBack}</div>`;
}

// The questions' controls for the host, or the own question's button for
// an attendee while questions are taken.
export function questionsMarkup(host, t, top) {
  if (!top) return host.html``;
  if (top.qaControls) {
    const waiting = top.queue > 0 ? format(t('%1% waiting'), top.queue) : t('No questions yet.');
    return host.html`<div class="qa-controls" id="qa-controls" role="group" aria-label="${t('Questions')}"><span class="qa-count" id="qa-count" role="status">${
      waiting}</span><button type="button" class="button small primary" id="qa-next" data-action="qa-next"${
      top.queue > 0 ? '' : host.html` disabled`}>${t('Next question')}</button><button type="button" class="button small" id="qa-clear" data-action="qa-clear"${
      top.queue > 0 ? '' : host.html` disabled`}>${t('Clear questions')}</button></div>`;
  }
  if (top.question === 'none') return host.html``;
  const asked = top.question === 'active';
  return host.html`<div class="qa-controls" id="qa-controls"><span class="qa-count" role="status">${
    t(asked ? 'Your question waits' : 'Questions')}</span><button type="button" class="button small${asked ? '' : ' primary'}" id="qa-ask" data-action="qa-ask">${
    t(asked ? 'Withdraw your question' : 'Raise a question')}</button></div>`;
}

// The switch between the panel's lists, the search, the active speakers
// and the reactions filter.
export function listToolsMarkup(host, t, top) {
  if (!top) return host.html``;
  const panels = PANELS.filter(([name]) => name === 'attendees' || (name === 'qa' && top.qaSwitch) ||
    (name === 'rooms' && top.controls.visible));
  const tabs = panels.length > 1 ? host.html`<div class="panel-tabs${top.panel === 'rooms' ? ' rooms-shown' : ''}" role="tablist" aria-label="${t('Show')}">${
    panels.map(([name, label]) => host.html`<button type="button" role="tab" class="panel-tab" id="panel-tab-${name}" data-action="panel-tab" data-panel="${
      name}" aria-selected="${String(top.panel === name)}" tabindex="${top.panel === name ? '0' : '-1'}">${t(label)}${
      name === 'qa' && top.queue > 0 ? host.html` <span class="panel-count">${top.queue}</span>` : ''}</button>`)}</div>` : '';
  const search = top.search ? host.html`<input type="search" class="panel-search" id="attendee-search" name="attendee-search" value="${
    top.filter.name}" placeholder="${t('Search participants')}" aria-label="${t('Search participants')}">` : '';
  const speakers = top.activeSwitch ? host.html`<div class="segmented" role="group" aria-label="${t('Show')}"><button type="button" class="button small toggle" data-action="filter-all" data-all="1" aria-pressed="${
    String(top.showAll)}">${t('All')}</button><button type="button" class="button small toggle" data-action="filter-all" data-all="0" aria-pressed="${
    String(!top.showAll)}">${t('Active speakers')}</button></div>` : '';
  const reactions = top.reactionsFilter ? host.html`<select class="panel-reaction" id="reaction-filter" name="reaction-filter" aria-label="${t('Show')}"><option value="0">${
    t('Every reaction')}</option>${REACTIONS.slice(1).map((label, i) => host.html`<option value="${i + 1}"${
    top.filter.reaction === i + 1 ? host.html` selected` : ''}>${t(label)} (${top.reactions[i + 1] || 0})</option>`)}</select>` : '';
  const batch = top.batch ? host.html`<div class="lobby-progress" id="lobby-progress" role="status"><progress max="${
    top.batch.total}" value="${top.batch.complete}"></progress><span>${format(t(top.batch.admit ? 'Admitting %1% of %2%…'
    : 'Denying %1% of %2%…'), top.batch.complete, top.batch.total)}</span><button type="button" class="button small" id="lobby-batch-cancel" data-action="lobby-batch-cancel">${
    t('Cancel')}</button></div>` : '';
  // The filters are the participants' and questions' (the rooms tab lists rooms).
  const row = top.panel !== 'rooms' && (search || speakers || reactions)
    ? host.html`<div class="panel-filters">${search}${speakers}${reactions}</div>` : '';
  return host.html`${tabs}${row}${batch}`;
}

// Everything above the list.
export function panelTopMarkup(host, t, top) {
  return host.html`${hostStripMarkup(host, t, top)}${listToolsMarkup(host, t, top)}${questionsMarkup(host, t, top)}`;
}

// The panel names a tab moves to with the arrow keys, Home and End.
export function nextTab(names, current, key) {
  const i = Math.max(0, names.indexOf(current));
  switch (key) {
    case 'ArrowRight': return names[(i + 1) % names.length];
    case 'ArrowLeft': return names[(i + names.length - 1) % names.length];
    case 'Home': return names[0];
    case 'End': return names[names.length - 1];
    default: return null;
  }
}

export const PANEL_TOP_ACTIONS = Object.freeze(['host-lock', 'host-mute-all', 'host-lecture', 'host-qa', 'qa-next',
  'qa-clear', 'qa-ask', 'panel-tab', 'filter-all', 'lobby-batch-cancel', 'host-stop-presenter', 'share-policy']);

// Carries out a click of the panel's top. objects: {list, sharing, audio,
// rooms}; top: the model drawn.
export async function panelTopAction({list, sharing, audio, rooms}, action, element, top) {
  if (!list) return;
  const mode = top?.controls.mute || 'off';
  switch (action) {
    case 'host-lock': return void await list.toggleLock();
    case 'host-mute-all': return void await list.setMuteMode(mode === 'muted' ? 'off' : 'muted');
    case 'host-lecture': return void await list.setMuteMode(mode === 'lecture' ? 'off' : 'lecture');
    // Questions started show their queue.
    case 'host-qa':
      await list.toggleQA();
      if (!top?.controls.qa) await list.selectPanel('qa');
      return undefined;
    case 'qa-next': return void await list.qaTalkNext();
    case 'qa-clear': return void await list.qaClearQueue();
    // The own question is asked and withdrawn by the audio button's press
    // while questions are taken.
    case 'qa-ask': return void await audio?.toggleMute();
    case 'panel-tab': {
      const name = String(element?.dataset?.panel || 'attendees');
      if (name === 'rooms' && rooms) {
        const opened = await rooms.openedRooms;
        await list.selectPanel('rooms');
        return void await list.selectRoomsPanel(Array.isArray(opened) && opened.length ? 'rooms' : 'setup');
      }
      return void await (name === 'attendees' ? list.selectPanel(name) : list.togglePanel(name));
    }
    case 'filter-all': return void await list.setFilter({all: element?.dataset?.all === '1'});
    case 'lobby-batch-cancel': return void await list.cancelAdmitRejectBatch();
    case 'host-stop-presenter': return void await sharing?.stopRemotePresenting();
    case 'share-policy': return void await sharing?.setSSPolicy(String(element?.dataset?.policy || 'all'));
    default: return undefined;
  }
}

// A changed field of the panel's top: the search, the reactions filter.
// Answers whether it was one.
export async function panelTopInput({list}, target) {
  switch (String(target?.name || '')) {
    case 'attendee-search': return Boolean(await list?.setFilter({name: String(target.value)})) || true;
    case 'reaction-filter': return Boolean(await list?.setFilter({reaction: Number(target.value) || 0})) || true;
    default: return false;
  }
}
