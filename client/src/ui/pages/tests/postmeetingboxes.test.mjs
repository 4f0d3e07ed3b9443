import {test} from 'node:test';
import assert from 'node:assert/strict';

import {
  feedbackAnswer, postMeetingAction, postMeetingMarkup, postMeetingTitle, readPopup, wrappingLink,
} from '../meeting/postmeetingboxes.js';
import {fakeObject, markupHost} from './fakeBridge.mjs';

const host = markupHost();
const t = (s) => s;
const text = (m) => String(m);
const actions = (markup) => [...text(markup).matchAll(/data-box-action="([^"]+)"/g)].map((m) => m[1]);
const primary = (markup) => /class="button primary" data-box-action="([^"]+)"/.exec(text(markup))?.[1];

function popupState({url = '', error = false, image = {}} = {}) {
  return {
    recording: {recordingUrl: url, recordingUrlError: error},
    content: {type: 'image', title: 'Pro', text: 'More for less', button_text: 'See plans',
      image: {desktop_horizontal: {alt: 'Pro', link: 'https://q.test/pricing',
        media_file: {url: 'https://q.test/p.png', width: 728, height: 90}, ...image}}},
    busy: false,
  };
}

test('the popup state keeps the promotion\'s image and link only as web addresses', async () => {
  const rows = [
    ['web addresses', {}, 'https://q.test/p.png', 'https://q.test/pricing'],
    ['a script link and a file image', {link: 'javascript:alert(1)', media_file: {url: 'file:///etc/passwd'}}, '', ''],
    ['quotes in an address', {link: 'https://q.test/"x', media_file: {url: 'data:image/png;base64,AA'}}, '', ''],
  ];
  for (const [label, image, imageUrl, link] of rows) {
    const model = await readPopup(fakeObject('popup', {getState: () => popupState({image})}));
    assert.equal(model.content.imageUrl, imageUrl, label);
    assert.equal(model.content.link, link, label);
  }
  const none = await readPopup(null);
  assert.equal(none.recordingUrl, '');
  assert.equal(none.busy, false);
});

test('each box offers its answers, with the likely one first in focus and the program\'s texts as text', () => {
  const model = {recordingUrl: '', recordingUrlError: false, busy: false,
    content: {title: 'Pro', text: 'More', buttonText: 'See plans', imageUrl: 'https://q.test/p.png', imageAlt: '',
      width: 728, height: 90, link: 'https://q.test/pricing'}};
  const rows = [
    ['recording_ready', ['close'], 'close'],
    ['meeting_unexpected_termination', ['report', 'try-again', 'close'], 'try-again'],
    ['meeting_ended_auto_close', ['close'], 'close'],
    ['limited-upgrade', ['close', 'learn_more'], 'learn_more'],
    ['ads_popup', ['close', 'open'], 'open'],
    ['contribution_popup', ['close', 'contribute'], 'contribute'],
    ['signup_popup', ['close', 'signup'], 'signup'],
    ['low_arpu_popup', ['false', 'true'], 'true'],
    ['survey_popup', ['positive', 'feedback', 'close'], undefined],
    ['feedback_popup', ['cancel', 'submit'], 'submit'],
    ['thank_you_popup', ['close'], 'close'],
  ];
  for (const [type, expected, first] of rows) {
    const markup = postMeetingMarkup(host, t, {type, message: '<b>ended</b>', title: ''}, model);
    assert.deepEqual(actions(markup), expected, type);
    assert.equal(primary(markup), first, type);
    assert.doesNotMatch(text(markup), /<b>/, type);
  }
  // The recording's link once it came, with its copy button; its error.
  const link = text(postMeetingMarkup(host, t, {type: 'recording_ready'}, {...model, recordingUrl: 'https://q.test/s/1'}));
  assert.match(link, /id="pmp-link"[^>]*>https:\/<wbr>\/<wbr>q.<wbr>test\/<wbr>s\/<wbr>1<\/span><button[^>]*data-box-action="copy" data-autofocus>Copy</);
  // The link wraps only between its parts, and its text is the link.
  const long = 'https://meet.quorvane.test/recordings/a1b2c3d4e5f6?token=Zx9-Qw7&part=2';
  const shown = text(wrappingLink(host, long).map(String).join(''));
  assert.equal(shown.replace(/<wbr>/g, '').replace(/&#38;/g, '&'), long);
  assert.deepEqual(shown.split('<wbr>'), ['https:/', '/', 'meet.', 'quorvane.', 'test/', 'recordings/', 'a1b2c3d4e5f6?',
    'token=', 'Zx9-', 'Qw7&#38;', 'part=', '2']);
  const failed = text(postMeetingMarkup(host, t, {type: 'recording_ready'}, {...model, recordingUrlError: true}));
  assert.match(failed, /class="field-error" id="pmp-link-error" role="alert"/);
  assert.doesNotMatch(failed, /pmp-link-wait/);
  // No link: the promotion is shown without a button to open it.
  const plain = postMeetingMarkup(host, t, {type: 'ads_popup'}, {...model, content: {...model.content, link: ''}});
  assert.deepEqual(actions(plain), ['close']);
  // The low-revenue state in words; the sign-up offer's address.
  const arpu = text(postMeetingMarkup(host, t, {type: 'low_arpu_popup', lowARPUInfo: {lowARPUState: 'expire_x_days', days: 14}}, model));
  assert.match(arpu, /Your plan ends in 14 days\./);
  const signup = text(postMeetingMarkup(host, t, {type: 'signup_popup', signupData: {email: 'a&b@q.test'}}, model));
  assert.match(signup, /id="pmp-email">a&#38;b@q.test</);
  assert.equal(postMeetingTitle(t, {type: 'survey_popup'}), 'How was your meeting?');
  assert.equal(postMeetingTitle(t, {type: 'limited-upgrade', title: 'Thank you'}), 'Thank you');
});

test('the feedback form keeps what was typed and ticked, and sends it with a thumb down', async () => {
  const form = {missing: 'dark mode', comment: '', issues: {issue_video_poor_quality: true}};
  const markup = text(postMeetingMarkup(host, t, {type: 'feedback_popup'}, {}, form));
  assert.match(markup, /id="pmp-issue_video_poor_quality" name="issue_video_poor_quality" checked>/);
  assert.doesNotMatch(markup, /id="pmp-issue_audio_not_hear_me"[^>]*checked/);
  assert.match(markup, /<textarea id="pmp-missing"[^>]*>dark mode<\/textarea>/);
  const sending = text(postMeetingMarkup(host, t, {type: 'feedback_popup'}, {}, {...form, sending: true}));
  assert.match(sending, /data-box-action="submit" disabled aria-busy="true">Sending…</);
  assert.deepEqual(feedbackAnswer(form), {
    thumb: 'down', missing_features: 'dark mode', additional_comment: '', issue_audio_not_hear_me: false,
    issue_audio_not_hear_others: false, issue_audio_poor_quality: false, issue_video_not_see_me: false,
    issue_video_not_see_others: false, issue_video_poor_quality: true,
  });
});

test('the answers reach the popup object before the box is answered', async () => {
  const log = [];
  const sent = [];
  const popup = fakeObject('popup', {
    copyRecordingURL: () => undefined, sendPositiveFeedback: () => undefined,
    sendNegativeFeedback: (a) => { sent.push(a); },
  }, log);
  const opened = [];
  const model = {content: {link: 'https://q.test/pricing'}};
  const rows = [
    ['copy', {note: 'Link copied'}, ['popup.copyRecordingURL']],
    ['positive', {answer: 'positive'}, ['popup.sendPositiveFeedback']],
    ['submit', {answer: 'submit'}, ['popup.sendNegativeFeedback']],
    ['open', {answer: 'open'}, []],
    ['try-again', {answer: 'try-again'}, []],
  ];
  for (const [action, result, calls] of rows) {
    log.length = 0;
    assert.deepEqual(await postMeetingAction({popup, openUrl: (u) => opened.push(u)}, 'any', action, model,
        {missing: 'x', issues: {}}), result, action);
    assert.deepEqual(log, calls, action);
  }
  assert.deepEqual(opened, ['https://q.test/pricing']);
  assert.equal(sent.length, 1);
  assert.equal(sent[0].thumb, 'down');
  assert.equal(sent[0].missing_features, 'x');
});
