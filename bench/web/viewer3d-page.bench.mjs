// The 3D section viewer page under load, in Debian's Chromium with software WebGL:
//   node bench/web/viewer3d-page.bench.mjs <build folder> [lines] [stations] [--runs N]
// Serves a generated survey (100 lines × 2,000 stations by default) through tessaron-web-harness
// and prints, for each run in a fresh browser, the time from the scene message to the first frame
// that shows it, the frame time at 1280 × 800, and the time one pointer move takes to pick in three
// passes: while the textures arrive (one move a task, so that texture and mask callbacks run
// between them), at once when the textures are in, and over the same points again later. The
// last lines give each pass's worst pick over all runs.
import { loadavg } from 'node:os';
import path from 'node:path';

import { launchChromium } from '../../web/chromium.mjs';
import { spawnHarness } from '../../tests/web/page/harness-lines.mjs';

const args = process.argv.slice(2);
const runsAt = args.indexOf('--runs');
const runs = runsAt >= 0 ? Math.max(1, Number(args.splice(runsAt, 2)[1]) || 1) : 1;
const build = path.resolve(args[0] ?? 'build');
const lines = args[1] ?? '100';
const stations = args[2] ?? '2000';
const load = () => loadavg().map((v) => v.toFixed(1)).join(' ');

const harness = spawnHarness(path.join(build, 'bin', 'tessaron-web-harness'),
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

// The arrival of the first scene message, as the page's own socket sees it.
function watchScene() {
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...rest) {
      super(...rest);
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
}

// Pointer moves across the middle of the view; each handler picks synchronously. With `spaced`,
// each move runs in a task of its own.
async function timePicks(page, spaced) {
  return page.evaluate(async (apart) => {
    const canvas = document.getElementById('scene');
    const times = [];
    for (let i = 0; i < 200; ++i) {
      if (apart) await new Promise((resolve) => { setTimeout(resolve, 10); });
      const x = 360 + (i % 40) * 22;
      const y = 200 + Math.floor(i / 40) * 90;
      const t0 = performance.now();
      canvas.dispatchEvent(new PointerEvent('pointermove', { clientX: x, clientY: y, bubbles: true, buttons: 0 }));
      times.push(performance.now() - t0);
    }
    return times.sort((a, b) => a - b);
  }, spaced);
}

const PASSES = ['while the textures arrive', 'at once when the textures are in', 'over the same points again'];
const worst = PASSES.map(() => []);
const report = (pass, picks) => {
  worst[pass].push(picks.at(-1));
  console.log(`  picking per pointer move ${PASSES[pass]}: median ${picks[100].toFixed(2)} ms, `
    + `95th ${picks[190].toFixed(2)} ms, worst ${picks.at(-1).toFixed(2)} ms`);
};

for (let run = 1; run <= runs; ++run) {
  console.log(`run ${run} of ${runs} (load ${load()})`);
  const browser = await launchChromium(path.join(build, 'node', 'node_modules'), { viewport: { width: 1280, height: 800 } });
  const context = browser.context;
  await context.addInitScript(watchScene);
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction((n) => document.querySelector('#sectionCount').textContent === `(${n})`, lines, { timeout: 600000 });
  await page.waitForFunction(() => window.firstFrame !== undefined);
  const [firstFrame, sceneBytes, sceneBuilt] = await page.evaluate(() => [window.firstFrame, window.sceneBytes, window.sceneBuilt]);
  console.log(`  scene message ${(sceneBytes / 1e6).toFixed(1)} MB; built ${sceneBuilt.toFixed(0)} ms and first frame `
    + `${firstFrame.toFixed(0)} ms after it arrived`);

  report(0, await timePicks(page, true));
  await page.waitForLoadState('networkidle');
  report(1, await timePicks(page, false));

  // Then time frames, with the view still and while a drag turns it (each such frame lays out
  // the coordinate box's labels again).
  await page.waitForTimeout(5000);
  const timeFrames = () => page.evaluate(() => new Promise((resolve) => {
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
  const frameLine = (what, frame) => console.log(`  frame time at 1280 × 800 ${what}: `
    + `median ${frame[Math.floor(frame.length / 2)].toFixed(1)} ms, worst ${frame.at(-1).toFixed(1)} ms`);
  frameLine('with the view still', await timeFrames());
  await page.mouse.move(800, 420);
  await page.mouse.down();
  let turning = true;
  const drag = (async () => {
    for (let i = 0; turning; ++i) await page.mouse.move(800 + 200 * Math.sin(i / 10), 420, { steps: 1 });
  })();
  frameLine('while the view turns', await timeFrames());
  turning = false;
  await drag;
  await page.mouse.up();

  report(2, await timePicks(page, false));
  await browser.close();
  console.log(`  (load ${load()})`);
}
harness.kill();

console.log(`worst pick per pass over ${runs} run(s), limit 16 ms:`);
PASSES.forEach((name, pass) => {
  console.log(`  ${name}: ${Math.max(...worst[pass]).toFixed(2)} ms (runs: ${worst[pass].map((v) => v.toFixed(1)).join(', ')})`);
});
