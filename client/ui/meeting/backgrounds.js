// The camera's background where the meeting screen offers it: on the
// lobby's camera card and in the video button's menu. The choices are
// those of the virtual-background object's state: none, blur, then its
// pictures (the built-in ones first, then the user's own). The user adds
// pictures of their own (up to five) and removes them again.
//
// No DOM at import.

import {pictureSource} from '../avatars.js';

export const BACKGROUND_TEXTS = Object.freeze([
  'Background', 'None', 'Blur', 'Picture %d', 'Your picture %d', 'Installing the background effects: %d%',
  'Cancel', 'Reinstall', 'Add a picture…', 'Remove your picture %d', 'Picture',
  'You have five pictures of your own. Remove one to add another.',
]);

// The most pictures of their own a user keeps.
export const MOST_OWN_PICTURES = 5;

// The choices of the state, each {effect, label, img, checked, custom}
// (custom: a picture of the user's own); none when
// the account may not use backgrounds. Labels are texts to translate, the
// number put in by the caller's t (see choiceLabel).
export function backgroundChoices(vb) {
  if (!vb || vb.visible === false) return [];
  let builtIn = 0;
  let own = 0;
  const choices = [{effect: 'none', label: 'None', img: ''}, {effect: 'blur', label: 'Blur', img: ''}];
  for (const tile of Array.isArray(vb.tiles) ? vb.tiles : []) {
    // A picture of the user's own keeps the number the program gave it
    // while others are added and removed.
    const number = Number(tile.number);
    const n = !tile.isCustom ? ++builtIn : Number.isInteger(number) && number > 0 ? number : ++own;
    choices.push({effect: String(tile.effect), label: tile.isCustom ? 'Your picture %d' : 'Picture %d',
      n, img: String(tile.img_url || ''), custom: Boolean(tile.isCustom)});
  }
  const selected = vb.selected ?? 'none';
  return choices.map((c) => ({...c, checked: c.effect === selected}));
}

// A choice's label in the language of t.
export function choiceLabel(t, choice) {
  return choice.n === undefined ? t(choice.label) : t(choice.label).replace('%d', String(choice.n));
}

// Whether the user may add a picture of their own now: not once they have
// five (the state says so), nor where backgrounds are not offered.
export function canAddPicture(vb) {
  return Boolean(vb) && vb.visible !== false && !vb.disabled_custom;
}

// The file dialog's options for a picture: the kinds the backgrounds take,
// in either case of their extensions, from the user's pictures folder.
export function pictureDialogOptions(t) {
  const kinds = ['png', 'jpg', 'jpeg'];
  return {multiple: false, folder: 'pictures', filters: [{name: t('Picture'),
    patterns: kinds.flatMap((k) => ['*.' + k, '*.' + k.toUpperCase()])}]};
}

// Asks the user for a picture and adds it to their own. The state is read
// afresh first: with five pictures already (another window may have added
// one) no dialog opens. Whether a picture was added.
export async function addPicture(host, object, t) {
  if (!object || !canAddPicture(await object.getState())) return false;
  const chosen = await host.openFileDialog(pictureDialogOptions(t));
  if (!Array.isArray(chosen) || !chosen.length || !chosen[0]?.token) return false;
  await object.addCustomVirtualBackground(chosen[0].token);
  return true;
}

// The brand's own build reads the support state as the add-on controller
// last found it; the others ask for it afresh whenever the lobby's options
// or the video menu is built (not at each redraw). shown: what shows the
// backgrounds now ({lobby, menu}); before: what did at the last reading.
// Whether to ask now.
export function supportCheckDue(appTag, before, shown) {
  if (appTag === 'qrv') return false;
  return Boolean((shown.lobby && !before?.lobby) || (shown.menu && !before?.menu));
}

// Whether choosing is possible now (not while the add-on installs, nor where
// effects are unavailable).
export function choosable(vb) {
  return Boolean(vb) && !vb.disabled && !vb.not_supported;
}

// The picture's address for an <img>: the program serves the pictures of
// its own folders to its pages.
export {pictureSource};

// The lobby's row of choices under the preview, with the add-on's
// installation and its failure (Reinstall where reinstalling may cure it).
// background: {state, message}; empty when nothing is offered.
export function lobbyBackgroundMarkup(host, t, background) {
  const vb = background?.state;
  const choices = backgroundChoices(vb);
  if (!choices.length) return '';
  const locked = !choosable(vb);
  // A picture's chip shows the picture, its name for the screen reader and
  // the tooltip, so that the row stays one line on a small window.
  const radios = choices.map((c, i) => host.html`<label class="background-chip${c.checked ? ' selected' : ''}${
    c.img ? ' picture' : ''}"${c.img ? host.html` title="${choiceLabel(t, c)}"` : ''}><input type="radio" name="lobby-background" id="lobby-background-${
    i}" value="${c.effect}"${c.checked ? host.html` checked` : ''}${locked ? host.html` disabled` : ''}>${
    c.img ? host.html`<img class="background-chip-thumb" alt="" src="${pictureSource(c.img)}">` : ''}<span${
    c.img ? host.html` class="chip-name"` : ''}>${choiceLabel(t, c)}</span></label>`);
  const progressText = t('Installing the background effects: %d%').replace('%d', String(vb.install_progress));
  const progress = vb.install_progress > 0
    ? host.html`<div class="lobby-background-install"><progress id="lobby-background-progress" max="100" value="${
      vb.install_progress}" aria-label="${progressText}"></progress><span>${progressText}</span><button type="button" class="button small" id="lobby-background-cancel" data-action="vb-cancel">${
      t('Cancel')}</button></div>`
    : '';
  const failure = vb.error
    ? host.html`<div class="lobby-background-failure" role="alert"><p class="field-error" id="lobby-background-error">${
      background.message || ''}</p>${vb.error === 2
      ? host.html`<div class="lobby-background-actions"><button type="button" class="button small" id="lobby-background-reinstall" data-action="vb-reinstall">${
        t('Reinstall')}</button><button type="button" class="button small" id="lobby-background-cancel-error" data-action="vb-cancel">${
        t('Cancel')}</button></div>`
      : ''}</div>`
    : '';
  return host.html`<div class="lobby-backgrounds"><span class="lobby-backgrounds-title" id="lobby-background-title">${
    t('Background')}</span><div class="background-chips" role="radiogroup" aria-labelledby="lobby-background-title"${
    vb.error ? host.html` aria-describedby="lobby-background-error"` : ''}>${radios}</div>${progress}${failure}</div>`;
}

// The video menu's entries for the backgrounds, after its heading: each
// choice with its picture (a picture of the user's own with its remove
// entry beside it), then the entry that adds a picture; none when nothing
// is offered.
export function backgroundMenuItems(vb) {
  const choices = backgroundChoices(vb);
  if (!choices.length) return [];
  const locked = !choosable(vb);
  const items = choices.map((c) => {
    const item = {action: 'select-background', effect: c.effect, label: c.label, n: c.n, checked: c.checked,
      disabled: locked, img: c.img};
    return c.custom
      ? {...item, remove: {action: 'remove-background', effect: c.effect, label: 'Remove your picture %d', n: c.n}}
      : item;
  });
  return [...items, {action: 'add-background', label: 'Add a picture…', disabled: !canAddPicture(vb)}];
}

// Where the focus goes while the add-on reinstalls after Reinstall, as the
// lobby's row changes under it: the installation's Cancel while it runs,
// the chosen background once the add-on is ready, Reinstall again when it
// failed again. done: the reinstallation is over.
export function reinstallStep(vb) {
  if (!vb || vb.visible === false) return {selector: '', done: true};
  if (vb.error) return {selector: vb.error === 2 ? '#lobby-background-reinstall' : '', done: true};
  if (vb.disabled || vb.install_progress > 0) {
    return {selector: vb.install_progress > 0 ? '#lobby-background-cancel' : '', done: false};
  }
  return {selector: 'input[name="lobby-background"]:checked', done: true};
}

// Follows a reinstallation with the focus (see reinstallStep) for as long
// as the user leaves the focus where the card last put it: a control the
// user moved to keeps it.
export function createReinstallFocus() {
  let following = false;
  let at = null;
  // The installation has shown a state past the error it started from.
  let left = false;
  return {
    // After the add-on was asked to reinstall.
    start(doc) {
      following = true;
      left = false;
      at = doc.activeElement;
    },
    // Draws the card (draw()) and moves the focus along the installation.
    draw(doc, part, vb, draw) {
      if (following && doc.activeElement !== at) following = false;
      draw();
      if (!following) return;
      const {selector, done} = reinstallStep(vb);
      const target = selector ? part.querySelector(selector) : null;
      if (target && !target.disabled) target.focus();
      at = doc.activeElement;
      // A drawing of the state read before the reinstallation began (a
      // redraw already under way) still shows the old error: it ends nothing.
      if (!vb?.error) left = true;
      if (done && (left || !vb?.error)) following = false;
    },
  };
}
