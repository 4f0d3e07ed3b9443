// Reactions in a meeting: the toolbar's Reactions button with its menu
// (raise hand first, then the other reactions), and the reaction an
// attendee shows on the attendee's tile. The meeting object sends the
// user's reaction to the others ("reactWithEmoji"); the attendee objects
// read everyone's ("reaction"). Choosing the reaction already shown, or
// Clear, takes it back (the empty text).

// The reactions the meeting carries, in the menu's order.
export const REACTIONS = Object.freeze([
  Object.freeze({key: 'raisehand', label: 'Raise hand'}),
  Object.freeze({key: 'like', label: 'Like'}),
  Object.freeze({key: 'dislike', label: 'Dislike'}),
  Object.freeze({key: 'laugh', label: 'Laugh'}),
  Object.freeze({key: 'encourage', label: 'Applause'}),
  Object.freeze({key: 'agree', label: 'Agree'}),
]);

export const REACTION_TEXTS = Object.freeze([
  'Reactions', 'Lower hand', 'Clear reaction', 'Hand raised', ...REACTIONS.map((r) => r.label),
]);

const PATHS = Object.freeze({
  raisehand: (h) => h.html`<path d="M8 13V5.5a1.5 1.5 0 0 1 3 0V11"/><path d="M11 10V4a1.5 1.5 0 0 1 3 0v6"/><path d="M14 10V5.5a1.5 1.5 0 0 1 3 0V14a7 7 0 0 1-7 7h-.5a6 6 0 0 1-4.6-2.2L3.4 15a1.5 1.5 0 0 1 2.3-1.9L8 15.5"/>`,
  like: (h) => h.html`<path d="M7 10v11H4V10z"/><path d="M7 10l4-7a2 2 0 0 1 2.5 2.4L12.5 9H19a2 2 0 0 1 2 2.3l-1.3 7.6A2.5 2.5 0 0 1 17.2 21H7"/>`,
  dislike: (h) => h.html`<path d="M7 14V3H4v11z"/><path d="M7 14l4 7a2 2 0 0 0 2.5-2.4L12.5 15H19a2 2 0 0 0 2-2.3l-1.3-7.6A2.5 2.5 0 0 0 17.2 3H7"/>`,
  laugh: (h) => h.html`<circle cx="12" cy="12" r="9"/><path d="M7.5 13.5h9a4.5 4.5 0 0 1-9 0z"/><path d="M8 9.5l1.5-1 1.5 1"/><path d="M13 9.5l1.5-1 1.5 1"/>`,
  encourage: (h) => h.html`<path d="M12 3v3"/><path d="M5.6 5.6l2.1 2.1"/><path d="M18.4 5.6l-2.1 2.1"/><path d="M7 21l-2-6 5-5 1.5 1.5-2 2.5 4.5-4.5a1.4 1.4 0 0 1 2 2l-2.5 2.5 1-1a1.4 1.4 0 0 1 2 2L12 19.5A5 5 0 0 1 7 21z"/>`,
  agree: (h) => h.html`<circle cx="12" cy="12" r="9"/><path d="M7.5 12.5l3 3 6-6.5"/>`,
});

// The text the meeting object takes for a choice: a reaction of the table,
// else the empty text (no reaction).
export function reactionText(key) {
  return REACTIONS.some((r) => r.key === key) ? key : '';
}

// The text to send when the user chooses key while mine is shown: the same
// reaction again takes it back.
export function reactionChoice(key, mine) {
  const text = reactionText(key);
  return text && text === mine ? '' : text;
}

function reactionIcon(host, key) {
  return host.html`<svg class="icon reaction-icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false">${
    PATHS[key](host)}</svg>`;
}

function labelOf(t, key) {
  const reaction = REACTIONS.find((r) => r.key === key);
  if (!reaction) return '';
  return t(key === 'raisehand' ? 'Hand raised' : reaction.label);
}

// The toolbar's Reactions button and, while open, its menu; mine: the
// user's own reaction ('' for none).
export function reactionsToolMarkup(host, t, {open = false, mine = ''} = {}) {
  const entries = REACTIONS.map((r) => {
    const on = r.key === mine;
    const label = r.key === 'raisehand' && on ? t('Lower hand') : t(r.label);
    return host.html`<button type="button" class="menu-item reaction-item${on ? ' checked' : ''}" role="menuitemradio" aria-checked="${
      String(on)}" id="reaction-${r.key}" data-action="react" data-reaction="${r.key}">${reactionIcon(host, r.key)}<span class="menu-label">${
      label}</span></button>`;
  });
  const clear = mine ? host.html`<button type="button" class="menu-item" role="menuitem" id="reaction-clear" data-action="react" data-reaction="">${
    t('Clear reaction')}</button>` : '';
  const menu = open ? host.html`<div class="tool-menu" id="reactions-menu" role="menu" aria-label="${t('Reactions')}">${entries}${clear}</div>` : '';
  const shown = mine ? mine : 'encourage';
  return host.html`<span class="tool-wrap"><button type="button" class="tool-button${mine ? ' toggled' : ''}" id="tool-reactions" data-action="reactions-menu" aria-haspopup="menu" aria-expanded="${
    String(open)}" title="${open ? '' : t('Reactions')}">${reactionIcon(host, shown)}<span class="tool-label">${
    t(mine === 'raisehand' ? 'Lower hand' : 'Reactions')}</span></button>${menu}</span>`;
}

// The badge of a reaction on a tile; empty markup for none.
export function reactionBadgeMarkup(host, t, key) {
  if (!reactionText(key)) return host.html``;
  const label = labelOf(t, key);
  return host.html`<span class="tile-reaction" data-reaction="${key}" role="img" aria-label="${label}" title="${label}">${
    reactionIcon(host, key)}</span>`;
}

// Puts each attendee's reaction on the attendee's tiles in stage, and
// takes it off the tiles of those who show none; a tile whose badge is
// already right is left alone. reactions: attendee id to reaction text.
export function markReactions(host, t, stage, reactions) {
  if (!stage) return;
  for (const tile of stage.querySelectorAll('.tile[data-attendee]')) {
    const key = reactionText(reactions.get(tile.dataset.attendee) || '');
    const badge = [...tile.children].find((c) => c.classList.contains('tile-reaction'));
    if ((badge?.dataset.reaction || '') === key) continue;
    badge?.remove();
    if (!key) continue;
    const holder = tile.ownerDocument.createElement('span');
    holder.innerHTML = reactionBadgeMarkup(host, t, key);
    const made = holder.children[0];
    if (made) tile.append(made);
  }
}

// The user's choice in the menu: sends it (or takes the reaction back).
export async function react(meeting, element, mine) {
  await meeting.reactWithEmoji(reactionChoice(String(element?.dataset?.reaction ?? ''), mine));
}
