import { describe, expect, it } from 'vitest';
import { backVisible, primary, primaryLabel, startStep, tapeLocked, retry } from '../../src/web/src/actions';
import { receive } from '../../src/web/src/events';
import { initialModel, type Model } from '../../src/web/src/model';
import { parseEvent, type SetupEvent } from '../../src/web/src/protocol';
import { logText, modelWith, stateEvent } from './fixtures';

// Feeds events one after another, collecting every request the client sends.
function feed(model: Model, ...events: SetupEvent[]) {
  const sent: unknown[] = [];
  for (const event of events) {
    const t = receive(model, event);
    model = t.model;
    sent.push(...t.send);
  }
  return { model, sent };
}

describe('state event', () => {
  it('merges every key and keeps values of the wrong type out', () => {
    const { model } = feed(initialModel(), stateEvent(), {
      type: 'state',
      hostname: 42,
      completed: 'repository',
      dry_run: 'yes',
      pretty_name: 'Renamed',
    } as unknown as SetupEvent);
    expect(model.state.hostname).toBe('backup1');
    expect(model.state.completed).toEqual([]);
    expect(model.state.dry_run).toBe(false);
    expect(model.state.pretty_name).toBe('Renamed');
    expect(model.state.setup_version).toBe('26.0.0~pre1921.485353610');
  });

  it('asks for the admin credentials once admin is completed and none are held', () => {
    const completed = ['admin', 'catalog', 'packages', 'repository'];
    expect(feed(initialModel(), stateEvent({ completed })).sent).toEqual([{ action: 'restore_admin_credentials' }]);
    const held = { ...initialModel(), admin: { username: 'admin', password: 'pw' } };
    expect(feed(held, stateEvent({ completed })).sent).toEqual([]);
    expect(feed(initialModel(), stateEvent({ completed: ['repository'] })).sent).toEqual([]);
  });

  it('takes the tape choices from the state only once packages is completed', () => {
    const before = { ...initialModel(), tapeSupport: true, allowTapeRepositories: true };
    const notYet = feed(before, stateEvent({ tape_support: false, allow_tape_repositories: false })).model;
    expect([notYet.tapeSupport, notYet.allowTapeRepositories]).toEqual([true, true]);
    const done = feed(before, stateEvent({ completed: ['packages', 'repository'], tape_support: false, allow_tape_repositories: false })).model;
    expect([done.tapeSupport, done.allowTapeRepositories]).toEqual([false, false]);
  });

  it('preselects the first suggestion on an unsupported platform but keeps a chosen path', () => {
    const unsupported = { platform_supported: false, repo_os_path: '', suggested_repo_os_paths: ['EL_9', 'EL_8'] };
    expect(feed(initialModel(), stateEvent(unsupported)).model.chosenPath).toBe('EL_9');
    expect(feed({ ...initialModel(), chosenPath: 'EL_8' }, stateEvent(unsupported)).model.chosenPath).toBe('EL_8');
    expect(feed(initialModel(), stateEvent({ ...unsupported, suggested_repo_os_paths: [] })).model.chosenPath).toBe('');
    expect(feed(initialModel(), stateEvent()).model.chosenPath).toBe('');
  });

  it('clears typed credentials when they are not entered in this browser', () => {
    const typed = { ...initialModel(), login: 'me', password: 'secret' };
    const remote = feed(typed, stateEvent({ peer_is_loopback: false, subscription_credentials_in_browser: false, subscription_credentials_on_terminal: true })).model;
    expect([remote.login, remote.password]).toEqual(['', '']);
    const local = feed(typed, stateEvent()).model;
    expect([local.login, local.password]).toEqual(['me', 'secret']);
  });
});

describe('output, error and done', () => {
  it('appends output lines to the current step only', () => {
    const idle = feed(modelWith(), { type: 'output', line: 'lost' }).model;
    expect(Object.values(idle.output).every((log) => log.empty)).toBe(true);
    const running = modelWith({ currentStep: 'catalog' });
    const { model } = feed(running, { type: 'output', line: '$ apt-get update' }, { type: 'output', line: 'ok' });
    expect(logText(model.output.catalog)).toBe('$ apt-get update\nok');
    expect(model.output.repository.empty).toBe(true);
    expect(model.outputLines).toBe(running.outputLines + 2);
  });

  it.each([
    { event: 'packages', current: 'catalog', failedStep: 'packages' },
    { event: '', current: 'catalog', failedStep: 'catalog' },
    { event: undefined, current: '', failedStep: 'repository' },
  ] as const)('an error for step $event while $current runs fails $failedStep', ({ event, current, failedStep }) => {
    const { model, sent } = feed(modelWith({ currentStep: current, busy: true }), { type: 'error', step: event, message: 'Broken.' });
    expect(model).toMatchObject({ error: 'Broken.', failed: true, failedStep, busy: false });
    expect(sent).toEqual([]);
  });

  it('a failing exit code fails the step without a message and Retry runs it again', () => {
    const running = modelWith({ currentStep: 'catalog', busy: true, running: true }, { completed: ['packages', 'repository'] });
    const failed = feed(running, { type: 'done', step: 'catalog', exit_code: 2 }).model;
    expect(failed).toMatchObject({ failed: true, failedStep: 'catalog', error: '', busy: false });
    const again = retry(failed);
    expect(again.send).toEqual([expect.objectContaining({ action: 'run', step: 'catalog' })]);
    expect(again.model).toMatchObject({ failed: false, busy: true, currentStep: 'catalog' });
  });

  it('a done without a numeric exit code counts as a failure', () => {
    const { model } = feed(modelWith({ currentStep: 'proxy', busy: true }), { type: 'done', step: 'proxy' });
    expect(model).toMatchObject({ failed: true, failedStep: 'proxy' });
  });

  it('walks from repository to the first step that is not completed, then finishes', () => {
    // A reload in the middle: the server reports three steps done.
    let { model } = feed(modelWith({ screen: 'progress' }), stateEvent({ completed: ['catalog', 'packages', 'repository'] }));
    const start = startStep(model, 'repository');
    expect(start.send).toEqual([expect.objectContaining({ action: 'run', step: 'repository' })]);
    let walk = feed(start.model, { type: 'done', step: 'repository', exit_code: 0 });
    expect(walk.sent).toEqual([expect.objectContaining({ action: 'run', step: 'admin' })]);
    expect(walk.model.panelOpen).toMatchObject({ repository: false, admin: true });
    walk = feed(walk.model, { type: 'admin_credentials', username: 'admin', password: 'pw' }, { type: 'done', step: 'admin', exit_code: 0 });
    expect(walk.sent).toEqual([expect.objectContaining({ step: 'proxy' })]);
    walk = feed({ ...walk.model, login: 'me', password: 'secret' }, { type: 'done', step: 'proxy', exit_code: 0 }, { type: 'done', step: 'smoke_test', exit_code: 0 });
    expect(walk.sent).toEqual([expect.objectContaining({ step: 'smoke_test' })]);
    model = walk.model;
    expect(model).toMatchObject({ allDone: true, busy: false, currentStep: '', login: '', password: '' });
    expect(model.state.completed).toEqual(['catalog', 'packages', 'repository', 'admin', 'proxy', 'smoke_test']);
    expect(model.admin).toEqual({ username: 'admin', password: 'pw' });
  });

  it('in a dry run the walk goes through every step in order', () => {
    let t = startStep(modelWith({}, { dry_run: true }), 'repository');
    const steps = [(t.send[0] as { step: string }).step];
    for (;;) {
      const step = steps[steps.length - 1];
      t = receive(t.model, { type: 'done', step, exit_code: 0 });
      if (t.send.length === 0) break;
      steps.push((t.send[0] as { step: string }).step);
    }
    expect(steps).toEqual(['repository', 'packages', 'catalog', 'admin', 'proxy', 'smoke_test']);
    expect(t.model.allDone).toBe(true);
  });
});

describe('a page that loads into a running or finished installation', () => {
  const history = (fields: Record<string, unknown>) =>
    ({ type: 'output_history', lines: [], dropped_lines: 0, running: false, ...fields }) as SetupEvent;

  it.each([
    { state: {}, screen: 'welcome', running: false },
    { state: { completed: ['repository'] }, screen: 'progress', running: true },
    { state: { completed: ['repository', 'packages', 'catalog', 'admin', 'proxy', 'smoke_test'], finished: true }, screen: 'complete', running: true },
  ])('lands on $screen after the state $state', ({ state, screen, running }) => {
    const { model } = feed(initialModel(), stateEvent(state));
    expect(model).toMatchObject({ screen, running, landed: true });
    // A later state (Continue on Welcome asks again) moves nothing.
    expect(feed({ ...model, screen: 'platform' }, stateEvent(state)).model.screen).toBe('platform');
  });

  it('does not ask for a completed repository step again but goes on with the next step', () => {
    const { model } = feed(initialModel(), stateEvent({ completed: ['repository'] }));
    expect(backVisible(model)).toBe(false);
    expect(primaryLabel(model)).toBe('Continue installation');
    expect(primary(model).send).toEqual([expect.objectContaining({ action: 'run', step: 'packages' })]);
  });

  it('opens the running step with its kept lines and drives the installation on when it ends', () => {
    let { model, sent } = feed(
      initialModel(),
      stateEvent({ completed: ['repository'] }),
      history({ step: 'repository', lines: ['$ curl', 'ok'], result: { type: 'done', step: 'repository', exit_code: 0 } }),
      history({ step: 'packages', lines: ['$ apt-get install'], dropped_lines: 4, running: true }),
      { type: 'output', line: 'Setting up norvex' },
    );
    expect(sent).toEqual([]);
    expect(model).toMatchObject({ screen: 'progress', currentStep: 'packages', busy: true, failed: false });
    expect(model.panelOpen.packages).toBe(true);
    expect(logText(model.output.repository)).toBe('$ curl\nok');
    expect(logText(model.output.packages)).toBe('[4 earlier]\n$ apt-get install\nSetting up norvex');
    // Another page may go on with the next step: the service answers the state only once
    // no further run started, and then this page goes on.
    ({ model, sent } = feed(model, { type: 'done', step: 'packages', exit_code: 0 }));
    expect(sent).toEqual([{ action: 'state' }]);
    expect(model).toMatchObject({ currentStep: '', busy: true, following: true });
    ({ model, sent } = feed(model, stateEvent({ completed: ['repository', 'packages'] })));
    expect(sent).toEqual([expect.objectContaining({ action: 'run', step: 'catalog' })]);
    expect(model).toMatchObject({ currentStep: 'catalog', busy: true, following: false });
    // Its own run's end goes straight on.
    ({ model, sent } = feed(model, { type: 'done', step: 'catalog', exit_code: 0 }));
    expect(sent).toEqual([expect.objectContaining({ action: 'run', step: 'admin' })]);
  });

  it('follows the runs another page starts and starts none itself', () => {
    const running = (step: string) => history({ step, lines: [`$ ${step}`], running: true });
    const done = (step: string) => ({ type: 'done', step, exit_code: 0 }) as SetupEvent;
    const { model, sent } = feed(
      initialModel(),
      stateEvent({ completed: ['repository'] }),
      running('packages'), done('packages'),
      running('catalog'), { type: 'output', line: 'catalog ready' }, done('catalog'),
      running('admin'), done('admin'),
      running('proxy'), done('proxy'),
      running('smoke_test'), done('smoke_test'),
    );
    expect(sent.filter((r) => (r as { action: string }).action === 'run')).toEqual([]);
    expect(sent).toContainEqual({ action: 'restore_admin_credentials' });
    expect(model).toMatchObject({ allDone: true, busy: false, currentStep: '', following: false });
    expect(logText(model.output.catalog)).toBe('$ catalog\ncatalog ready');
    // The answers to the state requests asked on the way start nothing either.
    const after = feed(model, stateEvent({ completed: ['repository', 'packages', 'catalog', 'admin', 'proxy', 'smoke_test'], finished: true }));
    expect(after.sent).toEqual([]);
    expect(after.model.allDone).toBe(true);
  });

  it('a page on the progress screen that followed nothing yet takes a running step as begun', () => {
    const { model } = feed(
      { ...initialModel(), screen: 'progress', running: false },
      history({ step: 'packages', lines: [], running: true }),
    );
    expect(model).toMatchObject({ screen: 'progress', running: true, currentStep: 'packages' });
    expect(backVisible(model)).toBe(false);
  });

  it('asks for a step another page ran unseen, so that its log is shown here too', () => {
    const { model, sent } = feed(
      initialModel(),
      stateEvent({ completed: ['repository'] }),
      history({ step: 'packages', lines: [], running: true }),
      { type: 'done', step: 'packages', exit_code: 0 },
      // Meanwhile the other page ran catalog, whose run this page never saw.
      stateEvent({ completed: ['repository', 'packages', 'catalog'] }),
    );
    expect(sent).toEqual([{ action: 'state' }, expect.objectContaining({ action: 'run', step: 'catalog' })]);
    expect(model).toMatchObject({ currentStep: 'catalog', following: false });
  });

  it('in a dry run goes on after the followed step, though the service records no step as completed', () => {
    const { sent } = feed(
      initialModel(),
      stateEvent({ dry_run: true }),
      history({ step: 'repository', lines: [], result: { type: 'done', step: 'repository', exit_code: 0 } }),
      history({ step: 'packages', lines: [], running: true }),
      { type: 'done', step: 'packages', exit_code: 0 },
      stateEvent({ dry_run: true }),
    );
    expect(sent).toEqual([{ action: 'state' }, expect.objectContaining({ action: 'run', step: 'catalog' })]);
  });

  it.each([
    { outcome: { type: 'done', step: 'packages', exit_code: 100 }, error: '' },
    { outcome: { type: 'error', step: 'packages', message: 'No space left.' }, error: 'No space left.' },
  ])('shows a followed run that failed and goes on with nothing: $outcome.type', ({ outcome, error }) => {
    const { model, sent } = feed(
      initialModel(),
      stateEvent({ completed: ['repository'] }),
      history({ step: 'packages', lines: [], running: true }),
      outcome as SetupEvent,
      stateEvent({ completed: ['repository'] }),
    );
    expect(sent).toEqual([]);
    expect(model).toMatchObject({ failed: true, failedStep: 'packages', error, busy: false, following: false });
  });

  it.each([
    { result: { type: 'error', step: 'proxy', message: 'Broken.' }, error: 'Broken.' },
    { result: { type: 'done', step: 'proxy', exit_code: 3 }, error: '' },
  ])('shows a step that failed before the reload as failed, with Retry: $result', ({ result, error }) => {
    const { model, sent } = feed(initialModel(), stateEvent({ completed: ['repository', 'packages', 'catalog', 'admin'] }),
      history({ step: 'proxy', lines: ['$ a2enmod'], result }));
    expect(model).toMatchObject({ screen: 'progress', failed: true, failedStep: 'proxy', currentStep: 'proxy', error, busy: false });
    expect(sent).toEqual([{ action: 'restore_admin_credentials' }]);
    expect(retry(model).send).toEqual([expect.objectContaining({ action: 'run', step: 'proxy' })]);
  });

  it('lands on the summary after a dry run ended, though a dry run completes no step', () => {
    const events = ['repository', 'packages', 'catalog', 'admin', 'proxy', 'smoke_test'].map((step) =>
      history({ step, lines: [`[preview] ${step}`], result: { type: 'done', step, exit_code: 0 } }));
    const { model, sent } = feed(initialModel(), stateEvent({ dry_run: true }), ...events);
    expect(model).toMatchObject({ screen: 'complete', allDone: true });
    expect(sent).toEqual([]);
  });

  it('tells restored admin credentials from those the admin step sent', () => {
    const restored = feed(initialModel(), stateEvent({ completed: ['admin'] }));
    expect(restored.sent).toEqual([{ action: 'restore_admin_credentials' }]);
    const shown = feed(restored.model, stateEvent({ completed: ['admin'] }),
      { type: 'admin_credentials', username: 'admin', password: 'pw' }).model;
    expect(shown).toMatchObject({ adminRestored: true, restoringAdmin: false });
    const live = feed(modelWith({ currentStep: 'admin' }), { type: 'admin_credentials', username: 'admin', password: 'pw' }).model;
    expect(live.adminRestored).toBe(false);
  });
});

describe('rollback, closed and unknown events', () => {
  it('rollback_complete empties the progress and unlocks the tape choices', () => {
    const failed = modelWith(
      { running: true, failed: true, failedStep: 'proxy', busy: true, admin: { username: 'admin', password: 'pw' } },
      { completed: ['admin', 'catalog', 'packages', 'repository'] },
    );
    expect(tapeLocked(failed)).toBe(true);
    const { model } = feed(failed, { type: 'rollback_complete' });
    expect(model.state.completed).toEqual([]);
    expect(model).toMatchObject({ admin: null, running: false, allDone: false, busy: false, failed: false, failedStep: '', currentStep: '' });
    expect(tapeLocked(model)).toBe(false);
  });

  it('closed forgets the admin credentials', () => {
    const { model } = feed(modelWith({ admin: { username: 'admin', password: 'pw' } }), { type: 'closed' });
    expect(model).toMatchObject({ closed: true, admin: null });
  });

  it('an event of unknown type changes nothing', () => {
    const before = modelWith({ currentStep: 'admin' });
    expect(feed(before, { type: 'surprise' } as unknown as SetupEvent).model).toEqual(before);
  });

  it.each(['not json', '[1,2]', '"state"', '{"line":"x"}', '{"type":7}', 'null'])('ignores the message %s', (text) => {
    expect(parseEvent(text)).toBeNull();
  });

  it('parses an event object', () => {
    expect(parseEvent('{"type":"done","step":"admin","exit_code":0}')).toEqual({ type: 'done', step: 'admin', exit_code: 0 });
  });
});
