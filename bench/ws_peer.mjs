// The Node peer of the footprint figures: a plain `ws` server on loopback that answers
// every message with one state-sized JSON event. Prints "listening <port>" once ready.
//
//   node bench/ws_peer.mjs
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'tests', 'e2e', 'package.json'));
const { WebSocketServer } = require('ws');

const event = JSON.stringify({ type: 'state', padding: 'x'.repeat(600) });
const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
server.on('connection', (ws) => ws.on('message', () => ws.send(event)));
server.on('listening', () => process.stdout.write(`listening ${server.address().port}\n`));
