// The real norvex-setup (not --dry) on the stand-in host of standin/lib.sh: the binary
// (NORVEX_SETUP), the stand-in directory (STANDIN_DIR) with its rules and log, the files
// the setup writes and a gate that holds a stand-in tool until the test opens it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import { startSetup } from './session_harness.mjs';

export const binary = process.env.NORVEX_SETUP;
export const standin = process.env.STANDIN_DIR;
assert.ok(binary && standin, 'NORVEX_SETUP and STANDIN_DIR must be set');
// An address of this host outside 127/8, where the suite's script set one up
// (standin_remote_loopback).
export const remoteAddress = process.env.REMOTE_ADDRESS;

export const ADMIN_CONF = '/etc/norvex/norvex-dir.d/console/admin.conf';
export const DIRECTOR_CHECK = 'systemctl is-active norvex-director';
// The last line of a real run, naming its record.
export const RECORD_LINE =
  /^The complete log of this run is in (\/var\/log\/norvex-setup\/norvex-setup-\d{8}T\d{6}Z(?:-\d+)?\.log)\.$/;
// The text ending with the record's line (and its newline) without it; the line must be there.
export function withoutRecordLine(text) {
  const lines = text.split('\n');
  assert.equal(lines.at(-1), '', 'the text does not end with a newline');
  assert.match(lines.at(-2), RECORD_LINE);
  return lines.slice(0, -2).join('\n') + '\n';
}

// Each rule: [exit status, pattern over "name args", standard output (printf %b), action].
export function setRules(...rules) {
  writeFileSync(`${standin}/rules`, rules.map((rule) => `${rule.join('\t')}\n`).join(''));
}

export const GATE = `${standin}/gate`;
// A stand-in action that blocks until the test opens the gate, once.
export const WAIT_FOR_GATE =
  'if [[ -p $STANDIN_DIR/gate ]]; then /bin/cat "$STANDIN_DIR/gate" >/dev/null; /bin/rm -f "$STANDIN_DIR/gate"; fi';
export const closeGate = () => execFileSync('mkfifo', [GATE]);
// Opening the FIFO for writing waits for the stand-in to read it; closing ends its read.
export const openGate = () => writeFile(GATE, '');

// The given rules, an empty log, and neither an admin configuration nor a gate.
export function freshHost(...rules) {
  setRules(...rules);
  writeFileSync(`${standin}/log`, '');
  rmSync(ADMIN_CONF, { force: true });
  rmSync(GATE, { force: true });
}

// Starts the smoke test and waits for the line of its first command, the Director check.
export async function startSmokeTest(client) {
  client.send({ action: 'run', step: 'smoke_test' });
  assert.deepEqual(await client.next(), { type: 'output', line: `$ ${DIRECTOR_CHECK}` });
}

// Sanitizer settings reach a sanitizer build of the program (halt_on_error makes a report
// fail the test).
const SANITIZER_ENV = Object.fromEntries(['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'TSAN_OPTIONS']
  .filter((name) => process.env[name]).map((name) => [name, process.env[name]]));

// The program with only the stand-in tools on its PATH; listen as in startSetup.
export function startReal(listen = null) {
  return startSetup({
    command: [binary],
    cleanEnv: true,
    env: { PATH: `${standin}/bin`, STANDIN_DIR: standin, LANG: 'C.UTF-8', ...SANITIZER_ENV },
    listen,
  });
}

// The password the admin step wrote into the admin configuration.
export function writtenPassword() {
  const match = readFileSync(ADMIN_CONF, 'utf8').match(/^ {2}Password = "(.*)"$/m);
  assert.ok(match, 'no password in the admin configuration');
  return match[1];
}

// What the program prints on standard error for a browser that may not see the password.
export const credentialsBlock = (password) =>
  `\nNorvex WebUI admin credentials:\n  Username: admin\n  Password: ${password}\n\n`;
