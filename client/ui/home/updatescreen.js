// The main window's update and progress screens. The update screen shows
// where the program's update stands, from the screen object's
// "updateProgress" ({first: "loading" with the downloaded percentage in
// second, "launching", or "updating"), read again on every "update-change";
// the progress screen stands between two steps of the program (leaving one
// meeting for another) and only says that something is under way.
//
// No DOM at import. Every text goes through host.html.

export const UPDATE_TEXTS = Object.freeze([
  'Updating Quorvane', 'Downloading the update: %d%', 'Checking the update and starting the installer…',
  'Preparing the update…', 'Quorvane closes once the installer has started.', 'Please wait…',
]);

export const UPDATE_EVENTS = Object.freeze(['update-change']);

// The step the progress names: 'loading' (with a percentage from 0 to 100),
// 'launching' or 'updating' (anything else).
export function updateStep(progress) {
  const first = progress?.first;
  if (first === 'loading') {
    const n = Math.trunc(Number(progress?.second) || 0);
    return {step: 'loading', percent: Math.min(100, Math.max(0, n))};
  }
  return {step: first === 'launching' ? 'launching' : 'updating', percent: null};
}

export function updateScreenMarkup(host, t, progress, title = t('Updating Quorvane')) {
  const {step, percent} = updateStep(progress);
  const status = step === 'loading' ? t('Downloading the update: %d%').replace('%d', String(percent))
    : step === 'launching' ? t('Checking the update and starting the installer…') : t('Preparing the update…');
  // Only a download has a measure; the other steps show a running bar.
  const bar = step === 'loading'
    ? host.html`<progress class="wait-bar" id="update-bar" max="100" value="${percent}" aria-labelledby="update-status"></progress>`
    : host.html`<progress class="wait-bar" id="update-bar" aria-labelledby="update-status"></progress>`;
  return host.html`<main class="screen wait-screen" data-screen="update" data-step="${step}" aria-labelledby="update-title"><div class="wait-card"><h1 class="screen-title" id="update-title" tabindex="-1">${
    title}</h1>${bar}<p class="wait-status" id="update-status" role="status" aria-live="polite">${status}</p><p class="wait-hint">${
    t('Quorvane closes once the installer has started.')}</p></div></main>`;
}

export function progressScreenMarkup(host, t, title) {
  return host.html`<main class="screen wait-screen" data-screen="progress" aria-labelledby="progress-title" aria-busy="true"><div class="wait-card"><h1 class="screen-title" id="progress-title" tabindex="-1">${
    title}</h1><progress class="wait-bar" aria-labelledby="progress-status"></progress><p class="wait-status" id="progress-status" role="status">${
    t('Please wait…')}</p></div></main>`;
}

// The update screen's view: render(target, title) draws it into target and
// follows "update-change" until detach.
export function createUpdateView({host, screen, translate, report = () => {}}) {
  let texts = null;
  let target = null;
  let title = '';
  let drawn = '';
  const t = (text) => (texts && texts.has(text) ? texts.get(text) : text);

  async function draw() {
    if (!target) return;
    const progress = await screen.updateProgress;
    if (!target) return;
    // The markup itself goes in (the pages take only what host.html made);
    // its text tells whether anything changed.
    const markup = updateScreenMarkup(host, t, progress, title || t('Updating Quorvane'));
    const text = String(markup);
    if (text === drawn && target.querySelector('[data-screen="update"]')) return;
    const first = !target.querySelector('[data-screen="update"]');
    drawn = text;
    target.innerHTML = markup;
    // The heading takes the focus when the screen comes, so that a screen
    // reader reads it; the later steps speak through the status line.
    if (first) target.querySelector('#update-title')?.focus();
    const page = target.ownerDocument?.documentElement;
    if (page) page.dataset.updateStep = target.querySelector('[data-step]')?.dataset.step ?? '';
  }
  const onChange = () => { draw().catch(report); };
  for (const name of UPDATE_EVENTS) host.on(name, onChange);

  async function loadTexts() {
    if (texts) return;
    const list = await Promise.all(UPDATE_TEXTS.map((s) => translate(s)));
    texts = new Map(UPDATE_TEXTS.map((s, i) => [s, list[i]]));
  }

  return {
    async render(into, screenTitle) {
      await loadTexts();
      target = into;
      title = screenTitle;
      drawn = '';
      await draw();
    },
    // The progress screen: drawn once, nothing to follow.
    async renderProgress(into, screenTitle) {
      await loadTexts();
      into.innerHTML = progressScreenMarkup(host, t, screenTitle);
    },
    detach() {
      const page = target?.ownerDocument?.documentElement;
      if (page) delete page.dataset.updateStep;
      target = null;
      drawn = '';
    },
  };
}
