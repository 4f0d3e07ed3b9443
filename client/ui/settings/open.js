// The settings page's module: the window's frame and tab bar first, drawn
// from the answers that came with the page, then the window's script once
// they are on the screen (settings.js, the larger part by far).
// Every module the frame needs is asked for here at once.
import '../i18n/hooks.js';
import './tabs.js';
import {drawShell} from './shell.js';

drawShell({doc: document, host, om: ScriptOM, win: window, load: () => import('./settings.js')})
  .catch((e) => queueMicrotask(() => { throw e; }));
