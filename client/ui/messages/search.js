// The search in the shown chat's messages, from the field in the
// conversation's header: Enter starts it, Enter/Down and Shift+Enter/Up step
// to the older and newer found message, Escape (or emptying the field)
// closes it. The conversation shows the rows around the current found
// message; the status beside the field says which of how many it is, or
// why the search failed.
//
// screen: the screen's shared state (see view.js); the conversation part
// draws the rows around the found message.

import {searchInputAction, searchKey, searchStatus} from './conversation.js';
import {setAttribute, setText} from './inplace.js';

// Found messages asked for per page of a search.
export const SEARCH_PAGE = 50;
// The content type the field searches.
export const SEARCH_TYPE = 'message';

export function createSearch(screen) {
  // {text, count, index, searching, error} while a search is on; index
  // counts from the newest found message (1).
  let search = null;

  function draw() {
    const box = screen.container?.querySelector('.conversation-search');
    if (!box) return;
    const status = box.querySelector('#conversation-search-status');
    const field = box.querySelector('#conversation-search');
    const failed = Boolean(search?.error);
    setText(status, !search ? '' : failed ? search.error
      : searchStatus({searching: search.searching, count: search.count, index: search.index, texts: screen.texts}));
    status.classList.toggle('field-error', failed);
    setAttribute(status, 'role', failed ? 'alert' : 'status');
    if (failed) field.setAttribute('aria-invalid', 'true');
    else field.removeAttribute('aria-invalid');
    const stepping = Boolean(search && !search.searching && search.count > 0);
    box.querySelector('[data-action="search-older"]').disabled = !stepping || search.index >= search.count;
    box.querySelector('[data-action="search-newer"]').disabled = !stepping || search.index <= 1;
  }

  // The key of the current found message the conversation marks, or null
  // while nothing is found (then without a wait: the rows are read in the
  // same turn as before the search part was split out).
  function foundKey(chat) {
    if (!search?.count) return null;
    return Promise.resolve(chat.currentFoundMessage(SEARCH_TYPE)).then((found) => (found ? String(found.timestamp ?? '') : null));
  }

  async function start(text) {
    const chat = screen.current?.object;
    if (!chat) return;
    search = {text, count: 0, index: 0, searching: true, error: ''};
    draw();
    await chat.searchInChat(text, SEARCH_PAGE, SEARCH_TYPE, '');
  }

  async function close() {
    const chat = screen.current?.object;
    const field = screen.container?.querySelector('#conversation-search');
    if (field) field.value = '';
    const wasOn = Boolean(search);
    search = null;
    draw();
    if (chat && wasOn) await chat.searchClose('');
    screen.conversation.readFromNewest();
    await screen.conversation.draw();
  }

  // Where the current found message stands among those found ("n of N"),
  // as the chat counts it: from 0 at the newest.
  async function readPosition(chat) {
    const [count, at] = await Promise.all([chat.foundMessagesCount(SEARCH_TYPE), chat.currentFoundMessageIndex(SEARCH_TYPE)]);
    if (!search) return;
    search.count = Number(count) || search.count;
    if (Number.isInteger(Number(at)) && at !== undefined && at !== null) search.index = Number(at) + 1;
  }

  async function step(direction) {
    const chat = screen.current?.object;
    if (!chat || !search || !search.count) return;
    const stepped = direction === 'older' ? chat.previousFoundMessage(SEARCH_TYPE) : chat.nextFoundMessage(SEARCH_TYPE);
    if (!(await stepped) || !search) return;
    await readPosition(chat);
    draw();
    screen.conversation.readFromNewest();
    await screen.conversation.draw();
  }

  function onKey(e) {
    const action = searchKey({key: e.key, shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, altKey: e.altKey,
      text: e.target.value, searched: search?.text ?? null});
    if (!action || e.isComposing) return;
    e.preventDefault();
    if (action === 'start') {
      const text = e.target.value.trim();
      screen.queue(() => start(text));
    } else if (action === 'close') screen.queue(close);
    else screen.queue(() => step(action));
  }

  // A field emptied by the user closes the search.
  function onInput(e) {
    if (searchInputAction({text: e.target.value, searched: search?.text ?? null}) === 'close') screen.queue(close);
  }

  // Whether an event of the chat's search is about the search on now.
  function heard(data) {
    const {container, current} = screen;
    return Boolean(container && current && search && (data?.id === undefined || data.id === current.id));
  }

  // The chat's answer: how many messages were found. The conversation
  // shows the newest of them; the user steps from there.
  function onChange(data) {
    if (!heard(data)) return;
    if (data?.content !== undefined && data.content !== SEARCH_TYPE) return;
    const chat = screen.current.object;
    const asOf = screen.generation;
    screen.queue(async () => {
      if (!search) return;
      search.searching = false;
      search.error = '';
      search.count = Number(data?.count ?? (await chat.foundMessagesCount(SEARCH_TYPE))) || 0;
      search.index = search.count ? 1 : 0;
      if (search.count) await readPosition(chat);
      draw();
      if (search.count) {
        const found = await chat.currentFoundMessage(SEARCH_TYPE);
        if (found) await chat.openSearchHistory(SEARCH_TYPE, String(found.timestamp ?? ''));
      }
      screen.conversation.readFromNewest();
      await screen.conversation.draw(asOf);
    });
  }

  function onFail(data) {
    if (!heard(data)) return;
    search.searching = false;
    search.count = 0;
    search.error = data?.message ? String(data.message) : screen.t('The search failed.');
    draw();
  }

  return {
    draw, foundKey, close, step, onKey, onInput, onChange, onFail,
    // The search ends with the chat it was in: the chat is told when it
    // stays (another chat shown, the screen gone), not when it went.
    leave(chat) {
      if (search && chat) screen.quietly(() => chat.searchClose(''));
      search = null;
    },
    clearField() {
      const field = screen.container?.querySelector('#conversation-search');
      if (field) field.value = '';
    },
  };
}
