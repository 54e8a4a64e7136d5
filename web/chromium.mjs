// Debian's Chromium as the page tests and benches run it: headless, a fresh profile, no network
// beyond loopback, software WebGL through SwiftShader. Every flag it needs lives here.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const CHROMIUM_PATH = '/usr/bin/chromium';
export const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-quic', '--no-first-run', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
];

// A persistent context on a new profile folder, removed again by close().
export async function launchChromium(nodeModules, options = {}) {
  const { chromium } = await import(path.join(nodeModules, 'playwright-core', 'index.mjs'));
  const profile = mkdtempSync(path.join(tmpdir(), 'tessaron-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM_PATH, headless: true, args: CHROMIUM_ARGS, ...options,
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
