// A page test whose browser or driver cannot start fails at once naming the cause, and leaves no
// process behind: neither the browser nor the harness it served.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { launchChromium } from '../../../web/chromium.mjs';

const HARNESS = process.env.TESSARON_WEB_HARNESS;
const NODE_MODULES = process.env.TESSARON_NODE_MODULES;
if (!HARNESS || !NODE_MODULES) throw new Error('TESSARON_WEB_HARNESS and TESSARON_NODE_MODULES must be set');
const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), 'tessaron-launch-'));
after(() => rmSync(work, { recursive: true, force: true }));

// A bound on a failure that should come at once; reaching it is the fault.
const PROMPT_MS = 20000;

function gone(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch {
    return true;
  }
}

async function waitUntil(check, what) {
  const end = Date.now() + PROMPT_MS;
  while (!check()) {
    if (Date.now() > end) assert.fail(`still waiting after ${PROMPT_MS} ms: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function script(name, body) {
  const file = path.join(work, name);
  writeFileSync(file, `#!/bin/sh\n${body}\n`);
  chmodSync(file, 0o755);
  return file;
}

// A browser that starts, keeps its arguments and says nothing, as a hung one does.
function silentBrowser() {
  const file = path.join(work, 'silent');
  writeFileSync(file, `#!${process.execPath}\nrequire('node:fs').writeFileSync(${JSON.stringify(path.join(work, 'silent.pid'))}, `
                      + 'String(process.pid));\nsetInterval(() => {}, 1000);\n');
  chmodSync(file, 0o755);
  return file;
}

// A node_modules whose playwright-core wants a newer Node.js and, as the real one does then, ends
// the process when imported.
function newerDriver() {
  const dir = path.join(work, 'newer', 'node_modules', 'playwright-core');
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name: 'playwright-core', version: '99.0.0',
                                                                 engines: { node: '>=99' } }));
  writeFileSync(path.join(dir, 'index.mjs'), 'console.error("needs a newer Node.js"); process.exit(1);\n');
  return path.dirname(dir);
}

describe('a browser or driver that cannot start', () => {
  const cases = [
    { name: 'no playwright-core', modules: () => path.join(work, 'empty'), cause: /playwright-core is not installed/ },
    { name: 'a playwright-core for a newer Node.js', modules: newerDriver,
      cause: /playwright-core 99\.0\.0 needs Node\.js >=99, this is Node\.js \d+/ },
    { name: 'no browser', options: () => ({ executablePath: path.join(work, 'no-chromium') }),
      cause: /Chromium cannot be run from .*no-chromium/ },
    { name: 'a browser that exits at once',
      options: () => ({ executablePath: script('exits', 'echo "cannot open the profile" >&2; exit 3') }),
      cause: /did not start[\s\S]*cannot open the profile/ },
    { name: 'a browser that never answers',
      options: () => ({ executablePath: silentBrowser(), timeout: 3000 }),
      cause: /did not start[\s\S]*Timeout/, pidFile: 'silent.pid' },
  ];
  for (const entry of cases) {
    test(entry.name, async () => {
      const started = Date.now();
      await assert.rejects(launchChromium(entry.modules ? entry.modules() : NODE_MODULES, entry.options?.() ?? {}),
                           entry.cause);
      assert.ok(Date.now() - started < PROMPT_MS, `took ${Date.now() - started} ms`);
      if (entry.pidFile) {
        const pid = Number(readFileSync(path.join(work, entry.pidFile), 'utf8'));
        await waitUntil(() => gone(pid), `the browser ${pid} to end`);
      }
    });
  }
});

// A test process that started a harness and then ends without its after(): by process.exit (as
// a driver refusing this Node.js does) or killed (as ctest's timeout does).
describe('a harness ends with the test that started it', () => {
  const endings = [
    { name: 'process.exit', code: 'process.exit(1);', signal: null },
    { name: 'a kill', code: 'setInterval(() => {}, 1000);', signal: 'SIGKILL' },
  ];
  for (const ending of endings) {
    test(ending.name, async () => {
      const lines = path.join(here, 'harness-lines.mjs');
      const program = `
        import { collectLines, spawnHarness } from ${JSON.stringify(lines)};
        const child = spawnHarness(${JSON.stringify(HARNESS)}, ['designer', '--layout-path', 'layout.json'],
                                   { stdio: ['ignore', 'pipe', 'inherit'] });
        const seen = collectLines(child, () => {
          if (seen.some((line) => line.startsWith('url '))) { console.log('harness ' + child.pid); ${ending.code} }
        });`;
      const parent = spawn(process.execPath, ['--input-type=module', '-e', program],
                           { stdio: ['ignore', 'pipe', 'inherit'], cwd: work });
      let output = '';
      parent.stdout.on('data', (chunk) => { output += chunk; });
      await waitUntil(() => /harness \d+/.test(output), 'the harness to serve its page');
      const pid = Number(/harness (\d+)/.exec(output)[1]);
      if (ending.signal) parent.kill(ending.signal);
      await waitUntil(() => parent.exitCode !== null || parent.signalCode !== null, 'the test process to end');
      await waitUntil(() => gone(pid), `the harness ${pid} to end`);
    });
  }
});
