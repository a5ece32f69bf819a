// Draws the page's own images (img/*.png, img/aircraft.jpg, img/favicon.ico) on a canvas in headless Chromium.
// Run after `npm ci` in webapp/:   node tools/make-icons.mjs
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './browser.mjs';
import { encodeIco } from './images.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const webapp = join(here, '..');
const imgDir = join(webapp, 'img');

// name -> [width, height, drawing]; drawings run in the page (see draw() below).
const ICONS = {
  'airplane.png': [32, 32, 'plane:#f5b700'],
  'airplane-mlat.png': [32, 32, 'plane:#29b6f6'],
  'airplane-selected.png': [32, 32, 'plane:#ff3d3d'],
  'adsb.png': [40, 16, 'badge:ADS-B:#2e9d57'],
  'adsbl.png': [40, 16, 'badge:ADS-B:#8fd19e'],
  'mlat.png': [40, 16, 'badge:MLAT:#1e88e5'],
  'modes.png': [40, 16, 'badge:MODE S:#8e6bbf'],
  'modeac.png': [40, 16, 'badge:A/C:#7d8590'],
  'tower.png': [32, 32, 'tower:#3ddc97'],
  'tower-selected.png': [32, 32, 'tower:#ff3d3d'],
  'location.png': [24, 24, 'pin:#ff9f1c'],
  'addpoint.png': [20, 20, 'diamond:#c77dff'],
  'addpoint_base.png': [20, 20, 'diamond:#ffffff'],
  'dot2.png': [4, 4, 'dot:#ffd166'],
  'dot4.png': [8, 8, 'dot:#ffd166'],
  'arrow-up.png': [16, 16, 'arrow:0'],
  'arrow-down.png': [16, 16, 'arrow:180'],
  'arrow-left.png': [16, 16, 'arrow:270'],
  'up.png': [12, 12, 'caret:0'],
  'down.png': [12, 12, 'caret:180'],
  'left.png': [12, 12, 'caret:270'],
  'hidelist.png': [24, 24, 'list:hide'],
  'showlist.png': [24, 24, 'list:show'],
  'question-mark.png': [32, 32, 'question'],
  'stalk-line.png': [4, 32, 'stalk'],
  'stalk-cross.png': [12, 12, 'cross'],
  'logo.png': [160, 40, 'logo'],
  'glyphicons-halflings.png': [240, 24, 'sprite:#333333'],
  'glyphicons-halflings-white.png': [240, 24, 'sprite:#ffffff'],
};

// Runs in the page: returns a data URL of the drawing.
function draw({ width, height, what, type }) {
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  const g = c.getContext('2d');
  const [kind, a, b] = what.split(':');
  const plane = (color, size) => {
    // A top view pointing north; the page rotates it to the aircraft's track.
    const s = size / 32;
    g.save();
    g.scale(s, s);
    g.beginPath();
    g.moveTo(16, 1);
    g.bezierCurveTo(17.6, 1, 18, 3.5, 18, 6);
    g.lineTo(18, 12);
    g.lineTo(30, 19);
    g.lineTo(30, 22);
    g.lineTo(18, 18.5);
    g.lineTo(17.6, 26);
    g.lineTo(21.5, 29);
    g.lineTo(21.5, 31);
    g.lineTo(16, 29.5);
    g.lineTo(10.5, 31);
    g.lineTo(10.5, 29);
    g.lineTo(14.4, 26);
    g.lineTo(14, 18.5);
    g.lineTo(2, 22);
    g.lineTo(2, 19);
    g.lineTo(14, 12);
    g.lineTo(14, 6);
    g.bezierCurveTo(14, 3.5, 14.4, 1, 16, 1);
    g.closePath();
    g.fillStyle = color;
    g.strokeStyle = 'rgba(10,16,28,0.9)';
    g.lineWidth = 1.4;
    g.fill();
    g.stroke();
    g.restore();
  };
  const triangle = (angle, cx, cy, r, color) => {
    g.save();
    g.translate(cx, cy);
    g.rotate((angle * Math.PI) / 180);
    g.beginPath();
    g.moveTo(0, -r);
    g.lineTo(r * 0.9, r * 0.6);
    g.lineTo(-r * 0.9, r * 0.6);
    g.closePath();
    g.fillStyle = color;
    g.fill();
    g.restore();
  };
  switch (kind) {
    case 'plane':
      plane(a, width);
      break;
    case 'badge': {
      g.fillStyle = b;
      g.beginPath();
      g.roundRect(0.5, 0.5, width - 1, height - 1, 4);
      g.fill();
      g.fillStyle = '#ffffff';
      g.font = 'bold 9px sans-serif';
      g.textAlign = 'center';
      g.textBaseline = 'middle';
      g.fillText(a, width / 2, height / 2 + 0.5);
      break;
    }
    case 'tower': {
      g.strokeStyle = a;
      g.fillStyle = a;
      g.lineWidth = 2;
      g.beginPath();
      g.moveTo(16, 10);
      g.lineTo(9, 30);
      g.moveTo(16, 10);
      g.lineTo(23, 30);
      g.moveTo(11.5, 23);
      g.lineTo(20.5, 23);
      g.stroke();
      g.beginPath();
      g.arc(16, 9, 3, 0, 2 * Math.PI);
      g.fill();
      g.lineWidth = 1.6;
      for (const r of [7, 11]) {
        g.beginPath();
        g.arc(16, 9, r, -Math.PI * 0.8, -Math.PI * 0.2);
        g.stroke();
      }
      break;
    }
    case 'pin': {
      g.fillStyle = a;
      g.strokeStyle = '#1b1f27';
      g.lineWidth = 1.2;
      g.beginPath();
      g.arc(12, 9, 7, Math.PI * 0.8, Math.PI * 2.2);
      g.lineTo(12, 23);
      g.closePath();
      g.fill();
      g.stroke();
      g.fillStyle = '#1b1f27';
      g.beginPath();
      g.arc(12, 9, 2.5, 0, 2 * Math.PI);
      g.fill();
      break;
    }
    case 'diamond': {
      g.fillStyle = a;
      g.strokeStyle = '#1b1f27';
      g.lineWidth = 1.2;
      g.beginPath();
      g.moveTo(10, 1.5);
      g.lineTo(18.5, 10);
      g.lineTo(10, 18.5);
      g.lineTo(1.5, 10);
      g.closePath();
      g.fill();
      g.stroke();
      break;
    }
    case 'dot':
      g.fillStyle = a;
      g.beginPath();
      g.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI);
      g.fill();
      break;
    case 'arrow':
      triangle(Number(a), 8, 8, 6.5, '#e8edf3');
      break;
    case 'caret':
      triangle(Number(a), 6, 6.5, 4.5, '#9fb3c8');
      break;
    case 'list': {
      g.fillStyle = '#e8edf3';
      for (let i = 0; i < 3; i++) g.fillRect(9, 5 + i * 6, 12, 2.5);
      triangle(a === 'hide' ? 270 : 90, 4, 11.5, 3.5, '#e8edf3');
      break;
    }
    case 'question': {
      g.fillStyle = '#3a4556';
      g.beginPath();
      g.arc(16, 16, 15, 0, 2 * Math.PI);
      g.fill();
      g.fillStyle = '#ffffff';
      g.font = 'bold 22px sans-serif';
      g.textAlign = 'center';
      g.textBaseline = 'middle';
      g.fillText('?', 16, 17);
      break;
    }
    case 'stalk': {
      const grad = g.createLinearGradient(0, 0, 0, height);
      grad.addColorStop(0, 'rgba(255,209,102,0.9)');
      grad.addColorStop(1, 'rgba(255,209,102,0.1)');
      g.fillStyle = grad;
      g.fillRect(1, 0, 2, height);
      break;
    }
    case 'cross':
      g.strokeStyle = '#ffd166';
      g.lineWidth = 2;
      g.beginPath();
      g.moveTo(2, 2);
      g.lineTo(10, 10);
      g.moveTo(10, 2);
      g.lineTo(2, 10);
      g.stroke();
      break;
    case 'logo': {
      plane('#f5b700', 32);
      g.save();
      g.translate(2, 4);
      plane('#f5b700', 32);
      g.restore();
      g.clearRect(0, 0, 40, 40);
      g.save();
      g.translate(4, 4);
      plane('#f5b700', 32);
      g.restore();
      g.fillStyle = '#e8edf3';
      g.font = 'bold 24px sans-serif';
      g.textBaseline = 'middle';
      g.fillText('Orvane', 44, 21);
      break;
    }
    case 'sprite': {
      // A few plain glyphs on a 24 px grid, for pages that still ask for the old sprite sheet.
      g.strokeStyle = a;
      g.fillStyle = a;
      g.lineWidth = 2;
      for (let i = 0; i < 10; i++) {
        const x = i * 24 + 12;
        g.beginPath();
        if (i === 0) g.arc(x, 12, 6, 0, 2 * Math.PI);
        else if (i === 1) { g.moveTo(x - 6, 12); g.lineTo(x + 6, 12); g.moveTo(x, 6); g.lineTo(x, 18); }
        else if (i === 2) { g.moveTo(x - 6, 12); g.lineTo(x + 6, 12); }
        else if (i === 3) { g.moveTo(x - 5, 7); g.lineTo(x + 5, 17); g.moveTo(x + 5, 7); g.lineTo(x - 5, 17); }
        else if (i === 4) { g.moveTo(x - 6, 12); g.lineTo(x - 2, 16); g.lineTo(x + 6, 7); }
        else if (i === 5) { g.moveTo(x - 4, 6); g.lineTo(x + 4, 12); g.lineTo(x - 4, 18); }
        else if (i === 6) { g.moveTo(x + 4, 6); g.lineTo(x - 4, 12); g.lineTo(x + 4, 18); }
        else if (i === 7) { g.moveTo(x - 6, 9); g.lineTo(x, 15); g.lineTo(x + 6, 9); }
        else if (i === 8) { g.moveTo(x - 6, 15); g.lineTo(x, 9); g.lineTo(x + 6, 15); }
        else { g.arc(x - 1, 11, 5, 0, 2 * Math.PI); g.moveTo(x + 3, 15); g.lineTo(x + 7, 19); }
        g.stroke();
      }
      break;
    }
    case 'photo': {
      // The picture shown while an aircraft has none of its own.
      const sky = g.createLinearGradient(0, 0, 0, height);
      sky.addColorStop(0, '#0d2b4e');
      sky.addColorStop(0.7, '#3f78a8');
      sky.addColorStop(1, '#c8a86b');
      g.fillStyle = sky;
      g.fillRect(0, 0, width, height);
      g.save();
      g.translate(width / 2, height / 2 - 6);
      g.rotate(Math.PI / 2.6);
      g.translate(-48, -48);
      plane('#eef3f8', 96);
      g.restore();
      g.fillStyle = 'rgba(255,255,255,0.75)';
      g.font = '13px sans-serif';
      g.textAlign = 'center';
      g.fillText('No picture', width / 2, height - 14);
      break;
    }
    case 'favicon':
      g.fillStyle = '#101826';
      g.beginPath();
      g.roundRect(0, 0, width, height, width / 6);
      g.fill();
      g.translate(width * 0.1, width * 0.1);
      plane('#f5b700', width * 0.8);
      break;
  }
  return c.toDataURL(type, 0.88);
}

const browser = await launchChromium(join(webapp, 'node_modules'));
const page = await browser.newPage();
const render = async (width, height, what, type = 'image/png') => {
  const url = await page.evaluate(draw, { width, height, what, type });
  return Buffer.from(url.slice(url.indexOf(',') + 1), 'base64');
};
for (const [name, [w, h, what]] of Object.entries(ICONS)) writeFileSync(join(imgDir, name), await render(w, h, what));
writeFileSync(join(imgDir, 'aircraft.jpg'), await render(200, 133, 'photo', 'image/jpeg'));
const sizes = [16, 32, 48];
writeFileSync(join(imgDir, 'favicon.ico'), encodeIco(await Promise.all(sizes.map(async (size) => ({ size, data: await render(size, size, 'favicon') })))));
await browser.close();
console.log(`${Object.keys(ICONS).length + 2} images written to ${imgDir}`);
