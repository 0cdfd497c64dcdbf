// The WebSocket codec as a real client sees it: the npm `ws` package for what a browser
// does, raw sockets for what no well-behaved client sends.
// HTTP_ECHO_SERVER names the server binary (the real server with an echo session).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import net from 'node:net';
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';

const TOKEN = 'Tok3nForNodeTests0123456789abcdE';
const SAMPLE_KEY = 'dGhlIHNhbXBsZSBub25jZQ==';
const SAMPLE_ACCEPT = 's3pPLMBiTxaQ9kYGzzhZRbK+xOo=';
const LIMIT = 16 * 1024 * 1024;
const PATIENCE_MS = 30000;

const servers = [];
after(() => servers.forEach((s) => s.child.kill('SIGKILL')));

// settings: the server's own limits and time-outs, each '<name>=<number>'.
async function startServer(host = '127.0.0.1', settings = []) {
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = 20000 + Math.floor(Math.random() * 30000);
    // Every failure line written, as the tests look for them one by one.
    const args = [host, String(port), TOKEN, 'failure_report_interval_ms=0', ...settings];
    const child = spawn(process.env.HTTP_ECHO_SERVER, args, {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const server = { child, host, port, log: '', exited: once(child, 'exit') };
    child.stderr.on('data', (chunk) => { server.log += chunk; });
    const started = await new Promise((resolve) => {
      let out = '';
      child.stdout.on('data', (chunk) => {
        out += chunk;
        if (out.includes('\n')) resolve(out.includes('listening on'));
      });
      child.on('exit', () => resolve(false));
    });
    if (started) {
      servers.push(server);
      return server;
    }
  }
  throw new Error('http_echo_server did not start');
}

function authority(server) {
  const host = server.host.includes(':') ? `[${server.host}]` : server.host;
  return `${host}:${server.port}`;
}

async function openClient(server, options = {}) {
  const ws = new WebSocket(`ws://${authority(server)}/ws?token=${TOKEN}`, {
    origin: `http://${authority(server)}`,
    ...options,
  });
  await once(ws, 'open');
  return ws;
}

async function nextMessage(ws) {
  const [data] = await once(ws, 'message');
  return data.toString();
}

async function waitForLog(server, line) {
  const giveUp = Date.now() + PATIENCE_MS;
  while (!server.log.split('\n').includes(line)) {
    if (Date.now() > giveUp) assert.fail(`no log line "${line}" in:\n${server.log}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// A raw connection collecting everything the server sends until it closes.
async function rawConnection(server) {
  const socket = net.connect(server.port, server.host);
  await once(socket, 'connect');
  const received = [];
  socket.on('data', (chunk) => received.push(chunk));
  const ended = new Promise((resolve) => {
    socket.on('close', () => resolve(Buffer.concat(received)));
    socket.on('error', () => {});
  });
  const readUntil = async (text) => {
    const giveUp = Date.now() + PATIENCE_MS;
    while (!Buffer.concat(received).includes(text)) {
      if (Date.now() > giveUp) assert.fail(`never received "${text}"`);
      await new Promise((r) => setTimeout(r, 10));
    }
    return Buffer.concat(received).toString('latin1');
  };
  return { socket, ended, readUntil };
}

function upgradeRequest(server, { version = '13', key = SAMPLE_KEY } = {}) {
  return `GET /ws?token=${TOKEN} HTTP/1.1\r\nHost: ${authority(server)}\r\n` +
    `Origin: http://${authority(server)}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
    `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: ${version}\r\n\r\n`;
}

const server = await startServer();

test('a text message is echoed after the handshake', async () => {
  const ws = await openClient(server);
  ws.send('hello');
  assert.equal(await nextMessage(ws), 'hello');
  ws.send('peer');
  assert.equal(await nextMessage(ws), 'loopback');
  ws.terminate();
});

test('the RFC 6455 sample key gets its published accept value', async () => {
  const raw = await rawConnection(server);
  raw.socket.write(upgradeRequest(server));
  const head = await raw.readUntil('\r\n\r\n');
  assert.equal(head,
    'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
    `Sec-WebSocket-Accept: ${SAMPLE_ACCEPT}\r\n\r\n`);
  raw.socket.destroy();
});

test('a fragmented message is assembled into one', async () => {
  const ws = await openClient(server);
  ws.send('frag', { fin: false });
  ws.send('men', { fin: false });
  ws.send('ted', { fin: true });
  assert.equal(await nextMessage(ws), 'fragmented');
  ws.terminate();
});

test('a ping is answered by a pong with the same payload, before the next message', async () => {
  const ws = await openClient(server);
  const events = [];
  ws.on('pong', (data) => events.push(`pong:${data}`));
  ws.on('message', (data) => events.push(`message:${data}`));
  ws.ping('abc');
  ws.send('after');
  const giveUp = Date.now() + PATIENCE_MS;
  while (events.length < 2 && Date.now() < giveUp) await new Promise((r) => setTimeout(r, 10));
  assert.deepEqual(events, ['pong:abc', 'message:after']);
  ws.terminate();
});

test('a close is answered by one close frame echoing its code', async () => {
  for (const code of [1000, 3000, 4999]) {
    const ws = await openClient(server);
    ws.close(code, 'bye');
    const [answer] = await once(ws, 'close');
    assert.equal(answer, code);
  }
});

test('messages of every length form come back unchanged', async () => {
  const ws = await openClient(server);
  for (const size of [0, 125, 126, 65535, 65536, 1 << 20]) {
    const payload = 'x'.repeat(size).replace(/x/g, (_, i) => String.fromCharCode(97 + (i % 26)));
    ws.send(payload);
    assert.equal(await nextMessage(ws), payload, `size ${size}`);
  }
  ws.terminate();
});

test('version 8 is refused with 426 naming version 13', async () => {
  // For version 8 the client names the origin in Sec-WebSocket-Origin; the server's
  // Origin check comes first, so the Origin header is added by hand.
  const ws = new WebSocket(`ws://${authority(server)}/ws?token=${TOKEN}`, {
    headers: { Origin: `http://${authority(server)}` },
    protocolVersion: 8,
  });
  ws.on('error', () => {});
  const [, response] = await once(ws, 'unexpected-response');
  assert.equal(response.statusCode, 426);
  assert.equal(response.headers['sec-websocket-version'], '13');
  assert.equal(response.headers['content-length'], '0');
  response.destroy();
  await waitForLog(server, 'HTTP request failed: WebSocket: unsupported WebSocket version');
});

test('a frame announcing 16777217 bytes is refused before its payload', async () => {
  const raw = await rawConnection(server);
  raw.socket.write(upgradeRequest(server));
  await raw.readUntil('\r\n\r\n');
  const header = Buffer.alloc(14);
  header[0] = 0x81;
  header[1] = 0x80 | 127;
  header.writeBigUInt64BE(BigInt(LIMIT + 1), 2);
  header.write('mask', 10, 'latin1');
  raw.socket.write(header); // and not one payload byte
  await raw.ended;
  await waitForLog(server, 'HTTP request failed: WebSocket: frame payload exceeds configured limit');
});

test('fragments adding up to more than 16 MiB are refused', async () => {
  const ws = await openClient(server);
  ws.send(Buffer.alloc(LIMIT, 0x61), { fin: false });
  ws.send('b', { fin: true });
  ws.on('error', () => {});
  await once(ws, 'close');
  await waitForLog(server, 'HTTP request failed: WebSocket: message payload exceeds configured limit');
});

// The write deadline at test scale.
const WRITE_TIMEOUT_MS = 2000;

test('a client that stops reading is cut off at the write deadline while others are served', async () => {
  const server = await startServer('127.0.0.1', [`ws_write_timeout_ms=${WRITE_TIMEOUT_MS}`]);
  const raw = await rawConnection(server);
  raw.socket.write(upgradeRequest(server));
  await raw.readUntil('\r\n\r\n');
  raw.socket.pause(); // from here on nothing is read
  // Far more echo than the socket buffers of both ends hold.
  const payload = Buffer.alloc(1 << 20, 0x62);
  const header = Buffer.alloc(14);
  header[0] = 0x81;
  header[1] = 0x80 | 127;
  header.writeBigUInt64BE(BigInt(payload.length), 2);
  for (let i = 0; i < 32; i++) raw.socket.write(Buffer.concat([header, payload]));

  const other = await openClient(server);
  other.send('still here');
  assert.equal(await nextMessage(other), 'still here');
  other.terminate();

  const giveUp = Date.now() + PATIENCE_MS;
  const cutOff = /^HTTP request failed: (WebSocket: timeout while writing to peer|HTTP: timeout while waiting to write to peer)$/m;
  while (!cutOff.test(server.log)) {
    if (Date.now() > giveUp) assert.fail(`the session was not cut off:\n${server.log}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  raw.socket.destroy();
  const after = await openClient(server);
  after.send('after');
  assert.equal(await nextMessage(after), 'after');
  after.terminate();
});

test('an IPv6 loopback client is a loopback peer', async () => {
  const v6 = await startServer('::1');
  const ws = await openClient(v6);
  ws.send('peer');
  assert.equal(await nextMessage(ws), 'loopback');
  ws.terminate();
});

test('a stop request ends the server after its other sessions', async () => {
  const own = await startServer();
  const idle = await openClient(own);
  const stopper = await openClient(own);
  const idleClosed = once(idle, 'close');
  stopper.send('stop');
  const [code] = await once(stopper, 'close');
  assert.equal(code, 1005);
  const [idleCode, idleReason] = await idleClosed;
  assert.equal(idleCode, 1001);
  assert.equal(idleReason.toString(), 'going away');
  const [exitCode] = await own.exited;
  assert.equal(exitCode, 0);
});
