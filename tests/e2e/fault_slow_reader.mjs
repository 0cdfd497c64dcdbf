// A browser that stops reading while its step floods it with output: the 30-second write
// deadline ends that session (silently: the failure comes inside a step), the step still
// finishes and is recorded, and the server keeps serving. Run by fault_real.sh.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { test } from 'node:test';
import { rawUpgrade } from './session_harness.mjs';
import {
  DIRECTOR_CHECK, baselineOf, connect, eventually, recovered, setRules, settle, standin, startReal,
} from './fault_harness.mjs';

// Far more event bytes than the socket buffers of both ends hold.
const FLOOD_LINES = 2000000;

function frame(text) {
  const payload = Buffer.from(text);
  const mask = randomBytes(4);
  return Buffer.concat([Buffer.from([0x81, 0x80 | payload.length]), mask,
    Buffer.from(payload.map((byte, i) => byte ^ mask[i % 4]))]);
}

test('a reader that never reads is cut off at the write deadline; the server keeps serving', async (t) => {
  setRules(['0', DIRECTOR_CHECK, '',
    `/usr/bin/yes "a line of service status output" | /usr/bin/head -n ${FLOOD_LINES}; echo $$ >"$STANDIN_DIR/ran"`]);
  const server = await startReal();
  t.after(() => server.stop());
  const baseline = await baselineOf(server);

  const stalled = await rawUpgrade(server);
  stalled.pause(); // from here on nothing is read, and the socket stays open
  const serverClosed = new Promise((resolve) => stalled.once('end', resolve));
  stalled.write(frame('{"action":"run","step":"smoke_test"}'));

  // While that session is stuck in its write, another one is served.
  const other = await connect(server);
  assert.equal((await other.state()).type, 'state');
  other.ws.close();
  await other.closed;

  // The failed write ends the session inside its step: the step's commands still run to
  // their end, its result is recorded, and the server closes its side, all while this
  // client still holds the connection.
  await eventually(() => existsSync(`${standin}/ran`), 'the flooding stand-in finished');
  await settle(server, baseline);
  assert.ok(!existsSync(`/proc/${readFileSync(`${standin}/ran`, 'utf8').trim()}`), 'the child was not reaped');
  const state = await recovered(server, baseline);
  assert.deepEqual([state.completed, state.finished], [['smoke_test'], true]);
  stalled.resume();
  await serverClosed;
  stalled.destroy();
  assert.equal(server.child.exitCode, null);
});
