// Starts Debian's headless Chromium through playwright-core; no browser is ever downloaded.
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);

export function chromiumPath() {
  const candidates = [process.env.CHROMIUM_PATH, '/usr/bin/chromium', '/usr/bin/chromium-browser'];
  return candidates.find((p) => p && existsSync(p)) || null;
}

export async function launchChromium(modulesDir) {
  const path = chromiumPath();
  if (!path) throw new Error('chromium is not installed (Debian package "chromium")');
  const { chromium } = require(modulesDir ? `${modulesDir}/playwright-core` : 'playwright-core');
  return chromium.launch({ executablePath: path, headless: true, args: ['--no-sandbox', '--disable-gpu-compositing'] });
}
