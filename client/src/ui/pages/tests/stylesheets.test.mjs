import {test} from 'node:test';
import assert from 'node:assert/strict';
import {readFileSync, readdirSync} from 'node:fs';
import {dirname, join, relative} from 'node:path';
import {fileURLToPath} from 'node:url';

import {MEETING_SHEETS} from '../meeting/sheets.js';

// Every style sheet of the pages, as copied beside the modules.
const root = join(dirname(fileURLToPath(import.meta.url)), '..');
function sheets(dir) {
  return readdirSync(dir, {withFileTypes: true}).flatMap((e) => {
    if (e.isDirectory()) return e.name === 'node_modules' || e.name === 'tests' ? [] : sheets(join(dir, e.name));
    return e.name.endsWith('.css') ? [join(dir, e.name)] : [];
  });
}

// The faults of a sheet's blocks, as "line N: what". A rule's block holds
// declarations only: a block opened inside it means a brace was left open
// above, and the browser drops every rule up to the next balancing brace.
export function blockFaults(text) {
  const faults = [];
  const stack = [];  // 'at' (an at-rule's block, which holds rules) or 'rule'
  let line = 1;
  let start = 0;     // where the current prelude began
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (c === '\n') ++line;
    if (c === '/' && text[i + 1] === '*') {
      const end = text.indexOf('*/', i + 2);
      const skipped = text.slice(i, end < 0 ? text.length : end + 2);
      line += (skipped.match(/\n/g) || []).length;
      i += skipped.length - 1;
      start = i + 1;
      continue;
    }
    if (c === '"' || c === "'") {
      const end = text.indexOf(c, i + 1);
      i = end < 0 ? text.length : end;
      continue;
    }
    if (c === '{') {
      const prelude = text.slice(start, i).trim();
      if (stack.at(-1) === 'rule') faults.push(`line ${line}: "${prelude}" opens inside a rule`);
      stack.push(prelude.startsWith('@') && !/^@(font-face|page)\b/.test(prelude) ? 'at' : 'rule');
      start = i + 1;
    } else if (c === '}') {
      if (!stack.length) faults.push(`line ${line}: a closing brace without its block`);
      stack.pop();
      start = i + 1;
    } else if (c === ';') {
      start = i + 1;
    }
  }
  if (stack.length) faults.push(`end: ${stack.length} block(s) left open`);
  return faults;
}

test('the block reader finds a brace left open and one too many', () => {
  const rows = [
    ['sound', 'a { b: c; }\n@media (x) { d { e: f; } }\n/* { */ g { content: "}"; }', []],
    ['a brace left open', '.a {\n  b: c;\n.d {\n  e: f;\n}\n', ['line 3: ".d" opens inside a rule', 'end: 1 block(s) left open']],
    ['one too many', 'a { b: c; } }', ['line 1: a closing brace without its block']],
  ];
  for (const [label, text, faults] of rows) assert.deepEqual(blockFaults(text), faults, label);
});

test('every style sheet of the pages closes each of its blocks', () => {
  const found = sheets(root);
  assert.ok(found.some((f) => f.endsWith('main.css')), 'no style sheet found');
  for (const file of found) {
    assert.deepEqual(blockFaults(readFileSync(file, 'utf8')), [], relative(root, file));
  }
});

// A sheet's rules as [selector list, declarations], comments left out; the
// rules inside @media and @container blocks count, @keyframes' steps do not.
export function rulesOf(text) {
  const rules = [];
  const plain = text.replace(/\/\*[\s\S]*?\*\//g, '');
  const stack = [];
  let start = 0;
  for (let i = 0; i < plain.length; ++i) {
    const c = plain[i];
    if (c === '"' || c === "'") {
      i = plain.indexOf(c, i + 1);
      continue;
    }
    if (c === '{') {
      const prelude = plain.slice(start, i).trim();
      const inSteps = stack.at(-1) === 'steps';
      stack.push(prelude.startsWith('@') ? (/^@(-webkit-)?keyframes\b/.test(prelude) ? 'steps' : 'at')
        : inSteps ? 'step' : {prelude, body: i + 1});
      start = i + 1;
    } else if (c === '}') {
      const open = stack.pop();
      if (open && typeof open === 'object') rules.push([open.prelude, plain.slice(open.body, i)]);
      start = i + 1;
    } else if (c === ';' && !(stack.at(-1) instanceof Object)) {
      start = i + 1;
    }
  }
  return rules;
}

// The selectors of a list, split at its top-level commas.
function selectorsOf(list) {
  const parts = [];
  let depth = 0;
  let part = '';
  for (const c of list) {
    if (c === '(' || c === '[') ++depth;
    if (c === ')' || c === ']') --depth;
    if (c === ',' && depth === 0) {
      parts.push(part.trim());
      part = '';
    } else {
      part += c;
    }
  }
  parts.push(part.trim());
  return parts;
}

// The custom properties a sheet defines and the ones it reads, each with the
// selectors of the rule.
function customProperties(text) {
  const defined = [];
  const read = [];
  for (const [prelude, body] of rulesOf(text)) {
    for (const m of body.matchAll(/(?:^|[;{\s])(--[\w-]+)\s*:/g)) defined.push([m[1], prelude]);
    for (const m of body.matchAll(/var\(\s*(--[\w-]+)\s*(,)?/g)) if (!m[2]) read.push([m[1], prelude]);
  }
  return {defined, read};
}

// Each screen's sheet with the root elements its rules may reach: the
// screen's own root, and the few parts of the screen drawn elsewhere (the
// incoming call's banner over the main window and its own window, the
// whiteboard's window, the connection check's layer). The meeting screen's
// sheet comes in parts, read as one in the order they are linked.
const SCREEN_SHEETS = [
  [MEETING_SHEETS, ['.meeting-screen', '.board-window']],
  [['messages/messages.css', 'messages/listtools.css'], ['.messages-screen']],
  ['phone/phone.css', ['.phone-screen', '.incoming-banner', '.incoming-window']],
  ['home/home.css', ['.home-screen', '.check-layer']],
];
const SHARED_SHEETS = ['main.css', 'controls.css', 'fonts/open-sans.css'];
const sheetText = (sheet) => [sheet].flat().map((part) => readFileSync(join(root, part), 'utf8')).join('\n');
const sheetName = (sheet) => [sheet].flat()[0];

test('the rule reader finds the rules inside at-rules and leaves out the steps of an animation', () => {
  const text = '/* a { } */ .a, .b { c: d; }\n@media (x) { .e { --f: 1; } }\n@keyframes g { to { h: i; } }\n.j { k: var(--f); }';
  assert.deepEqual(rulesOf(text).map(([p]) => p), ['.a, .b', '.e', '.j']);
  assert.deepEqual(customProperties(text), {defined: [['--f', '.e']], read: [['--f', '.j']]});
});

test('a screen\'s rules reach only that screen: each selector names one of its roots', () => {
  for (const [sheet, roots] of SCREEN_SHEETS) {
    const strays = [];
    for (const [prelude] of rulesOf(sheetText(sheet))) {
      for (const selector of selectorsOf(prelude)) {
        if (!roots.some((r) => new RegExp(`${r.replace('.', '\\.')}(?![\\w-])`).test(selector))) strays.push(selector);
      }
    }
    assert.deepEqual(strays, [], sheetName(sheet));
  }
});

test('what a shared rule or a screen\'s rule reads is defined for every element it reaches', () => {
  // The shared sheets' properties are on the root element: what they read
  // must be there too, not only inside one screen.
  const shared = SHARED_SHEETS.map((s) => customProperties(readFileSync(join(root, s), 'utf8')));
  const onRoot = new Set(shared.flatMap((p) => p.defined.filter(([, sel]) => /^:root\b|^html\b/.test(sel)).map(([n]) => n)));
  const unset = shared.flatMap((p) => p.read.filter(([n]) => !onRoot.has(n)));
  assert.deepEqual(unset, [], 'read by a shared sheet, defined only below the root');
  // A screen's sheet reads the root's properties or its own, set on one of
  // its roots (inherited by everything its rules reach), or those its
  // script sets on an element's style.
  const scripts = (function walk(dir) {
    return readdirSync(dir, {withFileTypes: true}).flatMap((e) => {
      if (e.isDirectory()) return e.name === 'node_modules' || e.name === 'tests' ? [] : walk(join(dir, e.name));
      return e.name.endsWith('.js') ? [readFileSync(join(dir, e.name), 'utf8')] : [];
    });
  })(root).join('\n');
  const setByScripts = new Set([...scripts.matchAll(/(--[\w-]+)(?:\s*:|['"`],)/g)].map((m) => m[1]));
  for (const [sheet, roots] of SCREEN_SHEETS) {
    const own = customProperties(sheetText(sheet));
    const onItsRoots = new Set(own.defined.filter(([, sel]) => selectorsOf(sel).every((s) => roots.includes(s)))
      .map(([n]) => n));
    const definedAnywhere = new Set(own.defined.map(([n]) => n));
    const missing = own.read.filter(([n]) => !onRoot.has(n) && !onItsRoots.has(n) && !definedAnywhere.has(n) &&
      !setByScripts.has(n));
    assert.deepEqual(missing, [], sheetName(sheet));
  }
  for (const name of ['--danger', '--danger-hover', '--danger-pressed', '--accent', '--surface', '--text']) {
    assert.ok(onRoot.has(name), `${name} on the root`);
  }
});

test('every window\'s page links the shared controls after the frame\'s sheet and before its own', () => {
  const pages = (function walk(dir) {
    return readdirSync(dir, {withFileTypes: true}).flatMap((e) => {
      if (e.isDirectory()) return e.name === 'node_modules' || e.name === 'tests' ? [] : walk(join(dir, e.name));
      return /\.html?$/.test(e.name) ? [join(dir, e.name)] : [];
    });
  })(root);
  const linking = pages.filter((p) => /href="[^"]*main\.css"/.test(readFileSync(p, 'utf8')));
  assert.ok(linking.length >= 7, `only ${linking.length} window pages`);
  for (const page of linking) {
    const sheetsLinked = [...readFileSync(page, 'utf8').matchAll(/<link rel="stylesheet" href="([^"]+)">/g)]
      .map((m) => m[1].replace(/^(\.\.\/)+/, ''));
    const main = sheetsLinked.indexOf('main.css');
    assert.equal(sheetsLinked[main + 1], 'controls.css', relative(root, page));
  }
});

test('no screen\'s sheet restates the shared buttons', () => {
  for (const [sheet] of SCREEN_SHEETS) {
    const restated = rulesOf(sheetText(sheet)).flatMap(([p]) => selectorsOf(p))
      .filter((s) => /^:where\([^)]*\) \.button(\.(primary|danger))?(:(hover|active|disabled|focus-visible))?$/.test(s));
    assert.deepEqual(restated, [], sheetName(sheet));
  }
});

test('the meeting screen\'s parts are all linked, in one order by the main window and the whiteboard\'s window', () => {
  const parts = readdirSync(join(root, 'meeting')).filter((f) => /^meeting(-[\w-]+)?\.css$/.test(f)).map((f) => `meeting/${f}`);
  assert.deepEqual([...MEETING_SHEETS].sort(), parts.sort(), 'every part of the meeting screen\'s sheet is linked');
  assert.equal(MEETING_SHEETS[0], 'meeting/meeting.css', 'the part that defines the screen\'s colours comes first');
  const board = readFileSync(join(root, 'meeting', 'whiteboard.htm'), 'utf8');
  const linked = [...board.matchAll(/<link rel="stylesheet" href="([^"]+)">/g)].map((m) => m[1])
    .filter((href) => /^meeting(-[\w-]+)?\.css$/.test(href)).map((href) => `meeting/${href}`);
  assert.deepEqual(linked, [...MEETING_SHEETS]);
  const main = readFileSync(join(root, 'window', 'main.js'), 'utf8');
  assert.match(main, /lazyView\(w, '\.\.\/meeting\/view\.js', MEETING_SHEETS,/);
});
