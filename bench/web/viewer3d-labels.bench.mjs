// The 3D viewer's coordinate box labels as laid out on each frame that turns the view, in node:
//   node bench/web/viewer3d-labels.bench.mjs [runs]
// Builds the labels of a long survey box and times choosing the RL labels' places among the others
// (three places each), against one frame, 16 ms.
import { loadavg } from 'node:os';

import { importPageModule } from '../../tests/web/page/page-modules.mjs';

const { coordinateBoxLabels, labelPlaces } = await importPageModule('src/web/viewer3d/page/viewer-math.js');

const runs = Math.max(1, Number(process.argv[2]) || 20000);
const bounds = { east: [641596, 659743], north: [7229680, 7233094], rl: [-170, 451] };
const origin = { east: 650000, north: 7231000, rl: 100 };
const labels = coordinateBoxLabels(bounds, origin, 10, 380);
// A plain oblique view onto the screen: x east and south, y up and north, 1280 × 800 pixels.
const screen = (x, y, z) => [640 + (x + 0.5 * z) / 30, 400 - (y - 0.4 * z) / 30];
const input = labels.map((label) => {
  const [x, y] = screen(label.x, label.y, label.z);
  const width = 12 * label.text.length;
  const box = (anchor) => ({ left: x - anchor * width, top: y - 12, right: x + (1 - anchor) * width, bottom: y + 12 });
  return label.axis === 'RL' ? { places: [box(0), box(1), box(0.5)], yields: true } : { places: [box(0.5)], yields: false };
});
console.log(`${labels.length} labels, ${input.filter((l) => l.yields).length} of them RL (load ${loadavg().map((v) => v.toFixed(1)).join(' ')})`);
let drawn = 0;
const times = [];
for (let round = 0; round < 5; ++round) {
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < runs; ++i) drawn += labelPlaces(input).filter((p) => p >= 0).length;
  times.push(Number(process.hrtime.bigint() - t0) / 1e6 / runs);
}
times.sort((a, b) => a - b);
console.log(`layout per frame: median ${(times[2] * 1000).toFixed(1)} µs, worst ${(times[4] * 1000).toFixed(1)} µs of 16 ms `
  + `(${drawn / runs / 5} labels drawn)`);
