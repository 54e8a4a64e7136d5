// Harness processes of the page tests: started so that they end with this test process, and the
// lines they print, collected as they arrive.
import { spawn } from 'node:child_process';

const running = new Set();
// process.exit() (a failed import, a thrown top level) skips every after(): the harnesses still
// go, so that none holds the test runner's output open. A kill of this process is met by the
// harness itself (it ends with its parent).
process.on('exit', () => {
  for (const child of running) child.kill('SIGTERM');
});

export function spawnHarness(program, args, options = {}) {
  const child = spawn(program, args, {
    ...options, env: { ...(options.env ?? process.env), TESSARON_HARNESS_PARENT: String(process.pid) },
  });
  running.add(child);
  child.on('exit', () => running.delete(child));
  return child;
}

// onLine runs after each chunk.
export function collectLines(child, onLine = () => {}) {
  const lines = [];
  let partial = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    partial += chunk;
    let end;
    while ((end = partial.indexOf('\n')) >= 0) {
      lines.push(partial.slice(0, end));
      partial = partial.slice(end + 1);
    }
    onLine();
  });
  return lines;
}
