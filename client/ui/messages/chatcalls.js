// The chats with a call: their rows in the list carry a call mark (ringing,
// or in progress), and the strip above the list names each with its Join
// button, one stop of the Tab key each. A ringing call is accepted with the
// user's audio; a call already going is joined as the conversation's own
// Join does. A call the user is in offers no Join.
//
// screen: the screen's shared state (see view.js).

export const CHAT_CALLS_TEXTS = Object.freeze([
  'Calls', 'Ringing…', 'Call in progress', 'In the call', 'Join', 'Join the call in {name}',
]);

// Each chat's call by its id, from the chats object's "chatsWithCall" (an
// array of chat values, or undefined when no chat has a call): {name,
// ringing, running, joined}.
export function callsByChat(list) {
  const calls = new Map();
  for (const chat of Array.isArray(list) ? list : []) {
    if (!chat || !chat.hasCall || !chat.id) continue;
    const call = chat.call || {};
    calls.set(String(chat.id), {name: String(chat.name?.main || chat.title || ''), ringing: Boolean(call.isRinging),
      running: Boolean(call.isStarted), joined: Boolean(call.joined)});
  }
  return calls;
}

// The word for a call's state.
export function callStateLabel(call) {
  if (call.joined) return 'In the call';
  return call.ringing ? 'Ringing…' : 'Call in progress';
}

// The mark added to a chat's row (its markup: the row's last child).
export function callMarkMarkup(host, call, t) {
  return host.html`<span class="chat-call-mark" data-call="${call.ringing ? 'ringing' : 'running'}" role="img" aria-label="${
    t(callStateLabel(call))}" title="${t(callStateLabel(call))}"><svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M6.6 10.8a15 15 0 0 0 6.6 6.6l2.2-2.2a1 1 0 0 1 1-.25 11.4 11.4 0 0 0 3.6.57 1 1 0 0 1 1 1V20a1 1 0 0 1-1 1A17 17 0 0 1 3 4a1 1 0 0 1 1-1h3.5a1 1 0 0 1 1 1c0 1.25.2 2.45.57 3.57a1 1 0 0 1-.25 1z"/></svg></span>`;
}

// The strip above the list; empty without calls.
export function callsStripMarkup(host, calls, t) {
  if (!calls.size) return host.html``;
  const fill = (text, name) => String(t(text)).replace('{name}', name);
  return host.html`${[...calls].map(([id, call]) => host.html`<div class="chat-call" data-chat="${id}" data-call="${
    call.ringing ? 'ringing' : 'running'}"><span class="chat-call-text"><span class="chat-call-name" dir="auto">${
    call.name}</span><span class="chat-call-state">${t(callStateLabel(call))}</span></span>${call.joined ? ''
    : host.html`<button type="button" class="button primary chat-call-join" data-action="join-chat-call" data-chat="${
      id}" aria-label="${fill('Join the call in {name}', call.name)}">${t('Join')}</button>`}</div>`)}`;
}

export function createChatCalls(screen) {
  const {doc} = screen;
  let calls = new Map();

  async function read() {
    const chats = screen.backend.chats;
    calls = callsByChat(chats ? await Promise.resolve(chats.chatsWithCall).catch(() => undefined) : undefined);
    return calls;
  }

  function draw() {
    const strip = screen.container?.querySelector('#chat-calls');
    if (!strip) return;
    const markup = callsStripMarkup(screen.host, calls, screen.t);
    if (strip.dataset.shown !== String(markup)) {
      const focused = strip.contains(doc.activeElement) ? doc.activeElement.dataset.chat : null;
      strip.innerHTML = markup;
      strip.dataset.shown = String(markup);
      if (focused) strip.querySelector(`button[data-chat="${focused}"]`)?.focus();
    }
    strip.hidden = calls.size === 0;
  }

  function join(id) {
    const call = calls.get(id);
    const chats = screen.backend.chats;
    if (!call || call.joined || !chats) return;
    if (call.ringing) {
      screen.quietly(() => chats.acceptCall(id, true, false));
      return;
    }
    screen.quietly(async () => {
      const chat = screen.chats.find((c) => c.value.id === id && !c.contact)?.object ?? await chats.byId(id);
      await chat?.joinCall(true, false);
    });
  }

  return {read, draw, join, markOf: (id) => calls.get(id) ?? null};
}
