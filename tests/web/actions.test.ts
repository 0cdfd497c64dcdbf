import { describe, expect, it } from 'vitest';
import { back, backVisible, primary, primaryEnabled, primaryLabel, progressValue, retry, screenReady, startStep } from '../../src/web/src/actions';
import { StepLog } from '../../src/web/src/log';
import { emptyOutput, initialModel, runRequest, type Screen } from '../../src/web/src/model';
import { logText, modelWith } from './fixtures';

describe('run requests', () => {
  it('carry every run field, credentials only when they are entered in this browser', () => {
    const typed = { login: 'me', password: 'secret', tapeSupport: true, allowTapeRepositories: true };
    expect(runRequest(modelWith(typed), 'catalog')).toEqual({
      action: 'run',
      step: 'catalog',
      repository: 'subscription',
      repository_login: 'me',
      repository_password: 'secret',
      distro: 'debian',
      version: '12',
      repo_os_path: '',
      tape_support: true,
      allow_tape_repositories: true,
    });
    const remote = runRequest(modelWith(typed, { subscription_credentials_in_browser: false, subscription_credentials_on_terminal: true }), 'repository');
    expect([remote.repository_login, remote.repository_password]).toEqual(['', '']);
  });

  it('send the chosen path only on an unsupported platform', () => {
    expect(runRequest(modelWith({ chosenPath: 'EL_9' }), 'repository').repo_os_path).toBe('');
    expect(runRequest(modelWith({ chosenPath: 'EL_9' }, { platform_supported: false }), 'repository').repo_os_path).toBe('EL_9');
  });

  it('allow tape repositories only together with tape support', () => {
    const r = runRequest(modelWith({ tapeSupport: false, allowTapeRepositories: true }), 'packages');
    expect([r.tape_support, r.allow_tape_repositories]).toEqual([false, false]);
  });
});

describe('starting and retrying', () => {
  const withOutput = () => ({ output: { ...emptyOutput(), repository: new StepLog(0, ['a']), packages: new StepLog(0, ['b']) }, allDone: true });

  it('starting repository begins afresh and forgets credentials unless admin is completed', () => {
    const admin = { username: 'admin', password: 'pw' };
    const fresh = startStep(modelWith({ ...withOutput(), admin }), 'repository').model;
    expect(fresh).toMatchObject({ running: true, allDone: false, admin: null, busy: true, currentStep: 'repository' });
    expect(Object.values(fresh.output).every((log) => log.empty)).toBe(true);
    expect(fresh.panelOpen).toEqual({ repository: true, packages: false, catalog: false, admin: false, proxy: false, smoke_test: false });
    const kept = startStep(modelWith({ admin }, { completed: ['admin'] }), 'repository').model;
    expect(kept.admin).toEqual(admin);
  });

  it('running another step keeps the earlier output', () => {
    const next = startStep(modelWith({ ...withOutput(), error: 'old', failed: true }), 'packages').model;
    expect(logText(next.output.repository)).toBe('a');
    expect(next).toMatchObject({ error: '', failed: false, busy: true });
  });

  it.each([
    { failedStep: 'rollback', sent: { action: 'rollback' } },
    { failedStep: 'proxy', sent: expect.objectContaining({ action: 'run', step: 'proxy' }) },
    { failedStep: '', sent: expect.objectContaining({ action: 'run', step: 'repository' }) },
    { failedStep: 'request', sent: expect.objectContaining({ action: 'run', step: 'repository' }) },
  ])('retry after a failure of "$failedStep"', ({ failedStep, sent }) => {
    expect(retry(modelWith({ failed: true, failedStep })).send).toEqual([sent]);
  });
});

describe('screens', () => {
  it.each([
    ['welcome', 0, 'Continue'],
    ['platform', 0, 'Continue'],
    ['repository', 0, 'Continue'],
    ['progress', 0, 'Start installation'],
    ['complete', 1, 'Continue'],
  ] as const)('%s shows progress %d', (screen, value, label) => {
    const model = { ...initialModel(), screen: screen as Screen };
    expect(progressValue(model)).toBe(value);
    expect(primaryLabel(model)).toBe(label);
  });

  it('the progress button reads Retry when failed and Show setup summary when all is done', () => {
    expect(primaryLabel(modelWith({ screen: 'progress', failed: true }))).toBe('Retry');
    expect(primaryLabel(modelWith({ screen: 'progress', allDone: true, failed: true }))).toBe('Show setup summary');
  });

  it.each([
    { name: 'no state yet', model: { ...initialModel(), screen: 'platform' as Screen }, ready: false },
    { name: 'supported', model: modelWith({ screen: 'platform' }), ready: true },
    { name: 'package manager unknown', model: modelWith({ screen: 'platform' }, { package_manager_supported: false }), ready: false },
    { name: 'unsupported, no path', model: modelWith({ screen: 'platform', pathAcknowledged: true }, { platform_supported: false }), ready: false },
    { name: 'unsupported, not acknowledged', model: modelWith({ screen: 'platform', chosenPath: 'EL_9' }, { platform_supported: false }), ready: false },
    { name: 'unsupported, chosen and acknowledged', model: modelWith({ screen: 'platform', chosenPath: 'EL_9', pathAcknowledged: true }, { platform_supported: false }), ready: true },
  ])('platform is ready: $name', ({ model, ready }) => {
    expect(screenReady(model)).toBe(ready);
  });

  const noPlace = { subscription_credentials_in_browser: false, subscription_credentials_on_terminal: false };
  it.each([
    { name: 'community before any state', model: { ...initialModel(), screen: 'repository' as Screen, repository: 'community' as const }, ready: true },
    { name: 'subscription before the place is known', model: modelWith({ screen: 'repository' }, noPlace), ready: false },
    { name: 'subscription in a dry run', model: modelWith({ screen: 'repository' }, { ...noPlace, dry_run: true }), ready: true },
    { name: 'subscription on the terminal', model: modelWith({ screen: 'repository' }, { ...noPlace, subscription_credentials_on_terminal: true }), ready: true },
    { name: 'in the browser, nothing typed', model: modelWith({ screen: 'repository' }), ready: false },
    { name: 'in the browser, login only', model: modelWith({ screen: 'repository', login: 'me' }), ready: false },
    { name: 'in the browser, password only', model: modelWith({ screen: 'repository', password: 'pw' }), ready: false },
    { name: 'in the browser, both typed', model: modelWith({ screen: 'repository', login: 'me', password: 'pw' }), ready: true },
  ])('repository is ready: $name', ({ model, ready }) => {
    expect(screenReady(model)).toBe(ready);
  });

  it('the primary button waits for the connection and for the current action', () => {
    const model = modelWith({ screen: 'progress' });
    expect(primaryEnabled(model, true)).toBe(true);
    expect(primaryEnabled(model, false)).toBe(false);
    expect(primaryEnabled({ ...model, busy: true }, true)).toBe(false);
  });

  it('leaving the welcome screen asks for the state; progress starts, retries or shows the summary', () => {
    expect(primary(initialModel())).toMatchObject({ model: { screen: 'platform' }, send: [{ action: 'state' }] });
    expect(primary(modelWith({ screen: 'platform' })).model.screen).toBe('repository');
    expect(primary(modelWith({ screen: 'repository' })).model.screen).toBe('progress');
    expect(primary(modelWith({ screen: 'progress' })).send).toEqual([expect.objectContaining({ step: 'repository' })]);
    expect(primary(modelWith({ screen: 'progress', failed: true, failedStep: 'admin' })).send).toEqual([expect.objectContaining({ step: 'admin' })]);
    expect(primary(modelWith({ screen: 'progress', allDone: true }))).toMatchObject({ model: { screen: 'complete' }, send: [] });
  });

  it('Back is offered on platform and repository, and on progress until the installation starts', () => {
    expect(backVisible(initialModel())).toBe(false);
    expect(backVisible(modelWith({ screen: 'platform' }))).toBe(true);
    expect(backVisible(modelWith({ screen: 'repository' }))).toBe(true);
    expect(backVisible(modelWith({ screen: 'progress' }))).toBe(true);
    expect(backVisible(modelWith({ screen: 'progress', running: true }))).toBe(false);
    expect(backVisible(modelWith({ screen: 'complete' }))).toBe(false);
    expect(back(modelWith({ screen: 'progress' })).model.screen).toBe('repository');
  });
});
