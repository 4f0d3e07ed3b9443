import {test} from 'node:test';
import assert from 'node:assert/strict';
import {readFileSync, readdirSync} from 'node:fs';
import {dirname, join, relative} from 'node:path';
import {fileURLToPath} from 'node:url';

// Every script module of the pages, as copied beside the tests.
const root = join(dirname(fileURLToPath(import.meta.url)), '..');
function modules(dir) {
  return readdirSync(dir, {withFileTypes: true}).flatMap((e) => {
    if (e.isDirectory()) return e.name === 'node_modules' || e.name === 'tests' ? [] : modules(join(dir, e.name));
    return e.name.endsWith('.js') ? [join(dir, e.name)] : [];
  });
}

// The function names a module declares twice in one block, as "line N:
// name". Both declarations are legal script, and the later one silently
// replaces the earlier everywhere in the block, callers above it included.
export function twiceDeclared(text) {
  const faults = [];
  const scopes = [new Map()];  // per open brace: name -> line of its declaration
  let line = 1;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (c === '\n') ++line;
    else if (c === '/' && (text[i + 1] === '/' || text[i + 1] === '*')) {
      const end = text[i + 1] === '/' ? text.indexOf('\n', i) : text.indexOf('*/', i + 2) + 2;
      const skipped = text.slice(i, end <= 1 ? text.length : end);
      line += (skipped.match(/\n/g) || []).length;
      i += skipped.length - 1;
    } else if (c === '"' || c === "'") {
      let j = i + 1;
      while (j < text.length && text[j] !== c && text[j] !== '\n') j += text[j] === '\\' ? 2 : 1;
      i = text[j] === '\n' ? j - 1 : j;
    } else if (c === '{') scopes.push(new Map());
    else if (c === '}') { if (scopes.length > 1) scopes.pop(); }
    else if (c === 'f' && /\W/.test(text[i - 1] ?? ' ')) {
      const m = /^function\*?\s*([A-Za-z_$][\w$]*)\s*\(/.exec(text.slice(i, i + 80));
      // A named function expression (after "=", "(" or ",") names only itself.
      const before = text.slice(0, i).trimEnd().slice(-1);
      if (m && !['=', '(', ',', ':', '?', '|', '&', '!'].includes(before)) {
        const scope = scopes[scopes.length - 1];
        if (scope.has(m[1])) faults.push(`line ${line}: ${m[1]} (first on line ${scope.get(m[1])})`);
        else scope.set(m[1], line);
      }
      if (m) i += m[0].length - 2;
    }
  }
  return faults;
}

test('no block of a page module declares one function name twice', () => {
  // The check itself: the later declaration is found in its block only.
  assert.deepEqual(twiceDeclared('function f() {\n  function a() {}\n  // function a\n  async function a() {}\n}'),
    ['line 4: a (first on line 2)']);
  assert.deepEqual(twiceDeclared('function f() { function a() {} }\nfunction g() { function a() {} }'), []);
  assert.deepEqual(twiceDeclared('const x = function a() {};\nfunction a() {}\nconst s = "function a() {";'), []);
  const files = modules(root);
  assert.ok(files.some((f) => f.endsWith(join('messages', 'view.js'))));
  for (const file of files) {
    assert.deepEqual(twiceDeclared(readFileSync(file, 'utf8')), [], relative(root, file));
  }
});
