// A text-message chat the phone service refused ("chat-add-fail" after the
// number's look-up, whose status and cause it carries): the sentence the
// phone screen shows by its number field.

export const SMS_FAIL_TEXTS = Object.freeze([
  'Text messages to this number are blocked.', 'Text messages to numbers abroad are not allowed.',
  'Text messages cannot be sent to this number.',
]);

// The sentence for the event's value; null for a value that is not about a
// text-message chat.
export function smsFailureText(data) {
  if (!data || data.isSMS !== true) return null;
  switch (String(data.cause ?? '')) {
    case 'blocked': return 'Text messages to this number are blocked.';
    case 'international': return 'Text messages to numbers abroad are not allowed.';
    default: return 'Text messages cannot be sent to this number.';
  }
}
