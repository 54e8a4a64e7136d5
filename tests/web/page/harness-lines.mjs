// The lines a harness process prints, collected as they arrive; onLine runs after each chunk.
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
