// Connection faults against the real norvex-setup: 64 open sessions and one more, and a
// thousand mixed connections. Run by fault_real.sh.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { test } from 'node:test';
import net from 'node:net';
import {
  DIRECTOR_CHECK, GET_INDEX, baselineOf, connect, exchange, recovered, resources, runStep, setRules,
  startReal,
} from './fault_harness.mjs';

const MAX_CONNECTIONS = 64;
const MIXED_CONNECTIONS = 1000;
// How many of the mixed connections are in flight at once (well under the limit).
const MIXED_IN_FLIGHT = 16;
// Connections an attacker without the token holds open.
const ATTACKERS = 200;
const BUSY = 'HTTP/1.1 503 Service Unavailable\r\nContent-Length: 19\r\nConnection: close\r\n\r\nService Unavailable';

function upgrade(server, { token, origin = server.origin, extra = '' }) {
  const url = new URL(server.wsUrl);
  return `GET /ws?token=${token ?? url.searchParams.get('token')} HTTP/1.1\r\n` +
    `Host: ${url.host}\r\nOrigin: ${origin}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
    `Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\n${extra}\r\n`;
}

// A masked client text frame.
function frame(text) {
  const payload = Buffer.from(text);
  assert.ok(payload.length < 126);
  const mask = randomBytes(4);
  const masked = Buffer.from(payload.map((byte, i) => byte ^ mask[i % 4]));
  return Buffer.concat([Buffer.from([0x81, 0x80 | payload.length]), mask, masked]);
}

test('64 open sessions and one more: exactly the busy response, then service again', async (t) => {
  setRules();
  const server = await startReal();
  t.after(() => server.stop());
  const baseline = await baselineOf(server);

  const sessions = [];
  for (let i = 0; i < MAX_CONNECTIONS; i++) sessions.push(await connect(server));
  assert.equal(resources(server.child.pid).threads, baseline.threads + MAX_CONNECTIONS);
  const refused = await exchange(server.port, null, { halfClose: false });
  assert.equal(refused.toString('latin1'), BUSY);
  // The full house still works.
  assert.equal((await sessions[31].state()).type, 'state');

  await Promise.all(sessions.map((s) => { s.ws.close(); return s.closed; }));
  await recovered(server, baseline);
});

test('a thousand mixed connections leave nothing behind', async (t) => {
  setRules();
  const server = await startReal();
  t.after(() => server.stop());
  const baseline = await baselineOf(server);

  const kinds = [
    // Static files; a path missing from the table gets the index page.
    async () => assert.match((await exchange(server.port, GET_INDEX)).toString('latin1'), /^HTTP\/1\.1 200 /),
    async () => assert.match((await exchange(server.port, 'GET /nothing-here HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n')).toString('latin1'), /^HTTP\/1\.1 200 /),
    // Bad requests: a broken request line, an oversized head, a body that is too large.
    () => exchange(server.port, 'GET /\r\n\r\n'),
    () => exchange(server.port, 'x'.repeat(20000)),
    () => exchange(server.port, 'POST / HTTP/1.1\r\nContent-Length: 65537\r\n\r\n'),
    // Upgrades refused for their token or origin.
    async () => assert.match((await exchange(server.port, upgrade(server, { token: 'wrong' }))).toString('latin1'), /^HTTP\/1\.1 403 /),
    async () => assert.match((await exchange(server.port, upgrade(server, { origin: 'http://elsewhere.example' }))).toString('latin1'), /^HTTP\/1\.1 403 /),
    // Upgrades that become sessions: a state request then a half-close, a request left
    // half sent, a close right after the handshake.
    () => exchange(server.port, Buffer.concat([Buffer.from(upgrade(server, {})), frame('{"action":"state"}')])),
    () => exchange(server.port, Buffer.concat([Buffer.from(upgrade(server, {})), frame('{"action":"state"}').subarray(0, 5)])),
    () => exchange(server.port, upgrade(server, {}), { abrupt: true }),
    // Abrupt closes: before any byte, in the middle of a head.
    () => exchange(server.port, null, { abrupt: true }),
    () => exchange(server.port, 'GET / HTTP/1.1\r\nHo', { abrupt: true }),
  ];
  let next = 0;
  const worker = async () => {
    while (next < MIXED_CONNECTIONS) {
      const kind = kinds[next % kinds.length];
      next += 1;
      const reply = await kind();
      if (Buffer.isBuffer(reply)) assert.ok(!reply.toString('latin1').startsWith('HTTP/1.1 503'), 'refused as busy');
    }
  };
  await Promise.all(Array.from({ length: MIXED_IN_FLIGHT }, worker));

  await recovered(server, baseline);
  assert.doesNotMatch(server.stderr.text, /Failed to send HTTP 503/);
});

// Opens a connection and leaves it as it is after sending `bytes` (none: silent).
function hold(port, bytes) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('error', () => {});
    socket.on('connect', () => {
      if (bytes) socket.write(bytes);
      resolve(socket);
    });
  });
}

test('200 connections without the token cannot stop a browser with it from completing a step', async (t) => {
  setRules(['0', DIRECTOR_CHECK, 'active\\n']);
  const server = await startReal();
  t.after(() => server.stop());
  const attackers = [];
  t.after(() => attackers.forEach((socket) => socket.destroy()));
  // Silent connections, heads never finished, and the same again while the browser works.
  const attack = async () => {
    for (let i = 0; i < ATTACKERS; i++) {
      attackers.push(await hold(server.port, i % 2 ? 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ' : null));
    }
  };
  await attack();
  const client = await connect(server);
  const again = attack();
  const events = await runStep(client, 'smoke_test');
  assert.deepEqual(events.at(-1), { type: 'done', step: 'smoke_test', exit_code: 0 });
  await again;
});
