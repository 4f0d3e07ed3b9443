// A small document for views that draw markup and then change it in place:
// elements parsed from markup with their attributes, texts and children,
// the selectors the views use (tags, ids, classes, attributes, descendants,
// lists), the focus, templates, and listeners on the document and on
// elements. Property reads follow the attributes as a browser's do; a
// field's value, once set, stands apart from its attribute. There is no
// layout: an element's scroll and box figures are 0 until a test sets them.

const VOID_TAGS = new Set(['input', 'br', 'img', 'hr', 'meta', 'link', 'source', 'track', 'wbr', 'col', 'area']);
const FOCUSABLE_TAGS = new Set(['BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'A']);

export class Node {
  constructor(nodeType) {
    this.nodeType = nodeType;
    this.parentNode = null;
    this.childNodes = [];
  }
  get firstChild() { return this.childNodes[0] ?? null; }
  get parentElement() { return this.parentNode?.nodeType === 1 ? this.parentNode : null; }
  get children() { return this.childNodes.filter((n) => n.nodeType === 1); }
  get nextSibling() {
    const siblings = this.parentNode?.childNodes ?? [];
    return siblings[siblings.indexOf(this) + 1] ?? null;
  }
  get isConnected() {
    let node = this;
    while (node.parentNode) node = node.parentNode;
    return node.isDocumentRoot === true;
  }
  remove() {
    if (!this.parentNode) return;
    this.parentNode.childNodes.splice(this.parentNode.childNodes.indexOf(this), 1);
    this.parentNode = null;
  }
  insertBefore(node, ref) {
    node.remove();
    const at = ref ? this.childNodes.indexOf(ref) : this.childNodes.length;
    if (at < 0) throw new Error('the reference node is no child');
    this.childNodes.splice(at, 0, node);
    node.parentNode = this;
    return node;
  }
  append(...nodes) { for (const node of nodes) this.insertBefore(node, null); }
  after(...nodes) {
    const next = this.nextSibling;
    for (const node of nodes) this.parentNode.insertBefore(node, next);
  }
  replaceChildren(...nodes) {
    for (const n of this.childNodes) n.parentNode = null;
    this.childNodes = [];
    this.append(...nodes);
  }
  contains(node) {
    for (let n = node; n; n = n.parentNode) if (n === this) return true;
    return false;
  }
  get textContent() { return this.childNodes.map((n) => n.textContent).join(''); }
  set textContent(text) {
    for (const n of this.childNodes) n.parentNode = null;
    this.childNodes = [];
    if (text !== '') this.append(new Text(String(text)));
  }
  // The elements under this one, in document order.
  * elements() {
    for (const n of this.childNodes) {
      if (n.nodeType !== 1) continue;
      yield n;
      yield* n.elements();
    }
  }
  querySelectorAll(selector) {
    // ":scope > x": the children that are x.
    const child = /^:scope\s*>\s*(.+)$/.exec(selector);
    if (child) return this.childNodes.filter((n) => n.nodeType === 1 && n.matches(child[1]));
    const lists = parseSelector(selector);
    return [...this.elements()].filter((e) => lists.some((chain) => matchesChain(e, chain, this)));
  }
  querySelector(selector) { return this.querySelectorAll(selector)[0] ?? null; }
  set innerHTML(markup) {
    for (const n of this.childNodes) n.parentNode = null;
    this.childNodes = [];
    this.append(...parseMarkup(String(markup), this.ownerDocument ?? currentDocument));
  }
}

export class Text extends Node {
  constructor(text) {
    super(3);
    this.nodeValue = text;
  }
  get textContent() { return this.nodeValue; }
  set textContent(text) { this.nodeValue = String(text); }
}

const flag = (name) => ({
  get() { return this.hasAttribute(name); },
  set(on) { if (on) this.setAttribute(name, ''); else this.removeAttribute(name); },
});

export class Element extends Node {
  constructor(tag) {
    super(1);
    this.tagName = tag.toUpperCase();
    this.attrs = new Map();
    this.typed = undefined;  // a field's value once set
    this.ownerDocument = null;
  }
  getAttribute(name) { return this.attrs.has(name) ? this.attrs.get(name) : null; }
  hasAttribute(name) { return this.attrs.has(name); }
  setAttribute(name, value) { this.attrs.set(name, String(value)); }
  removeAttribute(name) { this.attrs.delete(name); }
  getAttributeNames() { return [...this.attrs.keys()]; }
  get id() { return this.getAttribute('id') ?? ''; }
  set id(name) { this.setAttribute('id', name); }
  get className() { return this.getAttribute('class') ?? ''; }
  set className(name) { this.setAttribute('class', name); }
  // As a browser's: the attribute's number, else 0 for what takes the
  // focus by itself and -1 for the rest.
  get tabIndex() {
    const n = Number.parseInt(this.getAttribute('tabindex') ?? '', 10);
    return Number.isNaN(n) ? (FOCUSABLE_TAGS.has(this.tagName) ? 0 : -1) : n;
  }
  set tabIndex(n) { this.setAttribute('tabindex', String(n)); }
  get style() {
    this.styles ??= {};
    return this.styles;
  }
  addEventListener(type, fn, capture = false) { (this.listeners ??= []).push([type, fn, Boolean(capture)]); }
  removeEventListener(type, fn, capture = false) {
    this.listeners = (this.listeners ?? []).filter(([t, f, c]) => t !== type || f !== fn || c !== Boolean(capture));
  }
  // The element's own listeners of that type get the event.
  dispatchEvent(event) {
    for (const [t, fn] of this.listeners ?? []) if (t === event.type) fn({target: this, ...event});
    return true;
  }
  setSelectionRange(start, end) { this.selection = [start, end]; }
  get value() { return this.typed ?? this.getAttribute('value') ?? ''; }
  set value(v) { this.typed = String(v); }
  get classList() {
    const names = () => (this.getAttribute('class') ?? '').split(/\s+/).filter(Boolean);
    return {
      contains: (name) => names().includes(name),
      add: (name) => { if (!names().includes(name)) this.setAttribute('class', [...names(), name].join(' ')); },
      remove: (name) => { this.setAttribute('class', names().filter((n) => n !== name).join(' ')); },
      toggle: (name, on = !names().includes(name)) => {
        if (on) this.classList.add(name);
        else this.classList.remove(name);
        return on;
      },
    };
  }
  get dataset() {
    const attr = (key) => `data-${String(key).replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`;
    return new Proxy({}, {
      get: (target, key) => (typeof key === 'string' ? this.getAttribute(attr(key)) ?? undefined : undefined),
      set: (target, key, value) => { this.setAttribute(attr(key), value); return true; },
      deleteProperty: (target, key) => { this.removeAttribute(attr(key)); return true; },
    });
  }
  closest(selector) {
    const lists = parseSelector(selector);
    for (let e = this; e && e.nodeType === 1; e = e.parentNode) if (lists.some((chain) => matchesChain(e, chain))) return e;
    return null;
  }
  matches(selector) { return parseSelector(selector).some((chain) => matchesChain(this, chain)); }
  focus() {
    const doc = this.ownerDocument;
    if (doc && this.isConnected && !this.disabled) doc.focused = this;
  }
  blur() { if (this.ownerDocument?.focused === this) this.ownerDocument.focused = null; }
  get content() { return this; }
}
Object.defineProperty(Element.prototype, 'disabled', flag('disabled'));
for (const name of ['scrollTop', 'scrollHeight', 'clientHeight', 'offsetTop', 'offsetHeight']) Element.prototype[name] = 0;
Object.defineProperty(Element.prototype, 'hidden', flag('hidden'));

// "a b, c[x="y"], d[x^="y"]" as lists of compound parts: [[{tag, id, classes, attrs}, ...], ...].
function parseSelector(selector) {
  return selector.split(',').map((part) => part.trim().split(/\s+/).map((compound) => {
    const c = {tag: null, id: null, classes: [], attrs: [], nots: []};
    for (const [token] of compound.matchAll(/:not\([^)]*\)|\[[^\]]+\]|[#.]?[\w-]+/g)) {
      if (token.startsWith(':not(')) {
        c.nots.push(parseSelector(token.slice(5, -1))[0][0]);
      } else if (token[0] === '[') {
        const m = /^\[([\w-]+)(?:(\^?)="([^"]*)")?\]$/.exec(token);
        if (!m) throw new Error(`selector not faked: ${selector}`);
        c.attrs.push([m[1], m[3], m[2] === '^']);
      } else if (token[0] === '#') {
        c.id = token.slice(1);
      } else if (token[0] === '.') {
        c.classes.push(token.slice(1));
      } else {
        c.tag = token.toUpperCase();
      }
    }
    return c;
  }));
}

function matchesCompound(e, c) {
  return (!c.tag || e.tagName === c.tag) && (!c.id || e.id === c.id) && c.classes.every((n) => e.classList.contains(n)) &&
    c.attrs.every(([name, value, prefix]) => (value === undefined ? e.hasAttribute(name)
      : prefix ? (e.getAttribute(name) ?? '').startsWith(value) : e.getAttribute(name) === value)) &&
    c.nots.every((n) => !matchesCompound(e, n));
}

// The element matches the chain's last part and its ancestors (below scope
// when one is given) the parts before, in order.
function matchesChain(e, chain, scope = null) {
  if (!matchesCompound(e, chain[chain.length - 1])) return false;
  let at = e.parentNode;
  for (let i = chain.length - 2; i >= 0; --i) {
    while (at && at !== scope && !(at.nodeType === 1 && matchesCompound(at, chain[i]))) at = at.parentNode;
    if (!at || at === scope) return false;
    at = at.parentNode;
  }
  return true;
}

// The nodes of markup as the views write it: elements with quoted
// attributes, void elements, texts (entities kept as they are written).
export function parseMarkup(markup, ownerDocument = currentDocument) {
  const top = new Element('template');
  let at = top;
  for (const [, close, tag, attrs, text] of markup.matchAll(/<(\/?)([a-zA-Z][\w-]*)([^>]*)>|([^<]+)/g)) {
    if (text !== undefined) {
      at.append(new Text(text));
    } else if (close) {
      if (at.tagName !== tag.toUpperCase()) throw new Error(`</${tag}> closes <${at.tagName.toLowerCase()}>`);
      at = at.parentNode;
    } else {
      const e = new Element(tag);
      e.ownerDocument = ownerDocument;
      for (const [, name, value] of attrs.matchAll(/([\w-]+)(?:="([^"]*)")?/g)) e.setAttribute(name, value ?? '');
      at.append(e);
      if (!VOID_TAGS.has(tag.toLowerCase()) && !attrs.trimEnd().endsWith('/')) at = e;
    }
  }
  if (at !== top) throw new Error(`<${at.tagName.toLowerCase()}> is not closed`);
  const nodes = [...top.childNodes];
  for (const n of nodes) n.parentNode = null;
  return nodes;
}

let currentDocument = null;

// The document: its body holds what a test puts there; activeElement is
// the focused element while it is in the document, else the body.
export function fakeDocument() {
  const listeners = [];
  const doc = {
    focused: null,
    get activeElement() { return this.focused?.isConnected ? this.focused : this.body; },
    createElement(tag) {
      const e = new Element(tag);
      e.ownerDocument = doc;
      return e;
    },
    addEventListener(type, fn) { listeners.push([type, fn]); },
    removeEventListener(type, fn) {
      const at = listeners.findIndex(([t, f]) => t === type && f === fn);
      if (at >= 0) listeners.splice(at, 1);
    },
    // Hands the event to the document's listeners; resolves once the
    // promises they started have had their turn.
    async dispatch(type, event) {
      for (const [t, fn] of listeners) if (t === type) fn(event);
      await new Promise((r) => setImmediate(r));
    },
  };
  doc.body = doc.createElement('body');
  doc.body.isDocumentRoot = true;
  currentDocument = doc;
  globalThis.CSS ??= {escape: (text) => String(text).replace(/["\\]/g, (c) => `\\${c}`)};
  return doc;
}
