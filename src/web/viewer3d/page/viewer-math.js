// The viewer page's arithmetic, free of the DOM and of three.js so that node can test it.

export const COLOUR_RAMP_ERROR = 'Invalid 3D section colour ramp received from Tessaron.';

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);

// Base64 "lutRgba": two rows of N RGBA colours (full strength, then faded), N at least 2.
export function decodeColourRamp(text) {
  let bytes;
  try {
    const binary = atob(String(text));
    bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  } catch {
    throw new Error(COLOUR_RAMP_ERROR);
  }
  if (bytes.length < 16 || bytes.length % 8 !== 0) throw new Error(COLOUR_RAMP_ERROR);
  return { bytes, count: bytes.length / 8 };
}

// The shader's reading of a texel: hole below alpha 0.1, faded ramp row below 0.75.
export function texelRow(alpha) {
  const a = alpha / 255;
  if (a < 0.1) return 'hole';
  return a < 0.75 ? 'faded' : 'full';
}

// The 24-bit packed value of a texel, 0 to 1.
export function texelValue(r, g, b) {
  return (r * 65536 + g * 256 + b) / 16777215;
}

// The shader's display minimum and scale for a section's colours over its data range.
export function displayTransform(colours, dataRange) {
  const min = Number(dataRange?.min);
  const max = Number(dataRange?.max);
  const span = Math.max(max - min, 1e-12);
  const minimum = Number(colours?.minimum);
  const maximum = Number(colours?.maximum);
  return { displayMin: (minimum - min) / span, displayScale: span / Math.max(maximum - minimum, 1e-12) };
}

// The colour index the shader picks for a texel value.
export function colourIndex(value, transform, count) {
  const norm = clamp((value - transform.displayMin) * transform.displayScale, 0, 1);
  return Math.floor(norm * (count - 1) + 0.5);
}

// The ribbon's columns along a section: stations in ascending "s", widened to the texture's
// station range, each with its texture u. Null when the section cannot be drawn.
export function sectionColumns(section) {
  const texture = section?.texture ?? {};
  const stations = (Array.isArray(section?.stations) ? section.stations : []).filter(
    (st) => st && isNum(st.s) && isNum(st.east) && isNum(st.north));
  const minS = Number(texture.minS);
  const maxS = Number(texture.maxS);
  if (stations.length < 2 || !(maxS > minS) || !(Number(texture.maxRl) > Number(texture.minRl))) return null;
  const ordered = stations[stations.length - 1].s >= stations[0].s ? stations.slice() : stations.slice().reverse();
  const columns = ordered.map((st) => ({ s: st.s, east: st.east, north: st.north }));
  if (columns[0].s > minS) columns.unshift({ s: minS, east: columns[0].east, north: columns[0].north });
  const last = columns[columns.length - 1];
  if (last.s < maxS) columns.push({ s: maxS, east: last.east, north: last.north });
  for (const column of columns) column.u = clamp((column.s - minS) / (maxS - minS), 0, 1);
  return columns;
}

// The terrain RL at (east, north) from a basemap object, NaN where there is none; null when the
// basemap has no usable terrain grid.
export function makeTerrainSampler(basemap) {
  const topo = basemap?.topo;
  if (!topo) return null;
  const width = Number(topo.width);
  const height = Number(topo.height);
  const rls = topo.rls;
  const minEast = Number(basemap.minEast);
  const maxEast = Number(basemap.maxEast);
  const minNorth = Number(basemap.minNorth);
  const maxNorth = Number(basemap.maxNorth);
  const spanE = maxEast - minEast;
  const spanN = maxNorth - minNorth;
  if (!(width >= 2) || !(height >= 2) || !Array.isArray(rls) || rls.length !== width * height) return null;
  if (!(spanE > 0) || !(spanN > 0)) return null;
  const strict = typeof basemap.demName === 'string' && basemap.demName !== '';
  const node = (x, y) => {
    const v = rls[y * width + x];
    return isNum(v) ? v : NaN;
  };
  return (east, north) => {
    if (!Number.isFinite(east) || !Number.isFinite(north)) return NaN;
    if (strict && (east < minEast || east > maxEast || north < minNorth || north > maxNorth)) return NaN;
    const fx = clamp((east - minEast) / spanE * (width - 1), 0, width - 1);
    const fy = clamp((maxNorth - north) / spanN * (height - 1), 0, height - 1);
    const x0 = Math.min(Math.floor(fx), width - 2);
    const y0 = Math.min(Math.floor(fy), height - 2);
    const tx = fx - x0;
    const ty = fy - y0;
    const h00 = node(x0, y0);
    const h10 = node(x0 + 1, y0);
    const h01 = node(x0, y0 + 1);
    const h11 = node(x0 + 1, y0 + 1);
    if (tx + ty <= 1 && Number.isFinite(h00) && Number.isFinite(h10) && Number.isFinite(h01))
      return h00 + (h10 - h00) * tx + (h01 - h00) * ty;
    if (tx + ty >= 1 && Number.isFinite(h11) && Number.isFinite(h01) && Number.isFinite(h10))
      return h11 + (h01 - h11) * (1 - tx) + (h10 - h11) * (1 - ty);
    return NaN;
  };
}

// The index of a texture coordinate's texel in a coverage mask of width × height bytes.
export function texelIndex(u, v, width, height) {
  const column = clamp(Math.floor(u * width), 0, width - 1);
  const row = clamp(Math.floor(v * height), 0, height - 1);
  return row * width + column;
}

// One bit per texel of a width × height RGBA image, set where the texel is not a hole (alpha 0);
// rows as they come, so that texelIndex addresses it.
export function coverageMask(rgba, width, height) {
  const count = width * height;
  const bits = new Uint32Array(Math.ceil(count / 32));
  for (let i = 0; i < count; ++i) if (rgba[4 * i + 3] !== 0) bits[i >>> 5] |= 1 << (i & 31);
  return { width, height, bits };
}

export const maskHas = (mask, index) => (mask.bits[index >>> 5] & (1 << (index & 31))) !== 0;

export function maskCovers(mask, u, v) {
  return maskHas(mask, texelIndex(u, v, mask.width, mask.height));
}

// --- Ray picking over blocks of triangles ---------------------------------------------------------
// A block is { positions (x, y, z runs), triangles (three vertex indices each), box: [min x, y, z,
// max x, y, z] } plus whatever its owner keeps on it.

export function triangleBox(positions, triangles) {
  const box = [Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity];
  for (const vertex of triangles) {
    for (let k = 0; k < 3; ++k) {
      const value = positions[3 * vertex + k];
      if (value < box[k]) box[k] = value;
      if (value > box[k + 3]) box[k + 3] = value;
    }
  }
  return box;
}

const LEAF_BLOCKS = 4;

// A bounding-volume tree over blocks: halves at the median along the widest spread of block
// centres, down to a few blocks a leaf.
export function blockTree(blocks) {
  const order = blocks.slice();
  const nodes = [];
  const build = (first, count) => {
    const box = [Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity];
    const low = [Infinity, Infinity, Infinity];
    const high = [-Infinity, -Infinity, -Infinity];
    for (let i = first; i < first + count; ++i) {
      const b = order[i].box;
      for (let k = 0; k < 3; ++k) {
        box[k] = Math.min(box[k], b[k]);
        box[k + 3] = Math.max(box[k + 3], b[k + 3]);
        const centre = b[k] + b[k + 3];
        low[k] = Math.min(low[k], centre);
        high[k] = Math.max(high[k], centre);
      }
    }
    const node = { box, first, count, left: -1, right: -1 };
    const index = nodes.length;
    nodes.push(node);
    const axis = [0, 1, 2].reduce((best, k) => (high[k] - low[k] > high[best] - low[best] ? k : best), 0);
    if (count > LEAF_BLOCKS && high[axis] > low[axis]) {
      const part = order.slice(first, first + count).sort((a, b) => (a.box[axis] + a.box[axis + 3]) - (b.box[axis] + b.box[axis + 3]));
      for (let i = 0; i < count; ++i) order[first + i] = part[i];
      const half = count >> 1;
      node.left = build(first, half);
      node.right = build(first + half, count - half);
    }
    return index;
  };
  if (order.length) build(0, order.length);
  return { blocks: order, nodes };
}

// Whether the ray o + t·d, t ≥ 0, meets the box.
function rayMeetsBox(box, o, d) {
  let near = 0;
  let far = Infinity;
  for (let k = 0; k < 3; ++k) {
    if (d[k] === 0) {
      if (o[k] < box[k] || o[k] > box[k + 3]) return false;
      continue;
    }
    const t1 = (box[k] - o[k]) / d[k];
    const t2 = (box[k + 3] - o[k]) / d[k];
    near = Math.max(near, Math.min(t1, t2));
    far = Math.min(far, Math.max(t1, t2));
    if (near > far) return false;
  }
  return true;
}

// Calls visit(block) for every block whose box the ray meets, passing only through the tree's
// boxes on the way to them.
export function rayBlocks(tree, o, d, visit) {
  if (!tree.nodes.length) return;
  const stack = [0];
  while (stack.length) {
    const node = tree.nodes[stack.pop()];
    if (!rayMeetsBox(node.box, o, d)) continue;
    if (node.left >= 0) {
      stack.push(node.right, node.left);
      continue;
    }
    for (let i = node.first; i < node.first + node.count; ++i) {
      const block = tree.blocks[i];
      if (node.count === 1 || rayMeetsBox(block.box, o, d)) visit(block);
    }
  }
}

// Calls hit(t, b, c, offset) for each of the block's triangles the ray meets from either face,
// with the ray parameter t ≥ 0, the barycentric weights of the second and third corner and the
// triangle's offset in block.triangles.
export function rayTriangles(block, o, d, hit) {
  const p = block.positions;
  const tri = block.triangles;
  for (let offset = 0; offset < tri.length; offset += 3) {
    const a = 3 * tri[offset];
    const b = 3 * tri[offset + 1];
    const c = 3 * tri[offset + 2];
    const e1x = p[b] - p[a], e1y = p[b + 1] - p[a + 1], e1z = p[b + 2] - p[a + 2];
    const e2x = p[c] - p[a], e2y = p[c + 1] - p[a + 1], e2z = p[c + 2] - p[a + 2];
    const px = d[1] * e2z - d[2] * e2y, py = d[2] * e2x - d[0] * e2z, pz = d[0] * e2y - d[1] * e2x;
    const det = e1x * px + e1y * py + e1z * pz;
    if (det === 0) continue;
    const sx = o[0] - p[a], sy = o[1] - p[a + 1], sz = o[2] - p[a + 2];
    const wb = (sx * px + sy * py + sz * pz) / det;
    if (wb < 0 || wb > 1) continue;
    const qx = sy * e1z - sz * e1y, qy = sz * e1x - sx * e1z, qz = sx * e1y - sy * e1x;
    const wc = (d[0] * qx + d[1] * qy + d[2] * qz) / det;
    if (wc < 0 || wb + wc > 1) continue;
    const t = (e2x * qx + e2y * qy + e2z * qz) / det;
    if (t >= 0) hit(t, wb, wc, offset);
  }
}

// Ticks at "nice" steps over [min, max].
export function niceTicks(min, max, target) {
  const range = max - min;
  if (!Number.isFinite(range) || range <= 0 || !(target > 0)) return [];
  const raw = range / target;
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  let step = 10 * power;
  for (const m of [1, 2, 5, 10]) {
    if (m * power >= raw) {
      step = m * power;
      break;
    }
  }
  const ticks = [];
  for (let k = Math.ceil(min / step); k * step <= max + step * 1e-6; ++k) ticks.push(k === 0 ? 0 : k * step);
  return ticks;
}

// The coordinate box's labels in scene units (x east, y up by the exaggeration, z south of the
// origin), at nice ticks of the true coordinates; `size` is a label's height, and the labels stand
// off the box by 0.8 of it. Each carries its axis: 'E', 'N', 'RL' or '' for the side names.
export function coordinateBoxLabels(bounds, origin, exaggeration, size) {
  const offset = 0.8 * size;
  const x0 = bounds.east[0] - origin.east;
  const x1 = bounds.east[1] - origin.east;
  const y0 = (bounds.rl[0] - origin.rl) * exaggeration;
  const y1 = (bounds.rl[1] - origin.rl) * exaggeration;
  const z0 = -(bounds.north[1] - origin.north);
  const z1 = -(bounds.north[0] - origin.north);
  const labels = [];
  const add = (axis, text, x, y, z, scale = 1) => labels.push({ axis, text, x, y, z, scale });
  for (const east of niceTicks(bounds.east[0], bounds.east[1], 5)) {
    const x = east - origin.east;
    add('E', `${formatValue(east)} E`, x, y0 - 2 * offset, z0 - offset);
    add('E', `${formatValue(east)} E`, x, y0 - 2 * offset, z1 + offset);
  }
  for (const north of niceTicks(bounds.north[0], bounds.north[1], 5)) {
    const z = -(north - origin.north);
    add('N', `${formatValue(north)} N`, x0 - offset, y0 - 4 * offset, z);
    add('N', `${formatValue(north)} N`, x1 + offset, y0 - 4 * offset, z);
  }
  // Up each vertical edge, off its corner, no closer together than one and a half label heights:
  // a low box holds fewer RL labels rather than a pile of them at its corners.
  const out = offset * Math.SQRT1_2;
  const rlTicks = niceTicks(bounds.rl[0], bounds.rl[1], Math.min(4, (y1 - y0) / (1.5 * size)));
  for (const rl of rlTicks) {
    const y = (rl - origin.rl) * exaggeration;
    for (const [x, z] of [[x0 - out, z0 - out], [x1 + out, z0 - out], [x0 - out, z1 + out], [x1 + out, z1 + out]])
      add('RL', `${formatValue(rl)} RL`, x, y, z);
  }
  const xm = (x0 + x1) / 2;
  const zm = (z0 + z1) / 2;
  const yTitle = y0 - 7 * offset;
  add('', 'East', x1 + offset, yTitle, zm, 1.2);
  add('', 'West', x0 - offset, yTitle, zm, 1.2);
  add('', 'North', xm, yTitle, z0 - offset, 1.2);
  add('', 'South', xm, yTitle, z1 + offset, 1.2);
  return labels;
}

// Where to draw labels, from their screen boxes { left, top, right, bottom } in order of
// precedence: each label's `places` are the boxes it may take (null where it is off screen), and
// the others take their first place as it is. A label that `yields` takes the first of its places
// that comes within `gap` of no label already drawn, or none. The chosen place's index for each
// label, -1 for none.
export function labelPlaces(labels, gap = 2) {
  const drawn = [];
  const meets = (a, b) => a.left < b.right + gap && b.left < a.right + gap && a.top < b.bottom + gap && b.top < a.bottom + gap;
  const chosen = labels.map((label) => {
    if (label.yields) return -1;
    if (label.places[0]) drawn.push(label.places[0]);
    return 0;
  });
  labels.forEach((label, i) => {
    if (!label.yields) return;
    const place = label.places.findIndex((box) => box && !drawn.some((other) => meets(other, box)));
    if (place < 0) return;
    drawn.push(label.places[place]);
    chosen[i] = place;
  });
  return chosen;
}

// Values of sliders and labels: no decimals from 10000 on, else six significant digits.
export function formatValue(value) {
  if (value === 0) return '0';
  if (Math.abs(value) >= 10000) return value.toFixed(0);
  let text = value.toPrecision(6);
  if (text.includes('e')) return String(Number(text));
  if (text.includes('.')) text = text.replace(/0+$/, '').replace(/\.$/, '');
  return text;
}

// The meta line under the tool panel.
export function metaText(projectName, crs, sections, exaggeration) {
  const parts = [];
  if (projectName) parts.push(projectName);
  parts.push(crs ? `CRS: ${crs}` : 'CRS: not set');
  parts.push(`${sections} section(s)`);
  if (exaggeration !== 1) parts.push(`VE ×${exaggeration}`);
  return parts.join(' • ');
}

// A size input's value when it is valid: 0.25 to 10 in steps of 0.25.
export function validMultiplier(text) {
  if (typeof text !== 'string' || text.trim() === '') return null;
  const value = Number(text);
  if (!Number.isFinite(value) || value < 0.25 || value > 10) return null;
  return Math.abs(value * 4 - Math.round(value * 4)) < 1e-9 ? value : null;
}

// A cursor point held inside the data bounds (each axis with a small tolerance), or null.
export function cursorInBounds(point, bounds) {
  const out = {};
  for (const [key, range] of [['east', bounds.east], ['north', bounds.north], ['rl', bounds.rl]]) {
    const v = point[key];
    const tolerance = Math.max(range[1] - range[0], 1) * 1e-8;
    if (!Number.isFinite(v) || v < range[0] - tolerance || v > range[1] + tolerance) return null;
    out[key] = clamp(v, range[0], range[1]);
  }
  return out;
}

// The station on a digitised path between two points [east, north, rl, station] for a hit
// projected onto their segment (all in one frame).
export function stationOnSegment(a, b, hit) {
  const dx = b[0] - a[0];
  const dy = b[1] - a[1];
  const dz = b[2] - a[2];
  const length2 = dx * dx + dy * dy + dz * dz;
  const t = length2 > 0 ? clamp(((hit[0] - a[0]) * dx + (hit[1] - a[1]) * dy + (hit[2] - a[2]) * dz) / length2, 0, 1) : 0;
  return a[3] + t * (b[3] - a[3]);
}

// A texture or basemap path from a scene resolved against the page's address; null unless it
// stays in the page's own folder on the page's own server.
export function pageResource(relative, base) {
  if (typeof relative !== 'string' || relative === '') return null;
  let url;
  try {
    url = new URL(relative, base);
  } catch {
    return null;
  }
  const folder = new URL('.', base);
  return url.origin === folder.origin && url.pathname.startsWith(folder.pathname) ? url.href : null;
}

// A vertical exaggeration option's label.
export const exaggerationLabel = (factor) => `${factor} x`;
