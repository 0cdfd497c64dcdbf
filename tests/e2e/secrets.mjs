// The secret-exposure check. Whole real setups run on the recording stand-in host of
// secrets_real.sh; afterwards every record of every child, every event, the program's
// standard output and standard error are searched for the admin password, the
// subscription login and password and the URL token.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, readlinkSync, rmSync, mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';
import { connect, freePort, isFinal, startSetup, watchStream } from './session_harness.mjs';
import {
  ADMIN_CONF, binary, credentialsBlock, remoteAddress, setRules, standin, writtenPassword,
} from './standin_harness.mjs';

assert.ok(remoteAddress, 'REMOTE_ADDRESS must be set (see secrets_real.sh)');

const RECORDS = `${standin}/records`;
const STEPS = ['repository', 'packages', 'catalog', 'admin', 'proxy', 'smoke_test'];
// Distinctive enough that no other text holds them by chance.
const LOGIN = 'custLoginQ7xv';
const SUBSCRIPTION_PASSWORD = 'subPassZ3kw9';
const RELEASE_INDEX = ['0', 'curl * --config - https://*/norvex/release/', '<a href="24.0.1/">24.0.1/</a>\\n'];
// Children that show what they were given: curl names the account it fetched with, chown
// shows the admin configuration it was given. Their lines must reach nobody unredacted.
const TELLING_CHILDREN = [
  ['0', 'curl * --output *', `fetched as ${LOGIN}:${SUBSCRIPTION_PASSWORD}\\n`],
  ['0', 'chown -h root:norvex *', '', '/bin/cat -- "${@: -1}"'],
];
const REDACTED_LINES = [
  JSON.stringify({ type: 'output', line: 'fetched as [redacted]:[redacted]' }),
  JSON.stringify({ type: 'output', line: '  Password = "[redacted]"' }),
];
const ENV = { PATH: `${standin}/bin`, STANDIN_DIR: standin, LANG: 'C.UTF-8' };
// The stand-ins' own descriptors: the three standard ones and bash's script.
const EXPECTED_DESCRIPTORS = new Set(['0', '1', '2', '255']);

function freshHost(...rules) {
  setRules(...rules);
  rmSync(RECORDS, { recursive: true, force: true });
  mkdirSync(RECORDS);
  rmSync(ADMIN_CONF, { force: true });
}

// Every child the setup started, directly or through its scripts.
function childRecords() {
  const records = new Map();
  for (const file of readdirSync(RECORDS)) {
    const [, key, kind] = file.match(/^(.*)\.(argv|env|fds|parent|stdin)$/);
    if (!records.has(key)) records.set(key, { key });
    records.get(key)[kind] = readFileSync(`${RECORDS}/${file}`, 'latin1');
  }
  assert.ok(records.size > 0, 'no child was recorded');
  return [...records.values()];
}

function assertNowhere(where, text, secrets) {
  for (const [name, secret] of Object.entries(secrets)) {
    assert.ok(!text.includes(secret), `the ${name} in ${where}:\n${text}`);
  }
}

// No secret in any child's arguments or environment, no inherited socket or other stray
// descriptor in a child of the program itself; returns what the children got on input.
function auditChildren(secrets) {
  const inputs = [];
  for (const record of childRecords()) {
    assertNowhere(`the arguments of ${record.key}`, record.argv, secrets);
    assertNowhere(`the environment of ${record.key}`, record.env, secrets);
    const descriptors = record.fds.trim().split('\n');
    assert.ok(!descriptors.some((line) => line.includes('socket:')), `${record.key} inherited a socket:\n${record.fds}`);
    if (record.parent === 'norvex-setup\n') {
      // apt-get's install commands get their status descriptor, 3, a pipe, as well.
      const statusFd = /^apt-get\.\d+$/.test(record.key) && record.argv.includes('APT::Status-Fd=3');
      const stray = descriptors.filter((line) => !EXPECTED_DESCRIPTORS.has(line.split(' ')[0]) &&
        !(statusFd && /^3 pipe:\[\d+\]$/.test(line)));
      assert.deepEqual(stray, [], `${record.key} inherited descriptors:\n${record.fds}`);
    }
    if ('stdin' in record) inputs.push(record.stdin);
  }
  return inputs;
}

function startReal(listen = null) {
  return startSetup({ command: [binary], cleanEnv: true, env: ENV, listen });
}

// The token, and the token as the URL carries it (percent-encoded where needed).
function tokensOf(server) {
  const printed = server.wsUrl.slice(server.wsUrl.indexOf('?token=') + '?token='.length);
  return { token: decodeURIComponent(printed), 'token in its URL form': printed };
}

// Runs every step in the client's order, then restores the credentials and closes.
// Returns every event received, raw.
async function wholeSetup(client, repository) {
  const texts = [];
  const collect = async () => {
    for (;;) {
      const text = await client.nextText();
      texts.push(text);
      if (isFinal(JSON.parse(text))) return JSON.parse(text);
    }
  };
  const state = await client.state();
  texts.push(JSON.stringify(state));
  for (const step of STEPS) {
    client.send({
      action: 'run', step, ...repository, distro: state.distro, version: state.version,
      repo_os_path: '', tape_support: true, allow_tape_repositories: false,
    });
    assert.deepEqual(await collect(), { type: 'done', step, exit_code: 0 });
  }
  client.send({ action: 'restore_admin_credentials' });
  texts.push(await client.nextText());
  client.send({ action: 'close' });
  assert.deepEqual(await collect(), { type: 'closed' });
  return texts;
}

test('a loopback browser with subscription credentials: secrets only where they belong', async () => {
  freshHost(RELEASE_INDEX, ...TELLING_CHILDREN);
  const server = await startReal();
  const tokens = tokensOf(server);
  const client = await connect(server);
  const events = await wholeSetup(client, {
    repository: 'subscription', repository_login: LOGIN, repository_password: SUBSCRIPTION_PASSWORD,
  });
  assert.deepEqual(await server.exited, { code: 0, signal: null });
  const adminPassword = writtenPassword();
  const secrets = { 'admin password': adminPassword, login: LOGIN, 'subscription password': SUBSCRIPTION_PASSWORD, ...tokens };

  // The loopback browser is shown the admin password, in the credentials events only.
  const credentials = { type: 'admin_credentials', username: 'admin', password: adminPassword };
  assert.equal(events.filter((e) => e === JSON.stringify(credentials)).length, 2);
  const outputs = events.filter((e) => JSON.parse(e).type === 'output');
  assert.ok(outputs.some((e) => e.includes('"line":"$ curl ')), 'no curl announcement');
  for (const line of REDACTED_LINES) assert.ok(events.includes(line), `missing: ${line}`);
  for (const event of events.filter((e) => e !== JSON.stringify(credentials))) {
    assertNowhere('an event', event, secrets);
  }
  assertNowhere('standard error', server.stderr.text, secrets);
  // The token is on standard output only in the URL to open.
  const url = `Open this URL in your browser: http://127.0.0.1:${server.port}/?token=${tokens['token in its URL form']}\n`;
  assert.ok(server.stdout.text.includes(url), server.stdout.text);
  assertNowhere('standard output', server.stdout.text.replace(url, ''), secrets);

  // Input is where they went: curl's configuration and the admin configuration, which
  // also shows that the search above finds them.
  const inputs = auditChildren(secrets);
  const config = `user = "${LOGIN}:${SUBSCRIPTION_PASSWORD}"\n`;
  assert.ok(inputs.filter((input) => input === config).length >= 2, 'curl got no credentials');
  assert.ok(inputs.some((input) => input.includes(`Password = "${adminPassword}"`)), 'no admin configuration');
  for (const token of Object.values(tokens)) {
    assert.ok(!inputs.some((input) => input.includes(token)), 'the token reached a child');
  }
});

// Every stand-in tool prints every secret it can know: the subscription login and password,
// and the admin configuration once it exists. A client may run the steps in any order:
// here the admin step comes second, so that four steps run once its password exists.
// A loopback browser sends the subscription credentials with the first step only; every
// step after it shows the tools' lines redacted with them, and every step after the admin
// step with the admin password as well. A browser on another address uses the community
// repository and is never shown the admin password, not even by the admin step.
async function everyStepRedacted({ listen, repository, credentials }) {
  const tellingTools = ['0', '*', `tool says ${LOGIN} ${SUBSCRIPTION_PASSWORD}\\n`,
    `[[ ! -f ${ADMIN_CONF} ]] || /bin/cat -- ${ADMIN_CONF}`];
  freshHost(RELEASE_INDEX, tellingTools);
  const server = await startReal(listen);
  const client = await connect(server);
  const state = await client.state();
  assert.equal(state.peer_is_loopback, listen === null);
  let adminPassword = null;
  for (const step of ['repository', 'admin', 'packages', 'catalog', 'proxy', 'smoke_test']) {
    client.send({
      action: 'run', step, repository, ...(step === 'repository' ? credentials : {}),
      distro: state.distro, version: state.version, repo_os_path: '', tape_support: true,
      allow_tape_repositories: false,
    });
    const lines = [];
    const others = [];
    for (;;) {
      const text = await client.nextText();
      const event = JSON.parse(text);
      if (isFinal(event)) {
        assert.deepEqual(event, { type: 'done', step, exit_code: 0 }, lines.join('\n'));
        break;
      }
      if (event.type === 'output') lines.push(event.line); else others.push(text);
    }
    if (step === 'admin') adminPassword = writtenPassword();
    const secrets = credentials ? { login: LOGIN, 'subscription password': SUBSCRIPTION_PASSWORD } : {};
    if (adminPassword) secrets['admin password'] = adminPassword;
    const shown = lines.join('\n');
    assertNowhere(`the output of ${step}`, shown, secrets);
    if (credentials) {
      assert.ok(lines.includes('tool says [redacted] [redacted]'), `${step} showed no tool line:\n${shown}`);
    }
    if (adminPassword) {
      assert.ok(lines.includes('  Password = "[redacted]"'), `${step} showed no admin configuration:\n${shown}`);
      // Only the credentials event of the loopback browser may carry the password.
      const shownToLoopback = (e) => listen === null && JSON.parse(e).type === 'admin_credentials';
      for (const text of others.filter((e) => !shownToLoopback(e))) {
        assertNowhere(`an event of ${step}`, text, secrets);
      }
    }
  }
  assert.ok(adminPassword, 'the admin step wrote no configuration');
  client.send({ action: 'close' });
  assert.deepEqual(await client.next(), { type: 'closed' });
  assert.deepEqual(await server.exited, { code: 0, signal: null });
}

test('every output line of every step is redacted with every secret known at that moment', async () => {
  await everyStepRedacted({
    listen: null, repository: 'subscription',
    credentials: { repository_login: LOGIN, repository_password: SUBSCRIPTION_PASSWORD },
  });
});

test('a browser on another address sees the admin password in no output line of any step', async () => {
  await everyStepRedacted({ listen: remoteAddress, repository: 'community', credentials: null });
});

test('a browser on another address: no secret in any event, the password only in the credentials block', async () => {
  freshHost(TELLING_CHILDREN[1]);
  const server = await startReal(remoteAddress);
  const tokens = tokensOf(server);
  const client = await connect(server);
  const state = await client.state();
  assert.equal(state.peer_is_loopback, false);
  const events = await wholeSetup(client, { repository: 'community', repository_login: '', repository_password: '' });
  assert.deepEqual(await server.exited, { code: 0, signal: null });
  const adminPassword = writtenPassword();
  const secrets = { 'admin password': adminPassword, ...tokens };

  assert.ok(events.includes(REDACTED_LINES[1]), `missing: ${REDACTED_LINES[1]}`);
  for (const event of events) assertNowhere('an event to a remote browser', event, secrets);
  // Printed on the terminal once for the step and once for the restore, nowhere else.
  const block = credentialsBlock(adminPassword);
  assert.equal(server.stderr.text.split(block).length - 1, 2, server.stderr.text);
  assertNowhere('standard error', server.stderr.text.replaceAll(block, ''), secrets);
  const url = `Open this URL in your browser: http://${remoteAddress}:${server.port}/?token=${tokens['token in its URL form']}\n`;
  assert.ok(server.stdout.text.includes(url), server.stdout.text);
  assertNowhere('standard output', server.stdout.text.replace(url, ''), secrets);

  const inputs = auditChildren(secrets);
  assert.ok(inputs.some((input) => input.includes(`Password = "${adminPassword}"`)), 'no admin configuration');
});

// The unattended installation keeps the password out of its output altogether and names
// the file that holds it.
test('an unattended installation: the admin password in no output and no child but its file', async () => {
  freshHost(TELLING_CHILDREN[1]);
  const child = spawn(binary, ['--unattended'], { env: ENV, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => { stdout += chunk; });
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const code = await new Promise((resolve) => child.on('exit', resolve));
  assert.equal(code, 0, `${stdout}\n${stderr}`);
  const adminPassword = writtenPassword();
  const secrets = { 'admin password': adminPassword };

  assertNowhere('standard output', stdout, secrets);
  assertNowhere('standard error', stderr, secrets);
  assert.ok(stdout.includes(`The generated admin password is stored in ${ADMIN_CONF}`), stdout);
  assert.ok(`${stdout}${stderr}`.includes('  Password = "[redacted]"\n'), `chown's output not shown:\n${stdout}`);
  const inputs = auditChildren(secrets);
  assert.ok(inputs.some((input) => input.includes(`Password = "${adminPassword}"`)), 'no admin configuration');
});

// The program on a pseudo-terminal of its own (util-linux script), as an administrator
// runs it over SSH; standard error goes to a file.
function runOnTerminal(args) {
  const errFile = `${standin}/terminal-stderr`;
  const inner = `exec env -i PATH=${ENV.PATH} STANDIN_DIR=${standin} LANG=C.UTF-8 ${binary} ` +
    `${args.join(' ')} 2>${errFile}`;
  const script = spawn('script', ['-qfec', inner, '/dev/null'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const transcript = watchStream(script.stdout, 'latin1');
  const exited = new Promise((resolve) => script.on('exit', (code) => resolve(code)));
  let tty = null;
  // script's child is the shell that became norvex-setup; its terminal is the one typed on.
  const terminal = () => {
    if (tty) return tty;
    const program = readdirSync('/proc').filter((p) => /^\d+$/.test(p)).find((p) => {
      try { return readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ')[1] === String(script.pid); } catch { return false; }
    });
    assert.ok(program, 'norvex-setup not found under script');
    tty = readlinkSync(`/proc/${program}/fd/0`);
    return tty;
  };
  return {
    exited,
    get transcript() { return transcript.text; },
    stderr: () => readFileSync(errFile, 'latin1'),
    waitFor: (pattern) => transcript.waitFor(pattern),
    type(line) { script.stdin.write(`${line}\n`); },
    // Waits until the program has switched echo off.
    async hidden() {
      while (!/(^|\s)-echo(\s|$)/.test(execFileSync('stty', ['-a', '-F', terminal()], { encoding: 'utf8' }))) await sleep(20);
    },
    // Types once echo is off, so that the line is hidden.
    async typeHidden(line) {
      await this.hidden();
      this.type(line);
    },
  };
}

// The web wizard on a terminal; resolves once the server listens.
async function startOnTerminal(listen) {
  const port = await freePort();
  const run = runOnTerminal(['--listen', listen, '--no-browser', '--port', String(port)]);
  const [, printed] = await run.waitFor(new RegExp(`Open this URL in your browser: http://${listen.replaceAll('.', '\\.')}:${port}/\\?token=(\\S+)\r?\n`));
  await run.waitFor(/norvex-setup listening on /);
  return Object.assign(run, {
    port,
    wsUrl: `ws://${listen}:${port}/ws?token=${printed}`,
    origin: `http://${listen}:${port}`,
  });
}

test('a remote browser with the subscription credentials typed on the terminal', async () => {
  freshHost(RELEASE_INDEX, ...TELLING_CHILDREN);
  const server = await startOnTerminal(remoteAddress);
  const tokens = tokensOf(server);
  const client = await connect(server);
  const state = await client.state();
  assert.deepEqual([state.peer_is_loopback, state.subscription_credentials_on_terminal], [false, true]);

  const running = wholeSetup(client, { repository: 'subscription', repository_login: '', repository_password: '' });
  await server.waitFor(/Subscription login: $/);
  server.type(LOGIN);
  await server.waitFor(/Subscription password: $/);
  await server.typeHidden(SUBSCRIPTION_PASSWORD);
  const events = await running;
  assert.equal(await server.exited, 0);
  const adminPassword = writtenPassword();
  const secrets = { 'admin password': adminPassword, login: LOGIN, 'subscription password': SUBSCRIPTION_PASSWORD, ...tokens };

  assert.ok(events.includes(JSON.stringify({ type: 'output', line: 'Subscription credentials are required; prompt is shown on the norvex-setup terminal.' })));
  for (const line of REDACTED_LINES) assert.ok(events.includes(line), `missing: ${line}`);
  for (const event of events) assertNowhere('an event to a remote browser', event, secrets);
  const block = credentialsBlock(adminPassword);
  const stderr = server.stderr();
  assert.equal(stderr.split(block).length - 1, 2, stderr);
  assertNowhere('standard error', stderr.replaceAll(block, ''), secrets);
  // On the terminal: the URL, and the login as it was typed (echoed); the password never.
  const terminal = server.transcript
    .replace(`Open this URL in your browser: ${server.origin}/?token=${tokens['token in its URL form']}`, '')
    .replace(`Subscription login: ${LOGIN}\r\n`, 'Subscription login: \r\n');
  assertNowhere('the terminal', terminal, secrets);

  const inputs = auditChildren(secrets);
  const config = `user = "${LOGIN}:${SUBSCRIPTION_PASSWORD}"\n`;
  assert.ok(inputs.filter((input) => input === config).length >= 2, 'curl got no credentials');
});

test('the terminal wizard with subscription credentials', async () => {
  freshHost(RELEASE_INDEX, ...TELLING_CHILDREN);
  const wizard = runOnTerminal(['--tui']);
  await wizard.waitFor(/Install tape support\? \(yes\/no\) \[yes\]: $/);
  wizard.type('no');
  await wizard.waitFor(/Repository \(community\/subscription\) \[subscription\]: $/);
  wizard.type('subscription');
  await wizard.waitFor(/Subscription login: $/);
  wizard.type(LOGIN);
  await wizard.waitFor(/Subscription password: $/);
  await wizard.typeHidden(SUBSCRIPTION_PASSWORD);
  const code = await wizard.exited;
  const stderr = wizard.stderr();
  assert.equal(code, 0, `${wizard.transcript}\n${stderr}`);
  const adminPassword = writtenPassword();
  const secrets = { 'admin password': adminPassword, login: LOGIN, 'subscription password': SUBSCRIPTION_PASSWORD };

  assert.ok(wizard.transcript.includes('fetched as [redacted]:[redacted]\r\n'), wizard.transcript);
  assert.ok(wizard.transcript.includes('  Password = "[redacted]"\r\n'), wizard.transcript);
  assertNowhere('standard error', stderr, secrets);
  // The login shows as it was typed; the admin password only in the closing summary.
  const summary = wizard.transcript.split('\r\n').filter((line) => line.includes(adminPassword));
  assert.equal(summary.length, 1, wizard.transcript);
  assert.equal(summary[0], `Initial WebUI password: ${adminPassword}`);
  const terminal = wizard.transcript
    .replace(`Subscription login: ${LOGIN}\r\n`, 'Subscription login: \r\n')
    .replace(summary[0], '');
  assertNowhere('the terminal', terminal, secrets);

  const inputs = auditChildren(secrets);
  const config = `user = "${LOGIN}:${SUBSCRIPTION_PASSWORD}"\n`;
  assert.ok(inputs.filter((input) => input === config).length >= 2, 'curl got no credentials');
  assert.ok(inputs.some((input) => input.includes(`Password = "${adminPassword}"`)), 'no admin configuration');
});

// Credentials that hide inside one another or change when escaped: a login that begins
// the password, and a password that the curl configuration and JSON both escape. curl
// prints the configuration it was given; every spelling of every piece stays redacted.
const TRICKY_CREDENTIALS = [
  { login: 'acme', password: 'acme-S3cret!', pieces: ['S3cret'] },
  { login: 'acme', password: 'pa"ss\\word', pieces: ['pa"ss', 'pa\\"ss', 'ss\\word', 'ss\\\\word'] },
];
const ECHOING_CURL = ['0', 'curl * --output *', '', 'printf "curl config: %s" "$input"'];
const REDACTED_CONFIG = 'curl config: user = "[redacted]:[redacted]"';

function assertNoPiece(where, text, { login, password, pieces }) {
  for (const piece of [password, ...pieces]) {
    assert.ok(!text.includes(piece), `${where} shows ${piece} of ${login}/${password}:\n${text}`);
  }
}

test('credentials inside one another or escaped: the web runner redacts every spelling', async () => {
  for (const credentials of TRICKY_CREDENTIALS) {
    freshHost(RELEASE_INDEX, ECHOING_CURL);
    const server = await startReal();
    const client = await connect(server);
    const state = await client.state();
    client.send({
      action: 'run', step: 'repository', repository: 'subscription',
      repository_login: credentials.login, repository_password: credentials.password,
      distro: state.distro, version: state.version, repo_os_path: '', tape_support: true,
      allow_tape_repositories: false,
    });
    const lines = [];
    const texts = [];
    for (;;) {
      const text = await client.nextText();
      texts.push(text);
      const event = JSON.parse(text);
      if (isFinal(event)) {
        assert.deepEqual(event, { type: 'done', step: 'repository', exit_code: 0 }, lines.join('\n'));
        break;
      }
      if (event.type === 'output') lines.push(event.line);
    }
    client.send({ action: 'close' });
    assert.deepEqual(await client.next(), { type: 'closed' });
    assert.deepEqual(await server.exited, { code: 0, signal: null });
    assert.ok(lines.includes(REDACTED_CONFIG), lines.join('\n'));
    assertNoPiece('the output', lines.join('\n'), credentials);
    assertNoPiece('the events', texts.join('\n'), credentials);
    assertNoPiece('standard output', server.stdout.text, credentials);
    assertNoPiece('standard error', server.stderr.text, credentials);
  }
});

test('credentials inside one another or escaped: the terminal runner redacts every spelling', async () => {
  for (const credentials of TRICKY_CREDENTIALS) {
    freshHost(RELEASE_INDEX, ECHOING_CURL);
    const wizard = runOnTerminal(['--tui']);
    await wizard.waitFor(/Install tape support\? \(yes\/no\) \[yes\]: $/);
    wizard.type('no');
    await wizard.waitFor(/Repository \(community\/subscription\) \[subscription\]: $/);
    wizard.type('subscription');
    await wizard.waitFor(/Subscription login: $/);
    wizard.type(credentials.login);
    await wizard.waitFor(/Subscription password: $/);
    await wizard.typeHidden(credentials.password);
    const code = await wizard.exited;
    assert.equal(code, 0, `${wizard.transcript}\n${wizard.stderr()}`);
    assert.ok(wizard.transcript.includes(`${REDACTED_CONFIG}\r\n`), wizard.transcript);
    assertNoPiece('the terminal', wizard.transcript, credentials);
    assertNoPiece('standard error', wizard.stderr(), credentials);
  }
});

test('a stop while the terminal waits for the password: the prompt gives up and the program exits', async () => {
  freshHost(RELEASE_INDEX);
  const server = await startOnTerminal(remoteAddress);
  const client = await connect(server);
  const closer = await connect(server);
  client.send({
    action: 'run', step: 'repository', repository: 'subscription', repository_login: '', repository_password: '',
    distro: 'debian', version: '12', repo_os_path: '', tape_support: true, allow_tape_repositories: false,
  });
  await server.waitFor(/Subscription login: $/);
  server.type(LOGIN);
  await server.waitFor(/Subscription password: $/);
  await server.hidden();
  closer.send({ action: 'close' });
  assert.deepEqual(await closer.next(), { type: 'closed' });
  const events = await client.until(isFinal);
  assert.deepEqual(events.at(-1), {
    type: 'error', step: 'repository', message: 'Terminal credential prompt cancelled by server shutdown.',
  });
  assert.equal(await server.exited, 0);
  assert.deepEqual(readdirSync(RECORDS).filter((f) => f.startsWith('curl.')), [], 'curl ran');
});

test('a dry run with subscription credentials sent by a loopback browser: previews only', async () => {
  freshHost();
  const server = await startSetup({ command: [binary, '--dry'], cleanEnv: true, env: ENV });
  const tokens = tokensOf(server);
  const client = await connect(server);
  const events = await wholeSetup(client, {
    repository: 'subscription', repository_login: LOGIN, repository_password: SUBSCRIPTION_PASSWORD,
  });
  assert.deepEqual(await server.exited, { code: 0, signal: null });
  const secrets = { login: LOGIN, 'subscription password': SUBSCRIPTION_PASSWORD, ...tokens };
  assert.ok(events.some((e) => e.includes('"line":"$ curl ')), 'no curl preview');
  assert.ok(events.includes(JSON.stringify({ type: 'output', line: '[preview] dry run: command not executed; stdin redacted.' })));
  for (const event of events) assertNowhere('an event', event, secrets);
  assertNowhere('standard error', server.stderr.text, secrets);
  assert.deepEqual(readdirSync(RECORDS), [], 'a dry run ran a command');
});

// Sends raw bytes and collects the answer until the server closes.
function rawExchange(port, bytes) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', () => {});
    socket.on('close', () => resolve(Buffer.concat(chunks).toString('latin1')));
    socket.on('connect', () => socket.end(bytes));
  });
}

test('refused requests that carry the right token never log it', async () => {
  freshHost();
  const server = await startReal();
  const tokens = tokensOf(server);
  const printed = tokens['token in its URL form'];
  const head = (extra) => `GET /ws?token=${printed} HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n` +
    'Upgrade: websocket\r\nConnection: Upgrade\r\n' + extra + '\r\n';
  const key = `Sec-WebSocket-Key: ${Buffer.alloc(16, 7).toString('base64')}\r\n`;
  const refusals = [
    head(`Origin: http://elsewhere.example\r\nSec-WebSocket-Version: 13\r\n${key}`),
    head(`Origin: ${server.origin}\r\nSec-WebSocket-Version: 8\r\n${key}`),
    head(`Origin: ${server.origin}\r\nSec-WebSocket-Version: 13\r\n`),
    `POST /ws?token=${printed} HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n`,
    `GET /ws?token=${printed}`,
    // Accepted, then a frame far over the limit.
    head(`Origin: ${server.origin}\r\nSec-WebSocket-Version: 13\r\n${key}`) + '\x81\xff\x00\x00\x00\x00\x7f\x00\x00\x00mask',
  ];
  for (const request of refusals) await rawExchange(server.port, request);
  const client = await connect(server);
  client.send({ action: 'close' });
  assert.deepEqual(await client.next(), { type: 'closed' });
  assert.deepEqual(await server.exited, { code: 0, signal: null });
  assert.match(server.stderr.text, /HTTP request failed: /);
  assertNowhere('standard error', server.stderr.text, tokens);
});

// The browser launcher is told the URL through a page only the program's user can read,
// so that no other user finds the token on its command line.
test('the browser launcher gets a private page, never the token', async (t) => {
  freshHost();
  const launcher = `${standin}/bin/xdg-open`;
  symlinkSync(`${standin}/tool`, `${standin}/named/xdg-open`);
  symlinkSync(`${standin}/record`, launcher);
  t.after(() => { rmSync(launcher); rmSync(`${standin}/named/xdg-open`); });
  const port = await freePort();
  const child = spawn(binary, ['--dry', '--port', String(port)], { env: ENV, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  child.stdout.on('data', (chunk) => { stdout += chunk; });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  t.after(() => child.kill());
  while (!readdirSync(RECORDS).some((f) => f.startsWith('xdg-open.') && f.endsWith('.fds'))) await sleep(20);
  const [, printed] = stdout.match(/Open this URL in your browser: (\S+)\n/);
  const records = childRecords();
  assert.deepEqual(records.map((r) => r.key.split('.')[0]), ['xdg-open']);
  const [record] = records;
  const [, page] = record.argv.match(/^xdg-open\0(file:\/\/\/tmp\/norvex-setup-\w{6}\/setup\.html)\0$/);
  assert.ok(readFileSync(new URL(page), 'utf8').includes(`url=${printed}"`));
  const tokens = tokensOf({ wsUrl: printed });
  assertNowhere('the launcher arguments', record.argv, tokens);
  assertNowhere('the launcher environment', record.env, tokens);
  const { origin, search } = new URL(printed);
  const client = await connect({ wsUrl: `${origin.replace('http', 'ws')}/ws${search}`, origin });
  client.send({ action: 'close' });
  assert.deepEqual(await client.next(), { type: 'closed' });
  await exited;
  assert.equal(existsSync(new URL(page)), false, 'the page outlived the server');
});

// A second signal ends the program at once, without the unwinding that removes the
// browser's page after the first; the page goes all the same.
test('a second signal that ends the program at once removes the browser page as well', async (t) => {
  const waiting = `${standin}/waiting`;
  const firstSignal = `${standin}/first-signal`;
  const opened = `${standin}/opened`;
  const launcher = `${standin}/bin/xdg-open`;
  // The director check goes on after the first signal, so that the program is still waiting
  // for it when the second one comes.
  freshHost(['0', 'systemctl is-active *', '',
    `trap ': > ${firstSignal}' TERM; : > ${waiting}; while :; do /bin/sleep 0.05; done`]);
  writeFileSync(launcher, `#!/bin/bash\nprintf '%s\\n' "$1" > '${opened}'\n`, { mode: 0o755 });
  t.after(() => { for (const file of [launcher, opened, waiting, firstSignal]) rmSync(file, { force: true }); });
  const port = await freePort();
  const child = spawn(binary, ['--port', String(port)], { env: ENV, stdio: ['ignore', 'pipe', 'pipe'] });
  t.after(() => child.kill('SIGKILL'));
  const stdout = watchStream(child.stdout);
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const [, printed] = await stdout.waitFor(/Open this URL in your browser: (\S+)\n/);
  await stdout.waitFor(/norvex-setup listening on /);
  while (!existsSync(opened) || !readFileSync(opened, 'utf8').endsWith('\n')) await sleep(20);
  const page = new URL(readFileSync(opened, 'utf8').trim()).pathname;
  assert.ok(existsSync(page), 'no page to open');

  const { origin, search } = new URL(printed);
  const client = await connect({ wsUrl: `${origin.replace('http', 'ws')}/ws${search}`, origin });
  client.send({ action: 'run', step: 'smoke_test' });
  while (!existsSync(waiting)) await sleep(20);
  child.kill('SIGTERM');
  while (!existsSync(firstSignal)) await sleep(20);
  child.kill('SIGTERM');
  assert.equal(await exited, 128 + 15);
  assert.equal(existsSync(page.slice(0, page.lastIndexOf('/'))), false, 'the page outlived the program');
});
