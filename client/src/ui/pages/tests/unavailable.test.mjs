import {test} from 'node:test';
import assert from 'node:assert/strict';

import {contactName, keyAction, unavailableMarkup} from '../home/unavailable.js';
import {markupHost} from './fakeBridge.mjs';

const host = markupHost();
const html = (state, options) => String(unavailableMarkup(host, state, options));

function tagOf(markup, id) {
  const m = markup.match(new RegExp(`<[a-z]+ [^>]*id="${id}"[^>]*>`));
  return m ? m[0] : '';
}

test('the contact is named from the screen state, its name kept as text', () => {
  const rows = [
    [{contactUnavailable: {contactName: 'Ann Lee'}}, '<bdi>Ann Lee</bdi> did not answer.'],
    [{contactUnavailable: {contactName: '<b>Bob</b>'}}, '<bdi>&#60;b&#62;Bob&#60;/b&#62;</bdi> did not answer.'],
    [{contactUnavailable: {contactName: '\u05D3\u05E0\u05D4 2'}}, '<bdi>\u05D3\u05E0\u05D4 2</bdi> did not answer.'],
    [{contactUnavailable: {}}, ''],
    [{contactUnavailable: 'x'}, ''],
    [{}, ''],
    [undefined, ''],
  ];
  for (const [state, lead] of rows) {
    const label = JSON.stringify(state);
    const markup = html(state);
    assert.ok(markup.includes(`<p class="form-lead" id="contact-unavailable-name">${lead}</p>`), label);
    assert.equal(contactName(state), state?.contactUnavailable?.contactName ?? '', label);
    // The field has its label, its error line tied to it, and Send submits.
    assert.match(markup, /<label class="field-label" for="contact-unavailable-message">Message<\/label>/, label);
    assert.match(tagOf(markup, 'contact-unavailable-message'), /aria-describedby="contact-unavailable-message-error"/);
    assert.match(tagOf(markup, 'contact-unavailable-message-error'), / hidden/);
    assert.match(tagOf(markup, 'contact-unavailable-send'), /type="submit"/);
  }
});

test('an empty message gets its error under the field; texts are translated; keys', () => {
  const markup = html({contactUnavailable: {contactName: 'Ann'}}, {emptyError: true});
  assert.ok(markup.includes('role="alert">Type a message first.</p>'));
  assert.match(tagOf(markup, 'contact-unavailable-message'), /aria-invalid="true"/);
  assert.ok(markup.indexOf('contact-unavailable-message-error') < markup.indexOf('contact-unavailable-send'));
  const t = (s) => `«${s}»`;
  const translated = html({contactUnavailable: {contactName: 'Ann'}}, {t});
  for (const text of ['Contact unavailable', 'Message', 'Send', 'Not now', 'Leave a message in your chat instead.'])
    assert.ok(translated.includes(`«${text}»`), text);
  assert.ok(translated.includes('«<bdi>Ann</bdi> did not answer.»'));
  assert.equal(keyAction('Enter'), 'send');
  assert.equal(keyAction('Enter', true), null);
  assert.equal(keyAction('Escape'), 'leave');
  assert.equal(keyAction('a'), null);
});
