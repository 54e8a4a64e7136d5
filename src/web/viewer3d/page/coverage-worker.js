// Builds a section texture's coverage mask off the page's main thread: the page posts
// { id, bitmap } and gets back { id, mask }, or { id } alone when the bitmap cannot be read.
import { coverageMask } from './viewer-math.js';

self.addEventListener('message', ({ data }) => {
  const { id, bitmap } = data;
  try {
    const { width, height } = bitmap;
    const board = new OffscreenCanvas(width, height);
    const context = board.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    const mask = coverageMask(context.getImageData(0, 0, width, height).data, width, height);
    self.postMessage({ id, mask }, [mask.bits.buffer]);
  } catch {
    self.postMessage({ id });
  } finally {
    bitmap.close?.();
  }
});
