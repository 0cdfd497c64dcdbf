// The web wizard in Chromium against the real norvex-setup (not --dry) on a stand-in
// Debian host. Run by remote_standin_host.sh inside private network and mount namespaces, with
// STANDIN_DIR set up by standin/lib.sh.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { readFile, writeFile } from 'node:fs/promises';
import { hostname } from 'node:os';
import { after, before, test } from 'node:test';
import {
  NARROW_VIEWPORT, assertAccessible, assertFitsNarrow, assertNarrowLayout, assertNoSideScroll, launchBrowser, pageUrl, primaryButton, screenshot, stepOutput, title,
} from './browser_harness.mjs';
import {
  ADMIN_CONF, DIRECTOR_CHECK, RECORD_LINE, WAIT_FOR_GATE, closeGate, freshHost, openGate, remoteAddress, standin,
  startReal, writtenPassword,
} from './standin_harness.mjs';

assert.ok(remoteAddress, 'REMOTE_ADDRESS must be set (see remote_standin_host.sh)');

const PASSWORD_WARNING =
  'Store this password somewhere safe now. A browser on this host that opens the setup URL sees it again until the setup wizard is closed; after that it is only in the file below.';
const MARKER = '/var/lib/norvex/.catalog-initialized';
const LOG_NAME = /^norvex-setup-\d{8}T\d{6}Z(?:-\d+)?\.log$/;
const SUMMARY_BUTTON = '.screen-nav .button.primary:has-text("Show setup summary")';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// A page that records the requests it sends over the session socket.
async function openPage(url, contextOptions = {}) {
  const context = await browser.newContext(contextOptions);
  const page = await context.newPage();
  const sent = [];
  page.on('websocket', (ws) => ws.on('framesent', ({ payload }) => sent.push(JSON.parse(payload))));
  await page.goto(url);
  await page.locator('.version').waitFor();
  return { page, context, sent };
}

const runSteps = (sent) => sent.filter((r) => r.action === 'run').map((r) => r.step);

async function chooseCommunity(page) {
  await page.getByLabel('Norvex Community (unsupported, community-maintained packages)').check();
}

test('a loopback browser installs, sees the password once and each login link once', async (t) => {
  freshHost(['0', DIRECTOR_CHECK, 'active\\n', WAIT_FOR_GATE]);
  closeGate();
  const server = await startReal();
  t.after(() => server.stop());
  const { page, context, sent } = await openPage(pageUrl(server), { permissions: ['clipboard-read', 'clipboard-write'] });

  await primaryButton(page).click();
  await primaryButton(page).click();
  await title(page).filter({ hasText: 'Repository' }).waitFor();
  // Credentials are typed in this browser: Continue waits for both fields.
  await page.getByLabel('Subscription login').fill('customer');
  assert.ok(await primaryButton(page).isDisabled());
  await page.getByLabel('Subscription password').fill('hunter2');
  assert.ok(await primaryButton(page).isEnabled());
  assert.equal(await page.getByLabel('Subscription password').getAttribute('type'), 'password');
  await screenshot(page, 'real-1-repository-credentials');
  await chooseCommunity(page);
  await primaryButton(page).click();
  await title(page).filter({ hasText: 'Installation progress' }).waitFor();
  await primaryButton(page).click();

  // The service check waits at the gate: its command is already in its open panel.
  await stepOutput(page, 'smoke_test').filter({ hasText: `$ ${DIRECTOR_CHECK}` }).waitFor();
  assert.equal(await page.locator('li[data-step="smoke_test"] [aria-label="Running"]').count(), 1);
  assert.equal(await page.locator('li[data-step="smoke_test"] .step-head').getAttribute('aria-expanded'), 'true');
  assert.ok(await primaryButton(page).isDisabled(), 'no second start while a step runs');
  await screenshot(page, 'real-2-progress-running');
  await openGate();
  await page.locator(SUMMARY_BUTTON).waitFor();
  assert.deepEqual(runSteps(sent), ['repository', 'packages', 'catalog', 'admin', 'proxy', 'smoke_test']);
  assert.ok(sent.filter((r) => r.action === 'run').every((r) => r.repository === 'community'));
  await page.locator(SUMMARY_BUTTON).click();

  await title(page).filter({ hasText: 'Setup complete' }).waitFor();
  const password = writtenPassword();
  const card = page.locator('.credential-card');
  await card.getByText(PASSWORD_WARNING).waitFor();
  assert.equal(await card.locator('[data-field="username"]').innerText(), 'admin');
  assert.equal(await card.locator('[data-field="password"]').innerText(), '•'.repeat(password.length));
  assert.match(await card.innerText(), /If it is lost, you can find it on this host in \/etc\/norvex\/norvex-dir\.d\/console\/admin\.conf/);
  await assertNarrowLayout(page, 'complete-password');
  await assertAccessible(page, 'the summary with the password');
  await card.getByRole('button', { name: 'Reveal' }).click();
  assert.equal(await card.locator('[data-field="password"]').innerText(), password);
  await card.getByRole('button', { name: 'Copy password' }).click();
  await page.locator('.toast', { hasText: 'Password copied.' }).waitFor();
  await card.getByRole('button', { name: 'Copied!' }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), password);

  const summary = await page.locator('main').innerText();
  assert.match(summary, /Installation and service verification completed\./);
  assert.match(summary, /Log in to the Norvex WebUI at one of these URLs:/);
  assert.match(summary, /You can also manage this Norvex system locally with nconsole\./);
  const links = await page.locator('table.links a').evaluateAll((as) => as.map((a) => [a.href, a.rel, a.target]));
  const expected = ['127.0.0.1', 'localhost', hostname()].map((h) => `https://${h}/norvex-webui-new`);
  assert.deepEqual(links.map(([href]) => href.toLowerCase()), [...new Set(expected.map((u) => new URL(u).href.toLowerCase()))]);
  assert.ok(links.every(([, rel, target]) => rel === 'noopener noreferrer' && target === '_blank'));
  await screenshot(page, 'real-3-complete');

  // The run's record, named on the summary; Download log and Copy log give its bytes.
  const record = (await page.locator('.run-record code').innerText()).trim();
  assert.match(`The complete log of this run is in ${record}.`, RECORD_LINE);
  await page.locator('summary', { hasText: 'Installation log' }).click();
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download log' }).click()]);
  assert.match(download.suggestedFilename(), LOG_NAME);
  const log = await readFile(await download.path(), 'utf8');
  assert.equal(log, readFileSync(record, 'utf8'));
  assert.match(log, new RegExp(`\\$ ${DIRECTOR_CHECK}\nactive\n`));
  assert.ok(!log.includes(password), 'the log holds no password');
  // The open log shows each step's lines, as the downloaded log holds them.
  const shown = await page.locator('details.log .log-step pre').allTextContents();
  assert.equal(shown.length, 6);
  for (const text of shown) assert.ok(log.includes(text), text);
  await page.getByRole('button', { name: 'Copy log' }).click();
  await page.locator('.toast', { hasText: 'Installation log copied.' }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), log);

  await page.getByRole('button', { name: 'Close setup wizard' }).click();
  await page.getByText('Setup wizard closed. You can close this browser tab now.').waitFor();
  // The password is forgotten with the close.
  assert.equal(await page.locator('.credential-card').count(), 0);
  assert.deepEqual(await server.exited, { code: 0, signal: null });
  await context.close();
});

test('a reload lands on the failed step with its log; Retry runs it; Rollback empties the progress', async (t) => {
  freshHost(['1', 'a2enmod ssl', 'a2enmod: module ssl is broken\\n']);
  const server = await startReal();
  t.after(() => server.stop());
  const first = await openPage(pageUrl(server));
  await chooseTapeAndStart(first.page);
  // The web server step fails: Retry and Rollback are offered.
  await first.page.locator('.screen-nav .button.primary', { hasText: 'Retry' }).waitFor();
  await first.page.getByRole('button', { name: 'Rollback' }).waitFor();
  assert.match(await stepOutput(first.page, 'proxy').textContent(), /a2enmod: module ssl is broken/);
  assert.deepEqual(runSteps(first.sent), ['repository', 'packages', 'catalog', 'admin', 'proxy']);
  await screenshot(first.page, 'real-4-failed');
  await assertAccessible(first.page, 'a failed step');
  await first.context.close();

  // A new page lands where the installation stands: the failed step, its log, Retry.
  const { page, context, sent } = await openPage(pageUrl(server));
  await title(page).filter({ hasText: 'Installation progress' }).waitFor();
  await page.locator('.screen-nav .button.primary', { hasText: 'Retry' }).waitFor();
  assert.ok(sent.some((r) => r.action === 'restore_admin_credentials'), 'admin is done: the credentials are asked for again');
  assert.equal(await page.locator('li[data-step] [aria-label="Completed"]').count(), 4);
  assert.equal(await page.locator('li[data-step="proxy"] [aria-label="Failed"]').count(), 1);
  assert.match(await stepOutput(page, 'proxy').textContent(), /a2enmod: module ssl is broken/);
  assert.equal(await page.getByRole('button', { name: 'Back', exact: true }).count(), 0,
    'the completed repository step is not asked for again');
  assert.equal(runSteps(sent).length, 0);

  // Retry runs the failed step again, with the tape choice recorded by the packages step.
  sent.length = 0;
  await primaryButton(page).click();
  await page.locator('.screen-nav .button.primary', { hasText: 'Retry' }).waitFor();
  assert.deepEqual(runSteps(sent), ['proxy']);
  assert.ok(sent.every((r) => r.action !== 'run' || r.tape_support === false));

  await page.getByRole('button', { name: 'Rollback' }).click();
  await page.locator('.screen-nav .button.primary', { hasText: 'Start installation' }).waitFor();
  assert.equal(await page.locator('li[data-step] [aria-label="Completed"]').count(), 0);
  assert.equal(await page.getByRole('button', { name: 'Rollback' }).count(), 0);
  assert.throws(() => readFileSync(ADMIN_CONF), /ENOENT/, 'the wizard-created admin configuration is removed');
  await screenshot(page, 'real-5-rolled-back');
  await page.getByRole('button', { name: 'Back', exact: true }).click();
  await title(page).filter({ hasText: 'Repository' }).waitFor();
  assert.ok(await page.getByLabel('Install tape support').isEnabled(), 'the tape choices are open again');
  await context.close();
});

async function chooseTapeAndStart(page) {
  await primaryButton(page).click();
  await primaryButton(page).click();
  await title(page).filter({ hasText: 'Repository' }).waitFor();
  await chooseCommunity(page);
  await page.getByLabel('Install tape support').uncheck();
  assert.ok(await page.getByLabel('Allow enabling vendor repositories for tape dependencies').isDisabled());
  await primaryButton(page).click();
  await title(page).filter({ hasText: 'Installation progress' }).waitFor();
  await primaryButton(page).click();
}

test('a browser on another address enters no credentials and sees no password', async (t) => {
  freshHost();
  const server = await startReal(remoteAddress);
  t.after(() => server.stop());
  const { page, context, sent } = await openPage(pageUrl(server));
  await primaryButton(page).click();
  await primaryButton(page).click();
  await title(page).filter({ hasText: 'Repository' }).waitFor();
  assert.match(await page.locator('.intro').innerText(),
    /^Choose the repository\. Subscription credentials, if needed, stay on the norvex-setup terminal and are never sent by this browser\.$/);
  const note = await page.locator('.choice.selected .note').innerText();
  assert.match(note, /Remote browser session: subscription credentials are requested securely on the terminal running norvex-setup when installation starts\./);
  assert.match(note, /reach the wizard through an SSH tunnel: ssh -L 19101:127\.0\.0\.1:19101 root@host\./);
  assert.equal(await page.getByLabel('Subscription login').count(), 0);
  await screenshot(page, 'remote-1-repository');
  await assertFitsNarrow(page, 'remote-repository');

  await chooseCommunity(page);
  await primaryButton(page).click();
  await primaryButton(page).click();
  await page.locator(SUMMARY_BUTTON).click();
  assert.ok(sent.filter((r) => r.action === 'run').every((r) => r.repository_login === '' && r.repository_password === ''));
  const password = writtenPassword();
  await server.stderr.waitFor(`  Password: ${password}\n`);
  const summary = await page.locator('main').innerText();
  assert.match(summary, /The initial WebUI admin password was printed on the terminal where norvex-setup is running\. It is not shown here because this browser connection is not local loopback\./);
  assert.ok(!(await page.content()).includes(password));
  const labels = await page.locator('table.links th').allInnerTexts();
  assert.equal(labels.at(-1), 'Current browser host');
  assert.equal(await page.locator('table.links a').last().getAttribute('href'), `https://${remoteAddress}/norvex-webui-new`);

  // Not a secure context: copying falls back to a text area and the copy command.
  assert.equal(await page.evaluate(() => window.isSecureContext), false);
  await page.locator('summary', { hasText: 'Installation log' }).click();
  await page.getByRole('button', { name: 'Copy log' }).click();
  await page.locator('.toast', { hasText: /^(Installation log copied\.|Could not copy installation log\.)$/ }).waitFor();
  assert.equal(await page.locator('textarea').count(), 0, 'the helper text area is gone again');
  await screenshot(page, 'remote-2-complete');
  await assertFitsNarrow(page, 'remote-complete');
  await context.close();
});

test('a step that fails with a message shows it in the alert, whose Retry runs the step again', async (t) => {
  // A catalog marker whose catalog the director rejects: the catalog step refuses to go on.
  freshHost(['1', 'norvex-dir -t']);
  mkdirSync(dirname(MARKER), { recursive: true });
  writeFileSync(MARKER, '');
  t.after(() => rmSync(MARKER, { force: true }));
  const server = await startReal();
  t.after(() => server.stop());
  const { page, sent } = await openPage(pageUrl(server));
  await chooseTapeAndStart(page);
  const alert = page.getByRole('alert');
  await alert.waitFor();
  const message = (await alert.locator('.banner-text').innerText()).trim();
  assert.notEqual(message, '');
  assert.match(await stepOutput(page, 'catalog').textContent(), /\S/);
  assert.equal(await page.locator('li[data-step="catalog"] [aria-label="Failed"]').count(), 1);
  assert.equal(await page.locator('li[data-step] [aria-label="Running"]').count(), 0, 'nothing runs any more');
  assert.equal(await primaryButton(page).innerText(), 'Retry');
  await page.getByRole('button', { name: 'Rollback' }).waitFor();
  await screenshot(page, 'real-6-error');
  await assertAccessible(page, 'a step that failed with a message');
  await assertFitsNarrow(page, 'error');
  assert.deepEqual(runSteps(sent), ['repository', 'packages', 'catalog']);
  await alert.getByRole('button', { name: 'Retry' }).click();
  await alert.filter({ hasText: message }).waitFor();
  assert.deepEqual(runSteps(sent), ['repository', 'packages', 'catalog', 'catalog']);
  assert.equal(readFileSync(MARKER, 'utf8'), '', 'the marker is left alone');
});

async function startInstallation(page) {
  await primaryButton(page).click();
  await primaryButton(page).click();
  await title(page).filter({ hasText: 'Repository' }).waitFor();
  await chooseCommunity(page);
  await primaryButton(page).click();
  await title(page).filter({ hasText: 'Installation progress' }).waitFor();
  await primaryButton(page).click();
}

// Each step's shown log text, by step.
const shownLogs = (page) => page.locator('li[data-step]').evaluateAll((items) =>
  Object.fromEntries(items.map((item) => [item.dataset.step, item.querySelector('pre.output').textContent])));

test('a reload mid-run and a second tab show the same log with the running step open; after the end a reload shows the summary', async (t) => {
  freshHost(['0', DIRECTOR_CHECK, 'active\\n', WAIT_FOR_GATE]);
  closeGate();
  const server = await startReal();
  t.after(() => server.stop());
  const first = await openPage(pageUrl(server));
  await startInstallation(first.page);
  await stepOutput(first.page, 'smoke_test').filter({ hasText: 'active' }).waitFor();
  const logs = await shownLogs(first.page);
  assert.match(logs.repository, /Downloading the Norvex repository helper/);

  const second = await openPage(pageUrl(server));
  await first.page.reload();
  for (const { page } of [first, second]) {
    await title(page).filter({ hasText: 'Installation progress' }).waitFor();
    await stepOutput(page, 'smoke_test').filter({ hasText: 'active' }).waitFor();
    assert.equal(await page.locator('li[data-step="smoke_test"] [aria-label="Running"]').count(), 1);
    assert.equal(await page.locator('li[data-step="smoke_test"] .step-head').getAttribute('aria-expanded'), 'true');
    assert.equal(await page.locator('li[data-step] [aria-label="Completed"]').count(), 5);
    assert.deepEqual(await shownLogs(page), logs);
  }
  assert.equal(runSteps(second.sent).length, 0, 'the second tab starts nothing while a step runs');

  await openGate();
  for (const { page } of [first, second]) await page.locator(SUMMARY_BUTTON).waitFor();
  const ended = await shownLogs(first.page);
  assert.match(ended.smoke_test, /Required Norvex services are active\./);
  assert.deepEqual(await shownLogs(second.page), ended);

  // After the end a reload lands on the summary, with the whole log and a true password text.
  await second.page.reload();
  await title(second.page).filter({ hasText: 'Setup complete' }).waitFor();
  const card = second.page.locator('.credential-card');
  // The same true words in every tab and after a reload: never "shown only once".
  await card.getByText(PASSWORD_WARNING).waitFor();
  assert.equal(await card.getByText('shown only once', { exact: false }).count(), 0);
  assert.equal(await second.page.locator('details.log pre').count(), 0, 'the closed log is not in the page');
  await second.page.locator('summary', { hasText: 'Installation log' }).click();
  const [download] = await Promise.all([
    second.page.waitForEvent('download'), second.page.getByRole('button', { name: 'Download log' }).click()]);
  const log = await readFile(await download.path(), 'utf8');
  for (const text of Object.values(ended)) assert.ok(log.includes(text), text);
  const record = (await second.page.locator('.run-record code').innerText()).trim();
  assert.equal(log, readFileSync(record, 'utf8'));
  await first.context.close();
  await second.context.close();
});

// How often the stand-in log holds a command whose line starts with the text.
const commandRuns = (prefix) =>
  readFileSync(`${standin}/log`, 'utf8').split('\n').filter((line) => line.startsWith(prefix)).length;

// An installation whose package step waits at the gate after its first line, started in a
// first tab; the gate still closed.
async function installationHeldAtPackages() {
  freshHost(['0', 'apt-get -o DPkg::Lock::Timeout=300 install *', 'package line 1\\n', WAIT_FOR_GATE]);
  closeGate();
  const server = await startReal();
  const driver = await openPage(pageUrl(server));
  await chooseTapeAndStart(driver.page);
  await stepOutput(driver.page, 'packages').filter({ hasText: 'package line 1' }).waitFor();
  return { server, driver };
}

// Every step's commands ran once, whichever tabs watched.
function assertEachStepRanOnce() {
  for (const command of ['curl ', 'apt-get -o DPkg::Lock::Timeout=300 update', 'apt-get -o DPkg::Lock::Timeout=300 install -y norvex-filedaemon', 'chown -h root:norvex',
    'a2enmod ssl', `${DIRECTOR_CHECK}`]) {
    assert.equal(commandRuns(command), 1, command);
  }
}

async function assertFollowsPackages(page) {
  await title(page).filter({ hasText: 'Installation progress' }).waitFor();
  await stepOutput(page, 'packages').filter({ hasText: 'package line 1' }).waitFor();
  assert.equal(await page.locator('li[data-step="packages"] [aria-label="Running"]').count(), 1);
  assert.equal(await page.locator('li[data-step] [aria-label="Completed"]').count(), 1);
  assert.equal(await page.getByRole('button', { name: 'Back', exact: true }).count(), 0,
    'the completed repository step is not asked for again');
}

test('a second tab opened while a middle step runs follows the installation to the end and starts nothing', async (t) => {
  const { server, driver } = await installationHeldAtPackages();
  t.after(() => server.stop());
  const second = await openPage(pageUrl(server));
  await assertFollowsPackages(second.page);
  await openGate();
  for (const { page } of [driver, second]) await page.locator(SUMMARY_BUTTON).waitFor();
  const logs = await shownLogs(driver.page);
  assert.match(logs.catalog, /\S/);
  assert.match(logs.smoke_test, /Required Norvex services are active\./);
  assert.deepEqual(await shownLogs(second.page), logs);
  assert.equal(await second.page.locator('li[data-step] [aria-label="Completed"]').count(), 6);
  assert.deepEqual(runSteps(second.sent), []);
  assertEachStepRanOnce();
  // The second tab asked for the credentials the admin step gave the first, with words
  // as true there as in the first tab.
  await second.page.locator(SUMMARY_BUTTON).click();
  await second.page.locator('.credential-card [data-field="username"]').waitFor();
  await second.page.locator('.credential-card').getByText(PASSWORD_WARNING).waitFor();
  await driver.context.close();
  await second.context.close();
});

test('a tab reloaded while a middle step runs goes on with the installation once that step ends', async (t) => {
  const { server, driver } = await installationHeldAtPackages();
  t.after(() => server.stop());
  const before = await shownLogs(driver.page);
  driver.sent.length = 0;
  await driver.page.reload();
  await assertFollowsPackages(driver.page);
  assert.deepEqual(await shownLogs(driver.page), before);
  await openGate();
  await driver.page.locator(SUMMARY_BUTTON).waitFor();
  assert.deepEqual(runSteps(driver.sent), ['catalog', 'admin', 'proxy', 'smoke_test']);
  assert.equal(await driver.page.getByRole('alert').count(), 0);
  assert.match((await shownLogs(driver.page)).smoke_test, /Required Norvex services are active\./);
  assertEachStepRanOnce();
  await driver.context.close();
});

test('when the reloaded tab and a second tab both watch as a step ends, each step runs once and both end with the same log', async (t) => {
  const { server, driver } = await installationHeldAtPackages();
  t.after(() => server.stop());
  const second = await openPage(pageUrl(server));
  await assertFollowsPackages(second.page);
  driver.sent.length = 0;
  await driver.page.reload();
  await assertFollowsPackages(driver.page);
  // Neither tab drives now: both go on when the package step ends.
  await openGate();
  for (const { page } of [driver, second]) await page.locator(SUMMARY_BUTTON).waitFor();
  assertEachStepRanOnce();
  const logs = await shownLogs(driver.page);
  assert.doesNotMatch(logs.admin, /Resuming wizard-created admin configuration/);
  assert.match(logs.admin, /chown -h root:norvex/);
  assert.match(logs.smoke_test, /Required Norvex services are active\./);
  assert.deepEqual(await shownLogs(second.page), logs);
  for (const { page } of [driver, second]) {
    assert.equal(await page.locator('li[data-step] [aria-label="Completed"]').count(), 6);
    assert.equal(await page.getByRole('alert').count(), 0);
    await page.locator(SUMMARY_BUTTON).click();
    await page.locator('.credential-card [data-field="username"]').waitFor();
  }
  await driver.context.close();
  await second.context.close();
});

test('after a 15,000-line step the page keeps its end, and Download log in a reloaded and in a second tab gives every line, the bytes of the record', async (t) => {
  const LINES = 15_000;
  const SHOWN = 2000;
  freshHost(['0', 'apt-get -o DPkg::Lock::Timeout=300 install -y postgresql *', '', `for ((i = 1; i <= ${LINES}; i++)); do echo "package line $i"; done`]);
  const server = await startReal();
  t.after(() => server.stop());
  const first = await openPage(pageUrl(server), { permissions: ['clipboard-read', 'clipboard-write'] });
  await startInstallation(first.page);
  await first.page.locator(SUMMARY_BUTTON).waitFor();
  // The page holds the step's end, and says truly how many lines come before it.
  await first.page.locator('li[data-step="packages"] .step-head').click();
  assert.equal((await logViewOf(first.page, 'packages')).atEnd, true, 'the panel opens at the end of its log');
  const shown = (await stepOutput(first.page, 'packages').textContent()).trimEnd().split('\n');
  assert.equal(shown.length, SHOWN);
  assert.ok(shown.includes(`package line ${LINES}`));
  const earlier = await first.page.locator('li[data-step="packages"] .log-earlier').innerText();
  const [, count] = /^(\d+) earlier lines are not shown here; Download log has every line\.$/.exec(earlier) ?? [];
  assert.ok(Number(count) > LINES - SHOWN, earlier);

  const second = await openPage(pageUrl(server), { permissions: ['clipboard-read', 'clipboard-write'] });
  await first.page.reload();
  const downloads = [];
  for (const { page } of [first, second]) {
    await title(page).filter({ hasText: /Installation progress|Setup complete/ }).waitFor();
    if (await title(page).innerText() === 'Installation progress') await page.locator(SUMMARY_BUTTON).click();
    await title(page).filter({ hasText: 'Setup complete' }).waitFor();
    await page.locator('summary', { hasText: 'Installation log' }).click();
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download log' }).click()]);
    downloads.push(await readFile(await download.path(), 'utf8'));
    await page.getByRole('button', { name: 'Copy log' }).click();
    await page.locator('.toast', { hasText: 'Installation log copied.' }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), downloads.at(-1));
  }
  const recordPath = (await second.page.locator('.run-record code').innerText()).trim();
  const recorded = readFileSync(recordPath, 'utf8');
  assert.equal(downloads[0], recorded, 'the reloaded tab');
  assert.equal(downloads[1], recorded, 'the second tab');
  const packageLines = recorded.split('\n').filter((line) => line.startsWith('package line '));
  assert.deepEqual(packageLines, Array.from({ length: LINES }, (_, i) => `package line ${i + 1}`));
  await first.context.close();
  await second.context.close();
});

test('a signal during a step: the page shows what the terminal printed, and nothing to retry or roll back', async (t) => {
  freshHost(['0', DIRECTOR_CHECK, 'active\\n', WAIT_FOR_GATE]);
  closeGate();
  const server = await startReal();
  t.after(() => server.stop());
  const { page, context } = await openPage(pageUrl(server));
  await startInstallation(page);
  await stepOutput(page, 'smoke_test').filter({ hasText: `$ ${DIRECTOR_CHECK}` }).waitFor();
  server.child.kill('SIGTERM');
  assert.deepEqual(await server.exited, { code: 143, signal: null });
  const printed = server.stderr.text.trimEnd().split('\n');
  const banner = page.locator('.banner-stopped');
  await banner.waitFor();
  const shown = await banner.locator('p').allInnerTexts();
  assert.deepEqual(shown.slice(0, -1), printed.slice(printed.indexOf('Setup interrupted by SIGTERM.')));
  assert.ok(shown.includes(`The admin configuration created in the web session stays at ${ADMIN_CONF}; its password was handed out there.`));
  assert.equal(await page.locator('li[data-step="smoke_test"] [aria-label="Failed"]').count(), 1);
  assert.equal(await page.locator('li[data-step] [aria-label="Running"]').count(), 0);
  for (const name of ['Retry', 'Rollback']) assert.equal(await page.getByRole('button', { name }).count(), 0, name);
  assert.equal(await page.locator('.banner-connection').count(), 0);
  assert.ok(await primaryButton(page).isDisabled());
  await screenshot(page, 'real-7-stopped');
  await assertAccessible(page, 'a page whose server a signal stopped mid-step');
  await assertNarrowLayout(page, 'stopped-mid-step');
  await context.close();
});

// The log view's scroll state: whether it shows the end, the line at its top edge, the
// lines in the document, and whether the control that follows the end again is shown.
const logViewOf = (page, step) => stepOutput(page, step).evaluate((pre) => {
  const rect = pre.getBoundingClientRect();
  const range = document.caretRangeFromPoint(rect.left + 20, rect.top + 3);
  const text = range?.startContainer.data ?? '';
  const offset = range?.startOffset ?? 0;
  const topLine = text.slice(text.lastIndexOf('\n', offset - 1) + 1, text.indexOf('\n', offset));
  return {
    atEnd: pre.scrollHeight - pre.scrollTop - pre.clientHeight <= 1,
    scrollTop: pre.scrollTop,
    topLine,
    lines: pre.textContent.trimEnd().split('\n').length,
    followControl: pre.parentElement.querySelector('.log-follow') !== null,
  };
});

test('the log follows its end until the reader scrolls up; the reader keeps their place and a control follows the end again', async (t) => {
  const gates = ['gate', 'gate2', 'gate3'].map((name) => `${standin}/${name}`);
  const lines = (from, to) => `for ((i = ${from}; i <= ${to}; i++)); do echo "package line $i"; done`;
  const wait = (gate) => `/bin/cat "${gate}" >/dev/null`;
  freshHost(['0', 'apt-get -o DPkg::Lock::Timeout=300 install -y postgresql *', '',
    [lines(1, 1900), wait(gates[0]), lines(1901, 2500), wait(gates[1]), lines(2501, 2600), wait(gates[2])].join('; ')]);
  for (const gate of gates) execFileSync('mkfifo', [gate]);
  const server = await startReal();
  t.after(() => { server.stop(); for (const gate of gates) rmSync(gate, { force: true }); });
  const { page, context } = await openPage(pageUrl(server));
  await startInstallation(page);
  const pre = stepOutput(page, 'packages');
  await pre.filter({ hasText: 'package line 1900' }).waitFor();
  assert.equal((await logViewOf(page, 'packages')).atEnd, true, 'the view followed the lines');

  await pre.hover();
  await page.mouse.wheel(0, -300);
  await page.getByRole('button', { name: 'Follow the end of the log' }).waitFor();
  // Let a smooth scroll come to rest.
  let read = await logViewOf(page, 'packages');
  for (let previous = null; previous?.scrollTop !== read.scrollTop;) {
    previous = read;
    await page.waitForTimeout(100);
    read = await logViewOf(page, 'packages');
  }
  assert.equal(read.atEnd, false);
  assert.match(read.topLine, /^package line \d+$/);

  // 600 more lines: 500 of the oldest leave the document, the line read stays in place.
  await writeFile(gates[0], '');
  await pre.filter({ hasText: 'package line 2500' }).waitFor();
  const kept = await logViewOf(page, 'packages');
  assert.equal(kept.topLine, read.topLine);
  assert.equal(kept.atEnd, false);
  assert.equal(kept.followControl, true);
  assert.equal(kept.lines, 2000);

  await page.getByRole('button', { name: 'Follow the end of the log' }).click();
  const following = await logViewOf(page, 'packages');
  assert.equal(following.atEnd, true);
  assert.equal(following.followControl, false);
  await writeFile(gates[1], '');
  await pre.filter({ hasText: 'package line 2600' }).waitFor();
  assert.equal((await logViewOf(page, 'packages')).atEnd, true, 'new lines are followed again');
  await writeFile(gates[2], '');
  await page.locator(SUMMARY_BUTTON).waitFor();
  await context.close();
});

test('at 360 px no screen scrolls sideways, and Back and Forward move one screen', async (t) => {
  freshHost();
  const server = await startReal();
  t.after(() => server.stop());
  const { page, context } = await openPage(pageUrl(server), { viewport: NARROW_VIEWPORT });
  const noSideScroll = async (screen) => {
    await title(page).filter({ hasText: screen }).waitFor();
    await assertNoSideScroll(page, screen);
    await screenshot(page, `narrow-${screen.replaceAll(' ', '-').toLowerCase()}`);
  };
  await noSideScroll('Welcome');
  await primaryButton(page).click();
  await noSideScroll('Platform');
  await primaryButton(page).click();
  await noSideScroll('Repository');

  // Back and Forward move one screen. The wizard's own Back is a step back in the history
  // too: the browser's Back then goes on to Welcome, and Forward returns to where it left.
  const wizardBack = () => page.getByRole('button', { name: 'Back', exact: true }).click();
  const moves = [
    [() => page.goBack(), 'Platform'],
    [() => page.goBack(), 'Welcome'],
    [() => page.goForward(), 'Platform'],
    [() => page.goForward(), 'Repository'],
    [wizardBack, 'Platform'],
    [() => page.goBack(), 'Welcome'],
    [() => page.goForward(), 'Platform'],
    [() => page.goForward(), 'Repository'],
  ];
  for (const [move, screen] of moves) {
    await move();
    await title(page).filter({ hasText: screen }).waitFor();
  }

  await chooseCommunity(page);
  await primaryButton(page).click();
  await noSideScroll('Installation progress');
  await primaryButton(page).click();
  await page.locator(SUMMARY_BUTTON).click();
  await noSideScroll('Setup complete');
  await page.locator('summary', { hasText: 'Installation log' }).click();
  await noSideScroll('Setup complete');
  // Back from the summary is the progress; the screens before the installation are gone.
  await page.goBack();
  await title(page).filter({ hasText: 'Installation progress' }).waitFor();
  await page.goBack();
  await title(page).filter({ hasText: 'Installation progress' }).waitFor();
  await context.close();
});
