// The web wizard of the real norvex-setup on a host an earlier run left set up (the catalog
// marker and the admin configuration) or with an admin configuration alone: its first
// screen says why nothing will run, and a step asked for anyway is refused with that text
// before any command. Run by remote_standin_host.sh.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { assertAccessible, launchBrowser, pageUrl, primaryButton, screenshot } from './browser_harness.mjs';
import { connect } from './session_harness.mjs';
import { ADMIN_CONF, freshHost, standin, startReal } from './standin_harness.mjs';

const MARKER = '/var/lib/norvex/.catalog-initialized';
const ALREADY_SET_UP = `Norvex is already set up on this host (${MARKER} and ${ADMIN_CONF} exist); nothing was changed.`;
const OVERWRITE = `Refusing to continue because existing Norvex setup configuration would be overwritten: ${ADMIN_CONF}. Move or back up the file(s) and rerun norvex-setup.`;

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

function leave({ marker, admin }) {
  freshHost();
  rmSync(MARKER, { force: true });
  if (marker) {
    mkdirSync('/var/lib/norvex', { recursive: true });
    writeFileSync(MARKER, '');
  }
  if (admin) writeFileSync(ADMIN_CONF, 'Console {\n}\n');
}

const toolsRun = () => readFileSync(`${standin}/log`, 'utf8');

const cases = [
  { name: 'set up already', marker: true, admin: true, refusal: ALREADY_SET_UP },
  { name: 'an admin configuration alone', marker: false, admin: true, refusal: OVERWRITE },
];

for (const c of cases) {
  test(`${c.name}: the state says why, and no step runs`, async (t) => {
    leave(c);
    const server = await startReal();
    t.after(() => server.stop());
    const client = await connect(server);
    const state = await client.state();
    assert.equal(state.existing_setup_refusal, c.refusal);
    for (const step of ['repository', 'admin', 'smoke_test']) {
      client.send({ action: 'run', step, repository: 'community' });
      assert.deepEqual(await client.next(), { type: 'error', step, message: c.refusal });
    }
    assert.equal(toolsRun(), '', 'host tools were run');

    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(pageUrl(server));
    const notice = page.getByRole('alert').filter({ hasText: c.refusal });
    await notice.waitFor();
    assert.ok(await primaryButton(page).isDisabled(), 'the wizard can be started');
    await screenshot(page, `existing-setup-${c.marker ? 'set-up' : 'admin-only'}`);
    await assertAccessible(page, `the first screen of a host ${c.marker ? 'set up already' : 'with an admin configuration'}`);
    await context.close();
  });
}

test('a host not set up: no refusal in the state', async (t) => {
  leave({ marker: true, admin: false });
  const server = await startReal();
  t.after(() => server.stop());
  const client = await connect(server);
  client.send({ action: 'state' });
  const state = await client.next();
  assert.equal(state.type, 'state');
  assert.equal('existing_setup_refusal' in state, false);
});
