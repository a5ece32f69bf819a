// Bundles the page's own ES modules into one classic script (esbuild), from the entry that starts the page:
//
//   const { code, map } = await bundleApp(esbuild, srcDir, 'main.js', 'app.js');
//
// The script is minified and names its source map (`name` + ".map") on its last line; the map's sources are the
// modules' paths under srcDir, with their text, so that the browser's developer tools show the files as written.
// A module under srcDir that the entry does not reach stops the build: it would be missing from the page.
import { readdirSync } from 'node:fs';
import { basename, dirname, join, relative, resolve, sep } from 'node:path';

// Where the developer tools file the sources: the folder they come from, not the script's.
const SOURCE_ROOT = '/webapp/src/';

function modulesUnder(dir, prefix = '') {
  return readdirSync(join(dir, prefix), { withFileTypes: true }).flatMap((entry) => {
    const path = prefix ? `${prefix}/${entry.name}` : entry.name;
    if (entry.isDirectory()) return modulesUnder(dir, path);
    return entry.name.endsWith('.js') ? [path] : [];
  });
}

export async function bundleApp(esbuild, srcDir, entry, name) {
  const src = resolve(srcDir);
  // Written nowhere: the output path only decides the script's name and where the map's sources are relative to.
  const outfile = join(src, 'bundle-out', name);
  const result = await esbuild.build({
    absWorkingDir: src,
    entryPoints: [join(src, entry)],
    bundle: true,
    format: 'iife',
    // ES modules run in strict mode; the classic script keeps them so.
    banner: { js: '"use strict";' },
    minify: true,
    sourcemap: 'linked',
    outfile,
    write: false,
    metafile: true,
    logLevel: 'silent',
  });
  const reached = new Set(Object.keys(result.metafile.inputs).map((path) => path.split(sep).join('/')));
  const unreached = modulesUnder(src).filter((path) => !reached.has(path)).sort();
  if (unreached.length) throw new Error(`modules of ${srcDir} that ${entry} does not reach: ${unreached.join(', ')}`);

  const output = (suffix) => result.outputFiles.find((file) => file.path === outfile + suffix).text;
  const map = JSON.parse(output('.map'));
  map.sources = map.sources.map((path) => relative(src, resolve(dirname(outfile), path)).split(sep).join('/'));
  map.sourceRoot = SOURCE_ROOT;
  map.file = basename(name);
  return { code: output(''), map: JSON.stringify(map) };
}
