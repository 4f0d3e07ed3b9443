import {test} from 'node:test';
import assert from 'node:assert/strict';

import {createHomeView} from '../home/view.js';
import {markupHost, settle} from './fakeBridge.mjs';
import {fakeDocument} from './fakeDom.mjs';

// The home screen on a fake document and home object whose state a test
// sets; the home object's calls are logged with their arguments.
function homeScreen({blocked = () => false} = {}) {
  const doc = fakeDocument();
  doc.documentElement = doc.createElement('html');
  doc.getElementById = () => null;
  const world = {state: {currentScreen: 'home'}, log: []};
  const logged = (name) => async (...args) => { world.log.push([name, ...args]); };
  const home = {
    getState: async () => world.state,
    invitation: {},
    cobrandStyle: null,
    joinCredentials: {},
    ...Object.fromEntries(['joinMeeting', 'hostMeeting', 'login', 'logout', 'home', 'forgotPassword', 'schedule',
      'copyInvitation', 'showSignupPopup', 'SSOOpenInDefaultBrowser', 'SSOCancel', 'sendInvitation',
      'loginWithCredentials', 'joinWithCredentials'].map((name) => [name, logged(name)])),
  };
  const backend = {screen: {home, getProfile: async () => ({}), showSettings: logged('showSettings')}};
  const host = markupHost();
  const view = createHomeView({doc, host, backend, translate: async (text) => text, isBlocked: blocked});
  const target = doc.createElement('div');
  doc.body.append(target);
  const settleAll = async () => { for (let i = 0; i < 10; ++i) await settle(); };
  const show = async (state) => {
    world.state = state;
    await view.render(target);
    await settleAll();
  };
  return {doc, world, view, target, show, settleAll, $: (selector) => target.querySelector(selector)};
}

test('the sign-in form: its fields go to the home object, the busy state holds the form, the error takes the focus',
  async () => {
    const {doc, world, target, show, settleAll, $} = homeScreen();
    await show({currentScreen: 'login'});
    assert.equal(doc.documentElement.dataset.homePage, 'login');
    assert.equal(doc.activeElement, $('#login-email'), 'the first empty field');
    $('#login-email').value = 'ann@example.org';
    $('#login-password').value = 'secret';
    Object.assign($('#login-persist'), {type: 'checkbox', checked: false});
    await doc.dispatch('submit', {target: $('#login-form'), preventDefault() {}});
    await settleAll();
    assert.deepEqual(world.log, [['loginWithCredentials', {login: 'ann@example.org', password: 'secret', persist: 0}]]);

    const form = $('#login-form');
    $('#login-password').focus();
    await show({currentScreen: 'login', progress: true});
    assert.equal($('#login-form'), form, 'the same page is updated in place');
    assert.ok($('fieldset').disabled);
    assert.equal(form.getAttribute('aria-busy'), 'true');
    assert.equal(doc.documentElement.dataset.homeBusy, 'true');

    await show({currentScreen: 'login', loginError: {valid: false, fields: {password: 'Wrong password.'}}});
    assert.ok(!$('fieldset').disabled);
    assert.equal($('#login-password-error').textContent, 'Wrong password.');
    assert.ok(!$('#login-password-error').hidden);
    assert.equal($('#login-password').getAttribute('aria-invalid'), 'true');
    assert.equal($('#login-email').getAttribute('aria-invalid'), null);
    assert.equal(doc.activeElement, $('#login-password'), 'the error after the submit takes the focus');
    assert.equal(target.querySelector('#login-form'), form);

    // Signed out by the service: the form comes with the account's e-mail
    // and its reason, and asks for the password.
    await show({currentScreen: 'home'});
    await show({currentScreen: 'login', email: 'demo@quorvane.test',
      loginError: {valid: false, fields: {_summary: 'The password on your account has changed. Please log in to continue.'}}});
    assert.equal($('#login-email').value, 'demo@quorvane.test');
    assert.equal($('#login-password').value, '');
  });

test('buttons and Escape act on the home object; nothing acts while blocked or once the view is detached', async () => {
  let blocked = false;
  const {doc, world, view, target, show, settleAll, $} = homeScreen({blocked: () => blocked});
  const escape = async () => {
    let prevented = false;
    await doc.dispatch('keydown', {key: 'Escape', target: doc.body, preventDefault() { prevented = true; }});
    await settleAll();
    return prevented;
  };
  await show({currentScreen: 'home'});
  assert.equal(await escape(), false, 'the home page has nowhere to go back to');
  await doc.dispatch('click', {target: $('[data-action="login"]')});
  await settleAll();
  assert.deepEqual(world.log, [['login']]);

  world.log = [];
  await show({currentScreen: 'login'});
  await doc.dispatch('click', {target: $('[data-action="forgot"]')});
  blocked = true;
  assert.equal(await escape(), false);
  blocked = false;
  assert.equal(await escape(), true);
  await show({currentScreen: 'sso_wait'});
  assert.equal(await escape(), true);
  await settleAll();
  assert.deepEqual(world.log, [['forgotPassword'], ['home'], ['SSOCancel'], ['home']]);

  world.log = [];
  const button = target.querySelector('button');
  view.detach();
  await doc.dispatch('click', {target: button});
  assert.equal(await escape(), false);
  assert.deepEqual(world.log, []);
});
