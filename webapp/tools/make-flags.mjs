// Rasterises the country flags of the MIT-licensed flag-icons set into the small 24-bit BMPs of img/flags/.
// Every flag file that the address-block table names is made, then every other flag of the set under its own
// name, then our own placeholders; the server serves a fixed number of files, so the folder is filled up to
// that number with upper-case ISO code copies (DE.bmp), in code order.
// Run after `npm ci` in webapp/:   node tools/make-flags.mjs
import { readFileSync, writeFileSync, mkdirSync, readdirSync, unlinkSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './browser.mjs';
import { encodeBmp24 } from './images.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const webapp = join(here, '..');
const modules = join(webapp, 'node_modules');
const outDir = join(webapp, 'img', 'flags');
const FLAG_COUNT = 400;
const WIDTH = 22;
const HEIGHT = 16;

// Table names whose flag the set files under another name.
const CODE_OF_TABLE_NAME = {
  'Congo-ROC': 'cg', "Cote d'Ivoire": 'ci', 'Swaziland': 'sz', 'Sao Tome Principe': 'st', 'Cape Verde': 'cv',
  'St Vincent': 'vc', 'Congo-DRC': 'cd', 'Turkey': 'tr', 'Macedonia': 'mk', 'Bosnia': 'ba', 'Micronesia': 'fm',
  'Korea South': 'kr', 'Korea North': 'kp', 'Viet-Nam': 'vn', 'Brunei': 'bn', 'United States': 'us',
  'Aruba': 'aw', 'St Lucia': 'lc', 'ICAO': 'un',
};

function tableFlagNames() {
  const source = readFileSync(join(webapp, '..', 'src', 'codec', 'CountryTable.cpp'), 'utf8');
  const names = new Set();
  for (const m of source.matchAll(/"([^"]+)", "([^"]+)\.bmp"\}/g)) names.add(m[2]);
  return [...names];
}

function fileSafe(name) {
  return name.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/ /g, '_').replace(/[^A-Za-z0-9_()'.-]/g, '');
}

function plan() {
  const set = JSON.parse(readFileSync(join(modules, 'flag-icons', 'country.json'), 'utf8'));
  const codeOfName = new Map(set.map((c) => [fileSafe(c.name), c.code]));
  const files = new Map(); // file stem -> {code} or {draw}
  const usedCodes = new Set();
  for (const stem of tableFlagNames()) {
    const code = CODE_OF_TABLE_NAME[stem.replace(/_/g, ' ')] || codeOfName.get(stem);
    if (!code) throw new Error(`no flag in the set for ${stem}`);
    files.set(stem, { code });
    usedCodes.add(code);
  }
  for (const c of set) {
    const stem = fileSafe(c.name);
    if (!files.has(stem) && !usedCodes.has(c.code)) files.set(stem, { code: c.code });
  }
  for (const draw of ['Blank', 'NoFlag', 'Not_Allocated']) files.set(draw, { draw });
  const isoCodes = set.filter((c) => c.iso).map((c) => c.code).sort();
  for (const code of isoCodes) {
    if (files.size >= FLAG_COUNT) break;
    files.set(code.toUpperCase(), { code });
  }
  if (files.size !== FLAG_COUNT) throw new Error(`planned ${files.size} flags, not ${FLAG_COUNT}`);
  return files;
}

// Runs in the page: draws one flag at 4x and box-filters it down, so thin stripes keep their colour.
async function rasterise({ svg, draw, width, height }) {
  const scale = 4;
  const big = document.createElement('canvas');
  big.width = width * scale;
  big.height = height * scale;
  const g = big.getContext('2d');
  if (svg) {
    const img = new Image();
    img.src = 'data:image/svg+xml;base64,' + btoa(unescape(encodeURIComponent(svg)));
    await img.decode();
    g.drawImage(img, 0, 0, big.width, big.height);
  } else {
    g.fillStyle = draw === 'Not_Allocated' ? '#5a6270' : '#dfe3e8';
    g.fillRect(0, 0, big.width, big.height);
    g.strokeStyle = '#8a939f';
    g.lineWidth = scale;
    g.strokeRect(scale / 2, scale / 2, big.width - scale, big.height - scale);
    if (draw === 'NoFlag') {
      g.strokeStyle = '#c0392b';
      g.lineWidth = 1.5 * scale;
      g.beginPath();
      g.moveTo(scale, big.height - scale);
      g.lineTo(big.width - scale, scale);
      g.stroke();
    } else if (draw === 'Not_Allocated') {
      g.fillStyle = '#ffffff';
      g.font = `bold ${12 * scale}px sans-serif`;
      g.textAlign = 'center';
      g.textBaseline = 'middle';
      g.fillText('?', big.width / 2, big.height / 2 + scale);
    }
  }
  const src = g.getImageData(0, 0, big.width, big.height).data;
  const out = [];
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const sum = [0, 0, 0, 0];
      for (let dy = 0; dy < scale; dy++) {
        for (let dx = 0; dx < scale; dx++) {
          const i = ((y * scale + dy) * big.width + x * scale + dx) * 4;
          for (let k = 0; k < 4; k++) sum[k] += src[i + k];
        }
      }
      const n = scale * scale;
      const a = sum[3] / n / 255;
      // Transparent parts of a flag show white, as on a sheet of paper.
      for (let k = 0; k < 3; k++) out.push(Math.round((sum[k] / n) * a + 255 * (1 - a)));
    }
  }
  return out;
}

const files = plan();
mkdirSync(outDir, { recursive: true });
for (const old of readdirSync(outDir)) unlinkSync(join(outDir, old));
const browser = await launchChromium(modules);
const page = await browser.newPage();
for (const [stem, how] of files) {
  const svg = how.code ? readFileSync(join(modules, 'flag-icons', 'flags', '4x3', `${how.code}.svg`), 'utf8') : null;
  const rgb = await page.evaluate(rasterise, { svg, draw: how.draw, width: WIDTH, height: HEIGHT });
  writeFileSync(join(outDir, `${stem}.bmp`), encodeBmp24(WIDTH, HEIGHT, rgb));
}
await browser.close();
console.log(`${files.size} flags written to ${outDir}`);
