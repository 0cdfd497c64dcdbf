// The web setup session of the real norvex-setup (not --dry) on a stand-in host, through
// the real server and real WebSocket clients. Run by remote_standin_host.sh inside a private
// mount namespace, with STANDIN_DIR set up by standin/lib.sh.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, existsSync, readFileSync, rmSync, statSync, unlinkSync, writeFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { basename, dirname } from 'node:path';
import { test } from 'node:test';
import { closeProgram, connect, isFinal } from './session_harness.mjs';
import {
  ADMIN_CONF, DIRECTOR_CHECK, WAIT_FOR_GATE, closeGate, credentialsBlock, freshHost, openGate,
  remoteAddress, setRules, standin, startReal, startSmokeTest, writtenPassword as writtenText,
} from './standin_harness.mjs';

// How long a run that does not wait for the action lock is given to show that it does not.
const GRACE_MS = 500;
const CHANGED =
  'The wizard-created admin configuration changed; refusing to chown, restart, or return its saved password.';

assert.ok(remoteAddress, 'REMOTE_ADDRESS must be set (see remote_standin_host.sh)');

const logCount = (line) =>
  readFileSync(`${standin}/log`, 'utf8').split('\n').filter((l) => l === line).length;

async function stateOf(client) {
  return client.state();
}

// The password the admin step wrote into the admin configuration, of the generator's
// alphabet and length.
function writtenPassword() {
  const password = writtenText();
  assert.match(password, /^[A-HJ-NP-Za-km-z2-9!@#$%]{32}$/);
  return password;
}

// Runs the admin step for a loopback browser; returns its events and the password.
async function runAdmin(client) {
  client.send({ action: 'run', step: 'admin' });
  const events = await client.until(isFinal);
  assert.deepEqual(events.at(-1), { type: 'done', step: 'admin', exit_code: 0 });
  const password = writtenPassword();
  assert.deepEqual(events.filter((e) => e.type === 'admin_credentials'),
    [{ type: 'admin_credentials', username: 'admin', password }]);
  return { events, password };
}

test('two sessions share the progress; a second run of the running step follows it, another action waits', async (t) => {
  freshHost();
  closeGate();
  setRules(['0', DIRECTOR_CHECK, '', WAIT_FOR_GATE]);
  const server = await startReal();
  t.after(() => server.stop());
  const first = await connect(server);
  const second = await connect(server);
  const third = await connect(server);

  await startSmokeTest(first);
  second.send({ action: 'run', step: 'smoke_test' });
  // The running step answers the second request: announced with what it printed so far.
  assert.deepEqual(await second.next(), {
    type: 'output_history', step: 'smoke_test', lines: [`$ ${DIRECTOR_CHECK}`], dropped_lines: 0, running: true,
  });
  third.send({ action: 'restore_admin_credentials' });
  await sleep(GRACE_MS);
  assert.equal(second.queued, 0, 'the followed step sent more before it went on');
  assert.equal(third.queued, 0, 'the third request did not wait for the running step');
  await openGate();

  const events = await first.until(isFinal);
  assert.deepEqual(events.at(-1), { type: 'done', step: 'smoke_test', exit_code: 0 });
  assert.equal(events.at(-2).line, 'Required Norvex services are active.');
  // The second request got the same lines and end, and ran nothing.
  assert.deepEqual(await second.until(isFinal), events);
  assert.equal(logCount(DIRECTOR_CHECK), 1);
  assert.deepEqual(await third.next(),
    { type: 'error', step: 'admin', message: 'The admin setup step has not completed.' });

  // Asked again once it succeeded, the step runs nothing: its kept log, then done.
  second.send({ action: 'run', step: 'smoke_test' });
  assert.deepEqual(await second.until(isFinal), [
    { type: 'output_history', step: 'smoke_test', lines: [`$ ${DIRECTOR_CHECK}`, ...events.slice(0, -1).map((e) => e.line)],
      dropped_lines: 0, running: false, result: events.at(-1) },
    events.at(-1),
  ]);
  assert.equal(logCount(DIRECTOR_CHECK), 1);

  for (const client of [first, second]) {
    const state = await stateOf(client);
    assert.deepEqual(
      [state.completed, state.finished, state.dry_run,
        state.subscription_credentials_in_browser, state.subscription_credentials_on_terminal],
      [['smoke_test'], true, false, true, false]);
  }
});

test('a line that is not UTF-8 reaches the browser as {}', async (t) => {
  freshHost();
  setRules(['0', DIRECTOR_CHECK, 'active\\n\\xff\\xfe\\nafter\\n']);
  const server = await startReal();
  t.after(() => server.stop());
  const client = await connect(server);
  client.send({ action: 'run', step: 'smoke_test' });
  const texts = [];
  while (!isFinal(JSON.parse(texts.at(-1) ?? '{}'))) texts.push(await client.nextText());
  const at = texts.indexOf(JSON.stringify({ type: 'output', line: 'active' }));
  assert.ok(at > 0, texts.join('\n'));
  assert.deepEqual(texts.slice(at + 1, at + 3), ['{}', '{"type":"output","line":"after"}']);
  assert.equal(texts.at(-1), '{"type":"done","step":"smoke_test","exit_code":0}');
});

test('the admin password reaches only a loopback browser, never an output line', async (t) => {
  freshHost();
  // chown shows the file it was given, password included.
  setRules(['0', 'chown -h root:norvex *', '', '/bin/cat -- "${@: -1}"']);
  const server = await startReal();
  t.after(() => server.stop());
  const client = await connect(server);

  const { events, password } = await runAdmin(client);
  for (const event of events.filter((e) => e.type === 'output')) {
    assert.ok(!event.line.includes(password), `password in: ${event.line}`);
  }
  assert.ok(events.some((e) => e.line === '  Password = "[redacted]"'), 'chown output not shown');
  assert.deepEqual((await stateOf(client)).completed, ['admin']);

  client.send({ action: 'restore_admin_credentials' });
  assert.deepEqual(await client.next(), { type: 'admin_credentials', username: 'admin', password });
  assert.ok(!server.stderr.text.includes(password), 'password on the terminal');

  client.send({ action: 'rollback' });
  assert.deepEqual(await client.until(isFinal), [
    { type: 'output', line: `$ cd ${dirname(ADMIN_CONF)} && rm -f ${basename(ADMIN_CONF)}` },
    { type: 'rollback_complete' },
  ]);
  assert.ok(!existsSync(ADMIN_CONF));
  assert.deepEqual((await stateOf(client)).completed, []);
  client.send({ action: 'restore_admin_credentials' });
  assert.deepEqual(await client.next(),
    { type: 'error', step: 'admin', message: 'The admin setup step has not completed.' });
});

test('a rollback refused for a changed file or a failed removal can be retried', async (t) => {
  freshHost();
  const server = await startReal();
  t.after(() => server.stop());
  const client = await connect(server);
  await runAdmin(client);

  const written = readFileSync(ADMIN_CONF);
  appendFileSync(ADMIN_CONF, '# edited\n');
  client.send({ action: 'rollback' });
  assert.deepEqual(await client.next(), {
    type: 'error', step: 'rollback',
    message: `Could not remove the wizard-created admin configuration: ${CHANGED}`,
  });
  client.send({ action: 'restore_admin_credentials' });
  assert.deepEqual(await client.next(), { type: 'error', step: 'admin', message: CHANGED });

  // The same file with its text back, but rm fails.
  writeFileSync(ADMIN_CONF, written);
  const realRm = `${standin}/real.d/rm`;
  const realRmPath = readFileSync(realRm, 'utf8');
  unlinkSync(realRm);
  t.after(() => writeFileSync(realRm, realRmPath));
  setRules(['1', 'rm -f *', 'rm: cannot remove\\n']);
  client.send({ action: 'rollback' });
  assert.deepEqual(await client.until(isFinal), [
    { type: 'output', line: `$ cd ${dirname(ADMIN_CONF)} && rm -f ${basename(ADMIN_CONF)}` },
    { type: 'output', line: 'rm: cannot remove' },
    { type: 'error', step: 'rollback',
      message: 'Could not remove the wizard-created admin configuration (exit 1). Retry rollback.' },
  ]);
  assert.ok(existsSync(ADMIN_CONF));
  assert.deepEqual((await stateOf(client)).completed, ['admin']);

  writeFileSync(realRm, realRmPath);
  client.send({ action: 'rollback' });
  assert.deepEqual((await client.until(isFinal)).at(-1), { type: 'rollback_complete' });
  assert.ok(!existsSync(ADMIN_CONF));
});

test('close while another tab runs a step: that step ends with done, then the program exits 0', async (t) => {
  freshHost();
  closeGate();
  setRules(['0', DIRECTOR_CHECK, '', WAIT_FOR_GATE]);
  const server = await startReal();
  t.after(() => server.stop());
  const runner = await connect(server);
  const closer = await connect(server);

  await startSmokeTest(runner);
  await closeProgram(closer);
  assert.equal(closer.closeCode, 1005, 'expected a close frame without a status code');

  await openGate();
  const events = await runner.until(isFinal);
  assert.deepEqual(events.at(-1), { type: 'done', step: 'smoke_test', exit_code: 0 });
  assert.deepEqual(await runner.endsWithServerStopped(), { type: 'server_stopped', reason: 'closed' });
  assert.deepEqual(await server.exited, { code: 0, signal: null });
  assert.doesNotMatch(server.stderr.text, /Setup session stopped/);
});

test('a tab closed while its step runs: the step finishes and its result is kept', async (t) => {
  freshHost();
  closeGate();
  setRules(['0', DIRECTOR_CHECK, '', WAIT_FOR_GATE]);
  const server = await startReal();
  t.after(() => server.stop());
  const leaver = await connect(server);
  const stayer = await connect(server);

  await startSmokeTest(leaver);
  leaver.ws.terminate();
  await leaver.closed;
  await openGate();

  // Answered by the leaver's step (followed, or its kept log once it ended), then found recorded.
  stayer.send({ action: 'run', step: 'smoke_test' });
  const answer = await stayer.until(isFinal);
  assert.deepEqual([answer[0].type, answer[0].step], ['output_history', 'smoke_test']);
  assert.deepEqual(answer.at(-1), { type: 'done', step: 'smoke_test', exit_code: 0 });
  assert.equal(logCount(DIRECTOR_CHECK), 1);
  assert.deepEqual((await stateOf(stayer)).completed, ['smoke_test']);
});

test('a browser on another host is told to look at the terminal, where the password is printed', async (t) => {
  freshHost();
  const server = await startReal(remoteAddress);
  t.after(() => server.stop());
  const client = await connect(server);
  const state = await stateOf(client);
  assert.deepEqual(
    [state.peer_is_loopback, state.subscription_credentials_in_browser,
      state.subscription_credentials_on_terminal],
    [false, false, true]);

  client.send({ action: 'run', step: 'admin' });
  const events = await client.until(isFinal);
  assert.deepEqual(events.at(-1), { type: 'done', step: 'admin', exit_code: 0 });
  const password = writtenPassword();
  const onTerminal = { type: 'admin_credentials', username: 'admin', password_printed_to_terminal: true };
  assert.deepEqual(events.filter((e) => e.type === 'admin_credentials'), [onTerminal]);
  for (const event of events) assert.ok(!JSON.stringify(event).includes(password));
  await server.stderr.waitFor(credentialsBlock(password));

  client.send({ action: 'restore_admin_credentials' });
  assert.deepEqual(await client.next(), onTerminal);
  // Standard error arrives on its own pipe, possibly after the event.
  await server.stderr.waitFor(credentialsBlock(password).repeat(2));
  assert.equal(server.stderr.text.split(credentialsBlock(password)).length - 1, 2);
});

test('the package choices are recorded with the packages step and cannot change later', async (t) => {
  freshHost();
  const server = await startReal();
  t.after(() => server.stop());
  const client = await connect(server);
  const withoutTape = { action: 'run', step: 'packages', tape_support: false, allow_tape_repositories: false };

  client.send(withoutTape);
  const events = await client.until(isFinal);
  assert.deepEqual(events.at(-1), { type: 'done', step: 'packages', exit_code: 0 });
  assert.ok(events.some((e) => e.type === 'output' && e.line.startsWith('$ apt-get -o DPkg::Lock::Timeout=300 install')));
  const state = await stateOf(client);
  assert.deepEqual([state.completed, state.tape_support, state.allow_tape_repositories],
    [['packages'], false, false]);

  const before = readFileSync(`${standin}/log`, 'utf8');
  const done = { type: 'done', step: 'packages', exit_code: 0 };
  const keptLog = {
    type: 'output_history', step: 'packages', lines: events.slice(0, -1).map((e) => e.line), dropped_lines: 0,
    running: false, result: done,
  };
  const cases = [
    [withoutTape, keptLog, done],
    [{ ...withoutTape, tape_support: undefined },
      { type: 'error', step: 'packages', message: 'Package choices cannot change after installation.' }],
    [{ ...withoutTape, tape_support: 'no' },
      { type: 'error', step: 'packages', message: 'tape_support must be a boolean.' }],
  ];
  for (const [request, ...expected] of cases) {
    client.send(request);
    assert.deepEqual(await client.until(isFinal), expected, JSON.stringify(request));
  }
  assert.equal(readFileSync(`${standin}/log`, 'utf8'), before, 'the step ran again');
});

test('subscription credentials from the browser go to curl on standard input and never back', async (t) => {
  freshHost();
  const login = 'acme-login';
  const password = 'Pa55"word\\x';
  writeFileSync(`${standin}/helper`, `echo "helper sees ${login} and ${password.replace(/[\\"]/g, '\\$&')}"\n`);
  t.after(() => rmSync(`${standin}/helper`, { force: true }));
  setRules(
    ['0', 'curl *--output *'],
    ['0', 'curl *', '<a href="24.0/">24.0/</a> <a href="23.1/">23.1/</a>\\n']);
  const server = await startReal();
  t.after(() => server.stop());
  const client = await connect(server);
  const state = await stateOf(client);
  client.send({
    action: 'run', step: 'repository', repository: 'subscription',
    repository_login: login, repository_password: password,
    distro: state.distro, version: state.version, repo_os_path: '',
    tape_support: true, allow_tape_repositories: false,
  });
  const events = await client.until(isFinal);
  assert.deepEqual(events.at(-1), { type: 'done', step: 'repository', exit_code: 0 });
  for (const event of events) {
    const text = JSON.stringify(event);
    assert.ok(!text.includes(login) && !text.includes(JSON.stringify(password).slice(1, -1)), text);
  }
  assert.ok(events.some((e) => e.line === 'helper sees [redacted] and [redacted]'),
    JSON.stringify(events, null, 1));

  // On the host: only standard input carries them, never a command line.
  const log = readFileSync(`${standin}/log`, 'utf8').split('\n');
  const commandLines = log.filter((line) => !line.startsWith('  stdin: '));
  assert.ok(commandLines.every((line) => !line.includes(login)), 'login on a command line');
  assert.ok(log.some((line) => line.startsWith('  stdin: ') && line.includes(login)),
    'curl got no credentials on standard input');
});

const historyOf = (step, lines, result) => ({
  type: 'output_history', step, lines, dropped_lines: 0, running: result === undefined,
  ...(result === undefined ? {} : { result }),
});
const doneOf = (step, exitCode = 0) => ({ type: 'done', step, exit_code: exitCode });

test('the output history: a second tab follows the running step with the same events as its own tab', async (t) => {
  freshHost();
  closeGate();
  setRules(['0', DIRECTOR_CHECK, 'active\\n', WAIT_FOR_GATE]);
  const server = await startReal();
  t.after(() => server.stop());
  const driver = await connect(server);
  const watcher = await connect(server);

  await startSmokeTest(driver);
  assert.deepEqual(await driver.next(), { type: 'output', line: 'active' });  // then it waits
  watcher.send({ action: 'output_history' });
  assert.deepEqual(await watcher.next(), historyOf('smoke_test', [`$ ${DIRECTOR_CHECK}`, 'active']));
  await openGate();

  const live = [];
  while (!isFinal(JSON.parse(live.at(-1) ?? '{}'))) live.push(await driver.nextText());
  const followed = [];
  while (!isFinal(JSON.parse(followed.at(-1) ?? '{}'))) followed.push(await watcher.nextText());
  assert.deepEqual(followed, live, 'byte for byte what the running tab got');
  assert.equal(live.at(-1), '{"type":"done","step":"smoke_test","exit_code":0}');
  // The step's times, kept aside: the follower is told how long it has run when it joins,
  // and both tabs get the same duration at its end.
  assert.equal(watcher.timing[0].type, 'step_time');
  assert.equal(watcher.timing[0].running, true);
  assert.deepEqual(watcher.timing.at(-1), driver.timing.at(-1));
  assert.equal(driver.timing.at(-1).running, false);
  // No further step starts: the follow ends and the next request is answered.
  assert.deepEqual((await stateOf(watcher)).completed, ['smoke_test']);
});

test('the output history: a reload mid-run gets the lines so far, the rest live, and a later tab the whole log', async (t) => {
  freshHost();
  closeGate();
  // chown shows the file it was given, password included: the kept lines are redacted.
  setRules(['0', 'chown -h root:norvex *', '', '/bin/cat -- "${@: -1}"'], ['0', DIRECTOR_CHECK, 'active\\n', WAIT_FOR_GATE]);
  const server = await startReal();
  t.after(() => server.stop());
  const first = await connect(server);
  const fresh = await connect(server);
  fresh.send({ action: 'output_history' });
  assert.equal((await fresh.state()).type, 'state', 'nothing ran yet: no history event');

  const { events: adminEvents, password } = await runAdmin(first);
  const adminLines = adminEvents.filter((e) => e.type === 'output').map((e) => e.line);
  assert.ok(adminLines.includes('  Password = "[redacted]"'));
  await startSmokeTest(first);
  assert.deepEqual(await first.next(), { type: 'output', line: 'active' });  // then it waits
  first.ws.terminate();  // the reload
  await first.closed;

  const reloaded = await connect(server);
  reloaded.send({ action: 'output_history' });
  assert.deepEqual(await reloaded.next(), historyOf('admin', adminLines, doneOf('admin')));
  assert.deepEqual(await reloaded.next(), historyOf('smoke_test', [`$ ${DIRECTOR_CHECK}`, 'active']));
  await openGate();
  const rest = await reloaded.until(isFinal);
  assert.deepEqual(rest.at(-1), { type: 'done', step: 'smoke_test', exit_code: 0 });
  const smokeLines = [`$ ${DIRECTOR_CHECK}`, 'active', ...rest.slice(0, -1).map((e) => e.line)];
  assert.ok(smokeLines.includes('Required Norvex services are active.'));

  const later = await connect(server);
  later.send({ action: 'output_history' });
  assert.deepEqual(await later.next(), historyOf('admin', adminLines, doneOf('admin')));
  assert.deepEqual(await later.next(), historyOf('smoke_test', smokeLines, doneOf('smoke_test')));
  assert.equal((await later.state()).type, 'state', 'nothing runs: the history ends there');
  assert.ok(!JSON.stringify([adminLines, smokeLines]).includes(password));
});

test('the output history keeps how a step ended and forgets every step when repository runs again or after a rollback', async (t) => {
  freshHost(['0', 'curl *--output *'], ['0', 'curl *', '<a href="24.0/">24.0/</a>\\n']);
  const server = await startReal();
  t.after(() => server.stop());
  const client = await connect(server);
  const history = async () => {
    client.send({ action: 'output_history' });
    client.send({ action: 'state' });
    const events = await client.until((e) => e.type === 'state');
    await client.afterState();
    return events.slice(0, -1);
  };
  const state = await stateOf(client);
  const runRepository = (distro) => {
    client.send({
      action: 'run', step: 'repository', repository: 'community', repository_login: '', repository_password: '',
      distro, version: state.version, repo_os_path: '', tape_support: true, allow_tape_repositories: false,
    });
    return client.until(isFinal);
  };
  const failure = await runRepository('another-distro');
  assert.equal(failure.length, 1, 'the failed run printed nothing');
  assert.deepEqual(await history(), [historyOf('repository', [], failure[0])]);

  client.send({ action: 'run', step: 'smoke_test' });
  const smoke = await client.until(isFinal);
  const repository = await runRepository(state.distro);
  assert.deepEqual(repository.at(-1), doneOf('repository'));
  const lines = repository.slice(0, -1).map((e) => e.line);
  assert.deepEqual(await history(), [historyOf('repository', lines, doneOf('repository'))],
    `the smoke test's lines (${smoke.length} events) are gone`);

  client.send({ action: 'rollback' });
  assert.deepEqual((await client.until(isFinal)).at(-1), { type: 'rollback_complete' });
  assert.deepEqual(await history(), []);
});

// The run's complete log: every line of a step longer than the history keeps, in the run
// record under /var/log/norvex-setup (0600, no secret) and over GET /log, the same bytes for
// curl and for a second tab, which is told how many lines its history left out.
test('a 15,000-line step: /log and the run record are the same complete log in every tab', async (t) => {
  const LINES = 15000;
  freshHost(['0', DIRECTOR_CHECK, '', `for ((i = 1; i <= ${LINES}; i++)); do echo "line $i"; done`]);
  const server = await startReal();
  t.after(() => server.stop());
  const token = new URL(server.wsUrl).searchParams.get('token');
  const first = await connect(server, { timing: true });
  const { password } = await runAdmin(first);

  first.send({ action: 'run', step: 'smoke_test' });
  const events = await first.until(isFinal);
  assert.deepEqual(events.at(-1), { type: 'done', step: 'smoke_test', exit_code: 0 });
  // The run is framed by its step times: from 0 when it starts, its duration at its end.
  assert.deepEqual(events[0], { type: 'step_time', step: 'smoke_test', running: true, seconds: 0 });
  assert.equal(events.at(-2).type, 'step_time');
  assert.equal(events.at(-2).running, false);
  assert.equal(typeof events.at(-2).seconds, 'number');
  assert.equal(events.filter((e) => e.type === 'output' && /^line \d+$/.test(e.line)).length, LINES);

  // A second tab: the state, every started step's time, then where the record is.
  const second = await connect(server, { timing: true });
  second.send({ action: 'state' });
  assert.equal((await second.next()).type, 'state');
  const afterState = await second.until((e) => e.type === 'run_log');
  assert.deepEqual(afterState.slice(0, -1).map((e) => [e.type, e.step, e.running]),
    [['step_time', 'admin', false], ['step_time', 'smoke_test', false]]);
  const path = afterState.at(-1).path;
  assert.match(path, /^\/var\/log\/norvex-setup\/norvex-setup-\d{8}T\d{6}Z(-\d+)?\.log$/);
  second.send({ action: 'output_history' });
  const histories = await second.until((e) => e.type === 'output_history' && e.step === 'smoke_test');
  const smoke = histories.at(-1);
  // What the history does not keep is counted: kept and dropped are every line of the run.
  assert.equal(smoke.lines.length, 10000);
  assert.equal(smoke.dropped_lines + smoke.lines.length, events.filter((e) => e.type === 'output').length);

  const record = readFileSync(path);
  assert.equal(statSync(path).mode & 0o777, 0o600);
  assert.equal(statSync(dirname(path)).mode & 0o777, 0o700);
  const text = record.toString('utf8');
  assert.equal(text.split('\n').filter((line) => /^line \d+$/.test(line)).length, LINES);
  assert.ok(text.includes(`line 1\nline 2\n`) && text.includes(`line ${LINES}\n`));
  assert.ok(!text.includes(password), 'the admin password is in the record');
  assert.ok(!text.includes(token), 'the URL token is in the record');

  // curl, and the second tab's own request: both get the record's bytes.
  const logUrl = `${server.origin}/log?token=${encodeURIComponent(token)}`;
  const headers = `${standin}/log-headers`;
  const byCurl = execFileSync('/usr/bin/curl', ['-sS', '--fail', '-D', headers, logUrl]);
  assert.ok(byCurl.equals(record), 'curl got other bytes than the record');
  const headerText = readFileSync(headers, 'latin1');
  assert.match(headerText, /^Content-Type: text\/plain; charset=utf-8\r$/m);
  assert.match(headerText, /^Cache-Control: no-store\r$/m);
  assert.match(headerText, new RegExp(`^Content-Disposition: attachment; filename="${basename(path)}"\\r$`, 'm'));
  const response = await fetch(logUrl);
  assert.equal(response.status, 200);
  assert.ok(Buffer.from(await response.arrayBuffer()).equals(record), 'the tab got other bytes');
  // HEAD announces the length; without the token, or with another one, it is refused.
  const head = await fetch(logUrl, { method: 'HEAD' });
  assert.equal(head.headers.get('content-length'), String(record.length));
  for (const refused of [`${server.origin}/log`, `${server.origin}/log?token=${encodeURIComponent(`${token.slice(1)}x`)}`]) {
    assert.equal((await fetch(refused)).status, 403, refused);
  }
});

// apt-get's own progress on its status descriptor becomes the packages step's progress
// events; the latest is kept with the step for a tab that loads the history later.
test('the packages step: progress from apt-get status lines, the latest replayed after the history', async (t) => {
  const status = 'for n in norvex-director:25 norvex-storage:50 acl:75; do echo "pmstatus:${n%%:*}:${n#*:}:Installing ${n%%:*}" >&3; done; echo "pmstatus:acl:100:Installed acl" >&3';
  freshHost(['0', 'apt-get * install -y norvex-* -o APT::Status-Fd=3', 'Setting up acl ...\\n', status]);
  const server = await startReal();
  t.after(() => server.stop());
  const client = await connect(server, { timing: true });
  client.send({ action: 'run', step: 'packages', tape_support: true, allow_tape_repositories: false });
  const events = await client.until(isFinal);
  assert.deepEqual(events.at(-1), { type: 'done', step: 'packages', exit_code: 0 });
  const progress = events.filter((e) => e.type === 'progress');
  assert.ok(progress.length >= 2, `progress events: ${JSON.stringify(progress)}`);
  // The first one goes at once, the one at 100 % always; the output lines stay as they are.
  assert.deepEqual(progress[0], {
    type: 'progress', step: 'packages', phase: 'install', done: null, total: null, percent: 25, item: 'norvex-director',
  });
  assert.deepEqual(progress.at(-1), {
    type: 'progress', step: 'packages', phase: 'install', done: null, total: null, percent: 100, item: 'acl',
  });
  assert.ok(events.some((e) => e.type === 'output' && e.line === 'Setting up acl ...'));
  assert.ok(!events.some((e) => e.type === 'output' && e.line.includes('pmstatus')));

  const later = await connect(server, { timing: true });
  later.send({ action: 'output_history' });
  const history = await later.until((e) => e.type === 'output_history' && e.step === 'packages');
  assert.equal(history.at(-1).running, false);
  assert.deepEqual(await later.next(), progress.at(-1));
});
