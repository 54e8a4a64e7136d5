// The 3D section viewer page in Debian's Chromium, served by tessaron-web-harness with a generated
// survey: connection, scene, picking, linked cursor, activation, updates and the safe handling of
// project texts. Every console message and CSP violation of the run is recorded.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CHROMIUM_ARGS, launchChromium } from '../../../web/chromium.mjs';
import { collectLines, spawnHarness } from './harness-lines.mjs';

const HARNESS = process.env.TESSARON_WEB_HARNESS;
const NODE_MODULES = process.env.TESSARON_NODE_MODULES;
const SHOTS = process.env.TESSARON_SCREENSHOT_DIR;
if (!HARNESS || !NODE_MODULES) throw new Error('TESSARON_WEB_HARNESS and TESSARON_NODE_MODULES must be set');
const VIEWPORT = { width: 1280, height: 800 };
const RAMP_ERROR = 'Invalid 3D section colour ramp received from Tessaron.';

// A harness process: its page URL and the lines it prints.
function startHarness(args) {
  const child = spawnHarness(HARNESS, ['viewer3d', ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiters = [];
  const lines = collectLines(child, () => { for (const waiter of [...waiters]) waiter(); });
  const harness = {
    child,
    lines,
    // The first line at or after index `from` matching the pattern.
    waitFor(pattern, from = 0, timeout = 15000) {
      return new Promise((resolve, reject) => {
        const check = () => {
          const found = lines.slice(from).find((line) => pattern.test(line));
          if (found === undefined) return false;
          waiters.splice(waiters.indexOf(check), 1);
          clearTimeout(timer);
          resolve(found);
          return true;
        };
        const timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(check), 1);
          reject(new Error(`no harness line matching ${pattern}; got:\n${lines.slice(from).join('\n')}`));
        }, timeout);
        waiters.push(check);
        check();
      });
    },
    async send(command) {
      const from = lines.length;
      child.stdin.write(`${command}\n`);
      await harness.waitFor(new RegExp(`^done ${command.split(' ')[0]}$`), from);
    },
    stop() {
      child.stdin.end();
      child.kill();
    },
  };
  return harness;
}

async function pageUrlOf(harness) {
  return (await harness.waitFor(/^pageUrl /, 0, 60000)).slice('pageUrl '.length);
}

// A browser on a fresh profile; its console messages, page errors and CSP violations.
async function openBrowser(options = {}) {
  const browser = await launchChromium(NODE_MODULES, { viewport: VIEWPORT, ...options });
  const context = browser.context;
  const log = { console: [], errors: [], violations: [], dialogs: [] };
  await context.exposeBinding('reportViolation', (_source, text) => log.violations.push(text));
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      window.reportViolation(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  const watch = (page) => {
    page.on('console', (message) => {
      log.console.push(`${message.type()}: ${message.text()}`);
      if (message.type() === 'error') log.errors.push(message.text());
    });
    page.on('pageerror', (error) => log.errors.push(String(error)));
    page.on('dialog', (dialog) => {
      log.dialogs.push(dialog.message());
      dialog.dismiss();
    });
  };
  context.on('page', watch);
  for (const page of context.pages()) watch(page);
  return { context, log, close: () => browser.close() };
}

async function screenshot(page, name) {
  const png = await page.screenshot();
  if (SHOTS) writeFileSync(path.join(SHOTS, `${name}.png`), png);
  return png;
}

// The share of the scene's pixels (right of the tool panel) that differ from the background.
async function offBackgroundShare(context, png, background) {
  const probe = await context.newPage();
  const share = await probe.evaluate(async ({ data, background }) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const board = document.createElement('canvas');
    board.width = image.width;
    board.height = image.height;
    const context = board.getContext('2d');
    context.drawImage(image, 0, 0);
    const left = 344;
    const pixels = context.getImageData(left, 0, image.width - left, image.height).data;
    let off = 0;
    for (let i = 0; i < pixels.length; i += 4) {
      const d = Math.abs(pixels[i] - background[0]) + Math.abs(pixels[i + 1] - background[1]) + Math.abs(pixels[i + 2] - background[2]);
      if (d > 24) ++off;
    }
    return off / (pixels.length / 4);
  }, { data: png.toString('base64'), background });
  await probe.close();
  return share;
}

const text = (page, selector) => page.locator(selector).textContent();

async function expectText(page, selector, expected, timeout = 5000) {
  await page.waitForFunction(([s, e]) => document.querySelector(s)?.textContent === e, [selector, expected], { timeout })
    .catch(async () => assert.fail(`${selector}: "${await text(page, selector)}", expected "${expected}"`));
}

// Grid points over the scene, nearest to its middle first.
const PROBES = [];
for (let y = 120; y <= 760; y += 40) for (let x = 360; x <= 1260; x += 40) PROBES.push({ x, y });
PROBES.sort((a, b) => Math.hypot(a.x - 810, a.y - 440) - Math.hypot(b.x - 810, b.y - 440));

// Moves over the probe points until the readout starts with the prefix; the point.
async function findPoint(page, prefix) {
  for (const point of PROBES) {
    await page.mouse.move(point.x, point.y);
    const found = await page.evaluate((p) => {
      const readout = document.querySelector('#readout');
      return !readout.hidden && readout.textContent.startsWith(p);
    }, prefix);
    if (found) return point;
  }
  return null;
}

// Two frames for the page to send its cursor, and a round trip through the harness to log it.
async function settle(page, harness) {
  for (let i = 0; i < 2; ++i) await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  await harness.send('view 1');
}

async function setChecked(page, id, checked) {
  await page.locator(`#${id}`).setChecked(checked);
}

// The coordinate box's labels once the page shows the exaggeration and two more frames are drawn.
function coordinateLabels(page, exaggeration) {
  return page.evaluate(async (wanted) => {
    const diagnostics = window.tessaronViewerDiagnostics;
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    while (diagnostics.exaggeration() !== wanted) await frame();
    await frame();
    await frame();
    return diagnostics.coordinateLabels();
  }, exaggeration);
}

// Every drawn RL label is of a readable size, meets no other drawn label on screen, and up each
// vertical edge the higher RLs stand higher.
function assertRlLabelsClear(labels, where) {
  const drawn = labels.filter((label) => label.shown && label.box);
  const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  const edges = new Map();
  for (const label of drawn.filter((l) => l.text.endsWith(' RL'))) {
    const { box } = label;
    assert.ok(box.bottom - box.top >= 8, `${where}: ${label.text} only ${box.bottom - box.top} pixels high`);
    for (const other of drawn) {
      if (other !== label) assert.ok(!meet(box, other.box), `${where}: ${label.text} ${JSON.stringify(box)} over ${other.text} ${JSON.stringify(other.box)}`);
    }
    const edge = `${label.x} ${label.z}`;
    if (!edges.has(edge)) edges.set(edge, []);
    edges.get(edge).push(label);
  }
  for (const column of edges.values()) {
    column.sort((a, b) => a.y - b.y);
    for (let i = 1; i < column.length; ++i) {
      assert.ok(column[i].box.bottom <= column[i - 1].box.top, `${where}: ${column[i].text} not above ${column[i - 1].text}`);
    }
  }
  return edges;
}

describe('3D section viewer page', { concurrency: false }, () => {
  let harness;
  let browser;
  let page;
  const requests = [];

  before(async () => {
    harness = startHarness(['--lines', '3', '--dem', '--drill', '2', '--vectors', '--surface']);
    const url = await pageUrlOf(harness);
    browser = await openBrowser();
    page = await browser.context.newPage();
    page.on('request', (request) => requests.push(request.url()));
    const webgl = await page.evaluate(() => !!document.createElement('canvas').getContext('webgl2'));
    assert.ok(webgl, 'WebGL is not available in this Chromium');
    await page.goto(url);
  });

  after(async () => {
    await browser?.close();
    harness?.stop();
  });

  test('connects and shows the survey scene', async () => {
    await expectText(page, '#status', 'Connected to Tessaron');
    await expectText(page, '#sectionCount', '(3)');
    assert.match(await text(page, '#meta'), /(^| • )3 section\(s\)/);
    assert.equal(await text(page, '#drillingCount'), '(2)');
    assert.equal(await text(page, '#digitisingCount'), '(1)');
    assert.equal(await page.locator('#demToggle').isDisabled(), false);
    // Terrain off so that the sections show through the map drape.
    await setChecked(page, 'demToggle', false);
    await page.waitForTimeout(500);
    const share = await offBackgroundShare(browser.context, await screenshot(page, 'viewer3d-dark'), [0x14, 0x17, 0x1c]);
    assert.ok(share > 0.01, `only ${share} of the scene differs from the background`);
  });

  test('hovering a section sends the cursor; a pressed button sends one null cursor', async () => {
    await setChecked(page, 'mapToggle', false);
    const point = await findPoint(page, 'Section ');
    assert.ok(point, 'no section under any probed point');
    assert.match(await text(page, '#readout'), /^Section \S+ {2}-?\d+\.\d E {2}-?\d+\.\d N {2}-?\d+\.\d RL$/);
    const moved = await harness.waitFor(/^cursorMoved \S+ -?\d/);
    assert.match(moved, /^cursorMoved \S+( [\d.e+-]+){4}$/);

    // Dragging with a button held: one null cursor, however far the drag goes.
    const from = harness.lines.length;
    await page.mouse.down();
    for (let i = 1; i <= 5; ++i) await page.mouse.move(point.x + i * 4, point.y + i * 2);
    await page.mouse.up();
    await harness.waitFor(/^cursorMoved {2}/, from);
    await page.mouse.move(5, 790);
    await harness.send('view 1');
    assert.equal(harness.lines.slice(from).filter((line) => line.startsWith('cursorMoved ')).length, 1);
    await page.locator('#fitAll').click();
  });

  test('with the linked cursor off the readout stays and nothing is sent', async () => {
    const section = await findPoint(page, 'Section ');
    await settle(page, harness);
    const from = harness.lines.length;
    await setChecked(page, 'cursorToggle', false);
    await harness.waitFor(/^cursorMoved {2}/, from);
    await page.mouse.move(section.x + 2, section.y + 2);
    assert.match(await text(page, '#readout'), /^Section /);
    await page.mouse.move(section.x, section.y);
    await harness.send('view 1');
    assert.deepEqual(harness.lines.slice(from).filter((line) => line.startsWith('cursorMoved')).length, 1);
    await setChecked(page, 'cursorToggle', true);
  });

  test('double-clicking a section opens it; terrain and drilling send nothing', async () => {
    await setChecked(page, 'demToggle', true);
    const terrain = await findPoint(page, 'DEM ');
    assert.ok(terrain, 'no terrain under any probed point');
    const from = harness.lines.length;
    await page.mouse.dblclick(terrain.x, terrain.y);
    await setChecked(page, 'demToggle', false);
    const drill = await findPoint(page, 'Drill hole ');
    assert.ok(drill, 'no drill trace under any probed point');
    await page.mouse.dblclick(drill.x, drill.y);
    const section = await findPoint(page, 'Section ');
    await page.mouse.dblclick(section.x, section.y);
    await harness.waitFor(/^sectionActivated \S+ [\d.e+-]+ [\d.e+-]+$/, from);
    await harness.send('view 1');
    assert.equal(harness.lines.slice(from).filter((line) => line.startsWith('sectionActivated')).length, 1);
  });

  test('a clipped point is not picked and Top stops at Bottom', async () => {
    const section = await findPoint(page, 'Section ');
    const bottom = await page.locator('#clipMinRl').inputValue();
    await page.locator('#clipMaxRl').evaluate((slider, value) => {
      slider.value = String(Number(value) - 100);
      slider.dispatchEvent(new Event('input'));
    }, bottom);
    assert.equal(await page.locator('#clipMaxRlValue').textContent(), await page.locator('#clipMinRlValue').textContent());
    assert.equal(Number(await page.locator('#clipMaxRl').inputValue()), Number(bottom));
    await page.mouse.move(section.x + 1, section.y);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
    assert.equal(await page.locator('#readout').isVisible(), false);
    await page.locator('#resetClip').click();
    await page.mouse.move(section.x, section.y);
    await page.waitForFunction(() => document.querySelector('#readout').textContent.startsWith('Section '));
  });

  test('the light theme', async () => {
    await setChecked(page, 'mapToggle', true);
    await page.locator('#themeSelect').selectOption('light');
    await page.waitForTimeout(300);
    const share = await offBackgroundShare(browser.context, await screenshot(page, 'viewer3d-light'), [255, 255, 255]);
    assert.ok(share > 0.01);
    await page.locator('#themeSelect').selectOption('dark');
    await setChecked(page, 'mapToggle', false);
  });

  test('a view message adds its exaggeration; a new scene keeps the chosen one', async () => {
    await harness.send('view 2.5');
    await page.waitForFunction(() => document.querySelector('#veSelect').selectedOptions[0]?.textContent === '2.5 x');
    await page.locator('#veSelect').selectOption('3');
    await harness.send('rescene');
    await page.waitForFunction(() => document.querySelector('#meta').textContent.endsWith('VE ×3'));
    assert.equal(await page.locator('#veSelect').inputValue(), '3');
    await expectText(page, '#sectionCount', '(3)');
  });

  test('RL labels name true RLs at every exaggeration', async () => {
    const rlLabels = (exaggeration) => page.evaluate(async (wanted) => {
      const diagnostics = window.tessaronViewerDiagnostics;
      while (diagnostics.exaggeration() !== wanted) await new Promise((resolve) => requestAnimationFrame(resolve));
      return {
        exaggeration: diagnostics.exaggeration(),
        origin: diagnostics.originRl(),
        labels: diagnostics.coordinateLabels().filter((label) => label.text.endsWith(' RL')),
      };
    }, exaggeration);
    await page.locator('#veSelect').selectOption('1');
    const flat = await rlLabels(1);
    await page.locator('#veSelect').selectOption('3');
    const tall = await rlLabels(3);
    assert.ok(flat.labels.length >= 8, JSON.stringify(flat.labels));
    assert.deepEqual(tall.labels.map((label) => label.text), flat.labels.map((label) => label.text));
    const low = Number(await page.locator('#clipMinRl').getAttribute('min'));
    const high = Number(await page.locator('#clipMaxRl').getAttribute('max'));
    for (const { exaggeration } of [flat, tall]) {
      await page.locator('#veSelect').selectOption(String(exaggeration));
      assertRlLabelsClear(await coordinateLabels(page, exaggeration), `${exaggeration} x`);
    }
    for (const { exaggeration, origin, labels } of [flat, tall]) {
      for (const label of labels) {
        const rl = Number.parseFloat(label.text);
        assert.ok(rl >= low && rl <= high, `${label.text} outside the scene's RLs ${low} to ${high}`);
        assert.ok(Math.abs((rl - origin) * exaggeration - label.y) < 1e-6 * Math.max(1, Math.abs(label.y)),
          `${label.text} drawn at ${label.y} with exaggeration ${exaggeration}`);
      }
    }
  });

  test('colour updates recolour without new textures; a one-colour ramp is refused', async () => {
    await page.locator('#veSelect').selectOption('1');
    await page.waitForTimeout(300);
    const before = await page.screenshot();
    const textureRequests = () => requests.filter((url) => url.includes('/texture/')).length;
    const textures = textureRequests();
    await harness.send('minimum 0.5');
    await page.waitForTimeout(300);
    assert.notDeepEqual(await page.screenshot(), before, 'the new minimum changed nothing on screen');
    assert.equal(textureRequests(), textures);

    await harness.send('drill-colour #ff0000');
    await harness.send('one-colour');
    await expectText(page, '#status', RAMP_ERROR);
    assert.equal(await text(page, '#drillingCount'), '(2)');
    assert.equal(await text(page, '#sectionCount'), '(3)');
  });

  test('a program cursor on the surface is drawn', async () => {
    await harness.send('rescene');
    await expectText(page, '#status', 'Connected to Tessaron').catch(() => {});
    await page.mouse.move(5, 790);
    const before = await page.screenshot();
    const middle = await page.evaluate(() => {
      const values = ['clipMinE', 'clipMaxE', 'clipMinN', 'clipMaxN'].map((id) => Number(document.getElementById(id).value));
      return [(values[0] + values[1]) / 2, (values[2] + values[3]) / 2];
    });
    await harness.send(`cursor ${middle[0]} ${middle[1]} nan surface`);
    await page.waitForTimeout(300);
    assert.notDeepEqual(await page.screenshot(), before, 'the cursor lines did not appear');
  });

  test('a dropped connection shows the overlay and the scene returns without a reload', async () => {
    await page.evaluate(() => { window.sameDocument = true; });
    await harness.send('drop');
    await expectText(page, '#status', 'Disconnected – retrying…');
    assert.equal(await page.locator('#overlay').isVisible(), true);
    assert.equal(await text(page, '#overlay'), 'Viewer disconnected from Tessaron.\nReconnecting…');
    await screenshot(page, 'viewer3d-disconnected');
    await harness.send('accept');
    await expectText(page, '#status', 'Connected to Tessaron', 15000);
    await expectText(page, '#sectionCount', '(3)');
    assert.equal(await page.locator('#overlay').isVisible(), false);
    assert.equal(await page.evaluate(() => window.sameDocument), true);
  });

  test('double-clicking while disconnected reports it and sends nothing', async () => {
    const section = await findPoint(page, 'Section ');
    await harness.send('drop');
    await expectText(page, '#status', 'Disconnected – retrying…');
    const from = harness.lines.length;
    await page.mouse.dblclick(section.x, section.y);
    await expectText(page, '#status', 'Cannot open section: the viewer is disconnected from Tessaron.');
    await harness.send('accept');
    await expectText(page, '#status', 'Connected to Tessaron', 15000);
    assert.equal(harness.lines.slice(from).filter((line) => line.startsWith('sectionActivated')).length, 0);
  });

  test('no console error other than the reported ones and no CSP violation', () => {
    const expected = [RAMP_ERROR, 'Cannot open section: the viewer is disconnected from Tessaron.'];
    const unexpected = browser.log.errors.filter((error) => !expected.some((e) => error.includes(e)));
    assert.deepEqual(unexpected, []);
    assert.deepEqual(browser.log.violations, []);
    assert.deepEqual(browser.log.dialogs, []);
  });
});

describe('3D section viewer page coordinate box', { concurrency: false }, () => {
  // A long low survey: at 1 x its labels stand taller than its RL range.
  test('the RL labels of a long low survey stand clear of the other labels', async () => {
    const harness = startHarness(['--lines', '6', '--stations', '1000', '--dem']);
    const browser = await openBrowser();
    try {
      const page = await browser.context.newPage();
      await page.goto(await pageUrlOf(harness));
      await expectText(page, '#status', 'Connected to Tessaron');
      await expectText(page, '#sectionCount', '(6)');
      const views = [[1, 'fitted'], [3, 'fitted'], [10, 'fitted'], [3, 'turned']];
      for (const [exaggeration, view] of views) {
        await page.locator('#veSelect').selectOption(String(exaggeration));
        await page.locator('#fitAll').click();
        if (view === 'turned') {
          await page.mouse.move(800, 420);
          await page.mouse.down();
          await page.mouse.move(700, 380, { steps: 8 });
          await page.mouse.up();
          await page.waitForTimeout(1500);
        }
        const where = `${exaggeration} x ${view}`;
        const labels = await coordinateLabels(page, exaggeration);
        await screenshot(page, `viewer3d-rl-labels-${exaggeration}x-${view}`);
        const edges = assertRlLabelsClear(labels, where);
        assert.ok(edges.size >= 1, `${where}: no RL label drawn`);
        if (exaggeration > 1) {
          assert.ok([...edges.values()].some((column) => column.length >= 2), `${where}: no edge with two RL labels`);
        }
      }
      assert.deepEqual(browser.log.errors, []);
    } finally {
      await browser.close();
      harness.stop();
    }
  });
});

describe('3D section viewer page picking', { concurrency: false }, () => {
  // The readout's section at each point, null where no section is picked.
  async function sectionsAt(page, points) {
    const found = [];
    for (const point of points) {
      await page.mouse.move(point.x, point.y);
      found.push(await page.evaluate(() => {
        const readout = document.querySelector('#readout');
        return readout.hidden ? null : /^Section (\S+) /.exec(readout.textContent)?.[1] ?? null;
      }));
    }
    return found;
  }

  // The texel check reads the masks the page's worker builds, or, until one is back, the texture
  // itself: here the worker is either the page's own or one that never answers.
  for (const [name, silentWorker] of [['from the coverage masks', false], ['before the masks are back', true]]) {
    test(`a transparent texel picks the section behind it, ${name}`, async () => {
      const harness = startHarness(['--lines', '3']);
      const browser = await openBrowser();
      try {
        // A fully transparent texture for the first section once `clear` is set.
        const probe = await browser.context.newPage();
        const transparent = Buffer.from((await probe.evaluate(() => {
          const board = document.createElement('canvas');
          board.width = 8;
          board.height = 8;
          return board.toDataURL('image/png');
        })).split(',')[1], 'base64');
        await probe.close();
        let clear = false;
        const page = await browser.context.newPage();
        if (silentWorker) {
          await page.route(/\/coverage-worker\.js/, (route) => route.fulfill({
            status: 200, contentType: 'text/javascript', body: "self.addEventListener('message', () => {});",
          }));
        }
        let served = 0;
        await page.route(/\/texture\/0\.png/, (route) => {
          ++served;
          return clear ? route.fulfill({ status: 200, contentType: 'image/png', body: transparent }) : route.continue();
        });
        await page.goto(await pageUrlOf(harness));
        await expectText(page, '#status', 'Connected to Tessaron');
        await expectText(page, '#sectionCount', '(3)');
        await page.waitForLoadState('networkidle');
        // Tall ribbons overlap more of each other.
        await page.locator('#veSelect').selectOption('10');
        await page.waitForTimeout(300);
        // Every other probe point is fine enough to meet all three ribbons.
        const points = PROBES.filter((p) => (p.x - 360) % 80 === 0 && (p.y - 120) % 80 === 0);
        const opaqueAll = await sectionsAt(page, points);
        const onSections = points.filter((_p, i) => opaqueAll[i]);
        const opaque = opaqueAll.filter((id) => id);
        // A new scene fetches its textures again, the first one now transparent.
        clear = true;
        const before = served;
        await harness.send('rescene');
        await expectText(page, '#sectionCount', '(3)');
        for (let i = 0; i < 100 && served === before; ++i) await page.waitForTimeout(50);
        assert.ok(served > before, 'the new scene did not fetch its textures again');
        await page.waitForLoadState('networkidle');
        await page.waitForTimeout(300);
        if (!silentWorker) await page.waitForFunction(() => window.tessaronViewerDiagnostics.coverageMasks() === 3);
        const cleared = await sectionsAt(page, onSections);
        assert.equal(await page.evaluate(() => window.tessaronViewerDiagnostics.coverageMasks()), silentWorker ? 0 : 3);

        // The one section that vanished is the transparent one; where it was in front, the ray
        // goes on to the section behind it.
        const vanished = [...new Set(opaque)].filter((id) => id && !cleared.includes(id));
        assert.equal(vanished.length, 1, `opaque: ${[...new Set(opaque)]}, cleared: ${[...new Set(cleared)]}`);
        const behind = onSections.map((point, i) => ({ point, before: opaque[i], after: cleared[i] }))
          .filter(({ before, after }) => before === vanished[0] && after && after !== vanished[0]);
        assert.ok(behind.length > 0, `no section seen behind ${vanished[0]}`);
        const from = harness.lines.length;
        await page.mouse.move(5, 790);
        await page.mouse.move(behind[0].point.x, behind[0].point.y);
        await harness.waitFor(/^cursorMoved \S/, from, 5000);
        const moved = harness.lines.slice(from).filter((line) => /^cursorMoved \S/.test(line));
        assert.ok(moved.every((line) => !line.includes(vanished[0])), moved.join('\n'));
        assert.ok(moved.at(-1).includes(behind[0].after), `${moved.at(-1)} does not name ${behind[0].after}`);
        assert.deepEqual(browser.log.errors, []);
      } finally {
        await browser.close();
        harness.stop();
      }
    });
  }
});

describe('3D section viewer page texts', { concurrency: false }, () => {
  test('a line id with markup shows as text', async () => {
    const hostile = '<img src=x onerror=alert(1)>';
    const harness = startHarness(['--lines', '2', '--line-id', hostile]);
    const browser = await openBrowser();
    try {
      const page = await browser.context.newPage();
      await page.goto(await pageUrlOf(harness));
      await expectText(page, '#sectionCount', '(2)');
      const labels = await page.locator('#sections label').allTextContents();
      assert.ok(labels.some((label) => label.trim() === hostile), labels.join(' | '));
      assert.equal(await page.locator('#panel img[src="x"]').count(), 0);
      assert.deepEqual(browser.log.dialogs, []);
      assert.deepEqual(browser.log.violations, []);
    } finally {
      await browser.close();
      harness.stop();
    }
  });

  test('in a browser that cannot start WebGL the page says so and opens no socket', async () => {
    const harness = startHarness(['--lines', '1']);
    // No GPU and no software drawing: Chromium then has no WebGL at all.
    const args = [...CHROMIUM_ARGS.filter((flag) => !flag.includes('swiftshader')), '--disable-gpu',
      '--disable-software-rasterizer'];
    const browser = await openBrowser({ args });
    try {
      const page = await browser.context.newPage();
      const sockets = [];
      page.on('websocket', (socket) => sockets.push(socket.url()));
      await page.goto(await pageUrlOf(harness));
      await expectText(page, '#status', 'This browser cannot draw 3D');
      assert.equal(await text(page, '#overlay'), 'This browser cannot draw 3D: WebGL could not start.\n'
        + 'Turn on hardware acceleration, or use another browser.');
      await screenshot(page, 'viewer3d-page-without-webgl');
      await page.waitForTimeout(300);
      assert.equal(await text(page, '#status'), 'This browser cannot draw 3D');
      assert.deepEqual(sockets, []);
      assert.deepEqual(browser.log.errors, []);
    } finally {
      await browser.close();
      harness.stop();
    }
  });

  test('without its configuration the page stops at "Missing viewer configuration"', async () => {
    const harness = startHarness(['--lines', '1']);
    const browser = await openBrowser();
    try {
      const page = await browser.context.newPage();
      await page.route('**/config.js', (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: '' }));
      await page.goto(await pageUrlOf(harness));
      await expectText(page, '#status', 'Missing viewer configuration');
      assert.equal(await text(page, '#overlay'),
        'The viewer was opened without a connection URL.\nUse View > Open 3D Section Viewer in Tessaron.');
      await page.waitForTimeout(300);
      assert.equal(await text(page, '#status'), 'Missing viewer configuration');
      assert.deepEqual(browser.log.errors, []);
    } finally {
      await browser.close();
      harness.stop();
    }
  });
});
