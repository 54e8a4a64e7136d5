// The 3D section viewer page: CDI sections as coloured ribbons along their lines, with terrain,
// map drape, drilling, vectors and digitised surfaces, linked to Tessaron over a WebSocket.
// Project texts reach the document only as text nodes, never as markup.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import {
  coordinateBoxLabels, cursorInBounds, decodeColourRamp, displayTransform, exaggerationLabel, formatValue,
  blockTree, coverageMask, labelPlaces, makeTerrainSampler, maskCovers, maskHas, metaText, pageResource, rayBlocks, rayTriangles,
  sectionColumns, stationOnSegment, texelIndex, triangleBox, validMultiplier,
} from './viewer-math.js';

const $ = (id) => document.getElementById(id);
const FOV = 50;
const EXAGGERATIONS = [0.5, 1, 2, 3, 4, 5, 10];
const DEM_RAMP = ['#21664b', '#91b85b', '#e6d58a', '#996644', '#ffffff'];

// --- Page state ---------------------------------------------------------------------------------

const state = {
  socket: null,
  reconnectTimer: 0,
  connected: false,
  revision: 0,
  origin: { east: 0, north: 0, rl: 0 },
  crs: '',
  projectName: '',
  exaggeration: 1,
  exaggerationFromScene: false,
  fitted: false,
  sections: [],
  digitising: [],
  linkedCursor: null,
  pendingCursor: undefined,
  lastSentCursor: null,
  bounds: null,
  clip: null,
  sampler: null,
  terrainBox: null,
  // Bounding-volume trees over the ribbons' column runs and the terrain's blocks of cells.
  sectionTree: null,
  terrainTree: null,
  lastBasemap: null,
  widths: { drilling: { value: 1 }, vectors: { value: 1 }, digitising: { value: 1 } },
  coordScale: 1,
  hovering: false,
};

// --- 3D frame -----------------------------------------------------------------------------------

const canvas = $('scene');
// Without WebGL (no GPU and no software drawing) the page says so instead of waiting on a scene
// it could never draw.
const renderer = canDrawWebGl() ? new THREE.WebGLRenderer({ canvas, antialias: true }) : null;
if (renderer) {
  renderer.setPixelRatio(window.devicePixelRatio);
  renderer.localClippingEnabled = true;
}
const scene = new THREE.Scene();
const camera = new THREE.PerspectiveCamera(FOV, 1, 0.1, 1.0e7);
camera.position.set(500, 500, 500);
const controls = new OrbitControls(camera, canvas);
controls.enableDamping = true;
controls.dampingFactor = 0.1;
controls.screenSpacePanning = true;

const worldGroup = new THREE.Group();
const groups = {
  sections: new THREE.Group(),
  drilling: new THREE.Group(),
  map: new THREE.Group(),
  dem: new THREE.Group(),
  vectors: new THREE.Group(),
  digitising: new THREE.Group(),
};
for (const group of Object.values(groups)) worldGroup.add(group);
const coordGroup = new THREE.Group();
scene.add(worldGroup, coordGroup);

// Lower and upper limits on x, y and z; until there are bounds they clip nothing.
const FAR_AWAY = 1e15;
const clipPlanes = [
  new THREE.Plane(new THREE.Vector3(1, 0, 0), FAR_AWAY), new THREE.Plane(new THREE.Vector3(-1, 0, 0), FAR_AWAY),
  new THREE.Plane(new THREE.Vector3(0, 1, 0), FAR_AWAY), new THREE.Plane(new THREE.Vector3(0, -1, 0), FAR_AWAY),
  new THREE.Plane(new THREE.Vector3(0, 0, 1), FAR_AWAY), new THREE.Plane(new THREE.Vector3(0, 0, -1), FAR_AWAY),
];
const resolution = new THREE.Vector2(window.innerWidth, window.innerHeight);

const cssVar = (name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim();

const cursorMaterial = new THREE.LineBasicMaterial({
  color: 0xffffff, depthTest: false, depthWrite: false, clippingPlanes: clipPlanes, transparent: true,
});
// Three crossing lines, moved in place with the cursor.
const cursorLines = new THREE.LineSegments(pointGeometry(new Array(18).fill(0)), cursorMaterial);
cursorLines.renderOrder = 1000;
cursorLines.frustumCulled = false;
cursorLines.visible = false;
worldGroup.add(cursorLines);

const toLocal = (east, north, rl) => [east - state.origin.east, rl - state.origin.rl, -(north - state.origin.north)];

// --- Wide lines ---------------------------------------------------------------------------------

const WIDE_VERTEX = `
uniform float width;
uniform vec2 resolution;
uniform float nearPlane;
attribute vec3 instanceStart;
attribute vec3 instanceEnd;
#include <clipping_planes_pars_vertex>
void main() {
  vec4 a = modelViewMatrix * vec4(instanceStart, 1.0);
  vec4 b = modelViewMatrix * vec4(instanceEnd, 1.0);
  if (a.z > -nearPlane && b.z > -nearPlane) {
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    return;
  }
  if (a.z > -nearPlane) a.xyz = mix(a.xyz, b.xyz, (-nearPlane - a.z) / (b.z - a.z));
  else if (b.z > -nearPlane) b.xyz = mix(b.xyz, a.xyz, (-nearPlane - b.z) / (a.z - b.z));
  vec4 ca = projectionMatrix * a;
  vec4 cb = projectionMatrix * b;
  vec2 dir = (cb.xy / cb.w - ca.xy / ca.w) * resolution;
  float len = length(dir);
  vec2 normal = len < 0.0001 ? vec2(0.0, 1.0) : vec2(-dir.y, dir.x) / len;
  vec4 clip = position.x < 0.5 ? ca : cb;
  clip.xy += normal * position.y * width / resolution * clip.w;
  vec4 mvPosition = position.x < 0.5 ? a : b;
  gl_Position = clip;
  #include <clipping_planes_vertex>
}`;
const WIDE_FRAGMENT = `
uniform vec3 colour;
#include <clipping_planes_pars_fragment>
void main() {
  #include <clipping_planes_fragment>
  gl_FragColor = vec4(colour, 1.0);
}`;
const QUAD_CORNERS = new Float32Array([0, -1, 0, 0, 1, 0, 1, -1, 0, 0, 1, 0, 1, 1, 0, 1, -1, 0]);

// A base line for picking (its material invisible) carrying a screen-space ribbon for drawing.
function makeWideLine(geometry, material, segments, width) {
  material.visible = false;
  const base = segments ? new THREE.LineSegments(geometry, material) : new THREE.Line(geometry, material);
  const points = geometry.getAttribute('position');
  const starts = [];
  const ends = [];
  const step = segments ? 2 : 1;
  for (let i = 0; i + 1 < points.count; i += step) {
    starts.push(points.getX(i), points.getY(i), points.getZ(i));
    ends.push(points.getX(i + 1), points.getY(i + 1), points.getZ(i + 1));
  }
  const quad = new THREE.InstancedBufferGeometry();
  quad.setAttribute('position', new THREE.BufferAttribute(QUAD_CORNERS, 3));
  quad.setAttribute('instanceStart', new THREE.InstancedBufferAttribute(new Float32Array(starts), 3));
  quad.setAttribute('instanceEnd', new THREE.InstancedBufferAttribute(new Float32Array(ends), 3));
  quad.instanceCount = starts.length / 3;
  const ribbonMaterial = new THREE.ShaderMaterial({
    uniforms: { colour: { value: material.color }, width, resolution: { value: resolution }, nearPlane: { value: camera.near } },
    vertexShader: WIDE_VERTEX,
    fragmentShader: WIDE_FRAGMENT,
    side: THREE.DoubleSide,
    clipping: true,
    clippingPlanes: clipPlanes,
    depthWrite: material.depthWrite,
  });
  const ribbon = new THREE.Mesh(quad, ribbonMaterial);
  ribbon.frustumCulled = false;
  ribbon.onBeforeRender = () => { ribbonMaterial.uniforms.nearPlane.value = camera.near; };
  base.add(ribbon);
  return base;
}

// Positions (x, y, z runs) alone, for lines and points.
function pointGeometry(positions) {
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.Float32BufferAttribute(positions, 3));
  return geometry;
}

// A triangle mesh's geometry with texture coordinates and its bounds.
function surfaceGeometry(positions, uvs, index) {
  const geometry = pointGeometry(positions);
  geometry.setAttribute('uv', new THREE.Float32BufferAttribute(uvs, 2));
  geometry.setIndex(index);
  geometry.computeBoundingBox();
  geometry.computeBoundingSphere();
  return geometry;
}

function disposeObject(object) {
  object.traverse((child) => {
    child.geometry?.dispose();
    const materials = Array.isArray(child.material) ? child.material : [child.material];
    for (const material of materials) {
      if (!material) continue;
      material.map?.dispose();
      material.dispose();
    }
  });
}

function clearGroup(group) {
  for (const child of [...group.children]) {
    group.remove(child);
    disposeObject(child);
  }
}

const lineMaterial = (colour) => new THREE.LineBasicMaterial({ color: new THREE.Color(colour), clippingPlanes: clipPlanes });
const pointsMaterial = (colour, size) => new THREE.PointsMaterial({
  color: new THREE.Color(colour), size, sizeAttenuation: false, clippingPlanes: clipPlanes,
});

// --- Sections -----------------------------------------------------------------------------------

const SECTION_VERTEX = `
varying vec2 vUv;
#include <clipping_planes_pars_vertex>
void main() {
  vUv = uv;
  vec4 mvPosition = modelViewMatrix * vec4(position, 1.0);
  gl_Position = projectionMatrix * mvPosition;
  #include <clipping_planes_vertex>
}`;
const SECTION_FRAGMENT = `
uniform sampler2D scalarMap;
uniform sampler2D colourMap;
uniform float colourCount;
uniform float displayMin;
uniform float displayScale;
uniform bool dataReady;
varying vec2 vUv;
#include <clipping_planes_pars_fragment>
void main() {
  #include <clipping_planes_fragment>
  if (!dataReady) discard;
  vec4 texel = texture2D(scalarMap, vUv);
  if (texel.a < 0.1) discard;
  vec3 bytes = floor(texel.rgb * 255.0 + 0.5);
  float value = (bytes.r * 65536.0 + bytes.g * 256.0 + bytes.b) / 16777215.0;
  float norm = clamp((value - displayMin) * displayScale, 0.0, 1.0);
  float index = floor(norm * (colourCount - 1.0) + 0.5);
  float row = texel.a < 0.75 ? 0.75 : 0.25;
  gl_FragColor = texture2D(colourMap, vec2((index + 0.5) / colourCount, row));
}`;

const bitmapLoader = new THREE.ImageBitmapLoader();
bitmapLoader.setOptions({ imageOrientation: 'flipY', premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
const textureLoader = new THREE.TextureLoader();

function buildSectionMesh(section) {
  const columns = sectionColumns(section);
  if (!columns) return null;
  const { minRl, maxRl } = section.texture;
  const positions = [];
  const uvs = [];
  for (const column of columns) {
    positions.push(...toLocal(column.east, column.north, maxRl), ...toLocal(column.east, column.north, minRl));
    uvs.push(column.u, 1, column.u, 0);
  }
  const index = [];
  for (let i = 0; i + 1 < columns.length; ++i) {
    const top = 2 * i;
    index.push(top, top + 1, top + 2, top + 1, top + 3, top + 2);
  }
  const geometry = surfaceGeometry(positions, uvs, index);
  const material = new THREE.ShaderMaterial({
    uniforms: {
      scalarMap: { value: null }, colourMap: { value: null }, colourCount: { value: 2 },
      displayMin: { value: 0 }, displayScale: { value: 1 }, dataReady: { value: false },
    },
    vertexShader: SECTION_VERTEX,
    fragmentShader: SECTION_FRAGMENT,
    side: THREE.DoubleSide,
    clipping: true,
    clippingPlanes: clipPlanes,
  });
  const mesh = new THREE.Mesh(geometry, material);
  mesh.userData = {
    kind: 'section', section, lineId: String(section.lineId ?? ''), mask: null, maskTiles: null, disposed: false,
  };
  mesh.userData.blocks = sectionBlocks(mesh, columns.length);
  updateSectionColours(mesh, section.colours);
  const textureUrl = pageResource(section.textureUrl, document.baseURI);
  if (!textureUrl) {
    reportError(new Error(`Cannot load 3D section ${mesh.userData.lineId}: the texture address is not the viewer's own`));
    return mesh;
  }
  bitmapLoader.load(textureUrl, (bitmap) => {
    if (mesh.userData.disposed) {
      bitmap.close?.();
      return;
    }
    mesh.userData.bitmap = bitmap;
    requestCoverageMask(mesh, bitmap);
    const texture = new THREE.Texture(bitmap);
    texture.flipY = false;
    texture.colorSpace = THREE.NoColorSpace;
    texture.magFilter = THREE.NearestFilter;
    texture.minFilter = THREE.NearestFilter;
    texture.generateMipmaps = false;
    texture.needsUpdate = true;
    material.uniforms.scalarMap.value = texture;
    material.uniforms.dataReady.value = true;
  }, undefined, (error) => {
    if (!mesh.userData.disposed)
      reportError(new Error(`Cannot load 3D section ${mesh.userData.lineId}: ${error?.message ?? error}`));
  });
  return mesh;
}

// Runs of columns with their bounds, for the tree a ray walks down to the triangles it may meet.
const CHUNK_COLUMNS = 32;

function sectionBlocks(mesh, columnCount) {
  const geometry = mesh.geometry;
  const positions = geometry.getAttribute('position').array;
  const uvs = geometry.getAttribute('uv').array;
  const blocks = [];
  for (let first = 0; first + 1 < columnCount; first += CHUNK_COLUMNS) {
    const last = Math.min(first + CHUNK_COLUMNS, columnCount - 1);
    const triangles = new Uint32Array(6 * (last - first));
    for (let column = first, k = 0; column < last; ++column, k += 6) {
      const top = 2 * column;
      triangles.set([top, top + 1, top + 2, top + 1, top + 3, top + 2], k);
    }
    blocks.push({ positions, triangles, uvs, mesh, box: triangleBox(positions, triangles) });
  }
  return blocks;
}

// Each texture's coverage mask is built by a worker, off the main thread, as the texture arrives.
// Until it is back, or where no worker runs, a pick reads the 64-texel tile it falls in, once:
// reading a whole texture's alpha takes tens to hundreds of milliseconds in software GL. The
// worker starts with the page, as its scripts would otherwise load behind all the textures.
const MASK_TILE = 64;
let coverageWorker = null;
let coverageRequests = 0;
const coverageWaiting = new Map();

function startCoverageWorker() {
  try {
    const worker = new Worker(new URL('./coverage-worker.js', import.meta.url), { type: 'module' });
    worker.addEventListener('message', ({ data }) => {
      const mesh = coverageWaiting.get(data.id);
      coverageWaiting.delete(data.id);
      if (!mesh || mesh.userData.disposed || !data.mask) return;
      mesh.userData.mask = data.mask;
      mesh.userData.maskTiles = null;
    });
    // Picks go on reading tiles.
    worker.addEventListener('error', (event) => {
      event.preventDefault();
      coverageWaiting.clear();
      worker.terminate();
      coverageWorker = null;
    });
    return worker;
  } catch {
    return null;
  }
}

function requestCoverageMask(mesh, bitmap) {
  if (!coverageWorker) return;
  // The worker gets a copy: the texture keeps its bitmap.
  createImageBitmap(bitmap).then((copy) => {
    if (mesh.userData.disposed || !coverageWorker) {
      copy.close();
      return;
    }
    const id = ++coverageRequests;
    coverageWaiting.set(id, mesh);
    coverageWorker.postMessage({ id, bitmap: copy }, [copy]);
  }, () => {});
}

// Whether the texel at a texture coordinate is drawn (not a hole); null before the texture has
// arrived.
function coveredAt(mesh, u, v) {
  const data = mesh.userData;
  if (data.disposed || !data.bitmap) return null;
  if (data.mask) return maskCovers(data.mask, u, v);
  const width = data.bitmap.width;
  const height = data.bitmap.height;
  const index = texelIndex(u, v, width, height);
  const column = index % width;
  const row = (index - column) / width;
  const x0 = column - (column % MASK_TILE);
  const y0 = row - (row % MASK_TILE);
  const key = `${x0},${y0}`;
  data.maskTiles ??= new Map();
  let tile = data.maskTiles.get(key);
  if (!tile) {
    tile = tileMask(data.bitmap, x0, y0, Math.min(MASK_TILE, width - x0), Math.min(MASK_TILE, height - y0));
    data.maskTiles.set(key, tile);
  }
  return maskHas(tile, (row - y0) * tile.width + (column - x0));
}

let maskBoard = null;

// The coverage mask of a rectangle of the texture, rows from the bottom up as the ribbon's v runs.
function tileMask(bitmap, x, y, width, height) {
  maskBoard ??= document.createElement('canvas');
  if (maskBoard.width < width || maskBoard.height < height) {
    maskBoard.width = Math.max(maskBoard.width, width);
    maskBoard.height = Math.max(maskBoard.height, height);
  }
  const context = maskBoard.getContext('2d', { willReadFrequently: true });
  context.clearRect(0, 0, width, height);
  context.drawImage(bitmap, x, y, width, height, 0, 0, width, height);
  return coverageMask(context.getImageData(0, 0, width, height).data, width, height);
}

function updateSectionColours(mesh, colours) {
  if (!colours) return;
  const uniforms = mesh.material.uniforms;
  const lut = colours.lutRgba;
  if (typeof lut === 'string' && lut !== mesh.userData.lutText) {
    const { bytes, count } = decodeColourRamp(lut);
    const texture = new THREE.DataTexture(bytes, count, 2, THREE.RGBAFormat, THREE.UnsignedByteType);
    texture.magFilter = THREE.NearestFilter;
    texture.minFilter = THREE.NearestFilter;
    texture.generateMipmaps = false;
    texture.needsUpdate = true;
    uniforms.colourMap.value?.dispose();
    uniforms.colourMap.value = texture;
    uniforms.colourCount.value = count;
    mesh.userData.lutText = lut;
  }
  const transform = displayTransform(colours, mesh.userData.section.dataRange);
  uniforms.displayMin.value = transform.displayMin;
  uniforms.displayScale.value = transform.displayScale;
  mesh.userData.colours = { ...mesh.userData.colours, ...colours };
}

function disposeSections() {
  for (const entry of state.sections) {
    const mesh = entry.mesh;
    groups.sections.remove(mesh);
    mesh.geometry.dispose();
    mesh.userData.disposed = true;
    mesh.userData.mask = null;
    mesh.userData.bitmap?.close?.();
    mesh.material.uniforms.scalarMap.value?.dispose();
    mesh.material.uniforms.colourMap.value?.dispose();
    mesh.material.dispose();
  }
  state.sections = [];
  state.sectionTree = null;
}

// --- Drilling -----------------------------------------------------------------------------------

let drillingCount = 0;

function buildDrilling(drilling) {
  clearGroup(groups.drilling);
  const colour = typeof drilling?.colour === 'string' && drilling.colour ? drilling.colour : '#008b8b';
  const holes = Array.isArray(drilling?.holes) ? drilling.holes : [];
  const collars = [];
  const ids = [];
  for (const hole of holes) {
    const points = (Array.isArray(hole?.points) ? hole.points : []).filter(
      (p) => Array.isArray(p) && p.length === 3 && p.every((v) => typeof v === 'number' && Number.isFinite(v)));
    if (points.length < 2) continue;
    const geometry = pointGeometry(points.flatMap((p) => toLocal(p[0], p[1], p[2])));
    const trace = makeWideLine(geometry, lineMaterial(colour), false, state.widths.drilling);
    trace.userData = { kind: 'drilling', holeId: String(hole.id ?? '') };
    groups.drilling.add(trace);
    collars.push(...toLocal(...points[0]));
    ids.push(String(hole.id ?? ''));
  }
  if (collars.length) {
    const geometry = pointGeometry(collars);
    const points = new THREE.Points(geometry, pointsMaterial(colour, 6 * state.widths.drilling.value));
    points.userData = { kind: 'drilling', holeIds: ids, collars: true };
    groups.drilling.add(points);
  }
  drillingCount = holes.length;
  $('drillingCount').textContent = `(${drillingCount})`;
  applyGroupVisibility();
}

function recolourDrilling(colour) {
  const value = typeof colour === 'string' && colour ? colour : '#008b8b';
  for (const object of groups.drilling.children) object.material.color.set(value);
}

// --- Terrain, DEM and map drape -----------------------------------------------------------------

function demRampTexture() {
  const board = document.createElement('canvas');
  board.width = 256;
  board.height = 1;
  const context = board.getContext('2d');
  const gradient = context.createLinearGradient(0.5, 0, 255.5, 0);
  DEM_RAMP.forEach((colour, i) => gradient.addColorStop(i / (DEM_RAMP.length - 1), colour));
  context.fillStyle = gradient;
  context.fillRect(0, 0, 256, 1);
  const texture = new THREE.CanvasTexture(board);
  texture.colorSpace = THREE.SRGBColorSpace;
  texture.magFilter = THREE.LinearFilter;
  texture.minFilter = THREE.LinearFilter;
  texture.generateMipmaps = false;
  return texture;
}

// Square blocks of grid cells with their bounds, for the tree a ray walks down to the triangles it
// may meet.
const TERRAIN_TILE = 16;

function terrainBlocks(geometry, width) {
  const index = geometry.getIndex().array;
  const positions = geometry.getAttribute('position').array;
  const tilesAcross = Math.ceil(width / TERRAIN_TILE);
  const byTile = new Map();
  for (let t = 0; t < index.length; t += 3) {
    const first = Math.min(index[t], index[t + 1], index[t + 2]);
    const key = Math.floor(Math.floor(first / width) / TERRAIN_TILE) * tilesAcross + Math.floor((first % width) / TERRAIN_TILE);
    let list = byTile.get(key);
    if (!list) byTile.set(key, list = []);
    list.push(index[t], index[t + 1], index[t + 2]);
  }
  return [...byTile.values()].map((list) => {
    const triangles = Uint32Array.from(list);
    return { positions, triangles, box: triangleBox(positions, triangles) };
  });
}

function buildBasemap(basemap) {
  clearGroup(groups.map);
  clearGroup(groups.dem);
  state.terrainBox = null;
  state.terrainTree = null;
  state.sampler = makeTerrainSampler(basemap);
  state.lastBasemap = basemap;
  groups.map.visible = false;
  groups.dem.visible = false;
  const demToggle = $('demToggle');
  demToggle.disabled = true;
  $('demLabel').title = 'No project DEM available';
  $('demLabel').classList.add('disabled');
  if (!state.sampler) return;
  const { width, height, rls } = basemap.topo;
  let minimum = Infinity;
  let maximum = -Infinity;
  for (const rl of rls) {
    if (typeof rl === 'number' && Number.isFinite(rl)) {
      minimum = Math.min(minimum, rl);
      maximum = Math.max(maximum, rl);
    }
  }
  if (!Number.isFinite(minimum)) return;
  const spanE = basemap.maxEast - basemap.minEast;
  const spanN = basemap.maxNorth - basemap.minNorth;
  const finite = (i) => typeof rls[i] === 'number' && Number.isFinite(rls[i]);
  const positions = new Float32Array(width * height * 3);
  const uvs = new Float32Array(width * height * 2);
  const demUvs = new Float32Array(width * height * 2);
  for (let row = 0; row < height; ++row) {
    for (let column = 0; column < width; ++column) {
      const i = row * width + column;
      const rl = finite(i) ? rls[i] : minimum;
      positions.set(toLocal(basemap.minEast + spanE * column / (width - 1), basemap.maxNorth - spanN * row / (height - 1), rl), i * 3);
      uvs.set([column / (width - 1), 1 - row / (height - 1)], i * 2);
      const t = finite(i) && maximum > minimum ? Math.min(Math.max((rls[i] - minimum) / (maximum - minimum), 0), 1) : 0.5;
      demUvs.set([(t * 255 + 0.5) / 256, 0.5], i * 2);
    }
  }
  const index = [];
  for (let row = 0; row + 1 < height; ++row) {
    for (let column = 0; column + 1 < width; ++column) {
      const a = row * width + column;
      const b = a + 1;
      const c = a + width;
      const d = c + 1;
      if (finite(a) && finite(c) && finite(b)) index.push(a, c, b);
      if (finite(b) && finite(c) && finite(d)) index.push(b, c, d);
    }
  }
  if (!index.length) return;
  const geometry = surfaceGeometry(positions, uvs, index);
  state.terrainBox = geometry.boundingBox.clone();
  const terrainTree = blockTree(terrainBlocks(geometry, width));

  if (basemap.demName) {
    const demGeometry = geometry.clone();
    demGeometry.setAttribute('uv', new THREE.BufferAttribute(demUvs, 2));
    const dem = new THREE.Mesh(demGeometry, new THREE.MeshBasicMaterial({
      map: demRampTexture(), side: THREE.DoubleSide, clippingPlanes: clipPlanes,
    }));
    dem.userData = { kind: 'dem', demName: String(basemap.demName) };
    groups.dem.add(dem);
    demToggle.disabled = false;
    $('demLabel').classList.remove('disabled');
    $('demLabel').title = `${basemap.demName}: linear elevation stretch ${minimum.toFixed(1)} to ${maximum.toFixed(1)} RL; `
      + `mesh ${width} x ${height}, spacing ${(spanE / (width - 1)).toFixed(1)} x ${(spanN / (height - 1)).toFixed(1)} project units`;
  }
  const drapeUrl = pageResource(basemap.url, document.baseURI);
  if (drapeUrl) {
    const texture = textureLoader.load(drapeUrl);
    texture.colorSpace = THREE.SRGBColorSpace;
    texture.wrapS = THREE.ClampToEdgeWrapping;
    texture.wrapT = THREE.ClampToEdgeWrapping;
    const opacity = Number.isFinite(basemap.opacity) ? basemap.opacity : 1;
    const drape = new THREE.Mesh(geometry, new THREE.MeshBasicMaterial({
      map: texture, side: THREE.DoubleSide, transparent: true, opacity, clippingPlanes: clipPlanes,
      polygonOffset: true, polygonOffsetFactor: -1, polygonOffsetUnits: -1,
    }));
    drape.userData = { kind: 'map' };
    groups.map.add(drape);
  } else {
    geometry.dispose();
  }
  state.terrainTree = terrainTree;
  applyGroupVisibility();
}

// --- Vectors ------------------------------------------------------------------------------------

function buildVectors(layers, basemap) {
  clearGroup(groups.vectors);
  const topoWidth = Number(basemap?.topo?.width);
  const cell = topoWidth >= 2
    ? Math.max(Math.min((basemap.maxEast - basemap.minEast) / (topoWidth - 1),
      (basemap.maxNorth - basemap.minNorth) / (Number(basemap.topo.height) - 1)), 1)
    : null;
  const drapeRl = (east, north) => (state.sampler ? state.sampler(east, north) : state.origin.rl) + 2;
  const finite = (...values) => values.every((v) => typeof v === 'number' && Number.isFinite(v));
  let features = 0;
  for (const layer of Array.isArray(layers) ? layers : []) {
    const colour = typeof layer?.colour === 'string' && layer.colour ? layer.colour : '#ffcc00';
    const name = String(layer?.name ?? '');
    const segments = [];
    for (const line of Array.isArray(layer?.lines) ? layer.lines : []) {
      if (!Array.isArray(line) || line.length < 2) continue;
      ++features;
      for (let i = 0; i + 1 < line.length; ++i) {
        const [e0, n0] = Array.isArray(line[i]) ? line[i] : [];
        const [e1, n1] = Array.isArray(line[i + 1]) ? line[i + 1] : [];
        if (!finite(e0, n0, e1, n1)) continue;
        const length = Math.hypot(e1 - e0, n1 - n0);
        const steps = cell ? Math.min(Math.max(Math.ceil(length / cell), 1), 64) : 1;
        for (let k = 0; k < steps; ++k) {
          const ea = e0 + (e1 - e0) * k / steps;
          const na = n0 + (n1 - n0) * k / steps;
          const eb = e0 + (e1 - e0) * (k + 1) / steps;
          const nb = n0 + (n1 - n0) * (k + 1) / steps;
          const ra = drapeRl(ea, na);
          const rb = drapeRl(eb, nb);
          if (Number.isFinite(ra) && Number.isFinite(rb)) segments.push(...toLocal(ea, na, ra), ...toLocal(eb, nb, rb));
        }
      }
    }
    if (segments.length) {
      const geometry = pointGeometry(segments);
      const object = makeWideLine(geometry, lineMaterial(colour), true, state.widths.vectors);
      object.userData = { kind: 'vector', layerName: name };
      groups.vectors.add(object);
    }
    const points = [];
    for (const point of Array.isArray(layer?.points) ? layer.points : []) {
      const [east, north] = Array.isArray(point) ? point : [];
      if (!finite(east, north)) continue;
      ++features;
      const rl = drapeRl(east, north);
      if (Number.isFinite(rl)) points.push(...toLocal(east, north, rl));
    }
    if (points.length) {
      const geometry = pointGeometry(points);
      const object = new THREE.Points(geometry, pointsMaterial(colour, 5 * state.widths.vectors.value));
      object.userData = { kind: 'vector', layerName: name };
      groups.vectors.add(object);
    }
  }
  $('vectorCount').textContent = `(${features})`;
  applyGroupVisibility();
}

// --- Digitising ---------------------------------------------------------------------------------

function removeDigitisedObjects(entry, lineIndex) {
  entry.objects = entry.objects.filter((object) => {
    if (lineIndex !== undefined && object.userData.lineIndex !== lineIndex) return true;
    groups.digitising.remove(object);
    disposeObject(object);
    return false;
  });
}

function buildDigitising(surfaces) {
  const remembered = new Map(state.digitising.map((entry) => [entry.surfaceIndex, entry.visible]));
  for (const entry of state.digitising) removeDigitisedObjects(entry);
  state.digitising = [];
  const list = $('digitising');
  list.replaceChildren();
  const all = Array.isArray(surfaces) ? surfaces : [];
  $('digitisingCount').textContent = `(${all.length})`;
  const master = $('digitisingToggle');
  for (const surface of all) {
    const surfaceIndex = Number(surface?.surfaceIndex);
    const name = String(surface?.name ?? '');
    const item = document.createElement('li');
    const label = document.createElement('label');
    const checkbox = document.createElement('input');
    checkbox.type = 'checkbox';
    checkbox.id = `surface-${surfaceIndex}`;
    const text = document.createElement('span');
    label.title = name;
    label.append(checkbox, ' ', text);
    item.append(label);
    list.append(item);
    const entry = {
      surfaceIndex, name, visible: remembered.has(surfaceIndex) ? remembered.get(surfaceIndex) : master.checked,
      objects: [], lines: new Map(), checkbox, label: text,
    };
    checkbox.checked = entry.visible;
    checkbox.addEventListener('change', () => {
      entry.visible = checkbox.checked;
      for (const object of entry.objects) object.visible = entry.visible;
      refreshDigitisingMaster();
    });
    state.digitising.push(entry);
    for (const line of Array.isArray(surface?.lines) ? surface.lines : []) updateDigitisingLine(entry, line, false);
    refreshDigitisingEntry(entry);
  }
  if (!all.length) {
    const item = document.createElement('li');
    item.className = 'empty';
    item.textContent = 'No digitising surfaces';
    list.append(item);
  }
  refreshDigitisingMaster();
}

function updateDigitisingLine(entry, line, refresh = true) {
  const lineIndex = Number(line?.lineIndex);
  removeDigitisedObjects(entry, lineIndex);
  const paths = Array.isArray(line?.paths) ? line.paths : [];
  if (!paths.length) {
    entry.lines.delete(lineIndex);
  } else {
    entry.lines.set(lineIndex, line);
    const colour = typeof line.colour === 'string' && line.colour ? line.colour : '#ff00ff';
    for (const path of paths) {
      const points = (Array.isArray(path) ? path : []).filter(
        (p) => Array.isArray(p) && p.length >= 3 && [p[0], p[1], p[2]].every((v) => typeof v === 'number' && Number.isFinite(v)));
      if (points.length < 2) continue;
      const geometry = pointGeometry(points.flatMap((p) => toLocal(p[0], p[1], p[2])));
      const object = makeWideLine(geometry, lineMaterial(colour), false, state.widths.digitising);
      object.renderOrder = 1;
      object.children[0].renderOrder = 1;
      object.userData = {
        kind: 'digitising', surfaceName: entry.name, lineId: String(line.lineId ?? ''), lineIndex,
        sectionIndex: Number.isInteger(line.sectionIndex) ? line.sectionIndex : -1, points,
      };
      object.visible = entry.visible;
      entry.objects.push(object);
      groups.digitising.add(object);
    }
  }
  if (refresh) {
    refreshDigitisingEntry(entry);
    refreshDigitisingMaster();
  }
}

function refreshDigitisingEntry(entry) {
  entry.checkbox.disabled = entry.objects.length === 0;
  entry.label.textContent = `${entry.name} (${entry.lines.size} lines)`;
}

function refreshDigitisingMaster() {
  const master = $('digitisingToggle');
  const drawn = state.digitising.filter((entry) => entry.objects.length);
  master.disabled = drawn.length === 0;
  const shown = drawn.filter((entry) => entry.visible).length;
  if (drawn.length) {
    master.checked = shown === drawn.length;
    master.indeterminate = shown > 0 && shown < drawn.length;
  } else {
    master.indeterminate = false;
  }
}

// --- Section list and visibility ----------------------------------------------------------------

function rebuildSectionList() {
  const list = $('sections');
  list.replaceChildren();
  $('sectionCount').textContent = `(${state.sections.length})`;
  for (const entry of state.sections) {
    const item = document.createElement('li');
    const label = document.createElement('label');
    label.title = entry.lineId;
    const checkbox = document.createElement('input');
    checkbox.type = 'checkbox';
    checkbox.id = `section-${entry.lineId}`;
    checkbox.checked = entry.mesh.visible;
    checkbox.addEventListener('change', () => {
      entry.mesh.visible = checkbox.checked;
      refreshSectionsMaster();
    });
    entry.checkbox = checkbox;
    label.append(checkbox, ' ', document.createTextNode(entry.lineId));
    item.append(label);
    list.append(item);
  }
  if (!state.sections.length) {
    const item = document.createElement('li');
    item.className = 'empty';
    item.textContent = 'No sections available';
    list.append(item);
  }
  refreshSectionsMaster();
}

function refreshSectionsMaster() {
  const master = $('sectionsToggle');
  if (!state.sections.length) {
    master.indeterminate = false;
    return;
  }
  const shown = state.sections.filter((entry) => entry.mesh.visible).length;
  master.checked = shown === state.sections.length;
  master.indeterminate = shown > 0 && shown < state.sections.length;
}

function applyGroupVisibility() {
  groups.drilling.visible = $('drillingToggle').checked && groups.drilling.children.length > 0;
  groups.map.visible = $('mapToggle').checked && groups.map.children.length > 0;
  groups.dem.visible = $('demToggle').checked && groups.dem.children.length > 0;
  groups.vectors.visible = $('vectorsToggle').checked && groups.vectors.children.length > 0;
}

// --- Scene --------------------------------------------------------------------------------------

function applyScene(message) {
  state.revision = Number(message.revision) || 0;
  state.pendingCursor = undefined;
  state.lastSentCursor = null;
  const origin = message.origin ?? {};
  state.origin = {
    east: Number.isFinite(origin.east) ? origin.east : 0,
    north: Number.isFinite(origin.north) ? origin.north : 0,
    rl: Number.isFinite(origin.rl) ? origin.rl : 0,
  };
  state.crs = typeof message.crs === 'string' ? message.crs : '';
  state.projectName = typeof message.projectName === 'string' ? message.projectName : '';

  disposeSections();
  for (const section of Array.isArray(message.sections) ? message.sections : []) {
    const mesh = buildSectionMesh(section);
    if (!mesh) continue;
    mesh.visible = $('sectionsToggle').checked || $('sectionsToggle').indeterminate;
    groups.sections.add(mesh);
    state.sections.push({ lineId: String(section.lineId ?? ''), mesh });
  }
  state.sectionTree = blockTree(state.sections.flatMap((entry) => entry.mesh.userData.blocks));
  buildDrilling(message.drilling);
  buildBasemap(message.basemap ?? null);
  buildVectors(message.vectors, message.basemap ?? null);
  buildDigitising(message.digitising);
  rebuildSectionList();
  refreshClipBounds();
  setLinkedCursor(message.cursor ?? null);

  const factor = Number(message.verticalExaggeration);
  if (!state.exaggerationFromScene && Number.isFinite(factor) && factor > 0) {
    state.exaggerationFromScene = true;
    applyVerticalExaggeration(factor, false);
  } else {
    updateClipPlanes();
    rebuildCoordinateBox();
  }
  refreshMeta();
  refreshOverlay();
  if (!state.fitted && state.sections.length) {
    state.fitted = true;
    fitAll();
  }
}

function handleMessage(message) {
  const current = Number(message.revision) === state.revision;
  switch (message.type) {
  case 'scene':
    applyScene(message);
    break;
  case 'colours':
    if (!current) break;
    for (const update of Array.isArray(message.sections) ? message.sections : []) {
      const entry = state.sections.find((e) => e.mesh.userData.section.sectionIndex === update?.sectionIndex);
      if (entry) updateSectionColours(entry.mesh, update.colours);
    }
    break;
  case 'drilling':
    if (!current) break;
    if (Array.isArray(message.drilling?.holes)) buildDrilling(message.drilling);
    else recolourDrilling(message.drilling?.colour);
    break;
  case 'digitisingLine': {
    if (!current) break;
    const entry = state.digitising.find((e) => e.surfaceIndex === message.surfaceIndex);
    if (!entry) throw new Error('Cannot update unknown 3D digitising surface.');
    updateDigitisingLine(entry, message.line);
    break;
  }
  case 'digitising':
    if (current) buildDigitising(message.surfaces);
    break;
  case 'cursor':
    if (current) setLinkedCursor(message.cursor ?? null);
    break;
  case 'error':
    reportError(new Error(String(message.message ?? '')));
    break;
  case 'view':
    applyVerticalExaggeration(Number(message.verticalExaggeration), false);
    break;
  default:
    break;
  }
}

// --- Connection ---------------------------------------------------------------------------------

function canDrawWebGl() {
  const probe = document.createElement('canvas');
  const context = probe.getContext('webgl2');
  context?.getExtension('WEBGL_lose_context')?.loseContext();
  return !!context;
}

function setStatus(text, style) {
  const status = $('status');
  status.textContent = text;
  status.className = `status ${style}`;
}

function showOverlay(lines) {
  const overlay = $('overlay');
  if (!lines) {
    overlay.hidden = true;
    overlay.textContent = '';
    return;
  }
  overlay.textContent = lines.join('\n');
  overlay.hidden = false;
}

function refreshOverlay() {
  if (!state.configured) return;
  if (!state.connected) showOverlay(['Viewer disconnected from Tessaron.', 'Reconnecting…']);
  else if (!state.sections.some((entry) => entry.mesh.visible))
    showOverlay(['No CDI sections in the active project.', 'Import CDI data in Tessaron to populate the 3D view.']);
  else showOverlay(null);
}

function reportError(error) {
  console.error(error);
  setStatus(error?.message ?? String(error), 'disconnected');
}

function connect() {
  const config = window.QIR_VIEWER_CONFIG ?? {};
  const url = typeof config.wsUrl === 'string' ? config.wsUrl : '';
  if (!url) {
    state.configured = false;
    setStatus('Missing viewer configuration', 'disconnected');
    showOverlay(['The viewer was opened without a connection URL.', 'Use View > Open 3D Section Viewer in Tessaron.']);
    return;
  }
  state.configured = true;
  setStatus('Connecting…', 'connecting');
  const socket = new WebSocket(url);
  state.socket = socket;
  socket.addEventListener('open', () => {
    state.connected = true;
    state.lastSentCursor = null;
    setStatus('Connected to Tessaron', 'connected');
    refreshOverlay();
  });
  socket.addEventListener('message', (event) => {
    let message;
    try {
      message = JSON.parse(event.data);
    } catch {
      return;
    }
    if (!message || typeof message !== 'object') return;
    try {
      handleMessage(message);
    } catch (error) {
      reportError(error);
    }
  });
  socket.addEventListener('close', () => {
    if (state.socket !== socket) return;
    state.connected = false;
    state.pendingCursor = undefined;
    cursorLines.visible = false;
    setStatus('Disconnected – retrying…', 'disconnected');
    refreshOverlay();
    clearTimeout(state.reconnectTimer);
    state.reconnectTimer = setTimeout(connect, 3000);
  });
  socket.addEventListener('error', () => socket.close());
}

function refreshMeta() {
  $('meta').textContent = metaText(state.projectName, state.crs, state.sections.length, state.exaggeration);
}

// --- Camera and exaggeration --------------------------------------------------------------------

function fitAll() {
  const box = new THREE.Box3();
  worldGroup.updateMatrixWorld(true);
  for (const entry of state.sections) if (entry.mesh.visible) box.expandByObject(entry.mesh);
  if (groups.drilling.visible) for (const object of groups.drilling.children) box.expandByObject(object);
  for (const group of [groups.map, groups.dem]) if (group.visible) for (const object of group.children) box.expandByObject(object);
  if (box.isEmpty()) return;
  const centre = box.getCenter(new THREE.Vector3());
  const radius = Math.max(box.getSize(new THREE.Vector3()).length() / 2, 1);
  const distance = radius / Math.tan(THREE.MathUtils.degToRad(FOV / 2)) * 1.15;
  camera.position.copy(centre).add(new THREE.Vector3(0.5, 0.45, 1).normalize().multiplyScalar(distance));
  camera.near = Math.max(distance / 1000, 0.1);
  camera.far = distance * 100;
  camera.updateProjectionMatrix();
  controls.target.copy(centre);
  controls.update();
}

function applyVerticalExaggeration(factor, fromSelect) {
  if (!Number.isFinite(factor) || !(factor > 0)) return;
  state.exaggeration = factor;
  worldGroup.scale.y = factor;
  if (!fromSelect) {
    const select = $('veSelect');
    let option = [...select.options].find((o) => Math.abs(Number(o.value) - factor) <= 1e-6);
    if (!option) {
      option = new Option(exaggerationLabel(factor), String(factor));
      const after = [...select.options].find((o) => Number(o.value) > factor);
      select.add(option, after ?? null);
    }
    select.value = option.value;
  }
  updateClipPlanes();
  rebuildCoordinateBox();
  refreshMeta();
}

// --- Clipping -----------------------------------------------------------------------------------

const AXES = [
  { key: 'rl', min: 'clipMinRl', max: 'clipMaxRl' },
  { key: 'north', min: 'clipMinN', max: 'clipMaxN' },
  { key: 'east', min: 'clipMinE', max: 'clipMaxE' },
];

function refreshClipBounds() {
  const box = new THREE.Box3();
  for (const entry of state.sections) {
    entry.mesh.geometry.computeBoundingBox();
    box.union(entry.mesh.geometry.boundingBox);
  }
  if (state.terrainBox) {
    box.union(state.terrainBox);
    const size = box.getSize(new THREE.Vector3());
    box.min.x -= Math.max(size.x * 0.02, 1); box.max.x += Math.max(size.x * 0.02, 1);
    box.min.y -= Math.max(size.y * 0.02, 1); box.max.y += Math.max(size.y * 0.02, 1);
    box.min.z -= Math.max(size.z * 0.02, 1); box.max.z += Math.max(size.z * 0.02, 1);
  }
  const previous = state.bounds;
  if (box.isEmpty()) {
    state.bounds = null;
    state.clip = null;
  } else {
    const o = state.origin;
    state.bounds = {
      east: [box.min.x + o.east, box.max.x + o.east],
      north: [-box.max.z + o.north, -box.min.z + o.north],
      rl: [box.min.y + o.rl, box.max.y + o.rl],
    };
    const moved = !previous || AXES.some(({ key }) =>
      Math.abs(previous[key][0] - state.bounds[key][0]) > 1e-6 || Math.abs(previous[key][1] - state.bounds[key][1]) > 1e-6);
    if (moved || !state.clip) {
      resetClip(false);
      return;
    }
  }
  refreshSliders();
  updateClipPlanes();
}

function resetClip(rebuild = true) {
  if (!state.bounds) return;
  state.clip = {
    east: [...state.bounds.east], north: [...state.bounds.north], rl: [...state.bounds.rl],
  };
  refreshSliders();
  updateClipPlanes();
  if (rebuild) rebuildCoordinateBox();
}

function refreshSliders() {
  for (const axis of AXES) {
    for (const [end, id] of [[0, axis.min], [1, axis.max]]) {
      const slider = $(id);
      if (!state.bounds) {
        slider.disabled = true;
        $(`${id}Value`).textContent = '';
        continue;
      }
      const [lo, hi] = state.bounds[axis.key];
      slider.disabled = false;
      slider.min = String(lo);
      slider.max = String(hi);
      slider.step = 'any';
      slider.value = String(state.clip[axis.key][end]);
      $(`${id}Value`).textContent = formatValue(state.clip[axis.key][end]);
    }
  }
}

function onSlider(axis, end) {
  if (!state.clip) return;
  const id = end === 0 ? axis.min : axis.max;
  const slider = $(id);
  let value = Number(slider.value);
  const range = state.clip[axis.key];
  if (end === 0 && value > range[1]) value = range[1];
  if (end === 1 && value < range[0]) value = range[0];
  range[end] = value;
  slider.value = String(value);
  $(`${id}Value`).textContent = formatValue(value);
  updateClipPlanes();
}

function updateClipPlanes() {
  if (!state.clip) {
    for (const plane of clipPlanes) plane.constant = FAR_AWAY;
    return;
  }
  const o = state.origin;
  const pad = 1.0;
  const ve = state.exaggeration;
  const [e0, e1] = state.clip.east;
  const [n0, n1] = state.clip.north;
  const [r0, r1] = state.clip.rl;
  clipPlanes[0].constant = -(e0 - o.east - pad);
  clipPlanes[1].constant = e1 - o.east + pad;
  clipPlanes[2].constant = -((r0 - o.rl) * ve - pad);
  clipPlanes[3].constant = (r1 - o.rl) * ve + pad;
  clipPlanes[4].constant = -(-(n1 - o.north) - pad);
  clipPlanes[5].constant = -(n0 - o.north) + pad;
}

// --- Coordinate box -----------------------------------------------------------------------------

function labelSprite(text, size, colour, halo) {
  const board = document.createElement('canvas');
  const context = board.getContext('2d');
  const font = '28px "Segoe UI", system-ui, sans-serif';
  context.font = font;
  board.width = Math.ceil(context.measureText(text).width + 12);
  board.height = 40;
  context.font = font;
  context.textBaseline = 'middle';
  context.lineJoin = 'round';
  context.lineWidth = 4;
  context.strokeStyle = halo;
  context.strokeText(text, 6, 20);
  context.fillStyle = colour;
  context.fillText(text, 6, 20);
  const texture = new THREE.CanvasTexture(board);
  texture.colorSpace = THREE.SRGBColorSpace;
  const sprite = new THREE.Sprite(new THREE.SpriteMaterial({ map: texture, depthTest: true, depthWrite: false, transparent: true }));
  sprite.scale.set(size * board.width / 40, size, 1);
  return sprite;
}

function rebuildCoordinateBox() {
  clearGroup(coordGroup);
  if (!$('coordBoxToggle').checked || !state.bounds) return;
  const o = state.origin;
  const ve = state.exaggeration;
  const b = state.bounds;
  const x0 = b.east[0] - o.east;
  const x1 = b.east[1] - o.east;
  const y0 = (b.rl[0] - o.rl) * ve;
  const y1 = (b.rl[1] - o.rl) * ve;
  const z0 = -(b.north[1] - o.north);
  const z1 = -(b.north[0] - o.north);
  const box = new THREE.Box3(new THREE.Vector3(x0, y0, z0), new THREE.Vector3(x1, y1, z1));
  const edges = new THREE.LineSegments(
    new THREE.EdgesGeometry(new THREE.BoxGeometry(x1 - x0, y1 - y0, z1 - z0)),
    new THREE.LineBasicMaterial({ color: new THREE.Color(cssVar('--coord-lines')), depthWrite: false }));
  edges.position.copy(box.getCenter(new THREE.Vector3()));
  coordGroup.add(edges);
  const size = Math.max(box.getSize(new THREE.Vector3()).length() * 0.018, 1) * state.coordScale;
  const colour = cssVar('--coord-text');
  const halo = cssVar('--coord-halo');
  for (const label of coordinateBoxLabels(b, o, ve, size)) {
    const sprite = labelSprite(label.text, size * label.scale, colour, halo);
    sprite.position.set(label.x, label.y, label.z);
    sprite.userData = { kind: 'label', text: label.text, axis: label.axis };
    coordGroup.add(sprite);
  }
  labelLayout.centre.copy(edges.position);
  labelLayout.stale = true;
}

// The coordinate box's labels as the camera sees them: each RL label reaches away from the box's
// middle on screen, else towards it, else straddles its edge, wherever it covers no other label
// nor a nearer RL label; where none of those is free it is left out.
const labelLayout = { stale: true, view: new THREE.Matrix4(), projection: new THREE.Matrix4(), centre: new THREE.Vector3() };
const labelPoint = new THREE.Vector3();

// A label's box in the canvas's pixels with its anchor `anchorX` of its width from its left end
// (the sprite's own when not given); null when it is not in front of the camera.
function labelScreenBox(sprite, anchorX = sprite.center.x) {
  labelPoint.copy(sprite.position).applyMatrix4(camera.matrixWorldInverse);
  const depth = -labelPoint.z;
  if (!(depth > camera.near)) return null;
  labelPoint.applyMatrix4(camera.projectionMatrix);
  const x = (labelPoint.x + 1) / 2 * resolution.x;
  const y = (1 - labelPoint.y) / 2 * resolution.y;
  const pixels = camera.projectionMatrix.elements[5] / depth * resolution.y / 2;
  const width = sprite.scale.x * pixels;
  const height = sprite.scale.y * pixels;
  const left = x - anchorX * width;
  const top = y - (1 - sprite.center.y) * height;
  return { left, top, right: left + width, bottom: top + height };
}

function layOutCoordinateLabels() {
  camera.updateMatrixWorld();
  if (!labelLayout.stale && labelLayout.view.equals(camera.matrixWorld) && labelLayout.projection.equals(camera.projectionMatrix)) return;
  labelLayout.stale = false;
  labelLayout.view.copy(camera.matrixWorld);
  labelLayout.projection.copy(camera.projectionMatrix);
  const sprites = coordGroup.children.filter((child) => child.userData.kind === 'label');
  if (!sprites.length) return;
  const middle = labelPoint.copy(labelLayout.centre).project(camera).x;
  const rl = sprites.filter((sprite) => sprite.userData.axis === 'RL');
  const depth = new Map(rl.map((sprite) => [sprite, sprite.position.distanceToSquared(camera.position)]));
  const anchors = new Map(rl.map((sprite) => {
    const left = labelPoint.copy(sprite.position).project(camera).x < middle;
    return [sprite, left ? [1, 0, 0.5] : [0, 1, 0.5]];
  }));
  const order = sprites.filter((sprite) => !depth.has(sprite)).concat(rl.sort((a, b) => depth.get(a) - depth.get(b)));
  const places = labelPlaces(order.map((sprite) => (anchors.has(sprite)
    ? { places: anchors.get(sprite).map((anchor) => labelScreenBox(sprite, anchor)), yields: true }
    : { places: [labelScreenBox(sprite)], yields: false })));
  order.forEach((sprite, i) => {
    sprite.visible = places[i] >= 0;
    if (sprite.visible && anchors.has(sprite)) sprite.center.x = anchors.get(sprite)[places[i]];
  });
}

// --- Linked cursor ------------------------------------------------------------------------------

function setLinkedCursor(cursor) {
  state.linkedCursor = cursor;
  cursorLines.visible = false;
  if (!$('cursorToggle').checked || !cursor || !state.bounds) return;
  let rl = cursor.rl;
  if (cursor.onSurface === true) rl = state.sampler ? state.sampler(cursor.east, cursor.north) : NaN;
  const point = cursorInBounds({ east: cursor.east, north: cursor.north, rl }, state.bounds);
  if (!point) return;
  const b = state.bounds;
  const positions = [
    ...toLocal(b.east[0], point.north, point.rl), ...toLocal(b.east[1], point.north, point.rl),
    ...toLocal(point.east, b.north[0], point.rl), ...toLocal(point.east, b.north[1], point.rl),
    ...toLocal(point.east, point.north, b.rl[0]), ...toLocal(point.east, point.north, b.rl[1]),
  ];
  const attribute = cursorLines.geometry.getAttribute('position');
  attribute.array.set(positions);
  attribute.needsUpdate = true;
  cursorLines.visible = true;
}

function flushViewerCursor() {
  if (state.pendingCursor === undefined) return;
  if (state.socket?.readyState === WebSocket.OPEN) {
    const text = JSON.stringify(state.pendingCursor);
    if (text !== state.lastSentCursor) {
      state.socket.send(JSON.stringify({ type: 'cursor', revision: state.revision, cursor: state.pendingCursor }));
      state.lastSentCursor = text;
    }
  }
  state.pendingCursor = undefined;
}

// --- Picking ------------------------------------------------------------------------------------

const raycaster = new THREE.Raycaster();
const pointer = new THREE.Vector2();
// The canvas fills the window; kept from the last resize, as reading it in a pick would lay out
// the page each time the readout changed.
let canvasRect = { left: 0, top: 0, width: 1, height: 1 };

function insideClip(point) {
  return clipPlanes.every((plane) => plane.distanceToPoint(point) >= 0);
}

const localOrigin = new THREE.Vector3();
const localDirection = new THREE.Vector3();
const toGroup = new THREE.Matrix4();
const rayStart = [0, 0, 0];
const rayStep = [0, 0, 0];

// The hits of the pick ray on the blocks of a tree under `group` (whose children carry no
// transforms of their own), as three.js reports intersections; `object` names the hit's object
// for a block, null to skip it.
function rayTree(tree, group, object, intersects) {
  if (!tree) return;
  const matrix = group.matrixWorld;
  toGroup.copy(matrix).invert();
  localOrigin.copy(raycaster.ray.origin).applyMatrix4(toGroup);
  localDirection.copy(raycaster.ray.direction).transformDirection(toGroup);
  localOrigin.toArray(rayStart);
  localDirection.toArray(rayStep);
  rayBlocks(tree, rayStart, rayStep, (block) => {
    const owner = object(block);
    if (!owner) return;
    rayTriangles(block, rayStart, rayStep, (t, wb, wc, offset) => {
      const point = localDirection.clone().multiplyScalar(t).add(localOrigin).applyMatrix4(matrix);
      const distance = raycaster.ray.origin.distanceTo(point);
      if (distance < raycaster.near || distance > raycaster.far) return;
      const hit = { distance, point, object: owner };
      if (block.uvs) {
        const corner = (k, axis) => block.uvs[2 * block.triangles[offset + k] + axis];
        const wa = 1 - wb - wc;
        hit.uv = new THREE.Vector2(wa * corner(0, 0) + wb * corner(1, 0) + wc * corner(2, 0),
          wa * corner(0, 1) + wb * corner(1, 1) + wc * corner(2, 1));
      }
      intersects.push(hit);
    });
  });
}

const visibleSection = (block) => (block.mesh.visible ? block.mesh : null);

// Every hit along the pointer's ray, nearest first: ribbons and terrain through their trees, the
// rest through three.js; the first inside the clip box and, on a ribbon, on a drawn texel.
function pick(event) {
  const rect = canvasRect;
  pointer.set(((event.clientX - rect.left) / rect.width) * 2 - 1, -((event.clientY - rect.top) / rect.height) * 2 + 1);
  raycaster.setFromCamera(pointer, camera);
  const tolerance = camera.position.distanceTo(controls.target) * Math.tan(THREE.MathUtils.degToRad(FOV / 2)) * 12 / rect.height;
  raycaster.params.Line.threshold = tolerance;
  raycaster.params.Points.threshold = tolerance;
  const candidates = [];
  for (const name of ['digitising', 'drilling', 'vectors']) {
    const group = groups[name];
    if (!group.visible) continue;
    for (const object of group.children) if (object.visible) candidates.push(object);
  }
  const hits = raycaster.intersectObjects(candidates, false);
  if (groups.sections.visible) rayTree(state.sectionTree, groups.sections, visibleSection, hits);
  // Drape and terrain share their triangles; the drape, drawn over the terrain, is the one picked.
  const terrain = (groups.map.visible && groups.map.children[0]) || (groups.dem.visible && groups.dem.children[0]) || null;
  if (terrain) rayTree(state.terrainTree, terrain.parent, () => terrain, hits);
  hits.sort((a, b) => a.distance - b.distance);
  for (const hit of hits) {
    if (!insideClip(hit.point)) continue;
    const data = hit.object.userData;
    if (data.kind === 'section' && !coveredAt(hit.object, hit.uv.x, hit.uv.y)) continue;
    return hit;
  }
  return null;
}

function clearHover() {
  $('readout').hidden = true;
  setLinkedCursor(null);
  state.pendingCursor = null;
}

function onPointerMove(event) {
  if (event.buttons !== 0) {
    clearHover();
    return;
  }
  const hit = pick(event);
  if (!hit) {
    clearHover();
    return;
  }
  const o = state.origin;
  const east = hit.point.x + o.east;
  const north = -hit.point.z + o.north;
  const rl = hit.point.y / state.exaggeration + o.rl;
  const data = hit.object.userData;
  let identity = '';
  const cursor = { east, north, rl };
  switch (data.kind) {
  case 'section': {
    identity = `Section ${data.lineId}`;
    const t = data.section.texture;
    cursor.sectionIndex = data.section.sectionIndex;
    cursor.station = t.minS + hit.uv.x * (t.maxS - t.minS);
    break;
  }
  case 'digitising': {
    identity = `${data.surfaceName} / Line ${data.lineId}`;
    if (data.sectionIndex >= 0) {
      const i = Math.min(hit.index ?? 0, data.points.length - 2);
      const local = (p) => [...toLocal(p[0], p[1], p[2]), p[3]];
      const a = local(data.points[i]);
      const b = local(data.points[i + 1]);
      const h = [hit.point.x, hit.point.y / state.exaggeration, hit.point.z];
      cursor.sectionIndex = data.sectionIndex;
      cursor.station = stationOnSegment([a[0], a[1], a[2], a[3]], [b[0], b[1], b[2], b[3]], h);
    }
    break;
  }
  case 'drilling':
    identity = `Drill hole ${data.collars ? data.holeIds[hit.index] : data.holeId}`;
    break;
  case 'vector':
    identity = `Vector layer ${data.layerName}`;
    break;
  case 'dem':
    identity = `DEM ${data.demName}`;
    break;
  default:
    identity = 'Map drape';
  }
  const readout = $('readout');
  readout.textContent = `${identity}  ${east.toFixed(1)} E  ${north.toFixed(1)} N  ${rl.toFixed(1)} RL`;
  readout.hidden = false;
  setLinkedCursor(cursor);
  if ($('cursorToggle').checked) state.pendingCursor = cursor;
}

function onDoubleClick(event) {
  if (event.button !== 0 || event.ctrlKey || event.shiftKey || event.altKey || event.metaKey) return;
  const hit = pick(event);
  if (!hit || hit.object.userData.kind !== 'section') return;
  if (state.socket?.readyState !== WebSocket.OPEN) {
    reportError(new Error('Cannot open section: the viewer is disconnected from Tessaron.'));
    return;
  }
  const section = hit.object.userData.section;
  const t = section.texture;
  state.socket.send(JSON.stringify({
    type: 'activateSection', revision: state.revision, sectionIndex: section.sectionIndex,
    station: t.minS + hit.uv.x * (t.maxS - t.minS), rl: t.minRl + hit.uv.y * (t.maxRl - t.minRl),
  }));
}

// --- Controls -----------------------------------------------------------------------------------

function setupPanel() {
  const panel = $('panel');
  const icon = $('panelIcon');
  const pin = $('panelPin');
  let pinned = true;
  let pointerInside = false;
  const setExpanded = (expanded) => {
    panel.classList.toggle('collapsed', !expanded);
    icon.setAttribute('aria-expanded', String(expanded));
  };
  const collapse = () => { if (!pinned) setExpanded(false); };
  pin.addEventListener('click', () => {
    pinned = !pinned;
    const text = pinned ? 'Unpin toolbox' : 'Pin toolbox';
    pin.title = text;
    pin.setAttribute('aria-label', text);
    pin.setAttribute('aria-pressed', String(pinned));
    setExpanded(true);
  });
  panel.addEventListener('pointerenter', () => { pointerInside = true; setExpanded(true); });
  panel.addEventListener('pointerleave', (event) => {
    pointerInside = false;
    if (event.buttons === 0) collapse();
  });
  icon.addEventListener('focus', () => setExpanded(true));
  icon.addEventListener('click', () => setExpanded(true));
  panel.addEventListener('focusout', (event) => {
    if (!panel.contains(event.relatedTarget) && !pointerInside) collapse();
  });
  panel.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !pinned) {
      icon.focus({ preventScroll: true });
      setExpanded(false);
    }
  });
  window.addEventListener('pointerup', () => { if (!pointerInside) collapse(); });
  window.addEventListener('pointerdown', (event) => { if (!panel.contains(event.target)) collapse(); });
  window.addEventListener('blur', collapse);
}

function setupControls() {
  const select = $('veSelect');
  for (const factor of EXAGGERATIONS) select.add(new Option(exaggerationLabel(factor), String(factor)));
  select.value = '1';
  select.addEventListener('change', () => applyVerticalExaggeration(Number(select.value), true));
  $('fitAll').addEventListener('click', fitAll);
  $('resetClip').addEventListener('click', () => resetClip(true));
  for (const axis of AXES) {
    $(axis.min).addEventListener('input', () => onSlider(axis, 0));
    $(axis.max).addEventListener('input', () => onSlider(axis, 1));
  }
  $('themeSelect').addEventListener('change', () => {
    document.documentElement.dataset.theme = $('themeSelect').value;
    applyThemeColours();
    rebuildCoordinateBox();
  });
  $('coordBoxToggle').addEventListener('change', rebuildCoordinateBox);
  $('cursorToggle').addEventListener('change', () => {
    if (!$('cursorToggle').checked) {
      cursorLines.visible = false;
      state.pendingCursor = null;
      flushViewerCursor();
    } else {
      setLinkedCursor(state.linkedCursor);
    }
  });
  for (const id of ['drillingToggle', 'mapToggle', 'demToggle', 'vectorsToggle']) $(id).addEventListener('change', applyGroupVisibility);
  $('sectionsToggle').addEventListener('change', () => {
    const on = $('sectionsToggle').checked;
    for (const entry of state.sections) {
      entry.mesh.visible = on;
      if (entry.checkbox) entry.checkbox.checked = on;
    }
    refreshSectionsMaster();
    refreshOverlay();
  });
  $('digitisingToggle').addEventListener('change', () => {
    const on = $('digitisingToggle').checked;
    for (const entry of state.digitising) {
      entry.visible = on;
      entry.checkbox.checked = on;
      for (const object of entry.objects) object.visible = on;
    }
    refreshDigitisingMaster();
  });
  // Inputs inside a list's summary do not open or close the list.
  for (const id of ['digitisingToggle', 'digitisingScale', 'sectionsToggle']) {
    $(id).addEventListener('click', (event) => {
      event.stopPropagation();
      if (event.target.type !== 'checkbox') event.preventDefault();
    });
  }
  const sizes = [
    ['coordBoxScale', (v) => { state.coordScale = v; rebuildCoordinateBox(); }],
    ['drillingScale', (v) => {
      state.widths.drilling.value = v;
      for (const object of groups.drilling.children) if (object.isPoints) object.material.size = 6 * v;
    }],
    ['vectorsScale', (v) => {
      state.widths.vectors.value = v;
      for (const object of groups.vectors.children) if (object.isPoints) object.material.size = 5 * v;
    }],
    ['digitisingScale', (v) => { state.widths.digitising.value = v; }],
  ];
  for (const [id, apply] of sizes) {
    const input = $(id);
    let last = 1;
    input.addEventListener('input', () => {
      const value = validMultiplier(input.value);
      if (value !== null) {
        last = value;
        apply(value);
      }
    });
    input.addEventListener('change', () => {
      if (validMultiplier(input.value) === null) input.value = String(last);
    });
  }
  canvas.addEventListener('pointermove', onPointerMove);
  canvas.addEventListener('pointerleave', clearHover);
  canvas.addEventListener('pointerdown', clearHover);
  canvas.addEventListener('dblclick', onDoubleClick);
  window.addEventListener('blur', clearHover);
  window.addEventListener('resize', resize);
}

function applyThemeColours() {
  scene.background = new THREE.Color(cssVar('--scene-bg'));
  cursorMaterial.color.set(cssVar('--coord-text'));
}

function resize() {
  const width = window.innerWidth;
  const height = window.innerHeight;
  renderer?.setSize(width, height, false);
  canvasRect = canvas.getBoundingClientRect();
  camera.aspect = width / Math.max(height, 1);
  camera.updateProjectionMatrix();
  resolution.set(width, height);
  labelLayout.stale = true;
}

function animate() {
  flushViewerCursor();
  controls.update();
  layOutCoordinateLabels();
  renderer.render(scene, camera);
}

// What the page tests read of a scene that is otherwise only pixels: the coordinate box's labels
// with their places in the scene, whether they are drawn and their boxes on screen, the
// exaggeration and RL origin their heights are built from, and how many sections have their
// coverage masks.
Object.defineProperty(window, 'tessaronViewerDiagnostics', {
  value: Object.freeze({
    coordinateLabels: () => coordGroup.children.filter((child) => child.userData.kind === 'label')
      .map((sprite) => ({
        text: sprite.userData.text, x: sprite.position.x, y: sprite.position.y, z: sprite.position.z,
        shown: sprite.visible, box: labelScreenBox(sprite),
      })),
    exaggeration: () => state.exaggeration,
    originRl: () => state.origin.rl,
    coverageMasks: () => state.sections.filter((entry) => entry.mesh.userData.mask).length,
  }),
});

coverageWorker = startCoverageWorker();
setupPanel();
setupControls();
applyThemeColours();
resize();
rebuildSectionList();
buildDigitising([]);
refreshMeta();
if (renderer) {
  renderer.setAnimationLoop(animate);
  connect();
} else {
  setStatus('This browser cannot draw 3D', 'disconnected');
  showOverlay(['This browser cannot draw 3D: WebGL could not start.',
    'Turn on hardware acceleration, or use another browser.']);
}
