// The time-limit notice of the meeting screen: shown while the meeting's
// planned end is ten minutes away or less, with the time left and a way to
// put it away.
//
// No DOM at import: the meeting view gives it the meeting state and the
// seconds the meeting has run, and draws the markup above the stage.

export const TIME_LIMIT_TEXTS = Object.freeze([
  'This meeting ends in %1% minutes.', 'This meeting ends in 1 minute.', 'This meeting ends in less than a minute.',
  'Dismiss', 'Dismiss the notice',
]);

// Whole minutes left, rounded up; null when the notice is not due.
export function minutesLeft(state, elapsed) {
  if (!state?.endMeetingNotificationShown) return null;
  const total = Number(state.totalTime);
  const ran = Number(elapsed);
  if (!(total > 0) || !(ran >= 0)) return null;
  const left = Math.max(0, total - ran);
  return Math.ceil(left / 60);
}

export function timeLimitMarkup(host, t, minutes) {
  if (minutes === null || minutes === undefined) return host.html``;
  const text = minutes <= 0 ? t('This meeting ends in less than a minute.')
    : minutes === 1 ? t('This meeting ends in 1 minute.')
      : t('This meeting ends in %1% minutes.').split('%1%').join(String(minutes));
  return host.html`<div class="time-limit" id="time-limit" role="status"><span class="time-limit-text">${
    text}</span><button type="button" class="button small" data-action="time-limit-dismiss" aria-label="${
    t('Dismiss the notice')}">${t('Dismiss')}</button></div>`;
}
