// Opens N WebSocket sessions to a server, asks each for its state once, prints "ready"
// when every session has answered, and keeps them open until standard input ends.
//
//   node bench/sessions.mjs <ws url> <origin> <count>
//
// The same client serves as the load for norvex-setup and for the Node peer server
// (bench/ws_peer.mjs), which answers "state" with an event of the same size.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'tests', 'e2e', 'package.json'));
const WebSocket = require('ws');

const [url, origin, countText] = process.argv.slice(2);
const count = Number(countText);

function openSession() {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url, { origin });
    ws.once('error', reject);
    ws.once('open', () => ws.send(JSON.stringify({ action: 'state' })));
    ws.once('message', () => resolve(ws));
  });
}

const sessions = [];
for (let i = 0; i < count; ++i) sessions.push(await openSession());
process.stdout.write('ready\n');
process.stdin.resume();
process.stdin.on('end', () => {
  for (const ws of sessions) ws.terminate();
  process.exit(0);
});
