// A drag over a layout designer page of 100 items, in Debian's Chromium:
//   node bench/web/designer-page.bench.mjs <build folder> [moves]
// Serves the default layout through tessaron-web-harness designer, adds rectangles up to 100
// items and drags the last one; prints the time each pointer move takes in the page (its
// handling and the style and layout it forces) against one frame, 16 ms.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { launchChromium } from '../../web/chromium.mjs';
import { spawnHarness } from '../../tests/web/page/harness-lines.mjs';

const build = path.resolve(process.argv[2] ?? 'build');
const moves = Number(process.argv[3] ?? '200');
const work = mkdtempSync(path.join(tmpdir(), 'tessaron-designer-bench-'));

const harness = spawnHarness(path.join(build, 'bin', 'tessaron-web-harness'),
  ['designer', '--layout-path', path.join(work, 'layout.json')], { stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((resolve, reject) => {
  let text = '';
  harness.stdout.on('data', (chunk) => {
    text += chunk;
    const match = text.match(/^url (\S+)$/m);
    if (match) resolve(match[1]);
  });
  harness.on('exit', () => reject(new Error('the harness stopped')));
});

const browser = await launchChromium(path.join(build, 'node', 'node_modules'), { viewport: { width: 1400, height: 860 } });
try {
  const page = browser.context.pages()[0] || await browser.context.newPage();
  await page.goto(url);
  await page.waitForSelector('#layers li');
  while (await page.locator('.item').count() < 100) await page.click('#addRect');
  const items = await page.locator('.item').count();
  const id = await page.evaluate(() => window.tessaronDesigner.state.selectedItemId);
  await page.evaluate(() => {
    window.moveTimes = [];
    let start = 0;
    document.addEventListener('pointermove', () => { start = performance.now(); }, { capture: true });
    window.addEventListener('pointermove', () => {
      document.querySelector('.item.selected')?.getBoundingClientRect();
      window.moveTimes.push(performance.now() - start);
    });
  });
  const box = await page.locator(`.item[data-id="${id}"]`).boundingBox();
  const x0 = box.x + box.width / 2, y0 = box.y + box.height / 2;
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  for (let i = 1; i <= moves; ++i) await page.mouse.move(x0 + (i % 100) * 3, y0 + (i % 50) * 2);
  await page.mouse.up();
  const times = (await page.evaluate(() => window.moveTimes)).sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(2);
  console.log(`drag over ${items} items, ${times.length} moves: median ${at(0.5)} ms, 95th percentile ${at(0.95)} ms, `
    + `worst ${times.at(-1).toFixed(2)} ms (limit 16 ms per move)`);
} finally {
  await browser.close();
  harness.kill();
  rmSync(work, { recursive: true, force: true });
}
