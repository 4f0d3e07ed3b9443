// The page side of the native bridge, run before any script of the page.
//
//   const screen = await ScriptOM.screen;         // property reads: promises
//   const state = await screen.getState();        // method calls: promises
//   host.on('screen-change', () => render());     // named UI events
//   host.post('name-edit-start', attendeeId);     // events to all windows
//   el.innerHTML = host.html`<b>${user.name}</b>`;  // markup with outside text
//
// Script objects are proxies holding a native handle; the native side keeps
// the object alive until every proxy of the handle is collected or released
// with host.release(proxy). The wire contract is described beside the native
// bridge (client/src/ui/bridge/README.md).
'use strict';

// One block, so that the bridge's own functions and state stay out of the
// page's globals (the script is strict: a function declared in a block is
// the block's own). The end defines window.ScriptOM, window.host and the
// native side's window.__qrvBridge, once.
{
  const TAG = '$qrv';

  const reportLater = (e) => queueMicrotask(() => { throw e; });

  function setOwn(obj, key, value) {
    // Plain assignment would let a "__proto__" key replace the prototype.
    Object.defineProperty(obj, key,
        {value, enumerable: true, writable: true, configurable: true});
  }

  // The bridge's state, shared by the functions below (passed as "b").
  function createState() {
    const b = {
      channel: window.webkit && window.webkit.messageHandlers &&
          window.webkit.messageHandlers.qrv,
      // handle -> {ref: WeakRef to the proxy, n: times the handle was received}
      live: new Map(),
      proxies: new WeakSet(),
      collector: null,
      // Objects decoded while this is unset reuse the page's proxy and leave
      // its count alone: an answer read a second time (see answerAhead).
      counting: true,
      outbox: [],
      // The handle of the window's powers, once known.
      powersHandle: null,
      ahead: null,  // request key -> {wire, decoded} or {error}
      mayPreload: true,  // until a preload, the first request or the first event
      listeners: new Map(),
      types: null,
      policy: null,
      // Once known, the roots are used directly, so that a handler's call
      // goes out while the handler runs (what a sent event waits for).
      rootObject: null,
      rootPromise: null,
      powersPromise: null,
    };
    b.collector = new FinalizationRegistry((h) => {
      const entry = b.live.get(h);
      if (!entry || entry.ref.deref()) return;  // a newer proxy took over
      b.live.delete(h);
      sendQuiet(b, {op: 'release', h, n: entry.n});
    });
    return b;
  }

  // ---- handles -------------------------------------------------------------

  function objectProxy(b, desc) {
    const h = desc.h;
    const entry = b.live.get(h);
    if (entry) {
      entry.n += 1;
      const existing = entry.ref.deref();
      if (existing) return existing;
    }
    const methods = new Set(desc.methods || []);
    const props = new Set(desc.properties || []);
    const proxy = new Proxy(Object.create(null), {
      get(target, name) {
        if (typeof name !== 'string') return undefined;
        if (name === '$handle') return h;
        if (name === '$class') return desc.class;
        if (methods.has(name)) {
          return (...args) => send(b, {op: 'call', h, name, args: args.map((a) => encode(b, a))});
        }
        if (props.has(name)) return send(b, {op: 'get', h, name});
        return undefined;  // "then" included: a proxy is no promise
      },
      set(target, name, value) {
        if (typeof name !== 'string' || !props.has(name)) return false;
        send(b, {op: 'set', h, name, args: [encode(b, value)]}).catch(reportLater);
        return true;
      },
      has(target, name) { return methods.has(name) || props.has(name); },
      deleteProperty() { return false; },
      defineProperty() { return false; },
    });
    b.proxies.add(proxy);
    if (entry) entry.ref = new WeakRef(proxy);
    else b.live.set(h, {ref: new WeakRef(proxy), n: 1});
    b.collector.register(proxy, h);
    return proxy;
  }

  // The proxy the page holds for a handle it received; null (and the answer
  // not to be used) when the page has let it go, its handle released.
  const GONE = Symbol('gone');
  function existingProxy(b, desc) {
    const entry = b.live.get(desc.h);
    const existing = entry && entry.ref.deref();
    if (!existing) throw GONE;
    return existing;
  }

  function release(b, proxy) {
    if (!b.proxies.has(proxy)) return;
    const h = proxy.$handle;
    const entry = b.live.get(h);
    if (!entry) return;
    b.live.delete(h);
    sendQuiet(b, {op: 'release', h, n: entry.n});
  }

  // ---- values --------------------------------------------------------------

  // An image from the native side. bytes() gives a copy of its PNG data.
  class NativeImage {
    constructor(desc) {
      this.width = desc.width;
      this.height = desc.height;
      this.src = 'data:image/png;base64,' + desc.png;
      Object.defineProperty(this, 'png', {value: desc.png});
    }
    bytes() {
      const text = atob(this.png);
      const out = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
      return out;
    }
  }

  function encode(b, v, depth = 0) {
    if (v === undefined || typeof v === 'function' || typeof v === 'symbol') {
      return {[TAG]: 'undefined'};
    }
    if (v === null || typeof v === 'boolean' || typeof v === 'string') return v;
    if (typeof v === 'number') return Number.isFinite(v) ? v : {[TAG]: 'number', v: String(v)};
    if (typeof v === 'bigint') return Number(v);
    if (depth > 200) throw new Error('value nested too deeply');
    if (b.proxies.has(v)) return {[TAG]: 'object', h: v.$handle};
    if (v instanceof Date) return {[TAG]: 'date', ms: v.getTime()};
    if (v instanceof NativeImage) return {[TAG]: 'image', png: v.png};
    if (Array.isArray(v) || ArrayBuffer.isView(v)) {
      return Array.from(v, (x) => encode(b, x, depth + 1));
    }
    const out = {};
    for (const k of Object.keys(v)) setOwn(out, k, encode(b, v[k], depth + 1));
    return Object.prototype.hasOwnProperty.call(out, TAG) ? {[TAG]: 'map', v: out} : out;
  }

  // undefined when the value holds an object the page no longer holds.
  function decodeAgain(b, v) {
    b.counting = false;
    try {
      return {value: decode(b, v)};
    } catch (e) {
      if (e === GONE) return undefined;
      throw e;
    } finally {
      b.counting = true;
    }
  }

  function decodeMap(b, m) {
    const out = {};
    for (const k of Object.keys(m)) setOwn(out, k, decode(b, m[k]));
    return out;
  }

  function decode(b, v) {
    if (Array.isArray(v)) return v.map((x) => decode(b, x));
    if (v === null || typeof v !== 'object') return v;
    if (!Object.prototype.hasOwnProperty.call(v, TAG)) return decodeMap(b, v);
    switch (v[TAG]) {
      case 'object': return b.counting ? objectProxy(b, v) : existingProxy(b, v);
      case 'date': return new Date(v.ms);
      case 'number': return Number(v.v);
      case 'error': return new Error(v.message);
      case 'image': return new NativeImage(v);
      case 'map': return decodeMap(b, v.v);
      default: return undefined;
    }
  }

  // ---- requests ------------------------------------------------------------

  // The requests of one turn of the page's code travel together, in the
  // order made, as one "batch" message answered request by request: a page
  // reading a whole list at once (Promise.all over its rows) waits for one
  // round trip instead of one per value. A batch stays far below the
  // native side's limits on a message (its size and its entries: a value
  // takes at least two characters), and a large request goes alone. So does
  // a call of the window's powers: a file dialog holds its request until it
  // closes, and what the page asks meanwhile must reach the native side on
  // its own (to be refused), not wait behind it in the same batch.
  const BATCH_MOST = 500;
  const BATCH_TEXT_MOST = 256 * 1024;
  const ALONE_FROM = 64 * 1024;

  const asError = (err) => (err instanceof Error ? err : new Error(String(err)));

  function settle(entry, wire) {
    try {
      entry.done(wire);
    } catch (e) {
      entry.fail(e);
    }
  }

  function post(b, entries, texts) {
    if (entries.length === 1) {
      const [entry] = entries;
      b.channel.postMessage(texts[0]).then(
          (text) => settle(entry, JSON.parse(text)), (err) => entry.fail(asError(err)));
      return;
    }
    b.channel.postMessage('{"op":"batch","requests":[' + texts.join(',') + ']}').then((reply) => {
      const answers = JSON.parse(reply);
      entries.forEach((entry, i) => {
        const answer = Array.isArray(answers) ? answers[i] : undefined;
        if (answer && Object.prototype.hasOwnProperty.call(answer, 'v')) settle(entry, answer.v);
        else entry.fail(new Error(String(answer?.e ?? 'no answer to the request')));
      });
    }, (err) => {
      for (const entry of entries) entry.fail(asError(err));
    });
  }

  function flushOutbox(b) {
    const queued = b.outbox;
    b.outbox = [];
    let entries = [];
    let texts = [];
    let size = 0;
    const postGathered = () => {
      if (entries.length) post(b, entries, texts);
      entries = [];
      texts = [];
      size = 0;
    };
    for (const entry of queued) {
      let text;
      try {
        text = JSON.stringify(entry.msg);
      } catch (e) {
        entry.fail(asError(e));
        continue;
      }
      if (text.length >= ALONE_FROM || (b.powersHandle !== null && entry.msg.h === b.powersHandle)) {
        postGathered();
        post(b, [entry], [text]);
        continue;
      }
      if (entries.length === BATCH_MOST || size + text.length > BATCH_TEXT_MOST) postGathered();
      entries.push(entry);
      texts.push(text);
      size += text.length + 1;
    }
    postGathered();
  }

  function enqueue(b, entry) {
    b.outbox.push(entry);
    if (b.outbox.length === 1) queueMicrotask(() => flushOutbox(b));
  }

  // ---- reads answered ahead ------------------------------------------------

  // A page may name what it reads first (a script of its own, served with
  // the answers, calls preload before any request of the page): those reads
  // are answered here, as the native side answered them when the page
  // began, without a round trip each. They hold until the first request
  // that is not among them goes out, or the first event comes in; whatever
  // the page asks after that is answered by the native side, so a page
  // never reads an answer older than its own requests or the events it
  // has seen (answers that come after either are not taken). A read made
  // twice gets the same answer twice.
  const requestKey = (msg) => JSON.stringify([msg.op, msg.h ?? null, msg.name ?? null, msg.args ?? []]);

  function preload(b, entries) {
    if (!b.mayPreload || !Array.isArray(entries)) return;
    b.mayPreload = false;
    b.ahead = new Map();
    for (const e of entries) {
      if (!e || typeof e !== 'object') continue;
      const key = requestKey(e);
      if (b.ahead.has(key)) continue;
      if (Object.prototype.hasOwnProperty.call(e, 'v')) b.ahead.set(key, {wire: e.v});
      else b.ahead.set(key, {error: String(e.e)});
    }
  }

  // Every answer's objects count as received once (the native side counted
  // each as sent once), so that the proxies of those the page never read
  // are collected and released like any other.
  function decodedOnce(b, entry) {
    if (!Object.prototype.hasOwnProperty.call(entry, 'decoded')) entry.decoded = decode(b, entry.wire);
    return entry.decoded;
  }

  function answerAhead(b, msg) {
    const entry = b.ahead && b.ahead.get(requestKey(msg));
    if (!entry) return null;
    if (entry.error !== undefined) return Promise.reject(new Error(entry.error));
    if (!Object.prototype.hasOwnProperty.call(entry, 'decoded')) return Promise.resolve(decodedOnce(b, entry));
    // Read again: a fresh copy, as a reply would be, unless an object in it
    // is gone (then the native side answers).
    const again = decodeAgain(b, entry.wire);
    return again ? Promise.resolve(again.value) : null;
  }

  function dropAhead(b) {
    b.mayPreload = false;
    if (!b.ahead) return;
    const left = b.ahead;
    b.ahead = null;
    for (const entry of left.values()) if (entry.error === undefined) decodedOnce(b, entry);
  }

  function send(b, msg) {
    if (!b.channel) return Promise.reject(new Error('no native bridge'));
    const early = answerAhead(b, msg);
    if (early) return early;
    dropAhead(b);
    return new Promise((resolve, reject) => {
      enqueue(b, {msg, done: (wire) => resolve(decode(b, wire)), fail: reject});
    });
  }

  // Queued like the rest, so that it keeps its place among them.
  function sendQuiet(b, msg) {
    if (!b.channel) return;
    dropAhead(b);
    enqueue(b, {msg, done() {}, fail() {}});
  }

  // ---- events --------------------------------------------------------------

  function dispatch(b, name, data) {
    const list = b.listeners.get(name);
    if (!list) return;
    for (const fn of [...list]) {
      try {
        const r = fn(data, name);
        if (r && typeof r.catch === 'function') r.catch(reportLater);
      } catch (e) {
        reportLater(e);
      }
    }
  }

  // ---- markup --------------------------------------------------------------

  // Pages show what others write (names, messages, previews). Their policy
  // takes markup only as Trusted Types, and "qrv" is the one policy: made
  // here, before any script of the page, and kept in the bridge's state.
  // Markup is built with host.html`...`: the template's own text is markup,
  // every value put into it is escaped text (or markup that host.html made).
  const ESCAPES = {'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;'};
  function escapeHtml(text) {
    return String(text).replace(/[&<>"']/g, (c) => ESCAPES[c]);
  }

  function createPolicy(b) {
    b.types = window.trustedTypes;
    b.policy = b.types ? b.types.createPolicy('qrv', {createHTML: (markup) => markup}) : null;
  }

  const isMarkup = (b, v) => (b.types ? b.types.isHTML(v) : false);

  function markupPiece(b, v) {
    if (isMarkup(b, v)) return String(v);
    if (Array.isArray(v)) return v.map((x) => markupPiece(b, x)).join('');
    return escapeHtml(v === undefined || v === null ? '' : v);
  }

  function html(b, strings, values) {
    if (!strings || !Array.isArray(strings.raw)) {
      throw new TypeError('host.html is a template tag: host.html`<b>${text}</b>`');
    }
    let out = strings[0];
    for (let i = 0; i < values.length; i++) out += markupPiece(b, values[i]) + strings[i + 1];
    return b.policy ? b.policy.createHTML(out) : out;
  }

  // ---- globals -------------------------------------------------------------

  const root = (b) => b.rootPromise || (b.rootPromise = send(b, {op: 'root'}).then((r) => (b.rootObject = r)));
  const powers = (b) => b.powersPromise || (b.powersPromise = send(b, {op: 'root', name: 'host'}).then((p) => {
    if (p) b.powersHandle = p.$handle;
    return p;
  }));

  function need(object, what) {
    if (!object) throw new Error(what + ' is not available');
    return object;
  }

  // A member of a root read before the root is known: callable for methods,
  // awaitable for properties.
  function lazyMember(getRoot, what, name) {
    const call = (...args) => getRoot().then((r) => {
      const m = need(r, what)[name];
      if (typeof m !== 'function') throw new Error(what + ' has no method ' + name);
      return m(...args);
    });
    call.then = (ok, bad) => getRoot().then((r) => need(r, what)[name]).then(ok, bad);
    return call;
  }

  function createScriptOM(b) {
    return new Proxy(Object.create(null), {
      get(target, name) {
        if (typeof name !== 'string' || name === 'then') return undefined;
        if (b.rootObject) return b.rootObject[name];
        return lazyMember(() => root(b), 'ScriptOM', name);
      },
      set() { return false; },
    });
  }

  function createHost(b) {
    const power = (name) => lazyMember(() => powers(b), 'host', name);
    return Object.freeze({
      on(name, fn) {
        if (typeof fn !== 'function') return;
        if (!b.listeners.has(name)) b.listeners.set(name, []);
        b.listeners.get(name).push(fn);
      },
      off(name, fn) {
        const list = b.listeners.get(name);
        if (!list) return;
        const i = list.indexOf(fn);
        if (i >= 0) list.splice(i, 1);
      },
      post(name, data) { return send(b, {op: 'post', name: String(name), args: [encode(b, data)]}); },
      release(proxy) { release(b, proxy); },
      html(strings, ...values) { return html(b, strings, values); },
      escapeHtml,
      openUrl: power('openUrl'),
      readState: power('readState'),
      writeState: power('writeState'),
      openFileDialog: power('openFileDialog'),
      saveFileDialog: power('saveFileDialog'),
      getClipboardText: power('getClipboardText'),
      setClipboardText: power('setClipboardText'),
      bindVideo: power('bindVideo'),
      placeVideo: power('placeVideo'),
      unbindVideo: power('unbindVideo'),
      keysBeforePress: power('keysBeforePress'),
    });
  }

  // What the native side calls. Each returns nothing: the native side ends
  // its scripts with a plain value.
  function createBridge(b) {
    return Object.freeze({
      preload(entries) { preload(b, entries); },
      events(list) {
        dropAhead(b);
        // Decode everything first: each object counts as received even when
        // nobody listens.
        const decoded = list.map(([name, data]) => [name, decode(b, data)]);
        for (const [name, data] of decoded) dispatch(b, name, data);
      },
      syncEvent([name, data]) {
        dropAhead(b);
        dispatch(b, name, decode(b, data));
      },
      // A close request of the window; true when a listener cancelled it.
      closeRequest() {
        let cancelled = false;
        dispatch(b, 'closerequest', {preventDefault() { cancelled = true; }});
        return cancelled;
      },
      // The native side closes the window: the page's unload handlers run.
      unload() {
        window.dispatchEvent(new Event('beforeunload', {cancelable: true}));
      },
    });
  }

  function installBridge() {
    const b = createState();
    createPolicy(b);
    const ScriptOM = createScriptOM(b);
    const host = createHost(b);
    const bridge = createBridge(b);
    Object.defineProperty(window, '__qrvBridge', {value: bridge});
    Object.defineProperty(window, 'ScriptOM', {value: ScriptOM, enumerable: true});
    Object.defineProperty(window, 'host', {value: host, enumerable: true});
  }

  if (!window.__qrvBridge) installBridge();
}
