import {test} from 'node:test';
import assert from 'node:assert/strict';

import {
  COMMON_BUTTONS, aboutMessage, boxContent, boxMarkup, createModalBox, inlineTokens, keyAction, markdownBlocks,
  renderMarkdown, sameBox,
} from '../modalbox.js';
import {markupHost} from './fakeBridge.mjs';
import {fakeDocument} from './fakeDom.mjs';

const host = markupHost();
const markup = (pieces) => [pieces].flat(Infinity).join('');

test('box texts are text with a small markdown subset, never markup', () => {
  const rows = [
    ['plain', '<p>plain</p>'],
    ['<img src=x onerror=alert(1)>', '<p>&#60;img src=x onerror=alert(1)&#62;</p>'],
    ['**bold** and *it* and _it_ and `c<o>de`',
      '<p><strong>bold</strong> and <em>it</em> and <em>it</em> and <code>c&#60;o&#62;de</code></p>'],
    ['line one\nline two\n\nnext', '<p>line one<br>line two</p><p>next</p>'],
    ['- one\n- **two**', '<ul><li>one</li><li><strong>two</strong></li></ul>'],
    ['[help](https://example.test/a?b=1&c="2")',
      '<p><a href="#" data-url="https://example.test/a?b=1&#38;c=&#34;2&#34;">help</a></p>'],
    // Only web addresses become links.
    ['[run](javascript:alert(1))', '<p>[run](javascript:alert(1))</p>'],
    ['[**x**](https://e.test)', '<p><a href="#" data-url="https://e.test">**x**</a></p>'],
    ['', ''],
  ];
  for (const [text, expected] of rows) assert.equal(markup(renderMarkdown(host, text)), expected, text);
  assert.deepEqual(markdownBlocks(null), []);
  assert.deepEqual(inlineTokens('a **b'), [{text: 'a **b'}]);
});

test('what each kind of box shows', () => {
  // Each row: the box, its title, its buttons, the primary one.
  const rows = [
    [{type: 'common', commonBoxType: 'yes_no', title: 'T', message: 'M'}, 'T', ['yes', 'no'], 'yes'],
    [{type: 'common', commonBoxType: 'yes_cancel'}, '', ['yes', 'cancel'], 'yes'],
    // A question whose yes ends something starts on its default answer; a
    // default that is none of the buttons changes nothing.
    [{type: 'common', commonBoxType: 'yes_cancel', defaultAnswer: 'cancel'}, '', ['cancel', 'yes'], 'cancel'],
    [{type: 'common', commonBoxType: 'yes_no', defaultAnswer: 'maybe'}, '', ['yes', 'no'], 'yes'],
    [{type: 'common', commonBoxType: 'restart_application'}, '', ['restart_application']],
    [{type: 'common', commonBoxType: undefined}, '', ['ok']],
    [{type: 'alert', alert: {caption: 'C', text: 'X', buttons: [
      {action: 'cmd.exit', text: 'Quit', is_default: true}, {action: '', text: 'skipped'}]}}, 'C', ['cmd.exit']],
    [{type: 'alert', alert: {caption: 'C', text: 'X', buttons: []}}, 'C', ['ok']],
    // The host's leave question: leave, end for all, or stay (focused).
    [{type: 'leave_meeting', title: '', message: ''}, 'Leave meeting', ['leave', 'end', 'cancel'], 'cancel'],
    // About: the program's name over its version, closed with OK.
    [{type: 'about', title: '', message: '', aboutData: {appName: 'Quorvane', appVersion: '1.2.3', url: ''}},
      'Quorvane', ['ok']],
    [{type: undefined, title: 'x'}, 'x', ['cancel']],
  ];
  for (const [box, title, ids, primary] of rows) {
    const c = boxContent(box);
    assert.equal(c.title, title);
    assert.deepEqual(c.buttons.map((b) => b.id), ids, JSON.stringify(box));
    assert.deepEqual(c.buttons.filter((b) => b.primary).map((b) => b.id), [primary ?? ids[0]], JSON.stringify(box));
  }
  assert.deepEqual(boxContent({type: 'leave_meeting'}).buttons.map((b) => b.label),
      ['Leave meeting', 'End meeting for all', 'Cancel']);
  assert.notEqual(boxContent({type: 'leave_meeting'}).message, '');
  // Its text: the version and the support page's link (a web address only).
  const texts = {version: 'Version %s', support: 'Support'};
  const about = (url) => boxContent({type: 'about', aboutData: {appName: 'Q', appVersion: '1.2.3', url}}).about;
  assert.equal(aboutMessage(about('https://help.example/q'), texts), 'Version 1.2.3\n\n[Support](https://help.example/q)');
  assert.match(String(renderMarkdown(host, aboutMessage(about('https://help.example/q'), texts))),
      /<p>Version 1\.2\.3<\/p>,?<p><a [^>]*data-url="https:\/\/help\.example\/q"[^>]*>Support<\/a><\/p>/);
  for (const url of ['', 'javascript:alert(1)', 'https://a.example/x) [y](https://b.example']) {
    assert.equal(aboutMessage(about(url), texts), 'Version 1.2.3', url);
  }
  assert.deepEqual(COMMON_BUTTONS.yes_no.map((b) => b.label), ['Yes', 'No']);
  assert.equal(COMMON_BUTTONS.yes_cancel[0].primary, true);  // the shared table stays as it was

  const html = String(boxMarkup(host, boxContent({type: 'common', commonBoxType: 'yes_no', title: '<b>', message: 'm'}),
      ['Ja', 'Nein']));
  assert.match(html, /<h2 id="modal-title" class="modal-title">&#60;b&#62;<\/h2>/);
  assert.match(html, /<button type="button" class="button primary" data-answer="yes">Ja<\/button>/);
  assert.match(html, /<button type="button" class="button" data-answer="no">Nein<\/button>/);
  assert.match(html, /role="dialog" aria-modal="true"/);
});

test('two states show the same box when type, buttons and message agree', () => {
  const a = {type: 'common', commonBoxType: 'ok', message: 'm', title: 'A'};
  assert.equal(sameBox(a, {...a, title: 'B', object_id: 3}), true);
  assert.equal(sameBox(a, {...a, message: 'n'}), false);
  assert.equal(sameBox(a, {...a, commonBoxType: 'yes_no'}), false);
  assert.equal(sameBox(undefined, null), true);
  assert.equal(sameBox(a, undefined), false);
});

test('keys: Escape closes, Enter presses the focused or the primary button, Tab stays inside', () => {
  const buttons = COMMON_BUTTONS.yes_no;
  // One link in the text, then the two buttons.
  const rows = [
    [{key: 'Escape'}, {count: 3, index: 2}, {answer: 'cancel'}],
    [{key: 'Enter'}, {count: 3, index: 2}, {answer: 'no'}],
    [{key: 'Enter'}, {count: 3, index: 1}, {answer: 'yes'}],
    [{key: 'Enter'}, {count: 3, index: -1}, {answer: 'yes'}],
    [{key: 'Tab'}, {count: 3, index: 2}, {focus: 0}],
    [{key: 'Tab', shiftKey: true}, {count: 3, index: 0}, {focus: 2}],
    [{key: 'Tab'}, {count: 3, index: -1}, {focus: 0}],
    [{key: 'Tab', shiftKey: true}, {count: 3, index: -1}, {focus: 2}],
    [{key: 'a'}, {count: 3, index: 1}, null],
  ];
  for (const [event, focus, expected] of rows) {
    assert.deepEqual(keyAction(event, buttons, focus), expected, JSON.stringify([event, focus]));
  }
});

test('a box answered is not brought back by a state asked for before the answer', async () => {
  const doc = fakeDocument();
  doc.documentElement = {dataset: {}};
  doc.contains = (node) => node.isConnected;
  const layer = doc.createElement('div');
  doc.body.append(layer);
  const answers = [];
  let clock = 0;
  const modal = createModalBox({doc, host: markupHost(), layer, now: () => clock,
    screen: {modalBoxResponse: (id) => { answers.push(id); }}});
  const leave = {type: 'common', commonBoxType: 'yes_no', title: 'Leave Call', message: 'Leave it?'};
  const proceed = {type: 'common', commonBoxType: 'yes_cancel', title: '', message: 'Proceed?'};
  const title = () => (layer.hidden ? null : layer.querySelector('.modal-title')?.textContent);

  assert.equal(await modal.show(leave, 0), true);
  assert.equal(title(), 'Leave Call');
  clock = 10;
  modal.answer('yes');
  assert.deepEqual(answers, ['yes']);
  // A render that read the state at 5, before the answer, still holds the
  // box: it stays closed. The next box is drawn all the same.
  assert.equal(await modal.show(leave, 5), false);
  assert.equal(title(), null);
  assert.equal(await modal.show(proceed, 8), true);
  assert.equal(title(), 'Confirm');
  clock = 20;
  modal.answer('cancel');
  // A state asked for after the answer that holds the same box again: the
  // program asks the question once more, and the box is shown.
  assert.equal(await modal.show(proceed, 21), true);
  assert.equal(title(), 'Confirm');
  // Without a time (another caller), a box is drawn as before.
  assert.equal(await modal.show(undefined), true);
  assert.equal(await modal.show(leave), true);
  assert.equal(title(), 'Leave Call');
  assert.deepEqual(answers, ['yes', 'cancel']);
});
