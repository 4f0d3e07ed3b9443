import {test} from 'node:test';
import assert from 'node:assert/strict';

import {serviceNotice} from '../window/notice.js';

// The readings of one run, one after the other: the team chat's online
// status, the phone's state, whether signed in and the meeting shown; each
// with whether the notice shows after it.
const UP = {phoneEnabled: true, ready: true, connecting: false, lost: false};
const RESTORING = {phoneEnabled: true, ready: false, connecting: true, lost: true};
const GIVEN_UP = {phoneEnabled: true, ready: false, connecting: false, lost: false};
const CONNECTING = {phoneEnabled: true, ready: false, connecting: true, lost: false};
const OFF = {phoneEnabled: false, ready: false, connecting: false, lost: false};
const IN = {loggedIn: true};
const OUT = {loggedIn: false};

const runs = [
  ['a team chat that was up is restored through its tries until it is up again', [
    [3, null, IN, false], [-2, null, IN, true], [-2, null, IN, true], [1, null, IN, false]]],
  // Between two tries the status is -1; the connection event says it tries again.
  ['a team chat waiting between two tries is still restored', [
    [3, null, IN, false], [-2, null, IN, true], [-1, null, IN, true, true], [-2, null, IN, true], [1, null, IN, false]]],
  ['a team chat that no longer tries after waiting is given up', [
    [3, null, IN, false], [-1, null, IN, true, true], [-1, null, IN, false, false]]],
  ['a team chat that tries again but was never up is nothing lost', [[-1, null, IN, false, true]]],
  ['a team chat given up for good (it no longer tries) ends the notice', [
    [3, null, IN, false], [-2, null, IN, true], [-1, null, IN, false], [-1, null, IN, false]]],
  ['a team chat given up and started afresh is no restoring', [
    [3, null, IN, false], [-1, null, IN, false], [-2, null, IN, false], [0, null, IN, false]]],
  ['a team chat still on its first connection is nothing lost', [[-2, null, IN, false], [-1, null, IN, false]]],
  ['a sign-out while the team chat is restored ends the notice', [
    [3, null, IN, false], [-2, null, IN, true], [-2, null, OUT, false], [-2, null, IN, false]]],
  ['the phone restored between tries until it is up again', [
    [null, UP, IN, false], [null, RESTORING, IN, true], [null, RESTORING, IN, true], [null, UP, IN, false]]],
  ['the phone refused for good by its service ends the notice', [
    [null, UP, IN, false], [null, RESTORING, IN, true], [null, GIVEN_UP, IN, false]]],
  ['the phone switched off while it was restored ends the notice', [
    [null, RESTORING, IN, true], [null, {...RESTORING, phoneEnabled: false}, IN, false], [null, OFF, IN, false]]],
  ['the phone on its first connection is nothing lost', [[null, CONNECTING, IN, false], [null, UP, IN, false]]],
  ['either channel restored shows it; both back end it', [
    [3, UP, IN, false], [-2, UP, IN, true], [-2, RESTORING, IN, true], [2, RESTORING, IN, true], [2, UP, IN, false]]],
];

test('the lost-service notice shows while a channel that was up is restored, and ends when it is given up', () => {
  for (const [label, readings] of runs) {
    let chatWasUp = false;
    readings.forEach(([chatStatus, phone, screen, shown, chatRetrying = false], i) => {
      const reading = serviceNotice(chatWasUp, {chatStatus, chatRetrying, phone, screen, inMeeting: false});
      assert.equal(reading.lost, shown, `${label}: reading ${i}`);
      chatWasUp = reading.chatWasUp;
    });
  }
});

test('the meeting screen says it itself: the notice waits, and shows when the meeting screen goes', () => {
  let {lost, chatWasUp} = serviceNotice(false, {chatStatus: 3, phone: UP, screen: IN, inMeeting: true});
  ({lost, chatWasUp} = serviceNotice(chatWasUp, {chatStatus: -2, phone: RESTORING, screen: IN, inMeeting: true}));
  assert.equal(lost, false);
  ({lost} = serviceNotice(chatWasUp, {chatStatus: -2, phone: UP, screen: IN, inMeeting: false}));
  assert.equal(lost, true);
});
