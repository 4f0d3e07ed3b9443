import {test} from 'node:test';
import assert from 'node:assert/strict';

import {COLUMNS, carriesData, statisticsMarkup, streamRows} from '../meeting/statistics/statistics.js';
import {markupHost} from './fakeBridge.mjs';

const host = markupHost();
const t = (s) => s;
const empty = () => ({bitrate: '', txBytes: '', txPackets: '', rtxBytes: '', rtxPackets: '', resolution: '',
  framesDecoded: '', fps: '', keyFrames: '', deltaFrames: '', fractionLost: '', cumulativeLost: '', jitter: '',
  nackPackets: '', nackRequests: '', blackStream: false});

function state(fill = () => {}) {
  const s = {shown: true, statsOut720: empty(), statsOut360: empty(), statsOut180: empty(),
    statsIn: Array.from({length: 25}, empty), statsSS: {inBytes: '', outBytes: '', inBitrate: '', outBitrate: ''},
    totalInBitrate: '', totalOutBitrate: '', totalInBytes: '', totalOutBytes: '', sourceFrame: '', scaledFrame: '',
    sourceRate: '', preEncodedRate: '', postEncodedRate: '', overuseEnabled: false, simulateOveruse: false,
    p2pEnabled: false};
  fill(s);
  return s;
}

test('the streams table lists the sent layers and the received slots that carry data, by their slot', () => {
  assert.equal(carriesData(empty()), false);
  assert.equal(carriesData({...empty(), blackStream: true}), false, 'a flag alone is no data');
  assert.equal(carriesData({...empty(), jitter: '0'}), true);
  assert.equal(carriesData(undefined), false);
  const s = state((x) => {
    x.statsOut360.bitrate = '512Kb/s';
    x.statsIn[0].bitrate = '1.2Mb/s';
    x.statsIn[0].resolution = '640x360';
    x.statsIn[6].fps = '15';
    x.statsIn[6].blackStream = true;
  });
  assert.deepEqual(streamRows(s).map((r) => [r.id, r.label, r.labelArg]), [
    ['statsOut360', 'Sent 360p', null], ['statsIn-0', 'Received video %d', 1], ['statsIn-6', 'Received video %d', 7]]);
  assert.deepEqual(streamRows(undefined), []);
  assert.deepEqual(streamRows({statsIn: 'not a list'}), []);

  const out = String(statisticsMarkup(host, t, s));
  assert.match(out, /<tr id="statsIn-0"><th scope="row">Received video 1<\/th><td>1.2Mb\/s<\/td><td><\/td><td><\/td><td>640x360<\/td>/);
  assert.match(out, /<tr id="statsIn-6"><th scope="row">Received video 7 <span class="black-mark">\(No video\)<\/span><\/th>/);
  assert.doesNotMatch(out, /statsOut720|statsOut180|statsIn-1"|statsSS/);
  assert.equal((out.match(/<th scope="col">/g) || []).length, COLUMNS.length + 1);
});

test('the figures: empty ones as a dash, texts as text, the switch as the object holds it, no meeting', () => {
  const s = state((x) => {
    x.totalInBitrate = '2Mb/s';
    x.sourceFrame = '<1280x720>';
    x.simulateOveruse = true;
    x.p2pEnabled = true;
    x.statsSS.outBitrate = '300Kb/s';
  });
  const out = String(statisticsMarkup(host, t, s));
  assert.match(out, /id="total-in-bitrate" aria-labelledby="total-in-bitrate-label">2Mb\/s</);
  assert.match(out, /id="total-out-bitrate" aria-labelledby="total-out-bitrate-label">–</);
  assert.match(out, /id="source-frame"[^>]*>&#60;1280x720&#62;</);
  assert.match(out, /id="p2p"[^>]*>On</);
  assert.match(out, /id="simulate-overuse" checked>/);
  assert.match(out, /<tr id="statsSS"><th scope="row">Screen sharing<\/th><td> \/ 300Kb\/s<\/td>/);
  assert.match(String(statisticsMarkup(host, t, state())), /id="statistics-collecting"/);
  assert.match(String(statisticsMarkup(host, t, undefined)), /id="statistics-empty">No meeting is running\./);
});
