// Counts the output events of one session and prints a JSON summary:
// {"lines", "seconds", "p50_ms", "p99_ms", "max_ms"}. With "sparse", every line holds the
// wall-clock time in nanoseconds at which it was written, and the delay to its arrival is
// measured.
//
//   node bench/live_client.mjs <ws url> <origin> <burst|sparse>
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'tests', 'e2e', 'package.json'));
const WebSocket = require('ws');

const [url, origin, mode] = process.argv.slice(2);
const nowMs = () => performance.timeOrigin + performance.now();

const ws = new WebSocket(url, { origin });
let lines = 0;
let started = 0;
const delays = [];
ws.on('open', () => {
  started = performance.now();
  ws.send(JSON.stringify({ action: 'go' }));
});
ws.on('message', (data) => {
  const event = JSON.parse(data.toString('utf8'));
  if (event.type === 'output') {
    if (event.line.startsWith('$ ')) return;  // the command's announcement
    ++lines;
    if (mode === 'sparse') delays.push(nowMs() - Number(BigInt(event.line) / 1000n) / 1000);
  } else if (event.type === 'done') {
    const seconds = (performance.now() - started) / 1000;
    delays.sort((a, b) => a - b);
    const at = (q) => (delays.length ? delays[Math.min(delays.length - 1, Math.floor(q * delays.length))] : 0);
    process.stdout.write(`${JSON.stringify({ lines, seconds, p50_ms: at(0.5), p99_ms: at(0.99), max_ms: at(1) })}\n`);
    ws.close();
  }
});
ws.on('error', (error) => {
  process.stderr.write(`live_client: ${error.message}\n`);
  process.exit(1);
});
