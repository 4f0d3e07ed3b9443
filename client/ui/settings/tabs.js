// The settings window's tabs and its keyboard rules, without a DOM: the
// window script (settings.js) draws them and calls the panels.

// The tabs shown, in order: the panel id each one talks to and its label.
export const TABS = Object.freeze([
  Object.freeze({id: 'general', label: 'General'}),
  Object.freeze({id: 'profile', label: 'Profile'}),
  Object.freeze({id: 'audio', label: 'Audio'}),
  Object.freeze({id: 'phone', label: 'Phone'}),
  Object.freeze({id: 'video', label: 'Video'}),
  Object.freeze({id: 'meeting_settings', label: 'Meeting settings'}),
  Object.freeze({id: 'security', label: 'Security'}),
  Object.freeze({id: 'advanced', label: 'Advanced'}),
  Object.freeze({id: 'messages', label: 'Messages'}),
  Object.freeze({id: 'updates', label: 'Updates'}),
]);

// The tab to show for the state's panel name; a panel without a tab of its
// own, or a greyed one, shows the first tab.
export function tabFor(panel, tabs = TABS) {
  return tabs.some((t) => t.id === panel && !t.disabled) ? panel : tabs[0].id;
}

// The tabs a user sees: Meeting settings and Security need a sign-in, and
// Meeting settings shows outside meetings or to the meeting's host; Phone
// needs an account with the softphone, Messages one with team chat.
export function visibleTabIds(ids, {signedIn = false, inMeeting = false, host = false, phone = false,
  presence = false} = {}) {
  return ids.filter((id) => {
    if (id === 'security') return signedIn;
    if (id === 'meeting_settings') return signedIn && (!inMeeting || host);
    if (id === 'phone') return signedIn && phone;
    if (id === 'messages') return signedIn && presence;
    return true;
  });
}

// The tab bar's tabs for those facts: the visible ones, the Phone tab greyed
// (disabled) until the phone is verified.
export function shownTabs(tabs, facts = {}) {
  const ids = visibleTabIds(tabs.map((tab) => tab.id), facts);
  return tabs.filter((tab) => ids.includes(tab.id))
    .map((tab) => (tab.id === 'phone' && !facts.phoneVerified ? {...tab, disabled: true} : tab));
}

// Where a key in the tab bar moves the focus from index, or null for a key
// the tab bar leaves alone. Arrows wrap around; Home and End go to the ends.
export function movedIndex(key, index, count) {
  if (count <= 0) return null;
  switch (key) {
    case 'ArrowRight':
    case 'ArrowDown':
      return (index + 1) % count;
    case 'ArrowLeft':
    case 'ArrowUp':
      return (index - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

// The form value of a tab: its named fields' values (a checkbox gives
// whether it is checked).
export function formValue(root) {
  const value = {};
  if (!root) return value;
  for (const el of root.querySelectorAll('[name]')) {
    if (!('value' in el)) continue;
    value[el.name] = el.type === 'checkbox' ? el.checked : el.value;
  }
  return value;
}

// Leaving a tab: "isValid" with its form value, then "save" only when it
// is valid. Whether the tab may be left.
// A check that fails as a call (a field it cannot read) keeps the tab too.
export async function leaveTab(panel, value) {
  if (!panel) return true;
  let valid = false;
  try {
    valid = await panel.isValid(value);
  } catch {
    return false;
  }
  if (!valid) return false;
  await panel.save(value);
  return true;
}

// Closing the window: "isValid", "save" when valid, then "clearErrors".
export async function closeTab(panel, value) {
  if (!panel) return;
  let valid = false;
  try {
    valid = await panel.isValid(value);
  } catch {
    valid = false;
  }
  if (valid) await panel.save(value);
  await panel.clearErrors();
}
