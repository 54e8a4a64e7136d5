// Debian's Chromium as the page tests and benches run it: headless, a fresh profile, no network
// beyond loopback, software WebGL through SwiftShader. Every flag it needs lives here.
import { accessSync, constants, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const CHROMIUM_PATH = '/usr/bin/chromium';
export const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-quic', '--no-first-run', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
];
// A browser that has not answered by then will not: the test says so instead of waiting for
// ctest's timeout.
export const LAUNCH_TIMEOUT_MS = 30000;

// Why playwright-core cannot drive a browser from this Node.js, or '' when it can. Checked before
// the import, as playwright-core ends the process on a Node.js it does not support.
export function driverProblem(nodeModules) {
  const manifest = path.join(nodeModules, 'playwright-core', 'package.json');
  let pkg;
  try {
    pkg = JSON.parse(readFileSync(manifest, 'utf8'));
  } catch (error) {
    return `playwright-core is not installed (${manifest}: ${error.code ?? error.message}); the build's npm ci installs it`;
  }
  const wanted = /^>=\s*(\d+)/.exec(pkg.engines?.node ?? '');
  const major = Number(process.versions.node.split('.')[0]);
  if (wanted && major < Number(wanted[1])) {
    return `playwright-core ${pkg.version} needs Node.js ${pkg.engines.node}, this is Node.js ${process.versions.node}`;
  }
  return '';
}

// Why the browser cannot be started, or '' when it is there to try.
export function browserProblem(executable) {
  try {
    accessSync(executable, constants.X_OK);
    return '';
  } catch (error) {
    return `Chromium cannot be run from ${executable} (${error.code ?? error.message}); Debian's chromium package installs it`;
  }
}

// Ends every process started on the profile folder. A browser that did not start in time is
// otherwise left running by playwright-core for another half minute, writing into the folder.
function killBrowsersOn(profile) {
  const flag = `--user-data-dir=${profile}`;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0').includes(flag)) process.kill(Number(entry), 'SIGKILL');
    } catch {
      // gone already, or not ours to read
    }
  }
}

// A persistent context on a new profile folder, removed again by close(). Throws at once, naming
// the cause, when the driver or the browser cannot start.
export async function launchChromium(nodeModules, options = {}) {
  const settings = { executablePath: CHROMIUM_PATH, headless: true, args: CHROMIUM_ARGS,
                     timeout: LAUNCH_TIMEOUT_MS, ...options };
  const problem = driverProblem(nodeModules) || browserProblem(settings.executablePath);
  if (problem) throw new Error(problem);
  const { chromium } = await import(path.join(nodeModules, 'playwright-core', 'index.mjs'));
  const profile = mkdtempSync(path.join(tmpdir(), 'tessaron-chromium-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, settings);
  } catch (error) {
    killBrowsersOn(profile);
    rmSync(profile, { recursive: true, force: true });
    throw new Error(`Chromium (${settings.executablePath}) did not start: ${error.message}`);
  }
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
