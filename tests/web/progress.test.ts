// How the page follows the work: progress, step times, skipped lines, the run record, a
// server that stops, and what the status region announces.
import { describe, expect, it } from 'vitest';
import { primary, primaryEnabled, primaryLabel, progressValue, retry, rollback } from '../../src/web/src/actions';
import { formatSeconds, receive } from '../../src/web/src/events';
import { type Model } from '../../src/web/src/model';
import type { SetupEvent } from '../../src/web/src/protocol';
import { stepSeconds } from '../../src/web/src/screens/Progress';
import { completeLogPlace } from '../../src/web/src/summary';
import { logText, modelWith } from './fixtures';

function feed(model: Model, ...events: (SetupEvent | [SetupEvent, number])[]) {
  const sent: unknown[] = [];
  for (const item of events) {
    const [event, now] = Array.isArray(item) ? item : [item, 0];
    const t = receive(model, event, now);
    model = t.model;
    sent.push(...t.send);
  }
  return { model, sent };
}

const installing = () =>
  modelWith({ screen: 'progress', running: true, busy: true, currentStep: 'packages' }, { completed: ['repository'] });
const progress = (fields: Record<string, unknown>) => ({ type: 'progress', step: 'packages', ...fields }) as SetupEvent;

describe('progress of the running step', () => {
  it.each([
    [{ phase: 'install', done: 12, total: 30, percent: 40, item: 'postgresql-15' }, { phase: 'install', done: 12, total: 30, percent: 40, item: 'postgresql-15' }],
    [{ phase: 'download', done: null, total: null, percent: null, item: null }, { phase: 'download', done: null, total: null, percent: null, item: '' }],
    // Values of the wrong kind are unknown, never guessed; a percentage stays within 0..100.
    [{ phase: 'unpack', done: '3', total: -1, percent: 140.7, item: 7 }, { phase: '', done: null, total: null, percent: 100, item: '' }],
    [{ percent: Number.NaN }, { phase: '', done: null, total: null, percent: null, item: '' }],
  ])('%o is kept as %o', (fields, kept) => {
    expect(feed(installing(), progress(fields)).model.progress.packages).toEqual(kept);
  });

  it('is ignored for a step that is none of the installation', () => {
    const before = installing();
    expect(feed(before, progress({ step: 'nonsense', percent: 5 })).model.progress).toEqual(before.progress);
  });

  it('moves the header bar with the steps completed and the running step\'s share', () => {
    let { model } = feed(installing());
    expect(progressValue(model)).toBeCloseTo(1 / 6);
    ({ model } = feed(model, progress({ percent: 50 })));
    expect(progressValue(model)).toBeCloseTo(1.5 / 6);
    ({ model } = feed(model, { type: 'done', step: 'packages', exit_code: 0 }));
    expect(progressValue(model)).toBeCloseTo(2 / 6);
    expect(progressValue({ ...model, screen: 'complete' })).toBe(1);
    // A failed step adds nothing.
    expect(progressValue({ ...installing(), failed: true, progress: { ...installing().progress, packages: { phase: 'install', done: null, total: null, percent: 90, item: '' } } })).toBeCloseTo(1 / 6);
  });

  it('starts afresh when the step runs again', () => {
    let { model } = feed(installing(), progress({ percent: 70 }), { type: 'error', step: 'packages', message: 'E: broken' });
    ({ model } = feed(retry(model).model));
    expect(model.progress.packages).toBeNull();
    ({ model } = feed(model, progress({ percent: 10 }), { type: 'step_time', step: 'packages', running: true, seconds: 0 }));
    expect(model.progress.packages).toBeNull();
    // Replayed after a reload, the time so far comes before the kept progress: it stays.
    ({ model } = feed(model, progress({ percent: 10 }), { type: 'step_time', step: 'packages', running: true, seconds: 4.5 }));
    expect(model.progress.packages?.percent).toBe(10);
  });
});

describe('step times', () => {
  it('shows a running step\'s elapsed time from its report on, and a finished one\'s duration', () => {
    const { model } = feed(
      installing(),
      [{ type: 'step_time', step: 'repository', running: false, seconds: 3.2 }, 1000],
      [{ type: 'step_time', step: 'packages', running: true, seconds: 7 }, 2000],
    );
    expect(stepSeconds(model, 'repository', 90_000)).toBe(3.2);
    expect(stepSeconds(model, 'packages', 2000)).toBe(7);
    expect(stepSeconds(model, 'packages', 14_500)).toBe(19.5);
    expect(stepSeconds(model, 'catalog', 14_500)).toBeNull();
  });

  it.each([
    [0, true, '0.0 s'], [4.25, true, '4.2 s'], [59.99, false, '59 s'], [60, true, '1 min 0 s'],
    [754.6, true, '12 min 34 s'], [3725, true, '1 h 2 min'], [-3, true, '0.0 s'],
  ])('%d seconds read "%s"', (seconds, precise, text) => {
    expect(formatSeconds(seconds, precise)).toBe(text);
  });

  it('ignores a step time without a step or a running flag', () => {
    const before = installing();
    expect(feed(before, { type: 'step_time', step: 'packages', seconds: 3 } as SetupEvent).model.timing).toEqual(before.timing);
  });
});

describe('the main button', () => {
  it.each([
    [{ currentStep: 'packages' }, 'Installing packages…'],
    [{ currentStep: 'repository' }, 'Configuring the repository…'],
    [{ currentStep: 'smoke_test' }, 'Verifying services…'],
    [{ currentStep: '', rollingBack: true }, 'Rolling back…'],
    [{ currentStep: '' }, 'Waiting for the next step…'],
  ] as const)('says what happens while busy: %o', (patch, label) => {
    const model = { ...installing(), ...patch };
    expect(primaryLabel(model)).toBe(label);
    expect(primaryEnabled(model, true)).toBe(false);
  });

  it('offers nothing once the server stopped or the wizard closed', () => {
    const failed = { ...installing(), busy: false, failed: true, failedStep: 'packages' };
    expect(primaryEnabled(failed, true)).toBe(true);
    for (const [patch, label] of [
      [{ stopped: { reason: 'signal', lines: [] } }, 'Setup stopped'],
      [{ stopped: { reason: 'closed' }, closed: true }, 'Setup wizard closed'],
    ] as const) {
      const model = { ...failed, ...patch } as Model;
      expect(primaryLabel(model)).toBe(label);
      expect(primaryEnabled(model, true)).toBe(false);
    }
  });

  it('reads Rolling back until the rollback ends', () => {
    const failed = { ...installing(), busy: false, failed: true, failedStep: 'packages' };
    let model = rollback(failed).model;
    expect(primaryLabel(model)).toBe('Rolling back…');
    ({ model } = feed(model, { type: 'rollback_complete' }));
    expect([model.rollingBack, primaryLabel(model)]).toEqual([false, 'Start installation']);
  });
});

describe('lines the server skipped', () => {
  it('are noted where they were skipped, in the step the event names', () => {
    const { model } = feed(
      installing(),
      { type: 'output', line: 'a' },
      { type: 'output_skipped', step: 'packages', count: 812 },
      { type: 'output', line: 'b' },
      { type: 'output_skipped', step: 'packages', count: 'many' } as unknown as SetupEvent,
      { type: 'output_skipped', step: 'catalog', count: 0 },
    );
    expect(logText(model.output.packages)).toBe('a\n[812 skipped]\nb');
    expect(model.output.catalog.empty).toBe(true);
  });
});

describe('the run record and the complete log', () => {
  it.each([
    [{ type: 'run_log', path: '/var/log/norvex-setup/2027-01-03T15-20-00.log' }, '/var/log/norvex-setup/2027-01-03T15-20-00.log'],
    [{ type: 'run_log', path: null }, null],
    [{ type: 'run_log', path: 5 }, null],
  ])('%o', (event, runLog) => {
    expect(feed(installing(), event as SetupEvent).model.runLog).toBe(runLog);
  });

  it('is had from Download log while the server runs, from the record once it stopped', () => {
    const real = { ...installing(), runLog: '/var/log/norvex-setup/a.log' };
    expect(completeLogPlace(real)).toBe('Download log has every line.');
    expect(completeLogPlace({ ...real, closed: true })).toBe('the run record /var/log/norvex-setup/a.log on the setup host has every line.');
    expect(completeLogPlace({ ...installing(), runLog: null, stopped: { reason: 'closed' }, closed: true })).toBe('');
  });
});

describe('a server that stops', () => {
  it('by a signal: keeps the lines the terminal printed and leaves nothing to retry', () => {
    const lines = [
      'Setup interrupted by SIGTERM.',
      'The admin configuration created in the web session stays at /etc/norvex/norvex-dir.d/console/admin.conf; its password was handed out there.',
    ];
    const { model } = feed(
      installing(),
      { type: 'error', step: 'packages', message: 'Setup interrupted by SIGTERM.' },
      { type: 'server_stopped', reason: 'signal', signal: 'SIGTERM', lines: [...lines, 7] },
    );
    expect(model.stopped).toEqual({ reason: 'signal', lines });
    expect([model.failed, model.busy, model.closed]).toEqual([true, false, false]);
    expect(primaryEnabled(model, true)).toBe(false);
    expect(primaryLabel(model)).toBe('Setup stopped');
  });

  it('closed by another page: closed here too, and the password forgotten', () => {
    const done = modelWith({ screen: 'complete', allDone: true, admin: { username: 'admin', password: 'pw' } });
    const { model } = feed(done, { type: 'server_stopped', reason: 'closed' });
    expect(model).toMatchObject({ closed: true, admin: null, stopped: { reason: 'closed' } });
  });
});

describe('the status region', () => {
  it('announces each start, end and failure, not the lines', () => {
    const seen: string[] = [];
    let model = primary(modelWith({ screen: 'progress' })).model;
    seen.push(model.announcement);
    for (const event of [
      { type: 'step_time', step: 'repository', running: false, seconds: 2.5 },
      { type: 'done', step: 'repository', exit_code: 0 },
      { type: 'output', line: 'Get:1 http://deb.debian.org bookworm InRelease' },
      { type: 'error', step: 'packages', message: 'E: Unable to locate package' },
    ] as SetupEvent[]) {
      model = receive(model, event).model;
      if (model.announcement !== seen.at(-1)) seen.push(model.announcement);
    }
    expect(seen).toEqual([
      'Step 1 of 6: Configure repository started.',
      'Configure repository completed in 2.5 s. Step 2 of 6: Install packages started.',
      'Install packages failed.',
    ]);
  });

  it('announces the end of the installation once', () => {
    const last = modelWith({ screen: 'progress', running: true, busy: true, currentStep: 'smoke_test', ended: ['repository', 'packages', 'catalog', 'admin', 'proxy'] }, {
      completed: ['repository', 'packages', 'catalog', 'admin', 'proxy'],
    });
    expect(receive(last, { type: 'done', step: 'smoke_test', exit_code: 0 }).model.announcement).toBe('All installation steps completed.');
  });
});
