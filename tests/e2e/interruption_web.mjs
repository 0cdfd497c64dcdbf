// SIGINT, SIGTERM and SIGHUP reaching the real web wizard while a step's command runs.
// Run by fault_real.sh on a stand-in host.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { test } from 'node:test';
import { eventually } from './fault_harness.mjs';
import { connect, isFinal } from './session_harness.mjs';
import {
  ADMIN_CONF, DIRECTOR_CHECK, freshHost, standin, startReal, startSmokeTest,
} from './standin_harness.mjs';

const WAITING = `${standin}/waiting`;
const FIFO = `${standin}/fifo`;
// The stand-in notes its process id, then blocks in its own shell (reading a FIFO opened
// for reading and writing) until a signal ends it: it is the only process of its command.
const BLOCK =
  'echo $$ >"$STANDIN_DIR/waiting"; exec {fd}<>"$STANDIN_DIR/fifo"; while :; do read -r -u "$fd" _; done';
const SIGNAL_NUMBERS = { SIGHUP: 1, SIGINT: 2, SIGTERM: 15 };

// Every process of this host whose command line runs a stand-in tool.
function standinProcesses() {
  const found = [];
  for (const pid of execFileSync('ps', ['-e', '-o', 'pid='], { encoding: 'utf8' }).split(/\s+/)) {
    if (!pid) continue;
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(`${standin}/`)) found.push(pid);
    } catch {
      // Ended meanwhile.
    }
  }
  return found;
}

for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  test(`${signal} during a step: its error event, 1001 to every session, exit ${128 + SIGNAL_NUMBERS[signal]}, no child left`, async (t) => {
    freshHost(['0', DIRECTOR_CHECK, '', BLOCK]);
    rmSync(WAITING, { force: true });
    if (!existsSync(FIFO)) execFileSync('mkfifo', [FIFO]);
    const server = await startReal();
    t.after(() => server.stop());
    const runner = await connect(server);
    const idle = await connect(server);

    runner.send({ action: 'run', step: 'admin' });
    assert.deepEqual((await runner.until(isFinal)).at(-1), { type: 'done', step: 'admin', exit_code: 0 });
    await startSmokeTest(runner);
    await eventually(() => existsSync(WAITING), 'the Director check started');
    const command = Number(readFileSync(WAITING, 'utf8'));

    server.child.kill(signal);
    const events = await runner.until(isFinal);
    assert.deepEqual(events.at(-1),
      { type: 'error', step: 'smoke_test', message: `Setup interrupted by ${signal}.` });
    for (const session of [runner, idle]) {
      assert.equal(await session.closed, 1001);
      assert.equal(session.closeReason, 'going away');
    }
    assert.deepEqual(await server.exited, { code: 128 + SIGNAL_NUMBERS[signal], signal: null });

    assert.ok(!existsSync(`/proc/${command}`), 'the command outlived the program');
    assert.deepEqual(standinProcesses(), []);
    // Its password was shown to the browser, so the file stays, and the message says so.
    assert.ok(existsSync(ADMIN_CONF), 'the web session\'s admin configuration was removed');
    assert.match(server.stderr.text, new RegExp(`Setup interrupted by ${signal}\\.\n` +
      `The admin configuration created in the web session stays at ${ADMIN_CONF}; ` +
      'its password was handed out there\\.\n$'));
  });
}
