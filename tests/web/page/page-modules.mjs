// The pages' own ES modules, imported into node. Node.js 18 takes a .js file outside a package of
// "type": "module" for CommonJS and finds none of its exports: each module is imported from a copy
// named .mjs instead, as what it is. The modules import nothing themselves.
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

// `file` is relative to the checkout, e.g. 'src/web/viewer3d/page/viewer-math.js'.
export async function importPageModule(file) {
  const folder = mkdtempSync(path.join(tmpdir(), 'tessaron-page-module-'));
  try {
    const copy = path.join(folder, `${path.basename(file, '.js')}.mjs`);
    copyFileSync(path.join(root, file), copy);
    return await import(pathToFileURL(copy).href);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
