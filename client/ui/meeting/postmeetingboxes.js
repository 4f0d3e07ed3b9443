// The boxes after a meeting: the recording's link with its copy button, the
// ended messages, the upgrade, promotion, contribution, sign-up and
// low-revenue offers, the survey's thumbs, its feedback form and the thanks.
// Each box answers the program with the id of what the user chose; the
// survey's answers are uploaded through the post-meeting popup object first.
//
// No DOM at import. The service's promotion and every text of the program
// go through host.html, so they stay text; its images and links are only
// used when they are web addresses.

import {actionButton, boxTexts, follow, report, setTitle} from './boxpage.js';
import {redraw} from './view.js';

export const POST_MEETING_TYPES = Object.freeze([
  'recording_ready', 'meeting_unexpected_termination', 'meeting_ended_auto_close', 'limited-upgrade', 'ads_popup',
  'contribution_popup', 'signup_popup', 'low_arpu_popup', 'survey_popup', 'feedback_popup', 'thank_you_popup',
]);

// The six issues of the feedback form, in the order sent.
export const FEEDBACK_ISSUES = Object.freeze([
  ['issue_audio_not_hear_me', 'Others could not hear me'],
  ['issue_audio_not_hear_others', 'I could not hear others'],
  ['issue_audio_poor_quality', 'The sound was poor'],
  ['issue_video_not_see_me', 'Others could not see me'],
  ['issue_video_not_see_others', 'I could not see others'],
  ['issue_video_poor_quality', 'The video was poor'],
]);

export const POST_MEETING_TEXTS = Object.freeze([
  'Your recording is ready', 'Recording link', 'Copy', 'Link copied', 'Getting the link…',
  'The link to the recording could not be made. Please try again later from your account.', 'Close',
  'Report a problem', 'Try again', 'OK', 'Learn more', 'Not now', 'Contribute', 'Sign up', 'Upgrade',
  'Support free meetings', 'Your contribution keeps Quorvane free for schools and nonprofits around the world.',
  'Your account', 'Your free plan now gives audio only.', 'Your account needs to be reactivated.',
  'Your plan ends in %d days.', 'How was your meeting?', 'Good', 'Not good', 'What went wrong?',
  'What features were you missing?', 'Anything else?', 'Send', 'Cancel', 'Sending…', 'Thank you',
  'Thank you for your feedback.', 'Promotion', ...FEEDBACK_ISSUES.map(([, label]) => label),
]);

// Only web addresses are used for the promotion's image and link.
export const webAddress = (url) => (/^https?:\/\/[^\s"'<>]+$/i.test(String(url ?? '')) ? String(url) : '');

// The popup object's state as the boxes use it.
export async function readPopup(popup) {
  const state = popup ? await popup.getState() : undefined;
  const recording = state?.recording || {};
  const content = state?.content || {};
  const image = content.image?.desktop_horizontal || {};
  const file = image.media_file || {};
  return {
    recordingUrl: String(recording.recordingUrl ?? ''),
    recordingUrlError: Boolean(recording.recordingUrlError),
    busy: Boolean(state?.busy),
    content: {
      title: String(content.title ?? ''),
      text: String(content.text ?? ''),
      buttonText: String(content.button_text ?? ''),
      imageUrl: webAddress(file.url),
      imageAlt: String(image.alt ?? ''),
      width: Number(file.width) || 0,
      height: Number(file.height) || 0,
      link: webAddress(image.link),
    },
  };
}

const button = (host, t, action, label, {primary = false, autofocus = false} = {}) =>
  host.html`<button type="button" class="${primary ? 'button primary' : 'button'}" data-box-action="${action}"${
    autofocus ? host.html` data-autofocus` : ''}>${t(label)}</button>`;

const buttons = (host, list) => host.html`<div class="modal-buttons">${list}</div>`;

const paragraph = (host, id, text) => (text ? host.html`<p class="box-text" id="${id}">${text}</p>` : '');

function lowArpuText(t, info) {
  switch (info?.lowARPUState) {
    case 'audio_only': return t('Your free plan now gives audio only.');
    case 'reactivation_needed': return t('Your account needs to be reactivated.');
    case 'expire_x_days': return t('Your plan ends in %d days.').replace('%d', String(Number(info.days) || 0));
    default: return '';
  }
}

// The title a box shows: the program's when it gave one.
export function postMeetingTitle(t, box) {
  if (box.title) return String(box.title);
  switch (box.type) {
    case 'recording_ready': return t('Your recording is ready');
    case 'contribution_popup': return t('Support free meetings');
    case 'low_arpu_popup': return t('Your account');
    case 'survey_popup': return t('How was your meeting?');
    case 'feedback_popup': return t('What went wrong?');
    case 'thank_you_popup': return t('Thank you');
    case 'ads_popup': return t('Promotion');
    default: return 'Quorvane';
  }
}

// A link as text with a place to wrap after each "/", "?", "&", "=", "." and
// "-": a long link wraps between its parts, not inside a token of it.
export function wrappingLink(host, url) {
  return String(url ?? '').split(/(?<=[/?&=.-])/).map((part, i) => (i ? host.html`<wbr>${part}` : host.html`${part}`));
}

// form: {note, missing, comment, issues: {name: bool}, sending}.
export function postMeetingMarkup(host, t, box, model, form = {}) {
  const message = String(box.message ?? '');
  switch (box.type) {
    case 'recording_ready': {
      let link;
      if (model.recordingUrl) {
        link = host.html`<div class="invite-detail"><span class="invite-label" id="pmp-link-label">${
          t('Recording link')}</span><span class="invite-value invite-link" id="pmp-link" aria-labelledby="pmp-link-label">${
          wrappingLink(host, model.recordingUrl)}</span>${button(host, t, 'copy', 'Copy', {autofocus: true})}</div>`;
      } else if (model.recordingUrlError) {
        link = host.html`<p class="field-error" id="pmp-link-error" role="alert">${
          t('The link to the recording could not be made. Please try again later from your account.')}</p>`;
      } else {
        link = host.html`<p class="box-status" id="pmp-link-wait" role="status" aria-busy="true">${t('Getting the link…')}</p>`;
      }
      const note = form.note ? t(form.note) : '';
      return host.html`${link}<span class="invite-note" id="pmp-note" role="status">${note}</span>${
        buttons(host, [button(host, t, 'close', 'Close', {primary: !model.recordingUrl, autofocus: !model.recordingUrl})])}`;
    }
    case 'meeting_unexpected_termination':
      return host.html`${paragraph(host, 'pmp-message', message)}${buttons(host, [
        button(host, t, 'report', 'Report a problem'), button(host, t, 'try-again', 'Try again', {primary: true, autofocus: true}),
        button(host, t, 'close', 'Close')])}`;
    case 'meeting_ended_auto_close':
      return host.html`${paragraph(host, 'pmp-message', message)}${
        buttons(host, [button(host, t, 'close', 'OK', {primary: true, autofocus: true})])}`;
    case 'limited-upgrade':
      return host.html`${paragraph(host, 'pmp-message', message)}${buttons(host, [
        button(host, t, 'close', 'Not now'), button(host, t, 'learn_more', 'Learn more', {primary: true, autofocus: true})])}`;
    case 'ads_popup': {
      const c = model.content;
      const image = c.imageUrl ? host.html`<img class="pmp-promotion" id="pmp-image" src="${c.imageUrl}" alt="${
        c.imageAlt || c.title}"${c.width > 0 ? host.html` width="${c.width}"` : ''}>` : '';
      const open = c.link ? button(host, t, 'open', c.buttonText || 'Learn more', {primary: true, autofocus: true}) : '';
      return host.html`${image}${paragraph(host, 'pmp-title-text', c.title && box.title ? c.title : '')}${
        paragraph(host, 'pmp-message', c.text)}${buttons(host, [button(host, t, 'close', 'Close', {autofocus: !c.link}), open])}`;
    }
    case 'contribution_popup':
      return host.html`${paragraph(host, 'pmp-message', message ||
        t('Your contribution keeps Quorvane free for schools and nonprofits around the world.'))}${buttons(host, [
        button(host, t, 'close', 'Not now'), button(host, t, 'contribute', 'Contribute', {primary: true, autofocus: true})])}`;
    case 'signup_popup': {
      const email = String(box.signupData?.email ?? '');
      return host.html`${paragraph(host, 'pmp-message', message)}${paragraph(host, 'pmp-email', email)}${buttons(host, [
        button(host, t, 'close', 'Not now'), button(host, t, 'signup', 'Sign up', {primary: true, autofocus: true})])}`;
    }
    case 'low_arpu_popup':
      return host.html`${paragraph(host, 'pmp-message', lowArpuText(t, box.lowARPUInfo))}${buttons(host, [
        button(host, t, 'false', 'Not now'), button(host, t, 'true', 'Upgrade', {primary: true, autofocus: true})])}`;
    case 'survey_popup':
      return host.html`<div class="pmp-thumbs" role="group" aria-label="${t('How was your meeting?')}">${
        button(host, t, 'positive', 'Good', {autofocus: true})}${button(host, t, 'feedback', 'Not good')}</div>${
        buttons(host, [button(host, t, 'close', 'Close')])}`;
    case 'feedback_popup': {
      const issues = FEEDBACK_ISSUES.map(([name, label]) => host.html`<label class="box-check" for="pmp-${name}"><input type="checkbox" id="pmp-${
        name}" name="${name}"${form.issues?.[name] ? host.html` checked` : ''}${form.sending ? host.html` disabled` : ''}>${t(label)}</label>`);
      const field = (id, name, label, value) => host.html`<div class="box-field"><label for="${id}">${t(label)}</label><textarea id="${
        id}" name="${name}" rows="2" maxlength="2000"${form.sending ? host.html` disabled` : ''}>${value || ''}</textarea></div>`;
      return host.html`<fieldset class="box-checks"><legend class="box-subtitle">${t('What went wrong?')}</legend>${issues}</fieldset>${
        field('pmp-missing', 'missing_features', 'What features were you missing?', form.missing)}${
        field('pmp-comment', 'additional_comment', 'Anything else?', form.comment)}${buttons(host, [
        button(host, t, 'cancel', 'Cancel'), form.sending
          ? host.html`<button type="button" class="button primary" data-box-action="submit" disabled aria-busy="true">${t('Sending…')}</button>`
          : button(host, t, 'submit', 'Send', {primary: true})])}`;
    }
    case 'thank_you_popup':
      return host.html`${paragraph(host, 'pmp-message', t('Thank you for your feedback.'))}${
        buttons(host, [button(host, t, 'close', 'Close', {primary: true, autofocus: true})])}`;
    default:
      return host.html`${paragraph(host, 'pmp-message', message)}${buttons(host, [button(host, t, 'close', 'Close', {primary: true})])}`;
  }
}

// The feedback form's answer as the popup object reads it.
export function feedbackAnswer(form) {
  const answer = {thumb: 'down', missing_features: String(form.missing ?? ''), additional_comment: String(form.comment ?? '')};
  for (const [name] of FEEDBACK_ISSUES) answer[name] = Boolean(form.issues?.[name]);
  return answer;
}

// Carries out an action of a box; answers {answer} (the box's answer to
// send), {note} or {}.
export async function postMeetingAction({popup, openUrl}, type, action, model, form) {
  switch (action) {
    case 'copy':
      await popup?.copyRecordingURL();
      return {note: 'Link copied'};
    case 'open':
      if (model.content.link) openUrl(model.content.link);
      return {answer: 'open'};
    case 'positive':
      // The upload's end closes the session; the program may show an offer.
      await popup?.sendPositiveFeedback();
      return {answer: 'positive'};
    case 'submit':
      await popup?.sendNegativeFeedback(feedbackAnswer(form));
      return {answer: 'submit'};
    default:
      return {answer: action};
  }
}

// The boxes' page. getPopup(): the post-meeting popup object; openUrl(url)
// opens a web address in the browser.
export function postMeetingPage({getPopup, openUrl = () => {}}) {
  return ({box, doc, host, t, body, answer}) => {
    const texts = boxTexts(t, POST_MEETING_TEXTS);
    const tr = texts.tr;
    const form = {note: '', missing: '', comment: '', issues: {}, sending: false};
    let model = null;
    let stopped = false;

    function readForm() {
      const missing = body.querySelector('#pmp-missing');
      const comment = body.querySelector('#pmp-comment');
      if (missing) form.missing = missing.value;
      if (comment) form.comment = comment.value;
      for (const [name] of FEEDBACK_ISSUES) {
        const box = body.querySelector(`#pmp-${name}`);
        if (box) form.issues[name] = box.checked;
      }
    }

    async function render() {
      await texts.load();
      const next = await readPopup(await getPopup());
      if (stopped) return;
      model = next;
      readForm();
      setTitle(doc, postMeetingTitle(tr, box));
      redraw(doc, body, postMeetingMarkup(host, tr, box, model, form));
    }

    async function act(action) {
      readForm();
      if (action === 'submit') {
        form.sending = true;
        redraw(doc, body, postMeetingMarkup(host, tr, box, model, form));
      }
      const result = await postMeetingAction({popup: await getPopup(), openUrl}, box.type, action, model, form);
      if (stopped) return;
      if (result.answer !== undefined) {
        answer(result.answer);
        return;
      }
      form.note = result.note || '';
      redraw(doc, body, postMeetingMarkup(host, tr, box, model, form));
      body.querySelector(`[data-box-action="${action}"]`)?.focus();
    }

    const unfollow = follow(host, {'pmp-state-change': () => { render().catch(report); }});
    return {
      render,
      onClick(e) {
        const hit = actionButton(e);
        if (hit) act(hit.dataset.boxAction).catch(report);
      },
      onKey(e) {
        // Enter in a text field adds a line; elsewhere it presses the focused button.
        return e.key === 'Enter' && e.target?.tagName === 'TEXTAREA';
      },
      stop() {
        stopped = true;
        unfollow();
      },
    };
  };
}
