// A connection that trickles one header byte a second, and one that sends nothing: both
// are dropped at the 10-second request deadline while others are served. Run by
// fault_real.sh.
import assert from 'node:assert/strict';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';
import { answersNextRequest, baselineOf, eventually, recovered, setRules, startReal } from './fault_harness.mjs';

const TRICKLE_INTERVAL_MS = 1000;
const TIMEOUT_LINE = 'HTTP request failed: HTTP: timeout while waiting to read HTTP request\n';

function open(port) {
  const socket = net.connect(port, '127.0.0.1');
  const received = [];
  socket.on('data', (chunk) => received.push(chunk));
  socket.on('error', () => {});
  const closed = new Promise((resolve) => socket.on('close', () => resolve(Buffer.concat(received))));
  return { socket, closed };
}

test('trickling and idle connections are dropped at the request deadline', async (t) => {
  setRules();
  const server = await startReal();
  t.after(() => server.stop());
  const baseline = await baselineOf(server);

  const idle = open(server.port);
  const trickling = open(server.port);
  let dropped = false;
  trickling.closed.then(() => { dropped = true; });
  const trickle = (async () => {
    // Longer than the deadline allows: the server must end it, not the end of the bytes.
    for (const byte of `GET / HTTP/1.1\r\nX-Slow: ${'s'.repeat(60)}`) {
      if (dropped) return;
      trickling.socket.write(byte);
      await sleep(TRICKLE_INTERVAL_MS);
    }
    assert.fail('the trickling connection outlived its bytes');
  })();

  // Served meanwhile.
  await answersNextRequest(server);
  assert.equal((await idle.closed).length, 0);
  assert.equal((await trickling.closed).length, 0);
  await trickle;
  // Two time-outs: each on a line of its own, or, when both came within the server's report
  // interval, the second one counted.
  const counted = `HTTP: 1 more connection failed in the last 10 s (the last: ${TIMEOUT_LINE.trim()})\n`;
  await eventually(() => {
    const lines = server.stderr.text.split(TIMEOUT_LINE).length - 1;
    return lines === 2 || (lines === 1 && server.stderr.text.includes(counted));
  }, () => `two time-outs reported in:\n${server.stderr.text}`);
  await recovered(server, baseline);
});
