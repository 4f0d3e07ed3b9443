import {test} from 'node:test';
import assert from 'node:assert/strict';
import {readFileSync, readdirSync} from 'node:fs';
import {dirname, join, relative} from 'node:path';
import {fileURLToPath} from 'node:url';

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
