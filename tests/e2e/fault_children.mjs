// Faults around the commands a step runs: a child that never reads its input, a child
// killed in the middle of its output, a browser that goes away while its step runs, and
// the server told to stop while a step runs. Run by fault_real.sh.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { test } from 'node:test';
import {
  DIRECTOR_CHECK, baselineOf, connect, eventually, recovered, runStep, setRules, standin, startReal,
} from './fault_harness.mjs';
import { closeProgram } from './session_harness.mjs';
import {
  ADMIN_CONF, closeGate, freshHost as freshStandinHost, openGate, startSmokeTest,
} from './standin_harness.mjs';

const RAN = `${standin}/ran`;
// A stand-in action that blocks until the test opens the gate, then notes that it ran.
const WAIT_FOR_GATE =
  `/bin/cat "$STANDIN_DIR/gate" >/dev/null; /bin/rm -f "$STANDIN_DIR/gate"; echo $$ >"$STANDIN_DIR/ran"`;

function freshHost() {
  freshStandinHost();
  rmSync(RAN, { force: true });
}

// Puts a script of our own in place of a stand-in tool for the rest of one test.
function replaceTool(t, name, script) {
  const path = `${standin}/bin/${name}`;
  renameSync(path, `${path}.saved`);
  writeFileSync(path, `#!/bin/bash\n${script}`);
  chmodSync(path, 0o755);
  t.after(() => {
    rmSync(path);
    renameSync(`${path}.saved`, path);
  });
}

const isAlive = (pid) => existsSync(`/proc/${pid}`);

test('a child that never reads its input: the step ends, nothing is left open', async (t) => {
  freshHost();
  // The admin configuration goes to sh on standard input; this sh leaves it unread,
  // keeps the pipe open for a while and writes nothing.
  replaceTool(t, 'sh', 'echo "ignoring stdin"\n/bin/sleep 1\nexit 0\n');
  const server = await startReal();
  t.after(() => server.stop());
  const baseline = await baselineOf(server);
  const client = await connect(server);

  const events = await runStep(client, 'admin');
  assert.deepEqual(events[0].type, 'output');
  assert.match(events[0].line, /^\$ cd \S+ && sh -c /);
  assert.ok(events.some((e) => e.line === 'ignoring stdin'), JSON.stringify(events));
  // Nothing was written, which the step finds out for itself.
  assert.deepEqual(events.at(-1),
    { type: 'error', step: 'admin', message: 'The admin configuration was not written as expected.' });
  assert.ok(!existsSync(ADMIN_CONF));
  assert.ok(!events.some((e) => e.type === 'admin_credentials'), 'credentials for a failed step');
  client.ws.close();
  await client.closed;

  const state = await recovered(server, baseline);
  assert.deepEqual(state.completed, []);
});

test('a child killed in the middle of its output: lines so far arrive, the step fails', async (t) => {
  freshHost();
  setRules(['0', DIRECTOR_CHECK, 'first\\nsecond\\npart', 'kill -KILL $$']);
  const server = await startReal();
  t.after(() => server.stop());
  const baseline = await baselineOf(server);
  const client = await connect(server);

  const events = await runStep(client, 'smoke_test');
  assert.deepEqual(events.slice(0, 4), [
    { type: 'output', line: `$ ${DIRECTOR_CHECK}` },
    { type: 'output', line: 'first' },
    { type: 'output', line: 'second' },
    // The unterminated rest is still delivered once the pipe closes.
    { type: 'output', line: 'part' },
  ]);
  // A child ended by a signal counts as exit code 1.
  assert.deepEqual(events.slice(4), [{ type: 'done', step: 'smoke_test', exit_code: 1 }]);
  client.ws.close();
  await client.closed;

  assert.deepEqual((await recovered(server, baseline)).completed, []);
  // The same step runs again once the fault is gone.
  setRules(['0', DIRECTOR_CHECK, 'active\\n']);
  const again = await connect(server);
  assert.deepEqual((await runStep(again, 'smoke_test')).at(-1), { type: 'done', step: 'smoke_test', exit_code: 0 });
  again.ws.close();
  await again.closed;
  assert.deepEqual((await recovered(server, baseline)).completed, ['smoke_test']);
});

test('a browser that vanishes mid-step: the step finishes and a new session finds it recorded', async (t) => {
  freshHost();
  closeGate();
  // Output after the browser has gone goes to a reset connection.
  setRules(['0', DIRECTOR_CHECK, '', `${WAIT_FOR_GATE}; for i in {1..500}; do echo "status line $i"; done`]);
  const server = await startReal();
  t.after(() => server.stop());
  const baseline = await baselineOf(server);

  const leaver = await connect(server);
  await startSmokeTest(leaver);
  // Gone without a close frame, as when a laptop lid shuts.
  leaver.ws._socket.resetAndDestroy();
  await leaver.closed;
  await openGate();
  await eventually(() => existsSync(RAN), 'the stand-in finished');

  const state = await eventually(async () => {
    const seen = await recovered(server, baseline);
    return seen.completed.includes('smoke_test') && seen;
  }, 'the step recorded');
  assert.deepEqual(state.completed, ['smoke_test']);
  assert.ok(!isAlive(Number(readFileSync(RAN, 'utf8'))), 'the child was not reaped');
});

test('the server stopped while a step runs: the step finishes, nothing new is served, exit 0', async (t) => {
  freshHost();
  closeGate();
  setRules(['0', DIRECTOR_CHECK, 'running\\n', WAIT_FOR_GATE]);
  const server = await startReal();
  t.after(() => server.stop());
  const runner = await connect(server);
  const idle = await connect(server);
  const closer = await connect(server);

  await startSmokeTest(runner);
  await closeProgram(closer);
  assert.deepEqual(await idle.endsWithServerStopped(), { type: 'server_stopped', reason: 'closed' });
  // The listening socket is gone while the step still runs.
  await eventually(() => new Promise((resolve) => {
    const socket = net.connect(server.port, '127.0.0.1');
    socket.on('connect', () => { socket.destroy(); resolve(false); });
    socket.on('error', (error) => resolve(error.code === 'ECONNREFUSED'));
  }), 'connections refused after the stop');
  assert.equal(server.child.exitCode, null, 'exited before its step finished');

  await openGate();
  const events = await runner.until((e) => e.type === 'done' || e.type === 'error');
  assert.deepEqual(events.at(-1), { type: 'done', step: 'smoke_test', exit_code: 0 });
  assert.deepEqual(await runner.endsWithServerStopped(), { type: 'server_stopped', reason: 'closed' });
  assert.deepEqual(await server.exited, { code: 0, signal: null });
  assert.ok(!isAlive(Number(readFileSync(RAN, 'utf8'))), 'the child outlived the program');
  assert.doesNotMatch(server.stderr.text, /Setup session stopped|HTTP request failed/);
});
