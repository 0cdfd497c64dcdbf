// SIGINT, SIGTERM and SIGHUP reaching the real web wizard while a step's command runs,
// and while its terminal waits for the subscription password of a browser on another
// host. Run by remote_standin_host.sh on a stand-in host.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { eventually } from './fault_harness.mjs';
import { connect, freePort, isFinal } from './session_harness.mjs';
import {
  ADMIN_CONF, DIRECTOR_CHECK, binary, withoutRecordLine, freshHost, remoteAddress, standin, startReal,
  startSmokeTest,
} from './standin_harness.mjs';

assert.ok(remoteAddress, 'REMOTE_ADDRESS must be set (see remote_standin_host.sh)');
const HERE = dirname(fileURLToPath(import.meta.url));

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
    // Every page is told what the terminal is told, before its going-away close.
    const told = [];
    for (const session of [runner, idle]) {
      told.push(await session.endsWithServerStopped());
      assert.equal(session.closeReason, 'going away');
    }
    assert.deepEqual(await server.exited, { code: 128 + SIGNAL_NUMBERS[signal], signal: null });
    const printed = withoutRecordLine(server.stderr.text).split('\n').slice(0, -1);
    for (const event of told) {
      assert.deepEqual(event, {
        type: 'server_stopped', reason: 'signal', signal, lines: printed.slice(-event.lines.length),
      });
      assert.deepEqual(event.lines, [`Setup interrupted by ${signal}.`,
        `The admin configuration created in the web session stays at ${ADMIN_CONF}; its password was handed out there.`]);
    }

    assert.ok(!existsSync(`/proc/${command}`), 'the command outlived the program');
    assert.deepEqual(standinProcesses(), []);
    // Its password was shown to the browser, so the file stays, and the message says so.
    assert.ok(existsSync(ADMIN_CONF), 'the web session\'s admin configuration was removed');
    assert.match(withoutRecordLine(server.stderr.text), new RegExp(`Setup interrupted by ${signal}\\.\n` +
      `The admin configuration created in the web session stays at ${ADMIN_CONF}; ` +
      'its password was handed out there\\.\n$'));
  });
}

// Before the browser has the password, the kept file is the only place that has it.
test('SIGTERM during the admin step\'s Director restart: the file stays, its password not shown', async (t) => {
  freshHost(['0', 'systemctl restart norvex-dir', '', BLOCK]);
  rmSync(WAITING, { force: true });
  if (!existsSync(FIFO)) execFileSync('mkfifo', [FIFO]);
  const server = await startReal();
  t.after(() => server.stop());
  const client = await connect(server);
  client.send({ action: 'run', step: 'admin' });
  await eventually(() => existsSync(WAITING), 'the Director restart started');

  server.child.kill('SIGTERM');
  const events = await client.until(isFinal);
  assert.deepEqual(events.at(-1),
    { type: 'error', step: 'admin', message: 'Setup interrupted by SIGTERM.' });
  assert.ok(!events.some((event) => event.type === 'admin_credentials'), 'the password was sent');
  assert.deepEqual(await server.exited, { code: 143, signal: null });
  assert.deepEqual(standinProcesses(), []);
  assert.ok(existsSync(ADMIN_CONF), 'the admin configuration was removed');
  assert.equal(withoutRecordLine(server.stderr.text), 'Setup interrupted by SIGTERM.\n' +
    `The admin configuration created in the web session stays at ${ADMIN_CONF}; its password ` +
    'was not shown yet and is only in that file. Inspect and securely back it up before ' +
    'moving it out of the Norvex configuration directory to retry; setup will not overwrite it.\n');
});

// The repository step's private download directory goes with the step.
test('SIGTERM during the download of the repository helper: no temporary left, exit 143', async (t) => {
  freshHost(['0', 'curl * --output /tmp/norvex-setup-repository*', '', BLOCK]);
  rmSync(WAITING, { force: true });
  if (!existsSync(FIFO)) execFileSync('mkfifo', [FIFO]);
  const server = await startReal();
  t.after(() => server.stop());
  const client = await connect(server);
  client.send({
    action: 'run', step: 'repository', repository: 'community', repository_login: '',
    repository_password: '', distro: 'debian', version: '12', repo_os_path: '',
    tape_support: true, allow_tape_repositories: false,
  });
  await eventually(() => existsSync(WAITING), 'the download started');
  const downloads = () => readdirSync('/tmp').filter((name) => name.startsWith('norvex-setup-'));
  assert.equal(downloads().length, 1, 'no private download directory while the download runs');

  server.child.kill('SIGTERM');
  assert.deepEqual((await client.until(isFinal)).at(-1),
    { type: 'error', step: 'repository', message: 'Setup interrupted by SIGTERM.' });
  assert.deepEqual(await server.exited, { code: 143, signal: null });
  assert.deepEqual(downloads(), []);
  assert.deepEqual(standinProcesses(), []);
  assert.ok(!readFileSync(`${standin}/log`, 'utf8').includes('bash /tmp/'), 'the helper ran');
});

// The web wizard on a pseudo-terminal of wizard_pty.py, which takes the given steps;
// listening on the address outside 127/8, so that its client is a browser on another
// host, whose subscription credentials are typed on the terminal. Resolves once it
// listens.
async function startOnTerminal(steps) {
  const file = (name) => `${standin}/terminal-${name}`;
  for (const name of ['live', 'transcript', 'stderr', 'status', 'report']) rmSync(file(name), { force: true });
  const port = await freePort();
  const harness = spawn('python3', [
    join(HERE, 'wizard_pty.py'), '--report', file('report'), '--live', file('live'),
    file('transcript'), file('stderr'), file('status'), ...steps, '--',
    'env', '-i', `PATH=${standin}/bin`, `STANDIN_DIR=${standin}`, 'LANG=C.UTF-8',
    binary, '--listen', remoteAddress, '--no-browser', '--port', String(port),
  ], { stdio: ['ignore', 'inherit', 'inherit'] });
  const ended = new Promise((resolve) => harness.on('exit', (code) => resolve(code)));
  const live = () => (existsSync(file('live')) ? readFileSync(file('live'), 'utf8') : '');
  const [, token] = await eventually(
    () => /norvex-setup listening on /.test(live()) && live().match(/\?token=(\S+)\r?\n/),
    () => `the server on the terminal; so far:\n${live()}`);
  return {
    ended,
    read: (name) => readFileSync(file(name), 'utf8'),
    wsUrl: `ws://${remoteAddress}:${port}/ws?token=${token}`,
    origin: `http://${remoteAddress}:${port}`,
  };
}

for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  test(`${signal} while the terminal waits for a remote browser's subscription password: echo back on, its error event, 1001, exit ${128 + SIGNAL_NUMBERS[signal]}`, async () => {
    freshHost();
    const server = await startOnTerminal([
      'expect:Subscription login: ', 'send:tester', 'expect:Subscription password: ', 'hidden',
      `signal:${signal.slice(3)}`]);
    const client = await connect(server);
    client.send({
      action: 'run', step: 'repository', repository: 'subscription', repository_login: '',
      repository_password: '', distro: 'debian', version: '12', repo_os_path: '',
      tape_support: true, allow_tape_repositories: false,
    });

    assert.deepEqual((await client.until(isFinal)).at(-1),
      { type: 'error', step: 'repository', message: `Setup interrupted by ${signal}.` });
    assert.equal(await client.closed, 1001);
    assert.equal(await server.ended, 0, 'the terminal harness failed');
    assert.equal(server.read('status'), String(128 + SIGNAL_NUMBERS[signal]));
    // Echo is on again, and nothing the program started is left.
    assert.equal(server.read('report'), 'echo on\n');
    // After the warning about the address outside loopback.
    assert.deepEqual(withoutRecordLine(server.read('stderr')).split('\n').slice(-2),
      [`Setup interrupted by ${signal}.`, '']);
    assert.equal(readFileSync(`${standin}/log`, 'utf8'), '', 'a host tool ran');
  });
}
