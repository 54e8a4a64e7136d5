// The 3D viewer page's arithmetic: terrain sampling, texel decoding, ribbon columns, ticks and
// value texts.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { importPageModule } from './page-modules.mjs';

const {
  COLOUR_RAMP_ERROR, blockTree, colourIndex, coordinateBoxLabels, coverageMask, cursorInBounds, decodeColourRamp,
  displayTransform, formatValue, labelPlaces, makeTerrainSampler, maskCovers, maskHas, metaText, niceTicks, pageResource, rayBlocks,
  rayTriangles, sectionColumns, stationOnSegment, texelIndex, texelRow, texelValue, triangleBox, validMultiplier,
} = await importPageModule('src/web/viewer3d/page/viewer-math.js');

// 3 × 3 nodes over 0..200 east, 0..100 north; row 0 is the north edge.
const basemap = (demName, rls = [10, 20, 30, 40, 50, 60, 70, 80, 90]) => ({
  minEast: 0, maxEast: 200, minNorth: 0, maxNorth: 100, demName, topo: { width: 3, height: 3, rls },
});

test('terrain sampler interpolates the grid and treats the outside by DEM name', () => {
  const station = makeTerrainSampler(basemap(''));
  const dem = makeTerrainSampler(basemap('dem.tif'));
  const cases = [
    // [east, north, from stations, from the DEM]
    [0, 100, 10, 10],           // north-west node
    [200, 0, 90, 90],           // south-east node
    [50, 75, 30, 30],           // the middle of the first cell
    [150, 25, 70, 70],
    [-50, 100, 10, NaN],        // west of the extent: edge value, or nothing with a DEM
    [300, -10, 90, NaN],
    [NaN, 50, NaN, NaN],
    [100, Infinity, NaN, NaN],
  ];
  for (const [east, north, fromStations, fromDem] of cases) {
    assert.deepEqual([station(east, north), dem(east, north)], [fromStations, fromDem], `${east}, ${north}`);
  }
});

test('terrain sampler needs a whole grid with a positive extent', () => {
  for (const broken of [
    null,
    { ...basemap(''), topo: { width: 1, height: 3, rls: [1, 2, 3] } },
    { ...basemap(''), topo: { width: 3, height: 3, rls: [1, 2, 3] } },
    { ...basemap(''), maxEast: 0 },
    { ...basemap(''), minNorth: 100 },
  ]) {
    assert.equal(makeTerrainSampler(broken), null);
  }
});

test('a missing node voids only the triangles that use it', () => {
  // The north-west node of the first cell missing: its lower-left triangle has no value, the
  // upper-right one (through the south-east node) keeps its own.
  const sampler = makeTerrainSampler(basemap('', [null, 20, 30, 40, 50, 60, 70, 80, 90]));
  assert.ok(Number.isNaN(sampler(10, 90)));
  assert.ok(Math.abs(sampler(90, 60) - (50 + (40 - 50) * 0.1 + (20 - 50) * 0.2)) < 1e-9);
  // The north-east node missing voids both triangles of that cell.
  const noNorthEast = makeTerrainSampler(basemap('', [10, null, 30, 40, 50, 60, 70, 80, 90]));
  assert.ok(Number.isNaN(noNorthEast(10, 90)));
  assert.ok(Number.isNaN(noNorthEast(90, 60)));
});

test('texels decode to a 24-bit value and a ramp row from their alpha', () => {
  assert.equal(texelValue(255, 255, 255), 1);
  assert.equal(texelValue(0, 0, 0), 0);
  assert.equal(texelValue(128, 0, 0), 128 * 65536 / 16777215);
  assert.deepEqual([255, 128, 26, 25, 0].map(texelRow), ['full', 'faded', 'faded', 'hole', 'hole']);
});

test('colour range maps data values onto the ramp', () => {
  const range = { min: 0, max: 100 };
  const t = displayTransform({ minimum: 25, maximum: 75 }, range);
  // Values are fractions of the data range: 25 and 75 are the ramp's ends.
  assert.deepEqual([0, 0.25, 0.5, 0.75, 1].map((v) => colourIndex(v, t, 5)), [0, 0, 2, 4, 4]);
  // A flat data range or display range never divides by zero.
  const flat = displayTransform({ minimum: 5, maximum: 5 }, { min: 5, max: 5 });
  assert.ok(Number.isFinite(flat.displayMin) && Number.isFinite(flat.displayScale));
});

test('colour ramps need two whole rows of at least two colours', () => {
  const base64 = (n) => Buffer.alloc(n, 7).toString('base64');
  assert.deepEqual(decodeColourRamp(base64(16)).count, 2);
  assert.deepEqual(decodeColourRamp(base64(8 * 256)).count, 256);
  for (const bad of [base64(8), base64(20), base64(0), 'not base64 !!']) {
    assert.throws(() => decodeColourRamp(bad), { message: COLOUR_RAMP_ERROR }, bad);
  }
});

test('ribbon columns run from minS to maxS whatever the station order', () => {
  const texture = { minS: 0, maxS: 100, minRl: -50, maxRl: 50 };
  const decreasing = sectionColumns({
    texture, stations: [{ s: 100, east: 10, north: 1 }, { s: 50, east: 5, north: 1 }, { s: 0, east: 0, north: 1 }],
  });
  assert.deepEqual(decreasing.map((c) => [c.s, c.east, c.u]), [[0, 0, 0], [50, 5, 0.5], [100, 10, 1]]);

  // Stations inside the texture's range: extra columns at minS and maxS at the end positions.
  const inside = sectionColumns({
    texture, stations: [{ s: 20, east: 2, north: 7 }, { s: 60, east: 6, north: 7 }],
  });
  assert.deepEqual(inside.map((c) => [c.s, c.east, c.north, c.u]),
    [[0, 2, 7, 0], [20, 2, 7, 0.2], [60, 6, 7, 0.6], [100, 6, 7, 1]]);

  // Unusable stations are dropped; too few of them, or an empty extent, draw nothing.
  const sparse = { texture, stations: [{ s: 10, east: 1, north: 1 }, { s: 20, east: null, north: 1 }, { s: NaN, east: 1, north: 1 }] };
  assert.equal(sectionColumns(sparse), null);
  const two = [{ s: 0, east: 0, north: 0 }, { s: 100, east: 1, north: 0 }];
  assert.equal(sectionColumns({ texture: { ...texture, maxS: 0 }, stations: two }), null);
  assert.equal(sectionColumns({ texture: { ...texture, maxRl: -50 }, stations: two }), null);
});

test('texel lookup clamps into the coverage mask', () => {
  assert.equal(texelIndex(0, 0, 4, 3), 0);
  assert.equal(texelIndex(1, 1, 4, 3), 11);
  assert.equal(texelIndex(0.5, 0.5, 4, 3), 6);
  assert.equal(texelIndex(-0.1, 1.2, 4, 3), 8);
});

test('coverage masks mark every texel but the holes, across word boundaries', () => {
  // 7 × 5 texels, so that rows and 32-bit words do not line up; alpha 0 is a hole, 128 faded.
  const width = 7;
  const height = 5;
  const alpha = (i) => [0, 1, 128, 255][(i * 5 + (i >> 3)) % 4];
  const rgba = new Uint8Array(4 * width * height);
  for (let i = 0; i < width * height; ++i) rgba.set([200, 100, 50, alpha(i)], 4 * i);
  const mask = coverageMask(rgba, width, height);
  assert.equal(mask.bits.length, 2);
  for (let i = 0; i < width * height; ++i) assert.equal(maskHas(mask, i), alpha(i) !== 0, `texel ${i}`);
  for (const [u, v, index] of [[0, 0, 0], [0.99, 0, 6], [0, 0.99, 28], [0.5, 0.5, 17], [1, 1, 34], [-1, 2, 28]]) {
    assert.equal(maskCovers(mask, u, v), alpha(index) !== 0, `${u}, ${v}`);
  }
});

// A seeded generator, so that a failing case can be replayed.
function random(seed) {
  let x = seed;
  return () => {
    x = (x * 1103515245 + 12345) % 2147483648;
    return x / 2147483648;
  };
}

test('a ray meets a triangle from either face, ahead of its origin, with its weights', () => {
  const block = { positions: new Float32Array([0, 0, 0, 4, 0, 0, 0, 2, 0]), triangles: new Uint32Array([0, 1, 2]) };
  const cases = [
    // [origin, direction, [t, weight of corner 1, weight of corner 2] or null]
    [[1, 0.5, 5], [0, 0, -1], [5, 0.25, 0.25]],
    [[1, 0.5, -5], [0, 0, 2], [2.5, 0.25, 0.25]],    // from behind, with a longer step
    [[1, 0.5, 5], [0, 0, 1], null],                  // pointing away
    [[3, 1.5, 5], [0, 0, -1], null],                 // beside the hypotenuse
    [[1, 0.5, 5], [1, 0, 0], null],                  // parallel to the plane
    [[0, 0, 1], [0, 0, -1], [1, 0, 0]],              // through a corner
  ];
  for (const [origin, direction, expected] of cases) {
    const hits = [];
    rayTriangles(block, origin, direction, (t, b, c, offset) => hits.push([t, b, c, offset]));
    if (!expected) {
      assert.deepEqual(hits, [], `${origin} → ${direction}`);
      continue;
    }
    assert.equal(hits.length, 1, `${origin} → ${direction}`);
    hits[0].slice(0, 3).forEach((value, k) => assert.ok(Math.abs(value - expected[k]) < 1e-9, `${origin} → ${direction}: ${hits[0]}`));
  }
});

test('the block tree finds the same triangle hits as testing every block', () => {
  const next = random(7);
  // Strips of triangles scattered over a 1000-unit cube, some flat on an axis plane, so that some
  // rays run parallel to box faces.
  const blocks = [];
  for (let b = 0; b < 300; ++b) {
    const base = [next() * 1000, next() * 1000, next() * 1000];
    const flat = b % 5 === 0 ? b % 3 : -1;
    const corners = [];
    for (let v = 0; v < 8; ++v) for (let k = 0; k < 3; ++k) corners.push(k === flat ? base[k] : base[k] + next() * 60);
    const triangles = [];
    for (let t = 0; t + 2 < 8; ++t) triangles.push(t, t + 1, t + 2);
    const positions = new Float32Array(corners);
    blocks.push({ id: b, positions, triangles: new Uint32Array(triangles), box: triangleBox(positions, triangles) });
  }
  const tree = blockTree(blocks);
  assert.equal(tree.blocks.length, blocks.length);
  const hitsOf = (visitAll, o, d) => {
    const hits = [];
    visitAll((block) => rayTriangles(block, o, d, (t, _b, _c, offset) => hits.push(`${block.id}:${offset}:${t.toFixed(6)}`)));
    return hits.sort();
  };
  let met = 0;
  for (let r = 0; r < 400; ++r) {
    const o = [next() * 1200 - 100, next() * 1200 - 100, next() * 1200 - 100];
    const target = blocks[r % blocks.length].box;
    const d = [0, 1, 2].map((k) => target[k] + (target[k + 3] - target[k]) * next() - o[k]);
    if (r % 4 === 0) d[r % 3] = 0;
    const expected = hitsOf((visit) => blocks.forEach(visit), o, d);
    assert.deepEqual(hitsOf((visit) => rayBlocks(tree, o, d, visit), o, d), expected, `ray ${r}`);
    if (expected.length) ++met;
  }
  assert.ok(met > 100, `only ${met} rays met a triangle`);
  const visited = [];
  rayBlocks(tree, [-100, -100, -100], [-1, 0, 0], (block) => visited.push(block));
  assert.deepEqual(visited, [], 'a ray away from every box visits nothing');
  rayBlocks(blockTree([]), [0, 0, 0], [1, 0, 0], () => assert.fail('an empty tree has no blocks'));
});

test('nice ticks fall on 1, 2 and 5 steps', () => {
  assert.deepEqual(niceTicks(0, 100, 5), [0, 20, 40, 60, 80, 100]);
  assert.deepEqual(niceTicks(643861, 645025, 5), [644000, 644500, 645000]);
  assert.deepEqual(niceTicks(-46.5, 424.4, 4), [0, 200, 400]);
  assert.deepEqual(niceTicks(0.05, 0.31, 4), [0.1, 0.2, 0.30000000000000004]);
  assert.deepEqual(niceTicks(5, 5, 4), []);
});

test('values show six significant digits, whole numbers from 10000', () => {
  const cases = [[0, '0'], [424.375, '424.375'], [-46.4851, '-46.4851'], [1.5, '1.5'], [100, '100'],
    [7230899.4, '7230899'], [-12345.6, '-12346'], [0.000123456789, '0.000123457'], [9999.996, '10000']];
  for (const [value, text] of cases) assert.equal(formatValue(value), text, String(value));
});

test('meta line names the project, the CRS, the sections and the exaggeration', () => {
  assert.equal(metaText('survey', 'EPSG:28354', 3, 1), 'survey • CRS: EPSG:28354 • 3 section(s)');
  assert.equal(metaText('', '', 0, 2.5), 'CRS: not set • 0 section(s) • VE ×2.5');
});

test('size inputs take quarter steps from 0.25 to 10', () => {
  assert.deepEqual(['1', '0.25', '10', '2.75'].map(validMultiplier), [1, 0.25, 10, 2.75]);
  assert.deepEqual(['', '0', '10.25', '1.1', 'abc', ' '].map(validMultiplier), [null, null, null, null, null, null]);
});

test('a linked cursor outside the data bounds is not drawn', () => {
  const bounds = { east: [0, 100], north: [0, 50], rl: [-10, 10] };
  assert.deepEqual(cursorInBounds({ east: 50, north: 25, rl: 0 }, bounds), { east: 50, north: 25, rl: 0 });
  assert.deepEqual(cursorInBounds({ east: 100 + 1e-7, north: 0, rl: 10 }, bounds), { east: 100, north: 0, rl: 10 });
  assert.equal(cursorInBounds({ east: 101, north: 25, rl: 0 }, bounds), null);
  assert.equal(cursorInBounds({ east: 50, north: 25, rl: NaN }, bounds), null);
});

test('a hit on a digitised path takes the station between its points', () => {
  const a = [0, 0, 0, 100];
  const b = [10, 0, 0, 200];
  assert.equal(stationOnSegment(a, b, [2.5, 3, 0]), 125);
  assert.equal(stationOnSegment(a, b, [-5, 0, 0]), 100);
  assert.equal(stationOnSegment(a, b, [50, 0, 0]), 200);
  assert.equal(stationOnSegment(a, a, [5, 0, 0]), 100);
});

test('scene addresses stay in the page folder on the page server', () => {
  const page = 'http://127.0.0.1:4100/0123abcd/index.html';
  assert.equal(pageResource('texture/2.png?v=7', page), 'http://127.0.0.1:4100/0123abcd/texture/2.png?v=7');
  assert.equal(pageResource('basemap.png?v=1', page), 'http://127.0.0.1:4100/0123abcd/basemap.png?v=1');
  for (const foreign of ['http://evil.example/x.png', '//evil.example/x.png', '../other/texture/1.png',
    '/0123abcd-other/x.png', 'javascript:alert(1)', 'data:image/png;base64,AAAA', '', null, 7]) {
    assert.equal(pageResource(foreign, page), null, String(foreign));
  }
});

test('RL labels name true RLs at their exaggerated heights', () => {
  // A scene below sea level whose origin is not at RL 0.
  const bounds = { east: [500100, 500900], north: [7100000, 7100400], rl: [-320, 70] };
  const origin = { east: 500000, north: 7100000, rl: 60 };
  const rlLabels = (exaggeration) => coordinateBoxLabels(bounds, origin, exaggeration, 5).filter((l) => l.text.endsWith(' RL'));
  const texts = (labels) => [...new Set(labels.map((l) => l.text))];
  assert.deepEqual(texts(rlLabels(1)), ['-300 RL', '-200 RL', '-100 RL', '0 RL']);
  for (const exaggeration of [0.5, 2.5, 10]) {
    const labels = rlLabels(exaggeration);
    assert.deepEqual(texts(labels), texts(rlLabels(1)), `VE ${exaggeration}`);
    for (const label of labels) assert.equal(label.y, (Number.parseFloat(label.text) - origin.rl) * exaggeration, label.text);
  }
  const east = coordinateBoxLabels(bounds, origin, 2.5, 5).filter((l) => l.text.endsWith(' E'));
  assert.ok(east.some((l) => l.text === '500400 E' && l.x === 400), east.map((l) => l.text).join(', '));
});

test('RL labels climb each vertical edge at their own heights, clear of each other and of the E and N labels', () => {
  // A long low survey, where the labels stand taller than the box's RL range at 1 x, and a compact one.
  const wide = { east: [641596, 659743], north: [7229680, 7233094], rl: [-170, 451] };
  const compact = { east: [643861, 645025], north: [7229995, 7230899], rl: [-46, 424] };
  const origin = { east: 650000, north: 7231000, rl: 100 };
  for (const { bounds, exaggeration, size, values } of [
    { bounds: wide, exaggeration: 1, size: 330, values: [0] },
    { bounds: wide, exaggeration: 3, size: 335, values: [0, 200, 400] },
    { bounds: wide, exaggeration: 10, size: 380, values: [0, 200, 400] },
    { bounds: compact, exaggeration: 1, size: 28, values: [0, 200, 400] },
    { bounds: compact, exaggeration: 0.5, size: 27, values: [0, 200, 400] },
  ]) {
    const name = `${bounds === wide ? 'wide' : 'compact'} box at ${exaggeration} x`;
    const labels = coordinateBoxLabels(bounds, origin, exaggeration, size);
    const x0 = bounds.east[0] - origin.east, x1 = bounds.east[1] - origin.east;
    const z0 = -(bounds.north[1] - origin.north), z1 = -(bounds.north[0] - origin.north);
    const y0 = (bounds.rl[0] - origin.rl) * exaggeration, y1 = (bounds.rl[1] - origin.rl) * exaggeration;
    const edges = new Map();
    for (const label of labels.filter((l) => l.axis === 'RL')) {
      const key = `${label.x < x0 ? 'west' : 'east'} ${label.z < z0 ? 'north' : 'south'}`;
      assert.ok((label.x < x0 || label.x > x1) && (label.z < z0 || label.z > z1), `${name}: ${label.text} on the box, not off its corner`);
      if (!edges.has(key)) edges.set(key, []);
      edges.get(key).push(label);
    }
    assert.equal(edges.size, 4, name);
    for (const [edge, column] of edges) {
      const where = `${name}, ${edge} edge`;
      assert.deepEqual(column.map((l) => l.text), values.map((v) => `${v} RL`), where);
      const ys = column.map((l) => l.y);
      column.forEach((l, i) => assert.equal(l.y, (values[i] - origin.rl) * exaggeration, `${where}: ${l.text}`));
      for (const y of ys) assert.ok(y >= y0 && y <= y1, `${where}: ${y} outside the box's ${y0} to ${y1}`);
      for (let i = 1; i < ys.length; ++i) assert.ok(ys[i] - ys[i - 1] >= 1.5 * size, `${where}: labels ${ys[i] - ys[i - 1]} apart`);
    }
    for (const rl of labels.filter((l) => l.axis === 'RL')) {
      for (const other of labels.filter((l) => l.axis === 'E' || l.axis === 'N')) {
        const apart = Math.hypot(rl.x - other.x, rl.y - other.y, rl.z - other.z);
        assert.ok(apart >= size, `${name}: ${rl.text} ${apart} from ${other.text}`);
      }
    }
  }
});

test('a yielding label takes the first of its places clear of the labels drawn before it', () => {
  const box = (left, top, width = 40, height = 10) => ({ left, top, right: left + width, bottom: top + height });
  const northing = { places: [box(100, 100)], yields: false };
  for (const { name, labels, gap, expected } of [
    { name: 'clear first place', labels: [northing, { places: [box(0, 0), box(100, 100)], yields: true }], expected: [0, 0] },
    { name: 'first place on a northing', labels: [northing, { places: [box(120, 105), box(200, 105)], yields: true }], expected: [0, 1] },
    { name: 'every place taken', labels: [northing, { places: [box(110, 95), box(90, 104)], yields: true }], expected: [0, -1] },
    { name: 'off screen', labels: [northing, { places: [null, box(0, 0)], yields: true }], expected: [0, 1] },
    { name: 'nowhere on screen', labels: [{ places: [null], yields: true }], expected: [-1] },
    { name: 'fixed labels go first wherever listed',
      labels: [{ places: [box(100, 100)], yields: true }, northing], expected: [-1, 0] },
    { name: 'fixed labels are drawn over each other', labels: [northing, northing], expected: [0, 0] },
    { name: 'earlier yielding labels go first',
      labels: [{ places: [box(0, 0)], yields: true }, { places: [box(30, 5), box(0, 30)], yields: true }], expected: [0, 1] },
    { name: 'within the gap', labels: [northing, { places: [box(141, 100)], yields: true }], expected: [0, -1] },
    { name: 'beyond a smaller gap', labels: [northing, { places: [box(141, 100)], yields: true }], gap: 0.5, expected: [0, 0] },
  ]) {
    assert.deepEqual(labelPlaces(labels, gap), expected, name);
  }
});
