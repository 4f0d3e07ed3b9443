// Starts a main window's page (main window or proxy window): error alerts,
// the translation hooks, the window controller and the root view. Loaded as
// a module by both main window pages after om.js; the one difference between
// them is the flag read from the root element's "window-id".

import {backend as windowBackend} from '../backend.js';
import {createBody} from '../body.js';
import {installErrorHandler} from '../debug/ueh.js';
import {makeHooks} from '../i18n/hooks.js';
import {createWindowController} from './controller.js';

const doc = document;
const root = doc.documentElement;
const isProxyWindow = root.getAttribute('window-id') === 'main-proxy';
root.dataset.windowKind = isProxyWindow ? 'proxy' : 'main';

// The modal box of the error handler; alert() shows nothing in these pages.
function showAlert(caption, text) {
  const box = doc.createElement('div');
  box.className = 'ueh-alert';
  box.setAttribute('role', 'alertdialog');
  box.innerHTML = host.html`<h1>${caption}</h1><pre>${text}</pre>`;
  doc.body.append(box);
}

async function start() {
  const appName = await ScriptOM.appName;
  installErrorHandler({target: window, appName, showAlert});
  const backend = await windowBackend();
  const hooks = makeHooks(backend.i18n);
  window.qrvPage = Object.freeze({backend, hooks, isProxyWindow});

  const controller = createWindowController({
    backend,
    doc,
    // The window's size is the native window's; the page marks its mode so
    // that the style sheets can select the compact layout ("window-size").
    applySize: (mode) => { root.dataset.windowSize = mode; },
  });
  controller.setMode(isProxyWindow ? 'compact' : 'normal');

  const view = doc.createElement('div');
  view.id = 'view';
  doc.body.append(view);
  const body = createBody({
    backend,
    host,
    translate: (text) => hooks.t(text),
    show: (markup, name) => {
      view.innerHTML = markup;
      root.dataset.screen = name;
    },
  });
  await body.render();
  root.dataset.ready = 'true';
}

start();
