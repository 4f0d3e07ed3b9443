// The Phone, Messages and Updates tabs. Their panels keep no state: each tab
// reads its panel's properties on every render and calls the panel for each
// change. The markup functions run without a DOM.

export const SERVICE_TEXTS = Object.freeze([
  'Your phone number', 'Number', 'Current plan', 'Installed', 'Copy', 'Copied', 'Ringing', 'Enable ringing', 'Ring on this computer for incoming calls',
  'Plan', 'Domestic calling', 'International calling', 'Free calling', 'Countries you can call', 'Domestic',
  'International', 'Landlines and mobiles', 'Landlines', 'Mobiles', 'Loading the countries…',
  'Call more countries and get voicemail with a paid plan.', 'Upgrade', 'Links', 'Phone settings',
  'Acceptable use policy', 'Terms of service', 'Blocked numbers', 'No blocked numbers', 'Unblock %s',
  'Unblock', 'Verify your e-mail address to use the phone.',
  'Notifications', 'Show message notifications', 'For every message', 'For the first message of a chat', 'Never',
  'Mute chat sounds during meetings', 'Appearance', 'Show profile pictures', 'Show link previews',
  'Version', 'Checking for updates…', 'You have the latest version.',
  'Version %s is available.', 'Update', 'Downloading the update: %d%', 'Downloading the background effects: %d%',
  'Starting the installer…', 'Installing the background effects…', "What's new in %s", 'Earlier versions',
  'Changes', 'No changes listed.',
]);

// The phone account levels: above 1 a plan is subscribed, above 2 it is the
// full version.
export const PHONE_SUBSCRIBED = 1;
export const PHONE_FULL = 2;

const RATE_LABELS = Object.freeze({domestic: 'Domestic calling', international: 'International calling'});
const COUNTRY_TYPES = Object.freeze({all: 'Landlines and mobiles', fixed: 'Landlines', mobile: 'Mobiles'});
export const NOTIFICATION_CHOICES = Object.freeze([['All', 'For every message'],
  ['First', 'For the first message of a chat'], ['None', 'Never']]);

function group(host, id, title, body) {
  return host.html`<section class="group" aria-labelledby="${id}"><h2 class="group-title" id="${id}">${title}</h2>${body}</section>`;
}

function switchRow(host, {id, label, checked, hint = '', disabled = false}) {
  return host.html`<div class="field-row"><span class="field-label"></span><div class="field-stack"><label class="check"><input type="checkbox" role="switch" id="${
    id}"${checked ? host.html` checked` : ''}${disabled ? host.html` disabled` : ''}${
    hint ? host.html` aria-describedby="${id}-hint"` : ''}><span>${label}</span></label>${
    hint ? host.html`<p class="field-hint" id="${id}-hint">${hint}</p>` : ''}</div></div>`;
}

function linkButton(host, id, label, url) {
  return url
    ? host.html`<button type="button" class="link-button" id="${id}" data-action="open-url" data-url="${url}">${label}</button>`
    : '';
}

// ---- Phone -------------------------------------------------------------------

// The contacts object's news of a blocked or unblocked contact.
export const BLOCKED_EVENT = 'phone-contacts-blocked-change';

// The contacts object's blocked contacts as the tab lists them: {id, name,
// number}.
export function blockedRows(list) {
  return (Array.isArray(list) ? list : []).filter((c) => c && c.id !== undefined).map((c) => ({
    id: String(c.id), name: String(c.display_name ?? ''),
    number: String(c.primary?.international_format_phone_number || c.primary?.phone_number || ''),
  }));
}

// A country list as the panel gives it: {domestic, international}, each a
// list of {country: {name, code}, type}; anything else is no list.
export function countryRows(list) {
  if (!list || typeof list !== 'object') return null;
  const rows = (entries) => (Array.isArray(entries) ? entries : []).map((e) => ({
    name: String(e?.country?.name ?? ''), code: String(e?.country?.code ?? ''), type: String(e?.type ?? ''),
  }));
  return {domestic: rows(list.domestic), international: rows(list.international)};
}

export function phoneMarkup(host, t, m = {}) {
  const level = Number(m.level) || 0;
  const subscribed = level > PHONE_SUBSCRIBED;
  const verified = m.verified !== false;
  const warning = verified ? ''
    : host.html`<div class="notice" role="status"><p>${t('Verify your e-mail address to use the phone.')}</p></div>`;
  const copied = m.copied ? host.html`<span class="field-ok" role="status" id="phone-copied">${t('Copied')}</span>` : '';
  const number = group(host, 'phone-number-title', t('Your phone number'), host.html`<div class="field-row"><span class="field-label" id="phone-number-label">${
    t('Number')}</span><div class="inline-action"><span class="value-text" id="phone-number" aria-labelledby="phone-number-label">${
    m.phoneNumber || ''}</span>${m.phoneNumber ? host.html`<button type="button" class="button" id="phone-copy" data-action="phone-copy">${
    t('Copy')}</button>` : ''}${copied}</div></div>${
    switchRow(host, {id: 'phone-ringing', label: t('Enable ringing'), checked: m.ringingEnabled,
      hint: t('Ring on this computer for incoming calls'), disabled: !verified})}`);

  const planName = subscribed ? t(RATE_LABELS[m.rate] || 'Domestic calling') : t('Free calling');
  const rows = countryRows(m.countryList);
  const listOf = (title, id, entries) => (entries.length
    ? host.html`<div class="field-row"><span class="field-label" id="${id}-label">${title}</span><ul class="country-list" id="${
      id}" aria-labelledby="${id}-label">${entries.map((e) => host.html`<li><span class="country-name">${e.name}</span>${
      e.code ? host.html` <span class="country-code">+${e.code}</span>` : ''}${
      COUNTRY_TYPES[e.type] ? host.html` <span class="country-type">${t(COUNTRY_TYPES[e.type])}</span>` : ''}</li>`)}</ul></div>`
    : '');
  const countries = !subscribed ? ''
    : rows ? host.html`${listOf(t('Domestic'), 'phone-domestic', rows.domestic)}${listOf(t('International'), 'phone-international',
      rows.international)}`
      : host.html`<p class="group-text" id="phone-countries-loading">${t('Loading the countries…')}</p>`;
  const upgrade = level > PHONE_FULL ? ''
    : host.html`<div class="field-row"><span class="field-label"></span><div class="inline-action"><span class="field-hint">${
      t('Call more countries and get voicemail with a paid plan.')}</span><button type="button" class="button primary" id="phone-upgrade" data-action="phone-upgrade">${
      t('Upgrade')}</button></div></div>`;
  const plan = group(host, 'phone-plan-title', t('Plan'), host.html`<div class="field-row"><span class="field-label" id="phone-plan-label">${
    t('Current plan')}</span><span class="value-text" id="phone-plan" aria-labelledby="phone-plan-label">${planName}</span></div>${
    countries}${upgrade}`);

  const blocked = Array.isArray(m.blocked) ? m.blocked : [];
  const blockedRows = blocked.length
    ? host.html`<ul class="blocked-list" id="phone-blocked">${blocked.map((b, i) => host.html`<li class="blocked-row"><span class="blocked-name" dir="auto">${
      b.name || b.number}</span>${b.name && b.number ? host.html`<span class="field-hint">${b.number}</span>` : ''}<button type="button" class="button" id="phone-unblock-${
      i}" data-action="phone-unblock" data-contact="${b.id}" aria-label="${
      t('Unblock %s').replace('%s', b.name || b.number || '')}">${t('Unblock')}</button></li>`)}</ul>`
    : host.html`<p class="group-text" id="phone-blocked-none">${t('No blocked numbers')}</p>`;

  const links = group(host, 'phone-links-title', t('Links'), host.html`<div class="inline-action link-row">${
    linkButton(host, 'phone-settings-link', t('Phone settings'), m.settingURL)}${
    linkButton(host, 'phone-policy-link', t('Acceptable use policy'), m.userPolicyURL)}${
    linkButton(host, 'phone-terms-link', t('Terms of service'), m.termsOfServiceURL)}</div>`);
  return host.html`${warning}${number}${plan}${group(host, 'phone-blocked-title', t('Blocked numbers'), blockedRows)}${links}`;
}

// ---- Messages ----------------------------------------------------------------

export function messagesMarkup(host, t, m = {}) {
  const known = NOTIFICATION_CHOICES.some(([value]) => value === m.chatNotification);
  const radios = NOTIFICATION_CHOICES.map(([value, label]) => host.html`<label class="check"><input type="radio" name="chat-notification" id="messages-notify-${
    value.toLowerCase()}" value="${value}"${value === m.chatNotification || (!known && value === 'All') ? host.html` checked` : ''}><span>${
    t(label)}</span></label>`);
  return host.html`${group(host, 'messages-notify-title', t('Notifications'), host.html`<div class="field-row"><span class="field-label" id="messages-notify-label">${
    t('Show message notifications')}</span><div class="radio-stack" role="radiogroup" aria-labelledby="messages-notify-label">${radios}</div></div>${
    switchRow(host, {id: 'messages-mute', label: t('Mute chat sounds during meetings'), checked: m.inMeetingAudioNotification})}`)}${
    group(host, 'messages-look-title', t('Appearance'), host.html`${
      switchRow(host, {id: 'messages-avatars', label: t('Show profile pictures'), checked: m.userAvatarsShown})}${
      switchRow(host, {id: 'messages-previews', label: t('Show link previews'), checked: m.linkPreviewShown})}`)}`;
}

// The four values the tab sends on every change: the chosen notification
// and the three switches.
export function messagesValue(root) {
  const chosen = root.querySelector('input[name="chat-notification"]:checked');
  const on = (id) => Boolean(root.querySelector('#' + id)?.checked);
  return [chosen ? chosen.value : 'All', on('messages-mute'), on('messages-avatars'), on('messages-previews')];
}

// ---- Updates -----------------------------------------------------------------

// A changelog as blocks: "#### ..." headings, "- " or "* " items, other
// non-empty lines as text.
export function changelogBlocks(text) {
  const blocks = [];
  for (const raw of String(text ?? '').split(/\r?\n/)) {
    const line = raw.trim();
    if (!line) continue;
    const heading = /^#{1,6}\s+(.*)$/.exec(line);
    const item = /^[-*]\s+(.*)$/.exec(line);
    if (heading) blocks.push({kind: 'heading', text: heading[1]});
    else if (item) blocks.push({kind: 'item', text: item[1]});
    else blocks.push({kind: 'text', text: line});
  }
  return blocks;
}

function changelogMarkup(host, t, id, text) {
  const blocks = changelogBlocks(text);
  if (!blocks.length) return host.html`<p class="group-text" id="${id}">${t('No changes listed.')}</p>`;
  // Items in a row form one list.
  const out = [];
  let items = [];
  const flush = () => {
    if (items.length) out.push(host.html`<ul>${items.map((s) => host.html`<li>${s}</li>`)}</ul>`);
    items = [];
  };
  for (const b of blocks) {
    if (b.kind === 'item') {
      items.push(b.text);
      continue;
    }
    flush();
    out.push(b.kind === 'heading' ? host.html`<h3>${b.text}</h3>` : host.html`<p>${b.text}</p>`);
  }
  flush();
  return host.html`<div class="changelog" id="${id}">${out}</div>`;
}

// Whether the Update button is greyed: a download or a launch runs.
export function updateBusy(m = {}) {
  return Boolean(m.installerLoading || m.installerLaunching || m.addonInstallerLoading || m.addonInstallerLaunching);
}

export function updatesMarkup(host, t, m = {}) {
  const busy = updateBusy(m);
  let status;
  if (m.checkingUpdates) status = t('Checking for updates…');
  else if (m.hasUpdate) status = t('Version %s is available.').replace('%s', m.newAppVersion || '');
  else status = t('You have the latest version.');
  const action = m.hasUpdate
    ? host.html`<button type="button" class="button primary" id="updates-update" data-action="updates-update"${
      busy ? host.html` disabled aria-busy="true"` : ''}>${t('Update')}</button>`
    : '';
  const progress = (id, loading, value, text, launching, launchText) => {
    if (loading) {
      const label = t(text).replace('%d', String(value || 0));
      return host.html`<div class="field-row install-row"><progress id="${id}" max="100" value="${value || 0}" aria-label="${label}"></progress><span>${label}</span></div>`;
    }
    return launching ? host.html`<p class="group-text" id="${id}-launching" role="status">${t(launchText)}</p>` : '';
  };
  const version = group(host, 'updates-version-title', t('Version'), host.html`<div class="field-row"><span class="field-label" id="updates-app-label">${
    t('Installed')}</span><span class="value-text" id="updates-app" aria-labelledby="updates-app-label">${
    `${m.appFullName || ''} ${m.appVersion || ''}`.trim()}</span></div><div class="field-row"><span class="field-label"></span><div class="inline-action"><span class="field-hint" id="updates-status" role="status">${
    status}</span>${action}</div></div>${
    progress('updates-addon-progress', m.addonInstallerLoading, m.addonInstallerLoadingProgress,
      'Downloading the background effects: %d%', m.addonInstallerLaunching, 'Installing the background effects…')}${
    progress('updates-progress', m.installerLoading, m.installerLoadingProgress, 'Downloading the update: %d%',
      m.installerLaunching, 'Starting the installer…')}`);
  const news = m.hasUpdate
    ? group(host, 'updates-new-title', t("What's new in %s").replace('%s', m.newAppVersion || ''),
      changelogMarkup(host, t, 'updates-new-log', m.newAppChangelogContent))
    : '';
  const earlier = group(host, 'updates-log-title', m.hasUpdate ? t('Earlier versions') : t('Changes'),
    changelogMarkup(host, t, 'updates-log', m.hasUpdate ? m.previousChangelogContent : m.changelogContent));
  return host.html`${version}${news}${earlier}`;
}

// ---- the tabs ------------------------------------------------------------------

// The panel's properties by name, read together.
async function readProperties(p, names) {
  const values = await Promise.all(names.map((k) => p[k]));
  return Object.fromEntries(names.map((k, i) => [k, values[i]]));
}

// The three tabs over createTab (panels.js). objects: {phone, contacts}: the
// phone object and the contacts object.
export function createServiceTabs({doc, host, t, panel, createTab, objects = {}}) {
  const {phone: phoneObject, contacts} = objects;
  let copied = false;
  // The phone contacts, which hold the blocked numbers.
  const blockedContacts = async () => (contacts ? await contacts.phone : null);

  const phone = createTab({
    doc, host, events: [BLOCKED_EVENT],
    async read() {
      const m = await readProperties(await panel('phone'), ['phoneNumber', 'level', 'rate', 'ringingEnabled',
        'settingURL', 'userPolicyURL', 'termsOfServiceURL', 'countryList']);
      m.verified = phoneObject ? await phoneObject.isPhoneVerified() : true;
      const phoneContacts = await blockedContacts();
      m.blocked = blockedRows(phoneContacts ? await phoneContacts.blocked : []);
      m.copied = copied;
      return m;
    },
    markup: (m) => phoneMarkup(host, t, m),
    actions: {
      async click(e) {
        const button = e.target.closest('button[data-action]');
        if (!button || button.disabled) return;
        const p = await panel('phone');
        const root = button.closest('.tab-panel');
        switch (button.dataset.action) {
          case 'phone-copy':
            await p.copyNumberToClipboard();
            copied = true;
            await phone.render(root, 'copied');
            break;
          case 'phone-upgrade': await p.upgradePhone(); break;
          case 'open-url': await host.openUrl(button.dataset.url); break;
          case 'phone-unblock':
            await (await blockedContacts())?.unblockContact(button.dataset.contact);
            await phone.render(root, BLOCKED_EVENT);
            break;
          default: break;
        }
      },
      async change(e) {
        if (e.target.id !== 'phone-ringing') return;
        // Taken now: a redraw meanwhile takes the switch out of the panel.
        const tabPanel = e.target.closest('.tab-panel');
        await (await panel('phone')).enableRinging(e.target.checked);
        await phone.render(tabPanel, 'ringing');
      },
    },
    async shown(on) {
      copied = false;
      if (!on) return;
      const p = await panel('phone');
      if ((await p.countryList) === undefined) await p.loadCountryList();
    },
  });

  const messages = createTab({
    doc, host,
    async read() {
      return readProperties(await panel('messages'), ['chatNotification', 'inMeetingAudioNotification',
        'userAvatarsShown', 'linkPreviewShown']);
    },
    markup: (m) => messagesMarkup(host, t, m),
    actions: {
      async change(e) {
        if (e.target.name !== 'chat-notification' &&
            !['messages-mute', 'messages-avatars', 'messages-previews'].includes(e.target.id)) return;
        await (await panel('messages')).updateMessagesAttribute(...messagesValue(e.target.closest('.tab-panel')));
      },
    },
  });

  const updates = createTab({
    doc, host, events: ['update-change'],
    async read() {
      return readProperties(await panel('updates'), ['appFullName', 'appVersion', 'newAppVersion',
        'newAppChangelogContent', 'previousChangelogContent', 'changelogContent', 'checkingUpdates', 'hasUpdate',
        'installerLoading', 'installerLaunching', 'installerLoadingProgress', 'addonInstallerLoading',
        'addonInstallerLaunching', 'addonInstallerLoadingProgress']);
    },
    markup: (m) => updatesMarkup(host, t, m),
    actions: {
      async click(e) {
        const button = e.target.closest('button[data-action]');
        if (!button || button.disabled) return;
        // Taken now: a redraw meanwhile takes the button out of the panel.
        const tabPanel = button.closest('.tab-panel');
        const p = await panel('updates');
        if (button.dataset.action !== 'updates-update') return;
        await p.update();
        await updates.render(tabPanel, 'update-change');
      },
    },
    async shown(on) { if (on) await (await panel('updates')).checkUpdates(); },
  });

  return {phone, messages, updates};
}
