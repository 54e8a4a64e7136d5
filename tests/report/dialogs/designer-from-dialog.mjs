// Opens the designer the Export Layout dialog launched, in Debian's Chromium, and saves an edit
// through the program:  node designer-from-dialog.mjs <node_modules> <url> <item count>
// Exits 0 once the save has been answered; any console error or policy violation fails it.
import { writeFileSync } from 'node:fs';
import path from 'node:path';

import { launchChromium } from '../../../web/chromium.mjs';

const [nodeModules, url, items] = process.argv.slice(2);
const problems = [];
const browser = await launchChromium(nodeModules, { viewport: { width: 1400, height: 860 } });
try {
  const context = browser.context;
  await context.exposeBinding('reportViolation', (_source, text) => problems.push(`policy: ${text}`));
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      window.reportViolation(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  const page = context.pages()[0] || await context.newPage();
  page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('dialog', (dialog) => { problems.push(`dialog: ${dialog.message()}`); return dialog.dismiss(); });
  await page.goto(url);
  await page.waitForSelector('#layers li');
  const rows = await page.locator('#layers li').count();
  if (rows !== Number(items)) throw new Error(`Layers lists ${rows} rows, the layout has ${items} items`);
  await page.click('#layers li[data-id="CDI section"] .pick');
  if (process.env.TESSARON_SCREENSHOT_DIR) {
    writeFileSync(path.join(process.env.TESSARON_SCREENSHOT_DIR, 'export-layout-designer.png'), await page.screenshot());
  }
  await page.fill('#dpi', '200');
  await page.locator('#dpi').press('Control+s');
  await page.waitForFunction(() => document.querySelector('#footer').textContent.startsWith('Saved'), null,
                             { timeout: 20000 });
  if (problems.length) throw new Error(problems.join('\n'));
  console.log(`saved: ${await page.textContent('#footer')}`);
} finally {
  await browser.close();
}
