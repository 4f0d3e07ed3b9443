// Every text the settings window translates when it opens, in the order it
// asks for them. settings.reads.json names the same texts, so that their
// translations come with the answers the page gets ahead of its requests.
import {AUDIO_TEXTS} from './audio.js';
import {PANEL_TEXTS} from './panels.js';
import {SERVICE_TEXTS} from './servicetabs.js';
import {TABS} from './tabs.js';

export const WINDOW_TEXTS = Object.freeze(['Settings', 'Close', ...TABS.map((tab) => tab.label), ...AUDIO_TEXTS,
  ...PANEL_TEXTS, ...SERVICE_TEXTS]);
