// Links the page's own ES modules (webapp/src/) into classic scripts for the fixed paths that the page loads.
//
//   const linker = new Linker(srcDir);
//   const text = linker.link(['app.js']);   // the modules that app.js reaches, minus those linked before
//
// Each script that the page loads in turn (index.html's order) is linked by one call, in that order. A module is
// written into the first script that reaches it and registered there in the page's module table
// (window.OrvaneModules, by its path under webapp/src/); a later script's modules take it from the table, so every
// module runs once and all share its one instance. A module whose script the page has not loaded yet stops the
// page with an error that names it.
//
// The modules are real ES modules (node and a browser load them as they are), written in the subset that this
// linker reads without a parser; anything outside it stops the build with the file and line:
//   - `import { a, b as c } from './x.js';`, `import * as x from './x.js';` and `import './x.js';`, at the start of
//     a line; the path is relative and ends in .js; no default imports, no import() and no import.meta;
//   - `export function f`, `export async function f`, `export class C`, `export const x = ...` (one name each) and
//     `export { a, b as c };`, at the start of a line; no `export default`, `export let` or `export var` (the
//     exports are taken once, when the module has run), no re-exports;
//   - no import cycles.
// Every line of a module keeps its line in the script (imports become `const` lines in place, `export ` is
// dropped), so a line of the script is found in its module by an offset.
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import vm from 'node:vm';

const NAME = '[A-Za-z_$][\\w$]*';
const IMPORT = new RegExp(
  `import\\s*(?:(\\{[^}]*\\})\\s*from\\s*|\\*\\s*as\\s+(${NAME})\\s+from\\s*)?(['"])([^'"\\n]+)\\3[ \\t]*;?`, 'y');
const EXPORT_DECLARATION = new RegExp(`export\\s+((?:async\\s+)?function\\s*\\*?\\s*(${NAME})|class\\s+(${NAME})|const\\s+(${NAME})\\s*=)`, 'y');
const EXPORT_LIST = /export\s*(\{[^}]*\})[ \t]*;?(?![ \t]*from)/y;
const REGISTRY = '__orvaneModules';
const USE = '__orvaneUse';

export class LinkError extends Error {}

// The names of `{ a, b as c }`: [[local or imported name, exported or local name], ...].
function bindings(braces, where) {
  return braces.slice(1, -1).split(',').map((s) => s.trim()).filter(Boolean).map((item) => {
    const m = new RegExp(`^(${NAME})(?:\\s+as\\s+(${NAME}))?$`).exec(item);
    if (!m || m[1] === 'default' || m[2] === 'default') throw new LinkError(`${where}: unsupported name "${item}"`);
    return [m[1], m[2] || m[1]];
  });
}

export class Linker {
  constructor(srcDir) {
    this.srcDir = resolve(srcDir);
    this.modules = new Map(); // id -> { id, body, imports: [id], exports: [[local, exported]] }
    this.linked = new Set(); // ids written into a script already
  }

  // The module id of `spec` imported from module `from` (ids are paths under srcDir with '/').
  resolveId(spec, from, where) {
    if (!/^\.\.?\//.test(spec) || !spec.endsWith('.js')) {
      throw new LinkError(`${where}: import "${spec}" is not a relative path ending in .js`);
    }
    const path = resolve(this.srcDir, dirname(from), spec);
    const id = relative(this.srcDir, path).split(sep).join('/');
    if (id.startsWith('../')) throw new LinkError(`${where}: import "${spec}" leaves ${this.srcDir}`);
    return id;
  }

  // Reads and rewrites one module (cached).
  load(id) {
    if (this.modules.has(id)) return this.modules.get(id);
    const file = join(this.srcDir, id);
    let text;
    try {
      text = readFileSync(file, 'utf8');
    } catch (e) {
      throw new LinkError(`${id}: cannot read ${file}`);
    }
    const imports = [];
    const exports = [];
    const lineOf = (index) => text.slice(0, index).split('\n').length;
    const out = [];
    let done = 0;
    const statement = /^[ \t]*(import|export)\b/gm;
    let m;
    while ((m = statement.exec(text))) {
      const where = `${id}:${lineOf(m.index)}`;
      if (m[0][0] === ' ' || m[0][0] === '\t') throw new LinkError(`${where}: ${m[1]} must start its line`);
      const at = m.index;
      out.push(text.slice(done, at));
      if (m[1] === 'import') {
        IMPORT.lastIndex = at;
        const im = IMPORT.exec(text);
        if (!im) throw new LinkError(`${where}: unsupported import (see webapp/tools/link.mjs)`);
        const dep = this.resolveId(im[4], id, where);
        imports.push(dep);
        const source = `${USE}(${JSON.stringify(dep)})`;
        if (im[1]) {
          bindings(im[1], where);
          // `as` becomes `:` in place, so that the braces keep their lines.
          out.push(`const ${im[1].replace(/\bas\b/g, ':')} = ${source};`);
        } else if (im[2]) {
          out.push(`const ${im[2]} = ${source};`);
        } else {
          out.push(`${source};`);
        }
        done = IMPORT.lastIndex;
      } else {
        EXPORT_DECLARATION.lastIndex = at;
        EXPORT_LIST.lastIndex = at;
        const ed = EXPORT_DECLARATION.exec(text);
        const el = ed ? null : EXPORT_LIST.exec(text);
        if (ed) {
          const name = ed[2] || ed[3] || ed[4];
          exports.push([name, name]);
          out.push(ed[1]);
          done = EXPORT_DECLARATION.lastIndex;
        } else if (el) {
          for (const [local, exported] of bindings(el[1], where)) exports.push([local, exported]);
          out.push(el[0].replace(/[^\n]/g, ''));
          done = EXPORT_LIST.lastIndex;
        } else {
          throw new LinkError(`${where}: unsupported export (see webapp/tools/link.mjs)`);
        }
      }
      statement.lastIndex = done;
    }
    out.push(text.slice(done));
    const body = out.join('');
    const dynamic = /\bimport\s*[.(]/.exec(body);
    if (dynamic) throw new LinkError(`${id}:${body.slice(0, dynamic.index).split('\n').length}: import() and import.meta are not linked`);
    const seen = new Set();
    for (const [, exported] of exports) {
      if (seen.has(exported)) throw new LinkError(`${id}: "${exported}" is exported twice`);
      seen.add(exported);
    }
    const module = { id, body, imports, exports };
    this.modules.set(id, module);
    return module;
  }

  // The modules under srcDir (every .js file) that no script linked so far holds.
  unreached() {
    const ids = [];
    const walk = (dir) => {
      for (const entry of readdirSync(join(this.srcDir, dir), { withFileTypes: true })) {
        const id = dir ? `${dir}/${entry.name}` : entry.name;
        if (entry.isDirectory()) walk(id);
        else if (entry.name.endsWith('.js') && !this.linked.has(id)) ids.push(id);
      }
    };
    walk('');
    return ids.sort();
  }

  // The modules that `entries` reach and no earlier script holds, dependencies first.
  order(entries) {
    const result = [];
    const state = new Map(); // id -> 'visiting' | 'done'
    const visit = (id, path) => {
      if (this.linked.has(id) || state.get(id) === 'done') return;
      if (state.get(id) === 'visiting') throw new LinkError(`import cycle: ${[...path, id].join(' -> ')}`);
      state.set(id, 'visiting');
      const module = this.load(id);
      for (const dep of module.imports) visit(dep, [...path, id]);
      state.set(id, 'done');
      result.push(module);
    };
    for (const entry of entries) visit(entry, []);
    return result;
  }

  // One classic script: the modules that `entries` reach, minus those of the scripts linked before.
  link(entries, label = entries.join(', ')) {
    const modules = this.order(entries);
    const parts = [
      `/* Orvane's own code (${label}), linked from webapp/src/ by webapp/tools/link.mjs: ${modules.map((m) => m.id).join(', ') || 'nothing new'} */`,
      `(function (${REGISTRY}) {`,
      `'use strict';`,
      `function ${USE}(id) {`,
      `  if (!Object.prototype.hasOwnProperty.call(${REGISTRY}, id)) throw new Error('Orvane module ' + id + ' is not loaded yet: its script must come earlier in index.html');`,
      `  return ${REGISTRY}[id];`,
      `}`,
    ];
    for (const module of modules) {
      const exported = module.exports.map(([local, name]) => (local === name ? name : `${name}: ${local}`));
      parts.push(`// ---- webapp/src/${module.id}`);
      parts.push(`${REGISTRY}[${JSON.stringify(module.id)}] = (function () {`);
      parts.push(module.body.replace(/\n$/, ''));
      parts.push(exported.length ? `return Object.freeze({ ${exported.join(', ')} });` : 'return Object.freeze({});');
      parts.push(`})();`);
      this.linked.add(module.id);
    }
    parts.push(`})(window.OrvaneModules = window.OrvaneModules || {});`, '');
    const text = parts.join('\n');
    try {
      new vm.Script(text, { filename: label });
    } catch (e) {
      throw new LinkError(`${label}: the linked script does not parse: ${e.message}`);
    }
    return text;
  }
}
