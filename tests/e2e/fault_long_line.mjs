// A tool that prints 150 MB without a line break, in a web run through a real client and
// in an unattended terminal run: the line arrives in marked pieces and the program never
// holds it whole (its peak resident size stays under 64 MiB). Run by fault_real.sh.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { test } from 'node:test';
import { DIRECTOR_CHECK, connect, isFinal, setRules, standin, startReal } from './fault_harness.mjs';
import { binary, freshHost } from './standin_harness.mjs';

const LINE_BYTES = 150 * 1000 * 1000;
const MAX_PIECE = 64 * 1024;
const MARKER = ' [line continues]';
const PEAK_LIMIT_KIB = 64 * 1024;
const PEAK_FILE = `${standin}/peak`;
// The stand-in prints the line, then notes the peak resident size of its parent, the
// program, which has read all but the last pipe buffer of it by then.
const LONG_LINE = `/usr/bin/head -c ${LINE_BYTES} /dev/zero | /usr/bin/tr -c x x; ` +
  '/usr/bin/cat /proc/$PPID/status >"$STANDIN_DIR/peak"';

const peakIn = (status) => Number(status.match(/^VmHWM:\s+(\d+) kB$/m)[1]);
const peakOf = (pid) => peakIn(readFileSync(`/proc/${pid}/status`, 'utf8'));

// Checks the pieces of the one long line as they come: each at most MAX_PIECE bytes of
// it, every one but the last marked; returns how many bytes of the line arrived.
function pieceCounter() {
  let bytes = 0;
  let open = true;
  return {
    add(line) {
      assert.ok(open, 'a piece after the unmarked last one');
      const marked = line.endsWith(MARKER);
      const piece = marked ? line.slice(0, -MARKER.length) : line;
      assert.ok(piece.length <= MAX_PIECE, `a piece of ${piece.length} bytes`);
      assert.match(piece, /^x*$/);
      bytes += piece.length;
      open = marked;
    },
    get bytes() { return bytes; },
  };
}

test('a 150 MB line in a web run: marked pieces, the server under 64 MiB', async (t) => {
  freshHost(['0', DIRECTOR_CHECK, '', LONG_LINE]);
  rmSync(PEAK_FILE, { force: true });
  const server = await startReal();
  t.after(() => server.stop());
  const client = await connect(server);
  client.send({ action: 'run', step: 'smoke_test' });
  const pieces = pieceCounter();
  for (;;) {
    const event = await client.next();
    if (isFinal(event)) break;
    if (event.type === 'output' && /^x/.test(event.line)) pieces.add(event.line);
  }
  assert.equal(pieces.bytes, LINE_BYTES);
  const peak = peakOf(server.child.pid);
  assert.ok(peak < PEAK_LIMIT_KIB, `the server's peak resident size was ${peak} KiB`);
  client.ws.close();
  await client.closed;
});

test('a 150 MB line in an unattended run: marked pieces, the program under 64 MiB', async () => {
  freshHost(['0', 'apt-get -o DPkg::Lock::Timeout=300 update', '', LONG_LINE]);
  rmSync(PEAK_FILE, { force: true });
  const child = spawn(binary, ['--unattended'], {
    env: { PATH: `${standin}/bin`, STANDIN_DIR: standin, LANG: 'C.UTF-8' },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const pieces = pieceCounter();
  let rest = '';
  child.stdout.setEncoding('latin1').on('data', (chunk) => {
    const lines = (rest + chunk).split('\n');
    rest = lines.pop();
    for (const line of lines) if (/^x/.test(line)) pieces.add(line);
  });
  const code = await new Promise((resolve) => child.on('close', resolve));
  assert.equal(code, 0);
  assert.equal(pieces.bytes, LINE_BYTES);
  const peak = peakIn(readFileSync(PEAK_FILE, 'utf8'));
  assert.ok(peak > 0 && peak < PEAK_LIMIT_KIB, `the program's peak resident size was ${peak} KiB`);
});
