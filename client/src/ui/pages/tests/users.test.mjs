import {test} from 'node:test';
import assert from 'node:assert/strict';

import {installErrorHandler} from '../debug/ueh.js';
import {createUsers} from '../users.js';
import {fakeObject} from './fakeBridge.mjs';

test('avatars through fetchData, users through contacts.users.byID', async () => {
  const requests = [];
  const records = {u1: {path: 'avatars/u1.png'}, u2: undefined, u3: {path: ''}};
  const om = {fetchData: async (req) => { requests.push(req); return records[req.object_id]; }};
  const byID = {u1: {name: 'Ann'}};
  const contacts = fakeObject('contacts', {users: fakeObject('users', {byID: (id) => byID[id]})});
  const users = createUsers({om, backend: {contacts}});

  assert.equal(await users.avatar('u1'), 'avatars/u1.png');
  assert.equal(await users.avatar('u1'), 'avatars/u1.png');
  assert.equal(await users.avatar('u2'), 'images/avatars/default.svg');  // no avatar record
  assert.equal(await users.avatar('u3'), 'images/avatars/default.svg');
  assert.deepEqual(requests, [
    {type_id: 'avatar', object_id: 'u1'},
    {type_id: 'avatar', object_id: 'u2'},
    {type_id: 'avatar', object_id: 'u3'},
  ]);
  assert.deepEqual(await users.user('u1'), {name: 'Ann'});
  assert.equal(await users.user('nobody'), undefined);
});

test('unhandled errors go to a modal alert captioned "<appName> Error"', () => {
  const listeners = new Map();
  const target = {
    addEventListener: (n, f) => listeners.set(n, f),
    removeEventListener: (n) => listeners.delete(n),
  };
  const alerts = [];
  const remove = installErrorHandler({target, appName: 'Quorvane', showAlert: (c, t) => alerts.push([c, t])});
  const error = new Error('boom');
  listeners.get('error')({error});
  listeners.get('unhandledrejection')({reason: 'plain reason'});
  assert.equal(alerts[0][0], 'Quorvane Error');
  assert.match(alerts[0][1], /boom/);
  assert.match(alerts[0][1], /users\.test\.mjs/);  // the stack
  assert.deepEqual(alerts[1], ['Quorvane Error', 'plain reason']);
  remove();
  assert.equal(listeners.size, 0);
});
