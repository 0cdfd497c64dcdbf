// Starts the real norvex-setup web wizard and talks to it with real WebSocket clients.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import net from 'node:net';
import WebSocket from 'ws';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The growing text of a stream; waitFor resolves with the first match of pattern (a
// regular expression, or a text to find) in it.
export function watchStream(stream, encoding = 'utf8') {
  let text = '';
  const waiters = [];
  stream.setEncoding(encoding);
  stream.on('data', (chunk) => {
    text += chunk;
    for (const waiter of [...waiters]) waiter();
  });
  return {
    get text() { return text; },
    waitFor(pattern) {
      return new Promise((resolve) => {
        const check = () => {
          const match = typeof pattern === 'string'
            ? (text.includes(pattern) ? [pattern] : null)
            : text.match(pattern);
          if (!match) return false;
          waiters.splice(waiters.indexOf(check), 1);
          resolve(match);
          return true;
        };
        waiters.push(check);
        check();
      });
    },
  };
}

// options.command: the argv that runs norvex-setup (binary first); options.env: extra
// environment, or with cleanEnv the whole environment; options.listen: an IPv4 address
// for --listen (default: the program's own, 127.0.0.1). Resolves once the server is
// listening.
export async function startSetup({ command, env = {}, cleanEnv = false, listen = null }) {
  const port = await freePort();
  const host = listen ?? '127.0.0.1';
  const listenArgs = listen ? ['--listen', listen] : [];
  const args = [...command.slice(1), ...listenArgs, '--no-browser', '--port', String(port)];
  const child = spawn(command[0], args, {
    env: cleanEnv ? env : { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const stdout = watchStream(child.stdout);
  const stderr = watchStream(child.stderr);
  // 'close' comes after the output pipes have been read to their end.
  const exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
  const [, token] = await Promise.race([
    stdout.waitFor(new RegExp(`Open this URL in your browser: http://${escaped(host)}:${port}/\\?token=(\\S+)\n`)),
    exited.then((status) => {
      throw new Error(`norvex-setup ended before serving: ${JSON.stringify(status)}\n${stderr.text}`);
    }),
  ]);
  await stdout.waitFor(new RegExp(`norvex-setup listening on http://${escaped(host)}:${port}/\n`));
  return {
    port, child, stdout, stderr, exited,
    wsUrl: `ws://${host}:${port}/ws?token=${token}`,
    origin: `http://${host}:${port}`,
    stop() { if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM'); },
  };
}

// A client whose received messages are read one at a time, in order.
// The events that report how long a step runs and how far it is: with { timing: false }
// (the default) they are kept aside in `timing` instead of coming through next(), so that
// a test of a step's output sees its output events alone.
const TIMING_EVENTS = new Set(['step_time', 'progress']);

export async function connect(server, { timing = false } = {}) {
  const ws = new WebSocket(server.wsUrl, { origin: server.origin });
  const queue = [];
  const waiting = [];
  const timingEvents = [];
  let closeCode = null;
  let closeReason = null;
  const deliver = (item) => (waiting.length ? waiting.shift()(item) : queue.push(item));
  ws.on('message', (data) => {
    const text = data.toString('utf8');
    if (!timing) {
      let type = null;
      try { type = JSON.parse(text).type; } catch { /* not JSON: the test looks at it */ }
      if (TIMING_EVENTS.has(type)) {
        timingEvents.push(JSON.parse(text));
        return;
      }
    }
    deliver({ text });
  });
  const closed = new Promise((resolve) => ws.on('close', (code, reason) => {
    closeCode = code;
    closeReason = reason.toString('utf8');
    deliver({ closed: code });
    resolve(code);
  }));
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  const nextItem = () => (queue.length ? Promise.resolve(queue.shift()) : new Promise((r) => waiting.push(r)));
  return {
    ws,
    closed,
    // The step_time and progress events kept aside, in order.
    timing: timingEvents,
    get closeCode() { return closeCode; },
    // The reason of the server's close frame, once closed.
    get closeReason() { return closeReason; },
    send(request) { ws.send(typeof request === 'string' ? request : JSON.stringify(request)); },
    // Messages received and not yet read.
    get queued() { return queue.length; },
    // The next message as raw text; throws when the connection ended instead.
    async nextText() {
      const item = await nextItem();
      if ('closed' in item) throw new Error(`connection closed (${item.closed}) while waiting for a message`);
      return item.text;
    },
    async next() { return JSON.parse(await this.nextText()); },
    // Events up to and including the first one for which last(event) holds.
    async until(last) {
      const events = [];
      for (;;) {
        const event = await this.next();
        events.push(event);
        if (last(event)) return events;
      }
    },
    // The events the server sends after a state event: a step_time per started step (in
    // `timing` unless the connection takes every event), then run_log, kept as runLog.
    async afterState() {
      for (;;) {
        const event = await this.next();
        if (event.type === 'run_log') {
          this.runLog = event;
          return;
        }
        assert.equal(event.type, 'step_time', `after the state: ${JSON.stringify(event)}`);
      }
    },
    // Asks for the state; returns the state event, with what follows it read (afterState).
    async state() {
      this.send({ action: 'state' });
      const state = await this.next();
      assert.equal(state.type, 'state');
      await this.afterState();
      return state;
    },
    // The server_stopped event the server sends before it closes with 1001; the close must
    // follow it.
    async endsWithServerStopped() {
      const event = await this.next();
      assert.equal(event.type, 'server_stopped', `before the close: ${JSON.stringify(event)}`);
      assert.ok(await this.endsWithoutMessage(), 'a message after server_stopped');
      assert.equal(closeCode, 1001);
      return event;
    },
    // Whether the connection ends with no further message.
    async endsWithoutMessage() {
      const item = await nextItem();
      return 'closed' in item;
    },
  };
}

// Asks the program to stop: the session answers "closed" and ends with no further message.
export async function closeProgram(closer) {
  closer.send({ action: 'close' });
  assert.deepEqual(await closer.next(), { type: 'closed' });
  assert.ok(await closer.endsWithoutMessage());
}

export const isFinal = (event) => ['done', 'error', 'rollback_complete', 'closed'].includes(event.type);

// A WebSocket connection opened by hand over a plain TCP socket, for frames that a
// WebSocket library will not send. Resolves with the socket once the server answered 101.
export async function rawUpgrade(server) {
  const url = new URL(server.wsUrl);
  const socket = net.connect(server.port, url.hostname);
  await new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('error', reject);
  });
  socket.write(`GET ${url.pathname}${url.search} HTTP/1.1\r\n` +
    `Host: ${url.host}\r\nOrigin: ${server.origin}\r\n` +
    'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n' +
    `Sec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\n\r\n`);
  let head = '';
  await new Promise((resolve, reject) => {
    const onData = (chunk) => {
      head += chunk.toString('latin1');
      if (!head.includes('\r\n\r\n')) return;
      socket.off('data', onData);
      resolve();
    };
    socket.on('data', onData);
    socket.once('error', reject);
    socket.once('end', () => reject(new Error(`no upgrade response: ${head}`)));
  });
  if (!head.startsWith('HTTP/1.1 101 ')) throw new Error(`upgrade refused: ${head}`);
  return socket;
}
