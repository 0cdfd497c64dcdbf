// The Node peer of the live-forwarding figures: a `ws` server that, on the first message,
// runs the same command as bench_live_forwarding and sends each output line as an output
// event, then {"type":"done"} and a close frame. Prints "listening <port>" once ready.
//
//   node bench/live_peer.mjs <lines> <interval ms>
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'tests', 'e2e', 'package.json'));
const { WebSocketServer } = require('ws');

const [lines, intervalMs] = process.argv.slice(2);
const script = Number(intervalMs) === 0
  ? ['-c', 'exec seq "$1"', 'norvex-setup', lines]
  : ['-c', 'i=0; while [ "$i" -lt "$1" ]; do date +%s%N; sleep "$2"; i=$((i + 1)); done',
     'norvex-setup', lines, (Number(intervalMs) / 1000).toFixed(3)];

const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
server.on('listening', () => process.stdout.write(`listening ${server.address().port}\n`));
server.on('connection', (ws) => {
  ws.once('message', () => {
    const child = spawn('/bin/sh', script, { stdio: ['ignore', 'pipe', 'inherit'] });
    let pending = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      pending += chunk;
      let newline;
      while ((newline = pending.indexOf('\n')) >= 0) {
        ws.send(JSON.stringify({ type: 'output', line: pending.slice(0, newline) }));
        pending = pending.slice(newline + 1);
      }
    });
    child.on('close', () => {
      if (pending) ws.send(JSON.stringify({ type: 'output', line: pending }));
      ws.send(JSON.stringify({ type: 'done' }));
      ws.close();
      server.close();
    });
  });
});
