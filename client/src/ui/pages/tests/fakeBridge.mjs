// A fake of the page bridge: ScriptOM and script objects whose reads and
// calls are recorded, the page powers' events, and manual timers.

export function fakeObject(name, members = {}, log = []) {
  return new Proxy(Object.create(null), {
    get(target, key) {
      if (typeof key !== 'string' || key === 'then') return undefined;
      log.push(`${name}.${key}`);
      const v = members[key];
      if (typeof v === 'function') return (...args) => Promise.resolve(v(...args));
      return v;
    },
  });
}

export function fakeOM(properties, log) {
  return new Proxy(Object.create(null), {
    get(target, key) {
      if (typeof key !== 'string' || key === 'then') return undefined;
      log.push(key);
      return Promise.resolve(properties[key]);
    },
  });
}

export function fakeHost() {
  const listeners = new Map();
  return {
    on(name, fn) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(fn);
    },
    off(name, fn) { listeners.get(name)?.delete(fn); },
    emit(name, data) { for (const fn of listeners.get(name) || []) fn(data); },
    count(name) { return listeners.get(name)?.size || 0; },
    // Like the real host.html: values are escaped as text.
    html(strings, ...values) {
      const esc = (v) => String(v).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
      return strings.reduce((out, s, i) => out + s + (i < values.length ? esc(values[i]) : ''), '');
    },
  };
}

export function fakeTimers() {
  const intervals = new Map();
  let next = 1;
  return {
    setInterval(fn, ms) { intervals.set(next, {fn, ms}); return next++; },
    clearInterval(id) { intervals.delete(id); },
    active() { return [...intervals.values()]; },
    async tick() {
      for (const {fn} of [...intervals.values()]) fn();
      await new Promise((r) => setImmediate(r));
    },
  };
}

export const settle = () => new Promise((r) => setImmediate(r));

// Page powers whose host.html keeps to the page's markup policy as the real
// one does: what host.html made goes in as markup (arrays of it too), any
// other value is escaped text. Results are Markup objects; String() gives
// the text.
export class Markup {
  constructor(text) { this.text = text; }
  toString() { return this.text; }
}

export function markupHost() {
  const esc = (v) => String(v ?? '').replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
  const piece = (v) => (v instanceof Markup ? v.text : Array.isArray(v) ? v.map(piece).join('') : esc(v));
  return {
    ...fakeHost(),
    html(strings, ...values) {
      return new Markup(strings.reduce((out, s, i) => out + s + (i < values.length ? piece(values[i]) : ''), ''));
    },
  };
}
