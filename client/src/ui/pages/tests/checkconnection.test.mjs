import {test} from 'node:test';
import assert from 'node:assert/strict';

import {CHECK_TEXTS, STATUS_TEXT, checkMarkup, checkRows, measurements, showsMeasurements}
  from '../home/checkconnection.js';
import {pageMarkup} from '../home/home.js';
import {markupHost} from './fakeBridge.mjs';

const host = markupHost();
const html = (state, options) => String(checkMarkup(host, state, options));

const idle = {onlineConfiguration: 'pending', webServices: 'pending', mediaServer: 'pending',
  availableBandwidth: 'pending', report: {failedTest: 'online_configuration', message: ''},
  latency: '', uploadSpeed: '', downloadSpeed: ''};

test('rows keep the stage order and read unknown statuses as waiting', () => {
  const rows = checkRows({...idle, webServices: 'in_progress', mediaServer: 'bogus', availableBandwidth: 'success'});
  assert.deepEqual(rows.map((r) => r.key), ['onlineConfiguration', 'webServices', 'mediaServer', 'availableBandwidth']);
  assert.deepEqual(rows.map((r) => r.status), ['pending', 'in_progress', 'pending', 'success']);
  assert.deepEqual(checkRows(undefined).map((r) => r.status), ['pending', 'pending', 'pending', 'pending']);
  for (const status of Object.keys(STATUS_TEXT)) assert.ok(CHECK_TEXTS.includes(STATUS_TEXT[status]), status);
});

test('the report stands beside the failed stage only, tied to its row', () => {
  const cases = [
    ['the configuration failed', {...idle, onlineConfiguration: 'fail', webServices: 'fail', mediaServer: 'fail',
      availableBandwidth: 'fail', report: {failedTest: 'online_configuration',
        message: 'The Internet connection appears to be offline - make sure your firewall doesn\'t block x/config'}},
    'onlineConfiguration'],
    ['no media base', {...idle, onlineConfiguration: 'success', webServices: 'fail', mediaServer: 'fail',
      availableBandwidth: 'fail', report: {failedTest: 'web_services', message: 'Could not connect'}}, 'webServices'],
    // "online_configuration" is also the word of a report that names nothing.
    ['nothing failed', idle, null],
    ['a report of a stage that did not fail', {...idle, report: {failedTest: 'media_server', message: 'old'}}, null],
  ];
  for (const [label, state, key] of cases) {
    const rows = checkRows(state);
    assert.deepEqual(rows.filter((r) => r.report).map((r) => r.key), key ? [key] : [], label);
    const markup = html(state);
    const reports = markup.match(/class="check-report"/g) || [];
    assert.equal(reports.length, key ? 1 : 0, label);
    if (key) {
      const test = rows.find((r) => r.key === key).test;
      assert.match(markup, new RegExp(`id="check-row-${key}"[^>]*aria-describedby="check-report-${test}"`), label);
      // The report follows its own row and comes before the next one.
      const at = markup.indexOf(`id="check-report-${test}"`);
      assert.ok(at > markup.indexOf(`id="check-row-${key}"`), label);
    }
  }
});

test('the bandwidth row opens its measurements, and by itself when a speed is too low', () => {
  const low = {...idle, onlineConfiguration: 'success', webServices: 'success', mediaServer: 'success',
    availableBandwidth: 'fail', latency: 'Latency: 40ms', uploadSpeed: 'Upload speed: OK',
    downloadSpeed: 'Download speed 1023Kb/s is too low to participate in the meeting'};
  const cases = [
    ['closed', {...idle, availableBandwidth: 'success', latency: 'Latency: 40ms'}, false, false],
    ['asked', {...idle, availableBandwidth: 'success', latency: 'Latency: 40ms'}, true, true],
    ['too low', low, false, true],
    ['failed with a report', {...low, report: {failedTest: 'available_bandwidth', message: 'Unable to test'}}, false,
      false],
  ];
  for (const [label, state, asked, open] of cases) {
    assert.equal(showsMeasurements(state, asked), open, label);
    const markup = html(state, {expanded: asked});
    assert.match(markup, new RegExp(`id="check-row-availableBandwidth" aria-expanded="${open}"`), label);
    assert.equal(/<ul class="check-measurements" id="check-measurements" hidden>/.test(markup), !open, label);
  }
  const markup = html(low);
  assert.ok(markup.includes('<li class="check-measure" id="check-download">Download speed 1023Kb/s is too low to participate in the meeting</li>'));
  assert.deepEqual(measurements(idle).map((m) => m.text), ['', '', '']);
  assert.ok(html(idle, {expanded: true}).includes('<li class="check-measure" id="check-latency">Latency: Not measured yet</li>'));
});

test('every row is a button with its status in words; outside text stays text', () => {
  const state = {...idle, onlineConfiguration: 'success', webServices: 'fail', mediaServer: 'fail',
    availableBandwidth: 'fail', report: {failedTest: 'web_services', message: '<b>x</b> & "y"'}};
  const markup = html(state, {t: (s) => `[${s}]`});
  assert.equal((markup.match(/<button type="button" class="check-row"/g) || []).length, 4);
  assert.match(markup, /role="dialog" aria-modal="true" aria-labelledby="check-title"/);
  assert.ok(markup.includes('<span class="check-label">[Configuration server]</span><span class="check-status">[Passed]</span>'));
  assert.ok(markup.includes('<span class="check-label">[Web services]</span><span class="check-status">[Failed]</span>'));
  assert.ok(markup.includes('<span class="check-icon fail" aria-hidden="true">'));
  assert.ok(!markup.includes('<b>x</b>'));
  assert.ok(markup.includes('&#60;b&#62;x&#60;/b&#62; &#38; &#34;y&#34;'));
  assert.ok(markup.includes('data-check="close">[Close]</button>'));
});

test('the home page offers the check as a button that opens a dialog', () => {
  const markup = String(pageMarkup(host, {currentScreen: 'home'}));
  assert.match(markup, /<button type="button" class="link-button header-action" data-action="check-connection" aria-haspopup="dialog">/);
  assert.ok(!String(pageMarkup(host, {currentScreen: 'login'})).includes('check-connection'));
});
