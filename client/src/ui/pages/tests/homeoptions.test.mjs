import {test} from 'node:test';
import assert from 'node:assert/strict';

import {companyBrand} from '../home/companysso.js';
import {hostOptions, hostOptionsMarkup} from '../home/hostoptions.js';
import {createHomeView} from '../home/view.js';
import {markupHost, settle} from './fakeBridge.mjs';
import {fakeDocument} from './fakeDom.mjs';

const host = markupHost();
const t = (text, ...args) => text.replace(/%(\d+)%/g, (w, n) => (n <= args.length ? String(args[n - 1]) : w));

test('the meeting ID to host with: offered to a signed-in plan with generated IDs, the one made before only when there is one', () => {
  const access = {online_meeting_id: 'meet.quorvane.test/dana.demo', access_code: '4471290'};
  const current = {meeting_url: 'meet.quorvane.test/adhoc-1a2b'};
  const on = {loggedIn: true, adhocAvailable: true};
  const rows = [
    [{...on, meetingOption: 'pmi'}, {enabled: true, current, access}, 'pmi', true],
    [{...on, meetingOption: 'new_adhoc'}, {enabled: true, access}, 'new_adhoc', false],
    // The ID made before is gone: the personal one is chosen.
    [{...on, meetingOption: 'existing_adhoc'}, {enabled: true, access}, 'pmi', false],
    [{...on, meetingOption: 'other'}, {enabled: true, current, access}, 'pmi', true],
  ];
  for (const [state, readings, option, existing] of rows) {
    const model = hostOptions(state, readings);
    assert.equal(model.option, option, JSON.stringify(state));
    const markup = String(hostOptionsMarkup(host, t, model));
    assert.match(markup, new RegExp(`id="host-option-${option}" value="${option}" checked`));
    assert.equal(markup.includes('host-option-existing_adhoc'), existing);
    assert.match(markup, /meet\.quorvane\.test\/dana\.demo · Access code 4471290/);
  }
  for (const [state, readings] of [[{loggedIn: false, adhocAvailable: true}, {enabled: true}],
    [{loggedIn: true, adhocAvailable: false}, {enabled: true}], [on, {enabled: false}]]) {
    assert.equal(hostOptions(state, readings), null, JSON.stringify([state, readings]));
  }
});

test('the company sign-in: an address that is none, one without a company, one with its brand', async () => {
  const h = {checkEmail: async (e) => /^[^@\s]+@[^@\s]+\.[a-z]+$/.test(e),
    SSOBrandByEmail: async (e) => (e.endsWith('@corp.quorvane.test') ? 'qrv_ad' : undefined)};
  assert.deepEqual(await companyBrand(h, ' '), {error: 'Enter a valid email address.'});
  assert.deepEqual(await companyBrand(h, 'ann@'), {error: 'Enter a valid email address.'});
  assert.match((await companyBrand(h, 'ann@example.org')).error, /does not sign in this way/);
  assert.deepEqual(await companyBrand(h, ' ann@corp.quorvane.test '), {brand: 'qrv_ad', email: 'ann@corp.quorvane.test'});
});

test('the home page draws the choice, sends a change, asks for the generated IDs once; the join page clears its history', async () => {
  const doc = fakeDocument();
  doc.documentElement = doc.createElement('html');
  doc.getElementById = () => null;
  const log = [];
  const world = {state: {currentScreen: 'home', loggedIn: true, adhocAvailable: true, meetingOption: 'pmi'}};
  const home = {
    getState: async () => world.state, invitation: {}, cobrandStyle: null, joinCredentials: {meeting_id: '6693124'},
    enabledAdhoc: true, currentAdhoc: {meeting_url: 'meet.quorvane.test/adhoc-1'},
    meetingAccess: {online_meeting_id: 'meet.quorvane.test/dana.demo', access_code: '4471290'},
    getAdhocList: async () => { log.push('list'); },
    setMeetingOption: async (o) => { log.push(`option ${o}`); world.state = {...world.state, meetingOption: o}; },
    clearJoinHistory: async () => { log.push('clear'); },
    joinMeeting: async () => {},
  };
  const backend = {screen: {home, getProfile: async () => ({}), showSettings: async () => {}}};
  const view = createHomeView({doc, host: markupHost(), backend, translate: async (s) => s});
  const target = doc.createElement('div');
  doc.body.append(target);
  const settleAll = async () => { for (let i = 0; i < 20; ++i) await settle(); };
  await view.render(target);
  await settleAll();
  const $ = (selector) => target.querySelector(selector);
  assert.equal($('#host-options').hidden, false);
  assert.ok($('#host-option-existing_adhoc'));
  await doc.dispatch('change', {target: $('#host-option-new_adhoc')});
  await settleAll();
  await view.render(target);
  await settleAll();
  assert.ok($('#host-option-new_adhoc').hasAttribute('checked'));
  assert.deepEqual(log, ['list', 'option new_adhoc']);

  world.state = {...world.state, currentScreen: 'join_meeting'};
  await view.render(target);
  await settleAll();
  assert.equal($('#join-meeting-id').value, '6693124');
  await doc.dispatch('click', {target: $('#join-clear-history')});
  await settleAll();
  assert.equal($('#join-meeting-id').value, '');
  assert.equal($('#join-clear-history'), null);
  assert.deepEqual(log.slice(2), ['clear']);
});
