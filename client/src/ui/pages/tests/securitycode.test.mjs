import {test} from 'node:test';
import assert from 'node:assert/strict';

import {codeAnswered, codeState, keyAction, securityCodeMarkup} from '../home/securitycode.js';
import {markupHost} from './fakeBridge.mjs';

const host = markupHost();
const html = (state, options) => String(securityCodeMarkup(host, state, options));

function tagOf(markup, id) {
  const m = markup.match(new RegExp(`<[a-z]+ [^>]*id="${id}"[^>]*>`));
  return m ? m[0] : '';
}

test('the flags of the screen state: the field, its error, Join and Cancel', () => {
  const rows = [
    // state, error line, waiting
    [{securityCode: {progress: false, error: false}}, null, false],
    [{securityCode: {progress: true, error: false}}, null, true],
    [{securityCode: {progress: false, error: true}}, 'The security code is not correct. Check it and try again.', false],
    [{}, null, false],
    [undefined, null, false],
    [{securityCode: 'yes'}, null, false],
  ];
  for (const [state, message, busy] of rows) {
    const label = JSON.stringify(state);
    const markup = html(state);
    assert.match(markup, /<label class="field-label" for="security-code-input">Security code<\/label>/, label);
    const input = tagOf(markup, 'security-code-input');
    assert.match(input, /type="password"/, label);
    assert.match(input, /aria-describedby="security-code-input-error"/, label);
    assert.equal(/aria-invalid="true"/.test(input), message !== null, label);
    const line = tagOf(markup, 'security-code-input-error');
    assert.equal(/ hidden/.test(line), message === null, label);
    if (message) assert.ok(markup.includes(`role="alert">${message}</p>`), label);
    // The error line sits with the field, before the buttons.
    assert.ok(markup.indexOf('security-code-input-error') < markup.indexOf('security-code-cancel'), label);
    assert.equal(/<fieldset class="form-fields" disabled>/.test(markup), busy, label);
    assert.equal(/ disabled/.test(tagOf(markup, 'security-code-submit')), busy, label);
    assert.match(markup, busy ? /Checking…<\/span><\/button>/ : />Join<\/span><\/button>/, label);
    // Cancel stays usable while a code is checked.
    assert.doesNotMatch(tagOf(markup, 'security-code-cancel'), /disabled/, label);
    assert.deepEqual(codeState(state), {progress: busy, error: message !== null}, label);
  }
});

test('an empty code gets its own error; the texts come translated; Escape cancels', () => {
  const markup = html({securityCode: {progress: false, error: true}}, {emptyError: true});
  assert.ok(markup.includes('role="alert">Type the security code.</p>'));
  const t = (s) => `«${s}»`;
  const translated = html({securityCode: {progress: false, error: true}}, {t});
  for (const text of ['Security code', 'Join', 'Cancel', 'The security code is not correct. Check it and try again.'])
    assert.ok(translated.includes(`«${text}»`), text);
  assert.equal(keyAction('Escape'), 'cancel');
  assert.equal(keyAction('Enter'), null);
});

test('a sent code is answered once its check ends or its refusal is read, even when the check came and went unseen', () => {
  const rows = [
    // seen before, flags read now, answered
    [{wasBusy: true, sent: true}, {progress: false, error: true}, true],
    [{wasBusy: true, sent: false}, {progress: false, error: false}, true],
    // The check was over before the page read the state once.
    [{wasBusy: false, sent: true}, {progress: false, error: true}, true],
    [{wasBusy: false, sent: true}, {progress: true, error: false}, false],
    [{wasBusy: true, sent: true}, {progress: true, error: true}, false],
    // No code sent: an error already shown selects nothing again.
    [{wasBusy: false, sent: false}, {progress: false, error: true}, false],
    [{wasBusy: false, sent: true}, {progress: false, error: false}, false],
  ];
  for (const [seen, flags, answered] of rows)
    assert.equal(codeAnswered(seen, flags), answered, JSON.stringify([seen, flags]));
});
