// The layout designer page in Debian's Chromium: against tessaron-web-harness designer (the bridge)
// and from the static copy the launch writes. Every console error and CSP violation fails the run.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchChromium } from '../../../web/chromium.mjs';
import { collectLines, spawnHarness } from './harness-lines.mjs';

const HARNESS = process.env.TESSARON_WEB_HARNESS;
const NODE_MODULES = process.env.TESSARON_NODE_MODULES;
const SHOTS = process.env.TESSARON_SCREENSHOT_DIR;
if (!HARNESS || !NODE_MODULES) throw new Error('TESSARON_WEB_HARNESS and TESSARON_NODE_MODULES must be set');
const VIEWPORT = { width: 1400, height: 860 };
const work = mkdtempSync(path.join(tmpdir(), 'tessaron-designer-'));

function startHarness(args, env = {}) {
  const child = spawnHarness(HARNESS, ['designer', ...args], { stdio: ['ignore', 'pipe', 'inherit'], cwd: work,
                                                               env: { ...process.env, ...env } });
  const lines = collectLines(child);
  return {
    child,
    lines,
    async url() {
      for (let i = 0; i < 600; ++i) {
        const line = lines.find((entry) => entry.startsWith('url '));
        if (line) return line.slice(4);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      throw new Error('the harness printed no url');
    },
    stop() { child.kill(); },
  };
}

async function openBrowser(initScript) {
  const browser = await launchChromium(NODE_MODULES, { viewport: VIEWPORT, acceptDownloads: true });
  const context = browser.context;
  const log = { errors: [], violations: [], dialogs: [] };
  await context.exposeBinding('reportViolation', (_source, text) => log.violations.push(text));
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      window.reportViolation(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  if (initScript) await context.addInitScript(initScript);
  const page = context.pages()[0] || await context.newPage();
  page.on('console', (message) => { if (message.type() === 'error') log.errors.push(message.text()); });
  page.on('pageerror', (error) => log.errors.push(String(error)));
  // A prompt takes log.answer once when a test sets it; everything else is dismissed.
  page.on('dialog', (dialog) => {
    log.dialogs.push(dialog.message());
    const answer = log.answer;
    log.answer = undefined;
    return answer === undefined ? dialog.dismiss() : dialog.accept(answer);
  });
  return { context, page, log, close: () => browser.close() };
}

async function screenshot(page, name) {
  const png = await page.screenshot();
  if (SHOTS) writeFileSync(path.join(SHOTS, `${name}.png`), png);
}

const itemOf = (page, id) => page.evaluate((id) => {
  const item = window.tessaronDesigner.state.items.find((entry) => entry.id === id);
  return item && { x: item.x, y: item.y, width: item.width, height: item.height };
}, id);

// Drags from an item's top-left corner region by (dx, dy) millimetres in screen pixels.
async function dragItem(page, id, dxMm, dyMm, modifiers = []) {
  const box = await page.locator(`.item[data-id="${id}"]`).boundingBox();
  const zoom = await page.evaluate(() => window.tessaronDesigner.state.zoom);
  const perMm = 96 / 25.4 * zoom;
  const x0 = box.x + box.width / 2, y0 = box.y + box.height / 2;
  for (const key of modifiers) await page.keyboard.down(key);
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  await page.mouse.move(x0 + dxMm * perMm / 2, y0 + dyMm * perMm / 2, { steps: 3 });
  await page.mouse.move(x0 + dxMm * perMm, y0 + dyMm * perMm, { steps: 3 });
  await page.mouse.up();
  for (const key of modifiers) await page.keyboard.up(key);
}

const waitFor = async (check, what, timeout = 10000) => {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(`timed out waiting for ${what}`);
};

describe('designer page through the bridge', () => {
  let harness, browser, page;
  const layoutPath = path.join(work, 'bridge-layout.json');

  before(async () => {
    harness = startHarness(['--layout-path', layoutPath, '--dump-layout', path.join(work, 'start.json'), '--theme', 'dark']);
    const url = await harness.url();
    writeFileSync(layoutPath, readFileSync(path.join(work, 'start.json')));
    browser = await openBrowser();
    page = browser.page;
    await page.goto(url);
    await page.waitForSelector('#layers li');
  });
  after(async () => {
    await browser?.close();
    harness?.stop();
  });

  test('lists the layout and adds items with fresh ids', async () => {
    assert.equal(await page.locator('#layers li').count(), 10);
    await page.click('#addText');
    const added = await page.evaluate(() => window.tessaronDesigner.state.selectedItemId);
    assert.match(added, /^text-\d+$/);
    // text-3 is the largest numbered id in the default layout.
    assert.equal(added, 'text-4');
    assert.deepEqual(await itemOf(page, added), { x: 15, y: 15, width: 90, height: 18 });
  });

  test('the page label states the page\'s real size', async () => {
    // The generated default layout is as tall as its rows need: not an A4 page, and it says so.
    const start = await page.evaluate(() => window.tessaronDesigner.state.page);
    assert.notEqual(start.heightMm, 210);
    assert.equal(await page.textContent('#pageLabel'), `Custom (297 \u00d7 ${start.heightMm} mm)`);
    const labels = await page.evaluate(() => {
      const label = window.tessaronDesigner.pageLabelText;
      return [label({ size: 'A4', orientation: 'landscape', widthMm: 297, heightMm: 210 }),
        label({ size: 'A3', orientation: 'portrait', widthMm: 297, heightMm: 420 }),
        label({ size: 'A4', orientation: 'landscape', widthMm: 297, heightMm: 285 }),
        label({ size: 'FitContents', orientation: 'landscape', widthMm: 120.5, heightMm: 80 })];
    });
    assert.deepEqual(labels, ['A4 Landscape (297 \u00d7 210 mm)', 'A3 Portrait (297 \u00d7 420 mm)',
      'Custom (297 \u00d7 285 mm)', 'Contents (120.5 \u00d7 80 mm)']);
  });

  test('drags in grid steps, in tenths with Shift, and stops a group at the page edge', async () => {
    await dragItem(page, 'Flight paths', 7.3, 12.2);
    const snapped = await itemOf(page, 'Flight paths');
    assert.equal(snapped.x, 15);
    assert.equal(snapped.y, 130);
    await dragItem(page, 'Flight paths', 3.34, 0, ['Shift']);
    const fine = await itemOf(page, 'Flight paths');
    assert.ok(Math.abs(fine.x * 10 - Math.round(fine.x * 10)) < 1e-9, 'tenths of a millimetre');
    assert.ok(fine.x > 17 && fine.x < 19.5 && fine.x !== 20, `shift drag gave ${fine.x}`);

    // A group: the title (x 10) and the map; a big move left stops with the title at 0.
    await page.click('.item[data-id="Title"]', { modifiers: ['Control'] });
    const mapBefore = await itemOf(page, 'Flight paths');
    await dragItem(page, 'Flight paths', -40, 0);
    const title = await itemOf(page, 'Title');
    const map = await itemOf(page, 'Flight paths');
    assert.equal(title.x, 0);
    assert.equal(Math.round((map.x - title.x) * 10), Math.round((mapBefore.x - 10) * 10));
  });

  test('resizing past the opposite edge leaves one millimetre', async () => {
    await page.click('#layers li[data-id="Flight paths"] .pick');
    const before = await itemOf(page, 'Flight paths');
    const handle = page.locator('.item[data-id="Flight paths"] .handle[data-handle="w"]');
    const box = await handle.boundingBox();
    const zoom = await page.evaluate(() => window.tessaronDesigner.state.zoom);
    await page.mouse.move(box.x + 4, box.y + 4);
    await page.mouse.down();
    await page.mouse.move(box.x + 4 + (before.width + 30) * 96 / 25.4 * zoom, box.y + 4, { steps: 4 });
    await page.mouse.up();
    const after = await itemOf(page, 'Flight paths');
    assert.equal(after.width, 1);
    assert.equal(after.x, before.x + before.width - 1);
    await page.evaluate((geometry) => {
      Object.assign(window.tessaronDesigner.state.items.find((item) => item.id === 'Flight paths'), geometry);
    }, before);
  });

  test('the default text box previews every placeholder and shows all its lines', async () => {
    const box = await page.evaluate(() => {
      const element = document.querySelector('.item[data-id="text-3"]');
      return { text: element.textContent, scrollHeight: element.scrollHeight, clientHeight: element.clientHeight };
    });
    if (SHOTS) await page.locator('.item[data-id="text-3"]').screenshot({ path: path.join(SHOTS, 'designer-default-text-box.png') });
    assert.ok(!box.text.includes('${'), box.text);
    assert.equal(box.text.split('\n')[1], '>>>>');
    assert.ok(box.scrollHeight <= box.clientHeight, `text ${box.scrollHeight} px in a box of ${box.clientHeight} px`);
  });

  test('previews placeholders and sizes an empty contents page', async () => {
    assert.equal(await page.evaluate(() => window.tessaronDesigner.previewText('${lineAz:05.1f}')), '090.0');
    const side = await page.evaluate(() => {
      const designer = window.tessaronDesigner;
      const saved = { items: designer.state.items, page: { ...designer.state.page } };
      designer.state.items = [];
      designer.state.page.size = 'FitContents';
      const layout = designer.serializeLayout();
      designer.state.items = saved.items;
      designer.state.page = saved.page;
      return [layout.page.width, layout.page.height];
    });
    assert.deepEqual(side, [33.9, 33.9]);
  });

  test('the checks give the program\'s messages', async () => {
    const messages = await page.evaluate(() => {
      const designer = window.tessaronDesigner;
      const base = designer.serializeLayout();
      const variant = (change) => {
        const layout = JSON.parse(JSON.stringify(base));
        change(layout);
        try { designer.validateLayout(layout); return 'accepted'; } catch (error) { return error.message; }
      };
      const item = (layout, id) => layout.items.find((entry) => entry.id === id);
      return {
        valid: variant(() => {}),
        a1: variant((l) => { Object.assign(l.page, { size: 'A1', width: 841, height: 594, dpi: 600 }); }),
        hiddenSource: variant((l) => { item(l, 'CDI section').visible = false; }),
        // Only a scaled page holds its panels to one X and width.
        sharedX: variant((l) => { l.page.horizontalScale = 10000; item(l, 'Profile 1').x = 85; item(l, 'Profile 2').x = 86; }),
        dateFormat: variant((l) => { l.reportData.dateFormat = 'yyyy-MMM'; }),
        dpi: variant((l) => { l.page.dpi = 30; }),
      };
    });
    assert.deepEqual(messages, {
      valid: 'accepted',
      a1: 'Layout must be 200-16000 pixels per side and at most 64 million pixels.',
      hiddenSource: 'CDI colour bar: choose a visible source CDI section.',
      sharedX: 'Scaled profile, section, auxiliary and line context map panels must share X and Width. '
        + 'Set the same geometry in Properties before saving.',
      dateFormat: 'Date format must use yyyy, MM and dd with separators, for example yyyy-MM-dd.',
      dpi: 'Invalid value at layout.page.dpi',
    });
  });

  test('a rule-breaking option edit keeps the old value', async () => {
    await page.click('#layers li[data-id="Profile 1"] .pick');
    const input = page.locator('#properties input[data-field="First channel (1-based)"]');
    await input.fill('0');
    await input.press('Tab');
    assert.equal(browser.log.dialogs.at(-1), 'Invalid value at Profile 1.startChannel');
    assert.equal(await page.evaluate(() => window.tessaronDesigner.state.items.find((i) => i.id === 'Profile 1').options.startChannel), 7);
    assert.equal(await page.inputValue('#properties input[data-field="First channel (1-based)"]'), '7');
  });

  test('Z order ties keep list order; Layers hides and shows', async () => {
    const ids = () => page.evaluate(() => window.tessaronDesigner.state.items.map((item) => item.id));
    const before = await ids();
    const top = before.at(-1);
    await page.click(`#layers li[data-id="${top}"] .pick`);
    await page.fill('#properties input[data-field="Z order"]', '1');
    await page.locator('#properties input[data-field="Z order"]').press('Tab');
    const after = await ids();
    assert.deepEqual(after, [before[0], top, ...before.slice(1, -1)]);

    await page.click('#layers li[data-id="Title"] button:text-is("Hide")');
    assert.equal(await page.locator('.item[data-id="Title"]').count(), 0);
    assert.equal(await page.locator('#layers li[data-id="Title"] button:text-is("Show")').count(), 1);
    assert.equal((await page.evaluate(() => window.tessaronDesigner.serializeLayout().items.find((i) => i.id === 'Title').visible)), false);
    await page.click('#layers li[data-id="Title"] button:text-is("Show")');
    assert.equal(await page.locator('.item[data-id="Title"]').count(), 1);
  });

  test('auxiliary channels come from the project or by name', async () => {
    await page.selectOption('#dataType', 'auxiliary');
    await page.click('#addData');
    const id = await page.evaluate(() => window.tessaronDesigner.state.selectedItemId);
    const options = () => page.evaluate((id) => window.tessaronDesigner.state.items.find((i) => i.id === id).options.channels, id);
    for (const name of ['Altitude', 'PowerLine']) {
      await page.selectOption('#availableChannels', name);
      await page.click('#properties button:text-is("Add selected channel")');
    }
    assert.deepEqual(await page.$$eval('#availableChannels option', (all) => all.map((o) => o.value)), ['Magnetics', 'Tx height']);
    assert.deepEqual((await options())[1], { field: 'PowerLine', rightAxis: false, colour: '#d62728', nullEnabled: true, nullValue: -9999 });

    browser.log.answer = '  Conductivity ';
    browser.log.dialogs.length = 0;
    await page.click('#properties button:text-is("Add channel by name...")');
    assert.deepEqual((await options())[2],
                     { field: 'Conductivity', rightAxis: false, colour: '#004477', nullEnabled: false, nullValue: -99999 });
    await page.click('#properties button:text-is("Add selected channel")');
    browser.log.answer = 'Altitude';
    await page.click('#properties button:text-is("Add channel by name...")');
    assert.deepEqual(browser.log.dialogs.slice(-1), ['This channel is already selected.']);
    assert.equal((await options()).length, 3);
    await page.evaluate((id) => {
      const designer = window.tessaronDesigner;
      designer.state.items = designer.state.items.filter((item) => item.id !== id);
    }, id);
  });

  test('the properties offer the project\'s tables, height channels, components and channels', async () => {
    const added = async (type) => {
      await page.selectOption('#dataType', type);
      await page.click('#addData');
      return page.evaluate(() => window.tessaronDesigner.state.selectedItemId);
    };
    const optionsOf = (id) => page.evaluate((id) => window.tessaronDesigner.state.items.find((i) => i.id === id).options, id);
    const select = (label) => page.locator(`#properties select[data-field^="${label}"]`);
    const texts = (label) => select(label).locator('option').allTextContents();
    const removeItems = (ids) => page.evaluate((ids) => {
      const designer = window.tessaronDesigner;
      designer.state.items = designer.state.items.filter((item) => !ids.includes(item.id));
    }, ids);

    const section = await added('section');
    assert.deepEqual(await texts('Colour LUT'), ['Default', 'Grey', 'Heat']);
    await select('Colour LUT').selectOption('luts/heat.csv');
    assert.equal((await optionsOf(section)).colourLutPath, 'luts/heat.csv');
    const gradient = await page.$eval('#properties .lut-preview', (element) => element.style.background);
    assert.match(gradient, /linear-gradient/);
    assert.deepEqual(await texts('Tx height channel'), ['Off', 'Altitude', 'Magnetics', 'PowerLine', 'Tx height']);
    await select('Tx height channel').selectOption('PowerLine');
    const height = await optionsOf(section);
    assert.deepEqual([height.txHeightField, height.txHeightColour, height.txHeightNullEnabled, height.txHeightNullValue],
                     ['PowerLine', '#d62728', true, -9999]);
    await screenshot(page, 'designer-section-properties');
    await select('Tx height channel').selectOption('');
    assert.equal((await optionsOf(section)).txHeightField, '');

    const profile = await added('profile');
    const boxes = page.locator('#properties fieldset.components input[type="checkbox"]');
    assert.equal(await page.textContent('#properties fieldset.components legend'), 'Visible components (checked = shown)');
    assert.equal(await boxes.count(), 2);
    await page.locator('#properties fieldset.components input[data-field="X"]').uncheck();
    assert.deepEqual((await optionsOf(profile)).hiddenComponents, ['X']);
    await page.locator('#properties fieldset.components input[data-field="X"]').check();
    assert.deepEqual((await optionsOf(profile)).hiddenComponents, []);

    const auxiliary = await added('auxiliary');
    await page.selectOption('#availableChannels', 'Altitude');
    await page.click('#properties button:text-is("Add selected channel")');
    const channel = page.locator('#properties .channel select[data-field="Channel"]');
    assert.deepEqual((await channel.locator('option').allTextContents()).slice(0, 2), ['Choose a channel...', 'Altitude']);
    await channel.selectOption('Magnetics');
    assert.deepEqual((await optionsOf(auxiliary)).channels[0],
                     { field: 'Magnetics', rightAxis: false, colour: '#2ca02c', nullEnabled: true, nullValue: -9999 });
    await removeItems([section, profile, auxiliary]);
  });

  test('data items show what they draw from', async () => {
    const added = async (type) => {
      await page.selectOption('#dataType', type);
      await page.click('#addData');
      return page.evaluate(() => window.tessaronDesigner.state.selectedItemId);
    };
    const section = await added('section');
    const bar = await added('colourbar');
    const aux = await added('auxiliary');
    const map = await added('linecontextmap');
    const legend = await added('profilelegend');
    await page.evaluate(([section, bar, aux, legend]) => {
      const items = window.tessaronDesigner.state.items;
      const find = (id) => items.find((item) => item.id === id);
      Object.assign(find(section).options, { colourLutPath: 'luts/heat.csv', invertLut: true });
      Object.assign(find(bar).options, { sectionId: section, orientation: 'Vertical', units: 'mS/m' });
      find(aux).options.channels = [{ field: 'Altitude', rightAxis: false, colour: '#1f77b4', nullEnabled: false, nullValue: 0 },
                                    { field: 'Magnetics', rightAxis: true, colour: '#2ca02c', nullEnabled: false, nullValue: 0 }];
      find(legend).options.profileId = 'nobody';
    }, [section, bar, aux, legend]);
    await page.click('#snap');
    await page.click('#snap');
    const shown = (id) => page.textContent(`.item[data-id="${id}"] .item-label`);
    assert.match(await shown(bar), /\nmS\/m$/);
    const gradient = await page.$eval(`.item[data-id="${bar}"] .colourbar-preview`, (element) => element.style.background);
    assert.match(gradient, /^linear-gradient\(to top, rgb\(255, 0, 0\), rgb\(255, 255, 0\), rgb\(0, 0, 255\)\)$/);
    assert.match(await shown(aux), /\nAltitude, Magnetics \(RHS\)$/);
    assert.match(await shown(map), /\nBackground: Current XYZ source\nMap preview is rendered by Tessaron$/);
    assert.equal(await shown(legend), 'Profile legend\nChoose a source');
    await screenshot(page, 'designer-data-items');
    await page.evaluate((ids) => {
      const designer = window.tessaronDesigner;
      designer.state.items = designer.state.items.filter((item) => !ids.includes(item.id));
    }, [section, bar, aux, map, legend]);
    await page.click('#snap');
    await page.click('#snap');
  });

  test('template keys must be new and start with a letter', async () => {
    const keys = () => page.evaluate(() => Object.keys(window.tessaronDesigner.state.reportData));
    const before = await keys();
    for (const key of ['1st', 'project']) {
      browser.log.answer = key;
      await page.click('#addValue');
      assert.equal(browser.log.dialogs.at(-1), 'Use a new key starting with a letter, followed by letters, digits or underscores.');
    }
    assert.deepEqual(await keys(), before);
    browser.log.answer = 'client_2';
    await page.click('#addValue');
    assert.deepEqual(await keys(), [...before, 'client_2']);
    assert.equal(await page.inputValue('#templateData input[data-field="client_2"]'), '');
  });

  test('Ctrl+S checks before anything is sent, then saves through the program', async () => {
    const before = readFileSync(layoutPath, 'utf8');
    const logged = harness.lines.length;
    await page.fill('#dpi', '30');
    await page.locator('#dpi').press('Control+s');
    await waitFor(() => browser.log.dialogs.at(-1) === 'Invalid value at layout.page.dpi', 'the DPI alert');
    assert.equal(readFileSync(layoutPath, 'utf8'), before);
    assert.equal(harness.lines.length, logged);

    await page.fill('#dpi', '200');
    await page.locator('#dpi').press('Control+s');
    await waitFor(() => harness.lines.some((line) => line === `layoutPathChanged ${layoutPath}`), 'the save');
    const saved = JSON.parse(readFileSync(layoutPath, 'utf8'));
    assert.equal(saved.page.dpi, 200);
    assert.match(readFileSync(layoutPath, 'utf8'), /\n {4}"page"/);
    await page.fill('#dpi', '150');
    await page.locator('#dpi').dispatchEvent('change');
  });

  test('keys move, duplicate and delete the selection', async () => {
    await page.click('#addRect');
    const rect = await page.evaluate(() => window.tessaronDesigner.state.selectedItemId);
    await page.locator('#workspace').focus();
    await page.keyboard.press('Shift+ArrowRight');
    await page.keyboard.press('Shift+ArrowDown');
    assert.deepEqual(await itemOf(page, rect), { x: 30, y: 50, width: 80, height: 35 });

    await page.click('#layers li[data-id="Profile 2"] .pick');
    await page.locator('#workspace').focus();
    await page.keyboard.press('Control+d');
    const copy = await page.evaluate(() => {
      const { state } = window.tessaronDesigner;
      const item = state.items.find((entry) => entry.id === state.selectedItemId);
      return { id: item.id, name: item.name, x: item.x, y: item.y, top: state.items.at(-1) === item };
    });
    assert.match(copy.id, /^profile-\d+$/);
    assert.deepEqual({ ...copy, id: undefined }, { id: undefined, name: 'Profile 2 Copy', x: 133, y: 78, top: true });

    // Delete spares a locked item of the selection.
    await page.click(`#layers li[data-id="${rect}"] button:text-is("Lock")`);
    await page.click(`#layers li[data-id="${copy.id}"] .pick`);
    await page.click(`#layers li[data-id="${rect}"] .pick`, { modifiers: ['Control'] });
    await page.locator('#workspace').focus();
    await page.keyboard.press('Delete');
    const left = await page.evaluate(() => window.tessaronDesigner.state.items.map((item) => item.id));
    assert.ok(left.includes(rect));
    assert.ok(!left.includes(copy.id));
    await page.evaluate((id) => {
      const designer = window.tessaronDesigner;
      designer.state.items = designer.state.items.filter((item) => item.id !== id);
    }, rect);
  });

  test('a rubber band on the empty page selects what it overlaps', async () => {
    // From the empty strip at x 77 over the two profile legends (x 80) and the added text (x 15..105).
    const page0 = await page.locator('#page').boundingBox();
    const zoom = await page.evaluate(() => window.tessaronDesigner.state.zoom);
    const at = (x, y) => [page0.x + x * 96 / 25.4 * zoom, page0.y + y * 96 / 25.4 * zoom];
    await page.mouse.move(...at(77, 5));
    await page.mouse.down();
    await page.mouse.move(...at(90, 100), { steps: 4 });
    await page.mouse.up();
    const chosen = await page.evaluate(() => [...window.tessaronDesigner.state.selectedItemIds].sort());
    assert.deepEqual(chosen, ['rect-1', 'rect-2', 'text-4']);
    assert.match(await page.textContent('#properties'), /^3 items selected/);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.tessaronDesigner.state.selectedItemIds.size), 0);
  });

  test('Add Image takes a picture file as a data URL', async () => {
    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR4nGP4z8DwHwyBDAYGBgYGAAdUAf9TEp5CAAAAAElFTkSuQmCC', 'base64');
    await page.setInputFiles('#imageInput', { name: 'logo.png', mimeType: 'image/png', buffer: png });
    await page.waitForSelector('.item.image img');
    const item = await page.evaluate(() => {
      const { state } = window.tessaronDesigner;
      return state.items.find((entry) => entry.id === state.selectedItemId);
    });
    assert.match(item.id, /^image-\d+$/);
    assert.equal(item.name, 'logo.png');
    assert.ok(item.src.startsWith('data:image/png;base64,'));
    assert.deepEqual([item.x, item.y, item.width, item.height, item.preserveAspect, item.border], [15, 95, 100, 60, true, true]);
    // Only picture data is taken as a source.
    await page.fill('#properties input[data-field="Image source"]', 'https://example.com/x.png');
    await page.locator('#properties input[data-field="Image source"]').press('Tab');
    assert.equal(browser.log.dialogs.at(-1), 'Image source must be a data:image/ URL.');
    assert.ok((await page.evaluate((id) => window.tessaronDesigner.state.items.find((e) => e.id === id).src, item.id)).startsWith('data:image/png'));
    await page.evaluate((id) => {
      const designer = window.tessaronDesigner;
      designer.state.items = designer.state.items.filter((entry) => entry.id !== id);
    }, item.id);
  });

  test('a cancelled open in the program leaves the layout as it was', async () => {
    const before = await page.evaluate(() => JSON.stringify(window.tessaronDesigner.serializeLayout()));
    await page.click('#load');
    await waitFor(async () => (await page.textContent('#footer')).startsWith('Cancelled. Current file: '), 'the cancel');
    assert.equal(await page.textContent('#footer'), `Cancelled. Current file: ${layoutPath}`);
    assert.equal(await page.evaluate(() => JSON.stringify(window.tessaronDesigner.serializeLayout())), before);
    assert.ok(harness.lines.includes('chooseFile open'));
  });

  test('the toolbar shows the page, sets the scale and switches the bounds', async () => {
    const { widthMm, heightMm } = await page.evaluate(() => window.tessaronDesigner.state.page);
    await page.selectOption('#pageSize', 'A4');
    await page.selectOption('#orientation', 'landscape');
    assert.equal(await page.textContent('#pageLabel'), 'A4 Landscape (297 \u00d7 210 mm)');
    await page.selectOption('#pageSize', 'A3');
    await page.selectOption('#orientation', 'portrait');
    assert.equal(await page.textContent('#pageLabel'), 'A3 Portrait (297 \u00d7 420 mm)');
    await page.selectOption('#pageSize', 'FitContents');
    assert.match(await page.textContent('#pageLabel'), /^Contents \([0-9.]+ \u00d7 [0-9.]+ mm\)$/);

    const scale = await page.evaluate(() => window.tessaronDesigner.state.page.horizontalScale);
    assert.equal(await page.inputValue('#horizontalScale'), String(scale));
    await page.fill('#horizontalScale', '5000');
    await page.dispatchEvent('#horizontalScale', 'change');
    assert.equal(await page.evaluate(() => window.tessaronDesigner.state.page.horizontalScale), 5000);

    assert.equal(await page.isChecked('#drawBounds'), false);
    assert.equal(await page.locator('.item.bounds').count(), 0);
    await page.check('#drawBounds');
    assert.equal(await page.evaluate(() => window.tessaronDesigner.state.page.drawBounds), true);
    assert.ok(await page.locator('.item.bounds').count() > 0);
    await screenshot(page, 'designer-toolbar-bounds');

    // Back to the layout as it came.
    await page.uncheck('#drawBounds');
    await page.fill('#horizontalScale', String(scale));
    await page.dispatchEvent('#horizontalScale', 'change');
    await page.selectOption('#pageSize', 'A4');
    await page.selectOption('#orientation', 'landscape');
    await page.evaluate(([w, h]) => { Object.assign(window.tessaronDesigner.state.page, { widthMm: w, heightMm: h }); },
                        [widthMm, heightMm]);
  });

  test('pictures of the designer in the dark theme', async () => {
    await page.click('#fit');
    await page.click('#layers li[data-id="Profile 1"] .pick');
    assert.ok(await page.locator('#properties input').count() > 4);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);
    await screenshot(page, 'designer-bridge-dark');
  });

  test('one failed heartbeat then a success keeps the page; two lock it', async () => {
    let fail = 1;
    await page.route('**/heartbeat', (route) => (fail-- > 0 ? route.abort() : route.continue()));
    await page.waitForTimeout(5000);
    assert.equal(await page.locator('#overlay').isHidden(), true);
    await page.unroute('**/heartbeat');
    await page.route('**/heartbeat', (route) => route.abort());
    await page.waitForSelector('#overlay:not([hidden])', { timeout: 10000 });
    assert.equal(await page.textContent('#overlayTitle'), 'Tessaron connection closed');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'recover');
    await screenshot(page, 'designer-connection-lost');
    const download = page.waitForEvent('download');
    await page.click('#recover');
    const file = await download;
    assert.equal(file.suggestedFilename(), 'bridge-layout.json');
    const target = path.join(work, 'recovered.json');
    await file.saveAs(target);
    assert.equal(JSON.parse(readFileSync(target, 'utf8')).contract, 'tessaron-layout');
    // Blocked requests show as console errors in Chromium; they are the point of this test.
    browser.log.errors = browser.log.errors.filter((text) => !text.includes('ERR_FAILED'));
  });

  test('nothing went to the console and the policy held', () => {
    assert.deepEqual(browser.log.errors, []);
    assert.deepEqual(browser.log.violations, []);
  });
});

describe('designer page from the static copy', () => {
  let browser, page, cache;

  before(async () => {
    cache = mkdtempSync(path.join(work, 'cache-'));
    const harness = startHarness(['--static', '--theme', 'light'], { XDG_CACHE_HOME: cache });
    const url = await harness.url();
    if (harness.child.exitCode === null) await new Promise((resolve) => harness.child.on('exit', resolve));
    assert.ok(statSync(new URL(url)).isFile());
    browser = await openBrowser(() => {
      delete window.showSaveFilePicker;
      delete window.showOpenFilePicker;
    });
    page = browser.page;
    await page.goto(url);
    await page.waitForSelector('#layers li');
  });
  after(async () => { await browser?.close(); });

  test('pictures of the designer in the light theme', async () => {
    await page.click('#layers li[data-id="Profile 1"] .pick');
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), false);
    await screenshot(page, 'designer-static-light');
  });

  test('saving downloads the layout after an alert', async () => {
    const download = page.waitForEvent('download');
    await page.click('#save');
    const file = await download;
    assert.equal(file.suggestedFilename(), 'tessaron-layout.json');
    assert.ok(browser.log.dialogs.at(-1).startsWith('This browser does not support direct file saving.'));
  });

  test('loads through the file input; names stay text and ids continue after the largest number', async () => {
    const layout = JSON.parse(readFileSync(path.join(work, 'start.json'), 'utf8'));
    layout.items = layout.items.filter((item) => !['rect-1', 'rect-2', 'text-3'].includes(item.id));
    layout.items[0].id = 'rect-7';
    layout.items[0].name = '<img src=x onerror=alert(1)>';
    layout.items[1].id = 'title';
    const file = path.join(work, 'hostile.json');
    writeFileSync(file, JSON.stringify(layout));
    const dialogs = browser.log.dialogs.length;
    await page.setInputFiles('#fileInput', file);
    await page.waitForSelector('#layers li[data-id="rect-7"]');
    assert.equal(await page.textContent('#layers li[data-id="rect-7"] .pick span'), '<img src=x onerror=alert(1)>');
    assert.equal(await page.textContent('.item[data-id="rect-7"]'), '<img src=x onerror=alert(1)>');
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    assert.match(await page.textContent('#footer'), /^Loaded: hostile\.json\./);
    await page.click('#addRect');
    assert.equal(await page.evaluate(() => window.tessaronDesigner.state.selectedItemId), 'rect-8');
    assert.equal(browser.log.dialogs.length, dialogs);
  });

  test('nothing went to the console and the policy held', () => {
    assert.deepEqual(browser.log.errors, []);
    assert.deepEqual(browser.log.violations, []);
  });
});

after(() => rmSync(work, { recursive: true, force: true }));
