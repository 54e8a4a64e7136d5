// The 3D section viewer page under load, in Debian's Chromium with software WebGL:
//   node bench/web/viewer3d-page.bench.mjs <build folder> [lines] [stations]
// Serves a generated survey (100 lines × 2,000 stations by default) through tessaron-web-harness
// and prints the time from the scene message to the first frame that shows it, the frame time at
// 1280 × 800, and the time one pointer move takes to pick, both as the textures arrive and on a
// second pass over the same points, once their coverage tiles have been read.
import { spawn } from 'node:child_process';
import path from 'node:path';

import { launchChromium } from '../../web/chromium.mjs';

const build = path.resolve(process.argv[2] ?? 'build');
const lines = process.argv[3] ?? '100';
const stations = process.argv[4] ?? '2000';

const harness = spawn(path.join(build, 'bin', 'tessaron-web-harness'),
  ['viewer3d', '--lines', lines, '--stations', stations, '--dem'], { stdio: ['pipe', 'pipe', 'inherit'] });
const started = Date.now();
const url = await new Promise((resolve, reject) => {
  let text = '';
  harness.stdout.on('data', (chunk) => {
    text += chunk;
    const match = text.match(/^pageUrl (\S+)$/m);
    if (match) resolve(match[1]);
  });
  harness.on('exit', () => reject(new Error('the harness stopped')));
});
console.log(`scene of ${lines} lines × ${stations} stations built and served in ${Date.now() - started} ms`);

const browser = await launchChromium(path.join(build, 'node', 'node_modules'), { viewport: { width: 1280, height: 800 } });
const context = browser.context;
// The arrival of the first scene message, as the page's own socket sees it.
await context.addInitScript(() => {
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (event) => {
        if (window.sceneArrived === undefined && String(event.data).startsWith('{"type":"scene"')) {
          window.sceneArrived = performance.now();
          window.sceneBytes = String(event.data).length;
          // A task after this one: the page has built the scene.
          setTimeout(() => { window.sceneBuilt = performance.now() - window.sceneArrived; }, 0);
          // Runs in the next frame, after the page's own frame callback has drawn the scene.
          requestAnimationFrame(() => { window.firstFrame = performance.now() - window.sceneArrived; });
        }
      });
    }
  };
});
const page = await context.newPage();
await page.goto(url);
// Pointer moves across the middle of the view; each handler picks synchronously.
async function timePicks(when) {
  const picks = await page.evaluate(() => {
    const canvas = document.getElementById('scene');
    const times = [];
    for (let i = 0; i < 200; ++i) {
      const x = 360 + (i % 40) * 22;
      const y = 200 + Math.floor(i / 40) * 90;
      const t0 = performance.now();
      canvas.dispatchEvent(new PointerEvent('pointermove', { clientX: x, clientY: y, bubbles: true, buttons: 0 }));
      times.push(performance.now() - t0);
    }
    return times.sort((a, b) => a - b);
  });
  console.log(`picking per pointer move ${when}: median ${picks[100].toFixed(2)} ms, 95th ${picks[190].toFixed(2)} ms, `
    + `worst ${picks.at(-1).toFixed(2)} ms`);
}


await page.waitForFunction((n) => document.querySelector('#sectionCount').textContent === `(${n})`, lines, { timeout: 600000 });
await page.waitForFunction(() => window.firstFrame !== undefined);
const firstFrame = await page.evaluate(() => window.firstFrame);
const [sceneBytes, sceneBuilt] = await page.evaluate(() => [window.sceneBytes, window.sceneBuilt]);
console.log(`scene message ${(sceneBytes / 1e6).toFixed(1)} MB; built ${sceneBuilt.toFixed(0)} ms and first frame `
  + `${firstFrame.toFixed(0)} ms after it arrived`);

// As soon as the textures are in: each pick reads the coverage tile it falls in.
await page.waitForLoadState('networkidle');
await timePicks('as the textures arrive');

// Then time frames.
await page.waitForTimeout(5000);
const frame = await page.evaluate(() => new Promise((resolve) => {
  const times = [];
  let last = performance.now();
  const step = (now) => {
    times.push(now - last);
    last = now;
    if (times.length < 60) requestAnimationFrame(step);
    else resolve(times.slice(5).sort((a, b) => a - b));
  };
  requestAnimationFrame(step);
}));
console.log(`frame time at 1280 × 800: median ${frame[Math.floor(frame.length / 2)].toFixed(1)} ms, worst ${frame.at(-1).toFixed(1)} ms`);

await timePicks('over the same points again');

await browser.close();
harness.kill();
