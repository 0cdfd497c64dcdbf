// Shared pieces of the fault-injection suites: the real norvex-setup on the stand-in host
// (standin_harness.mjs), its descriptor and thread counts and raw HTTP exchanges.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';
import { connect, isFinal } from './session_harness.mjs';
import { binary } from './standin_harness.mjs';

export { DIRECTOR_CHECK, binary, setRules, standin, startReal } from './standin_harness.mjs';
// Upper bound for something that must happen; reaching it fails the test.
export const PATIENCE_MS = 60000;
const POLL_MS = 50;
// The accept loop and the thread that stops it on a signal; ThreadSanitizer's runtime
// keeps a thread of its own beside them.
const IDLE_THREADS = 2 + (readFileSync(binary).includes('__tsan_init') ? 1 : 0);

// Open descriptors and threads of a running process.
export function resources(pid) {
  return {
    descriptors: readdirSync(`/proc/${pid}/fd`).length,
    threads: readdirSync(`/proc/${pid}/task`).length,
  };
}

// what: a text or a function giving one, for the failure message.
export async function eventually(condition, what) {
  const giveUp = Date.now() + PATIENCE_MS;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > giveUp) assert.fail(`gave up waiting: ${typeof what === 'function' ? what() : what}`);
    await sleep(POLL_MS);
  }
}

// Connects, writes bytes (unless null), half-closes when asked and collects everything
// the server sends until it closes. An abrupt close destroys the socket right after
// writing.
export function exchange(port, bytes, { halfClose = true, abrupt = false } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', (error) => (error.code === 'ECONNRESET' ? resolve(Buffer.concat(chunks)) : reject(error)));
    socket.on('close', () => resolve(Buffer.concat(chunks)));
    socket.on('connect', () => {
      if (bytes !== null) socket.write(bytes);
      if (abrupt) socket.resetAndDestroy();
      else if (halfClose) socket.end();
    });
  });
}

export const GET_INDEX = 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n';

// The server answers a plain GET and a new session's "state"; returns that state.
export async function answersNextRequest(server) {
  const response = (await exchange(server.port, GET_INDEX)).toString('latin1');
  assert.match(response, /^HTTP\/1\.1 200 OK\r\n/, response.slice(0, 200));
  const client = await connect(server);
  const state = await client.state();
  client.ws.close();
  await client.closed;
  return state;
}

// The counts taken once the server has served a first page and a first session, so that
// whatever the process sets up once (on its first connection) is part of the baseline.
export async function baselineOf(server) {
  await answersNextRequest(server);
  await settle(server, null);
  return resources(server.child.pid);
}

// Waits until the counts equal the baseline (or, with a null baseline, until no worker
// thread is left); finished workers wait a moment for another connection before they end.
export async function settle(server, baseline) {
  const pid = server.child.pid;
  if (baseline === null) {
    await eventually(() => resources(pid).threads === IDLE_THREADS, 'no worker thread');
    return;
  }
  let last;
  try {
    await eventually(() => {
      last = resources(pid);
      return last.descriptors === baseline.descriptors && last.threads === baseline.threads;
    }, 'the starting counts');
  } catch {
    assert.deepEqual(last, baseline, `descriptors or threads left behind:\n${server.stderr.text}`);
  }
}

// After a fault: the next request is answered and the counts are back.
export async function recovered(server, baseline) {
  const state = await answersNextRequest(server);
  await settle(server, baseline);
  return state;
}

export async function runStep(client, step, extra = {}) {
  client.send({ action: 'run', step, ...extra });
  return client.until(isFinal);
}

export { connect, isFinal };
