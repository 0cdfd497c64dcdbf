// The web setup session of `norvex-setup --dry`, through the real server and real
// WebSocket clients.
//   node --test session_dry.mjs   (NORVEX_SETUP = path of the binary)
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import os from 'node:os';
import { test } from 'node:test';
import { closeProgram, connect, isFinal, rawUpgrade, startSetup } from './session_harness.mjs';

const binary = process.env.NORVEX_SETUP;
const startDry = () => startSetup({ command: [binary, '--dry'] });
// Where a real run keeps its record; a dry run adds nothing there.
const RECORDS = '/var/log/norvex-setup';

function osRelease() {
  const fields = {};
  for (const line of readFileSync('/etc/os-release', 'utf8').split('\n')) {
    const match = line.match(/^([A-Z_]+)=(.*)$/);
    if (match) fields[match[1]] = match[2].replace(/^"(.*)"$/, '$1');
  }
  return fields;
}

const STATE_KEYS = [
  'type', 'distro', 'version', 'package_manager', 'pretty_name', 'arch', 'codename', 'hostname',
  'completed', 'finished', 'setup_version', 'peer_is_loopback', 'dry_run',
  'subscription_credentials_in_browser', 'subscription_credentials_on_terminal',
  'platform_supported', 'package_manager_supported', 'package_manager_error', 'repo_os_path',
  'known_repo_os_paths', 'suggested_repo_os_paths', 'tape_support', 'allow_tape_repositories',
];

test('state reports this host compactly with its keys in order', async (t) => {
  const server = await startDry();
  t.after(() => server.stop());
  const client = await connect(server);
  client.send({ action: 'state' });
  const text = await client.nextText();
  assert.ok(!/\s/.test(text.replace(/"(?:[^"\\]|\\.)*"/g, '')), `not compact: ${text}`);
  const state = JSON.parse(text);
  // A dry run keeps no record on disk: the page is told there is no file.
  await client.afterState();
  assert.deepEqual(client.runLog, { type: 'run_log', path: null });
  assert.deepEqual(Object.keys(state), STATE_KEYS);
  const release = osRelease();
  assert.equal(release.ID, 'debian', 'this suite expects a Debian host');
  assert.deepEqual(
    { ...state, known_repo_os_paths: undefined },
    {
      type: 'state',
      distro: release.ID,
      version: release.VERSION_ID,
      package_manager: 'apt',
      pretty_name: release.PRETTY_NAME,
      arch: os.machine(),
      codename: release.VERSION_CODENAME,
      hostname: os.hostname(),
      completed: [],
      finished: false,
      setup_version: '26.0.0~pre1921.485353610',
      peer_is_loopback: true,
      dry_run: true,
      subscription_credentials_in_browser: false,
      subscription_credentials_on_terminal: false,
      platform_supported: true,
      package_manager_supported: true,
      package_manager_error: '',
      repo_os_path: `Debian_${release.VERSION_ID}`,
      known_repo_os_paths: undefined,
      suggested_repo_os_paths: [],
      tape_support: true,
      allow_tape_repositories: false,
    });
  assert.equal(state.known_repo_os_paths.length, 13);
  assert.ok(state.known_repo_os_paths.includes(state.repo_os_path));
});

test('malformed and unknown requests get one error each and the session goes on', async (t) => {
  const server = await startDry();
  t.after(() => server.stop());
  const client = await connect(server);
  const invalid = { type: 'error', step: 'request', message: 'Invalid JSON request.' };
  const cases = [
    ['', invalid],
    ['[{"action":"state"}]', invalid],
    ['"state"', invalid],
    ['not json', invalid],
    ['{"action":"state"} trailing', invalid],
    ['{}', { type: 'error', step: '', message: 'Unknown setup action.' }],
    ['{"action":7}', { type: 'error', step: '', message: 'Unknown setup action.' }],
    ['{"action":"State"}', { type: 'error', step: 'State', message: 'Unknown setup action.' }],
    ['{"action":"run"}', { type: 'error', step: '', message: 'Unknown setup step.' }],
    ['{"action":"run","step":"Packages"}',
      { type: 'error', step: 'Packages', message: 'Unknown setup step.' }],
    ['{"action":"run","step":"packages","tape_support":"yes"}',
      { type: 'error', step: 'packages', message: 'tape_support must be a boolean.' }],
    ['{"action":"run","step":"packages","allow_tape_repositories":null}',
      { type: 'error', step: 'packages', message: 'allow_tape_repositories must be a boolean.' }],
    ['{"action":"run","step":"packages","tape_support":false,"allow_tape_repositories":true}',
      { type: 'error', step: 'packages', message: 'Repository consent requires tape support.' }],
    ['{"action":"restore_admin_credentials"}',
      { type: 'error', step: 'admin', message: 'The admin setup step has not completed.' }],
  ];
  for (const [request, expected] of cases) {
    client.send(request);
    assert.deepEqual(await client.next(), expected, request);
  }
  assert.equal((await client.state()).type, 'state');
});

// Every command announced with "$ " is followed by its dry-run notice.
function assertPreviewed(events) {
  const lines = events.filter((e) => e.type === 'output').map((e) => e.line);
  const announced = lines.filter((line) => line.startsWith('$ '));
  assert.ok(announced.length > 0, 'no command was announced');
  lines.forEach((line, i) => {
    if (!line.startsWith('$ ')) return;
    assert.match(lines[i + 1] ?? '', /^\[preview\] dry run: /, `no dry-run notice after ${line}`);
  });
  return lines;
}

const records = () => (existsSync(RECORDS) ? readdirSync(RECORDS).sort() : []);

test('a dry run previews the step, ends with done and records nothing', async (t) => {
  const before = records();
  const server = await startDry();
  t.after(() => server.stop());
  const client = await connect(server);
  for (let round = 0; round < 2; round++) {
    client.send({ action: 'run', step: 'smoke_test' });
    const events = await client.until(isFinal);
    assert.deepEqual(events.at(-1), { type: 'done', step: 'smoke_test', exit_code: 0 });
    const lines = assertPreviewed(events);
    assert.deepEqual(lines.slice(0, 2),
      ['$ systemctl is-active norvex-director', '[preview] dry run: command not executed.']);
    assert.equal(lines.at(-1), 'Required Norvex services are active.');
  }
  const state = await client.state();
  assert.deepEqual([state.completed, state.finished], [[], false]);

  // The dry run's complete log is kept in memory: /log serves both runs' lines, and no
  // record file appears.
  const token = new URL(server.wsUrl).searchParams.get('token');
  const response = await fetch(`${server.origin}/log?token=${encodeURIComponent(token)}`);
  assert.equal(response.status, 200);
  const log = await response.text();
  assert.equal(log.split('\n').filter((line) => line === '$ systemctl is-active norvex-director').length, 2);
  assert.match(log, /^Norvex Setup Wizard .* \[dry-run\]\nRun started at .* UTC\.\nStep smoke_test started\.\n/);
  assert.deepEqual(records(), before);
});

test('steps run in any order; a dry admin step sends the dry-run credentials form', async (t) => {
  const server = await startDry();
  t.after(() => server.stop());
  const client = await connect(server);
  client.send({ action: 'run', step: 'catalog', tape_support: true, allow_tape_repositories: false });
  const catalog = await client.until(isFinal);
  assert.deepEqual(catalog.at(-1), { type: 'done', step: 'catalog', exit_code: 0 });
  assertPreviewed(catalog);

  client.send({ action: 'run', step: 'admin' });
  const admin = await client.until(isFinal);
  assert.deepEqual(admin.at(-1), { type: 'done', step: 'admin', exit_code: 0 });
  assert.deepEqual(admin.filter((e) => e.type === 'admin_credentials'),
    [{ type: 'admin_credentials', username: 'admin', dry_run: true }]);
  assert.ok(admin.some((e) => e.type === 'output' &&
    e.line === '[preview] dry run: would create initial admin console configuration with a generated password.'));
});

test('a dry rollback only says so', async (t) => {
  const server = await startDry();
  t.after(() => server.stop());
  const client = await connect(server);
  client.send({ action: 'rollback' });
  assert.deepEqual(await client.next(),
    { type: 'output', line: '[preview] dry run: rollback effects not executed.' });
  assert.deepEqual(await client.next(), { type: 'rollback_complete' });
});

test('a tab closed without a close frame is logged and the server keeps serving', async (t) => {
  const server = await startDry();
  t.after(() => server.stop());
  const first = await connect(server);
  await first.state();
  first.ws.terminate();
  await server.stderr.waitFor(/Setup session stopped: WebSocket: connection closed by peer\n/);

  const second = await connect(server);
  assert.equal((await second.state()).type, 'state');
});

test('a frame the session cannot take ends only that session, with the reason logged', async (t) => {
  const server = await startDry();
  t.after(() => server.stop());
  const mask = [0, 0, 0, 0];
  const tooLong = [0, 0, 0, 0, 0x01, 0, 0, 0x01];  // 16 MiB + 1 bytes
  const cases = [
    ['WebSocket: unknown opcode', [0x83, 0x80, ...mask]],
    ['WebSocket: frame payload exceeds configured limit', [0x81, 0xff, ...tooLong, ...mask]],
  ];
  for (const [reason, frame] of cases) {
    const socket = await rawUpgrade(server);
    const ended = new Promise((resolve) => socket.once('close', resolve));
    socket.on('error', () => {});
    socket.write(Buffer.from(frame));
    await server.stderr.waitFor(`Setup session stopped: ${reason}\n`);
    await ended;
  }
  const client = await connect(server);
  assert.equal((await client.state()).type, 'state');
  assert.equal(server.child.exitCode, null);
});

test('close answers closed and a close frame, ends the other sessions and the program', async (t) => {
  const server = await startDry();
  t.after(() => server.stop());
  const closer = await connect(server);
  const other = await connect(server);
  await other.state();

  await closeProgram(closer);
  assert.equal(closer.closeCode, 1005, 'expected a close frame without a status code');
  // Told why before its going-away close: another page closed the wizard.
  assert.deepEqual(await other.endsWithServerStopped(), { type: 'server_stopped', reason: 'closed' });
  assert.deepEqual(await server.exited, { code: 0, signal: null });
  assert.doesNotMatch(server.stderr.text, /Setup session stopped/);
});
