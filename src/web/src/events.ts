// How the client reacts to each event of the setup session. Every reaction is a plain
// function: the model before, the event, and out come the new model and the requests
// to send (the walk through the steps is driven from here).
import { startedText, startStep } from './actions';
import { StepLog } from './log';
import { initialModel, initialState, isCompleted, type Model, type StepProgress, type Transition } from './model';
import {
  STEPS, STEP_LABELS, isStep, type AdminCredentials, type OutputHistoryEvent, type ProgressEvent, type ServerStoppedEvent,
  type SetupEvent, type SetupState, type Step, type StepTimeEvent,
} from './protocol';

function only(model: Model): Transition {
  return { model, send: [] };
}

function mergeState(current: SetupState, event: Partial<SetupState> & { type?: string }): SetupState {
  const merged = { ...current };
  const defaults = initialState() as unknown as Record<string, unknown>;
  for (const [key, value] of Object.entries(event)) {
    if (key === 'type') continue;
    // A value of the wrong JSON type would break the screens; keep what we had.
    if (key in defaults && typeof value !== typeof defaults[key]) continue;
    if (Array.isArray(defaults[key]) && !Array.isArray(value)) continue;
    (merged as unknown as Record<string, unknown>)[key] = value;
  }
  return merged;
}

function onState(model: Model, event: Partial<SetupState>): Transition {
  const state = mergeState(model.state, event);
  let next: Model = model.landed ? { ...model, state } : land({ ...model, state, landed: true, ended: state.completed.filter(isStep) });
  const send: Transition['send'] = [];
  if (isCompleted(next, 'admin') && next.admin === null && !next.restoringAdmin) {
    send.push({ action: 'restore_admin_credentials' });
    next = { ...next, restoringAdmin: true };
  }
  if (isCompleted(next, 'packages')) {
    next = {
      ...next,
      tapeSupport: typeof state.tape_support === 'boolean' ? state.tape_support : next.tapeSupport,
      allowTapeRepositories:
        typeof state.allow_tape_repositories === 'boolean' ? state.allow_tape_repositories : next.allowTapeRepositories,
    };
  }
  if (!state.platform_supported && next.chosenPath === '') {
    next = { ...next, chosenPath: state.suggested_repo_os_paths[0] ?? '' };
  }
  if (!state.subscription_credentials_in_browser) next = { ...next, login: '', password: '' };
  if (next.following && next.currentStep === '') {
    // A dry run records no completed steps: there the page goes by the ends it followed.
    const taken = takeOver(state.dry_run ? { ...next, state: { ...state, completed: model.state.completed } } : next);
    return { model: taken.model, send: [...send, ...taken.send] };
  }
  return { model: next, send };
}

/**
 * The screen a page lands on when it (re)loads into an installation that has begun: the
 * summary once it ended, else the progress; a completed step is never asked for again.
 */
function land(model: Model): Model {
  if (model.state.finished) return { ...model, screen: 'complete', running: true, allDone: true };
  if (model.state.completed.length > 0) return { ...model, screen: 'progress', running: true };
  return model;
}

function lineList(lines: unknown): string[] {
  return Array.isArray(lines) ? lines.map((line) => (typeof line === 'string' ? line : '')) : [];
}

/** A step's kept log from the service: replaces what this page had of that step. */
function onOutputHistory(model: Model, event: OutputHistoryEvent): Transition {
  const step = typeof event.step === 'string' ? event.step : '';
  if (!isStep(step)) return only(model);
  const lines = lineList(event.lines);
  const notKept = typeof event.dropped_lines === 'number' && event.dropped_lines > 0 ? event.dropped_lines : 0;
  let next: Model = {
    ...model,
    output: { ...model.output, [step]: new StepLog(notKept, lines) },
    outputLines: model.outputLines + lines.length,
  };
  // A page that has not started anything itself follows the installation that has.
  if (next.screen === 'welcome' || next.screen === 'platform' || next.screen === 'repository') {
    next = { ...next, screen: 'progress', running: true };
  }
  if (event.running === true) {
    return only({
      ...next,
      following: true,
      busy: true,
      running: true,
      error: '',
      failed: false,
      allDone: false,
      currentStep: step,
      panelOpen: { ...next.panelOpen, [step]: true },
      announcement: startedText(step),
    });
  }
  const ended = event.result?.type === 'done' && event.result.exit_code === 0 ? withEnded(next, step) : next;
  return only(withResult(ended, step, event.result));
}

/** How an earlier run of the step ended, as the page that ran it saw it; starts nothing. */
function withResult(model: Model, step: Step, result: OutputHistoryEvent['result']): Model {
  if (result?.type === 'error') {
    const message = typeof result.message === 'string' ? result.message : '';
    return { ...model, error: message, failed: true, failedStep: step, currentStep: step, busy: false };
  }
  if (result?.type !== 'done') return model;
  if (result.exit_code !== 0) return { ...model, failed: true, failedStep: step, currentStep: step, busy: false };
  const clearsFailure = model.failedStep === step;
  const ran = clearsFailure ? { ...model, failed: false, failedStep: '', error: '', currentStep: '' as const } : model;
  // A dry run records no completed steps: the page keeps the ones it saw end, and the
  // end of the installation shows only in the last step's result.
  if (!model.state.dry_run) return ran;
  const seen = ran.state.completed.includes(step) ? ran : { ...ran, state: { ...ran.state, completed: [...ran.state.completed, step] } };
  if (step === STEPS[STEPS.length - 1]) return { ...seen, allDone: true, busy: false, screen: 'complete' };
  return seen;
}

function failedStepOf(model: Model, step: string | undefined): string {
  return step || model.currentStep || 'repository';
}

/** Records that a step succeeded, as this page learnt it. */
function withEnded(model: Model, step: string): Model {
  return isStep(step) && !model.ended.includes(step) ? { ...model, ended: [...model.ended, step] } : model;
}

/**
 * The step this page goes on with: the first one it has not seen succeed. One that another
 * page ran meanwhile is asked for too: the service answers it with that run, or with its
 * log and result, and runs nothing again, so that every page ends with the same log.
 */
function nextStep(model: Model): Step | undefined {
  return STEPS.find((s) => !model.ended.includes(s));
}

/**
 * A followed run ended and no page started the next step in the meantime (the service
 * answers this page's requests only once it stops following): this page goes on.
 */
function takeOver(model: Model): Transition {
  const next: Model = { ...model, following: false };
  const missing = STEPS.find((s) => !next.state.completed.includes(s));
  // Without "repository" the installation has started over: that is the user's to begin.
  if (next.failed || missing === 'repository') return only({ ...next, busy: false });
  const step = nextStep(next);
  if (step !== undefined) return startStep(next, step);
  return only({ ...next, busy: false, allDone: true });
}

function onDone(model: Model, eventStep: string, exitCode: number): Transition {
  const step = eventStep || model.currentStep;
  if (exitCode !== 0) {
    const failedStep = failedStepOf(model, step);
    return only({ ...model, failed: true, failedStep, busy: false, following: false, announcement: failedText(failedStep) });
  }
  const completed = step === '' || model.state.completed.includes(step) ? model.state.completed : [...model.state.completed, step];
  let next: Model = withEnded({
    ...model,
    state: { ...model.state, completed },
    panelOpen: isStep(step) ? { ...model.panelOpen, [step]: false } : model.panelOpen,
  }, step);
  const missing = nextStep(next);
  next = { ...next, announcement: missing === undefined ? ALL_DONE_TEXT : completedText(next, step) };
  // The page that ran the admin step got its credentials; one that followed that run, or
  // whose request the service answered with the run of another page, asks for them.
  const send: Transition['send'] =
    step === 'admin' && next.admin === null && !next.restoringAdmin && (next.following || !next.state.dry_run)
      ? [{ action: 'restore_admin_credentials' }]
      : [];
  if (send.length > 0) next = { ...next, restoringAdmin: true };
  if (next.following) {
    // Both requests are answered only once the service has stopped following runs for it.
    if (missing !== undefined) return { model: { ...next, currentStep: '' }, send: [...send, { action: 'state' }] };
    return { model: { ...next, busy: false, currentStep: '', allDone: true, following: false }, send };
  }
  if (missing !== undefined) {
    const started = startStep(next, missing);
    const announcement = `${next.announcement} ${started.model.announcement}`.trim();
    return { model: { ...started.model, announcement }, send: [...send, ...started.send] };
  }
  next = { ...next, login: '', password: '', busy: false, currentStep: '', allDone: true, following: false };
  return { model: next, send };
}

export const ALL_DONE_TEXT = 'All installation steps completed.';

function completedText(model: Model, step: string): string {
  if (!isStep(step)) return '';
  const timing = model.timing[step];
  return timing !== null && !timing.running
    ? `${STEP_LABELS[step]} completed in ${formatSeconds(timing.seconds)}.`
    : `${STEP_LABELS[step]} completed.`;
}

function failedText(step: string): string {
  if (step === 'rollback') return 'Rollback failed.';
  return isStep(step) ? `${STEP_LABELS[step]} failed.` : 'The step failed.';
}

/** A duration as the page shows it: "4.2 s", "1 min 12 s", "1 h 2 min". */
export function formatSeconds(seconds: number, precise = true): string {
  const s = Math.max(0, seconds);
  if (s < 60) return precise ? `${(Math.floor(s * 10) / 10).toFixed(1)} s` : `${Math.floor(s)} s`;
  const whole = Math.floor(s);
  if (whole < 3600) return `${Math.floor(whole / 60)} min ${whole % 60} s`;
  return `${Math.floor(whole / 3600)} h ${Math.floor((whole % 3600) / 60)} min`;
}

function count(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? Math.floor(value) : null;
}

function onProgress(model: Model, event: ProgressEvent): Transition {
  const step = typeof event.step === 'string' ? event.step : '';
  if (!isStep(step)) return only(model);
  const percent = count(event.percent);
  const progress: StepProgress = {
    phase: event.phase === 'download' || event.phase === 'install' ? event.phase : '',
    done: count(event.done),
    total: count(event.total),
    percent: percent === null ? null : Math.min(100, percent),
    item: typeof event.item === 'string' ? event.item : '',
  };
  return only({ ...model, progress: { ...model.progress, [step]: progress } });
}

function onStepTime(model: Model, event: StepTimeEvent, now: number): Transition {
  const step = typeof event.step === 'string' ? event.step : '';
  if (!isStep(step) || typeof event.running !== 'boolean') return only(model);
  const seconds = count(event.seconds) === null ? 0 : (event.seconds as number);
  // A step that starts afresh has no progress yet; one replayed after a reload keeps the
  // progress replayed after its log.
  const progress = event.running && seconds === 0 ? { ...model.progress, [step]: null } : model.progress;
  return only({ ...model, progress, timing: { ...model.timing, [step]: { running: event.running, seconds, at: now } } });
}

function onServerStopped(model: Model, event: ServerStoppedEvent): Transition {
  const stopped: Model['stopped'] =
    event.reason === 'closed'
      ? { reason: 'closed' }
      : { reason: 'signal', lines: lineList(event.lines).filter((line) => line !== '') };
  return only({
    ...model,
    stopped,
    closed: model.closed || stopped.reason === 'closed',
    admin: stopped.reason === 'closed' ? null : model.admin,
    busy: false,
    following: false,
    rollingBack: false,
    restoringAdmin: false,
  });
}

/** `now`: the page's clock (ms) when the event arrived, for the step times. */
export function receive(model: Model, event: SetupEvent, now = 0): Transition {
  switch (event.type) {
    case 'state':
      return onState(model, event);
    case 'output': {
      const step = model.currentStep;
      if (step === '') return only(model);
      model.output[step].append([typeof event.line === 'string' ? event.line : '']);
      return only({ ...model, outputLines: model.outputLines + 1 });
    }
    case 'error': {
      const failedStep = failedStepOf(model, typeof event.step === 'string' ? event.step : '');
      return only({
        ...model,
        following: false,
        restoringAdmin: false,
        rollingBack: false,
        error: typeof event.message === 'string' ? event.message : '',
        failed: true,
        failedStep,
        busy: false,
        announcement: failedText(failedStep),
      });
    }
    case 'admin_credentials': {
      const { type: _type, ...credentials } = event;
      return only({
        ...model,
        admin: credentials as AdminCredentials,
        adminRestored: model.restoringAdmin,
        restoringAdmin: false,
      });
    }
    case 'done':
      // An exit code that is not a number cannot tell success: count it as a failure.
      return onDone(
        model,
        typeof event.step === 'string' ? event.step : '',
        typeof event.exit_code === 'number' ? event.exit_code : -1,
      );
    case 'rollback_complete':
      return only({
        ...model,
        following: false,
        ended: [],
        state: { ...model.state, completed: [] },
        admin: null,
        adminRestored: false,
        restoringAdmin: false,
        running: false,
        allDone: false,
        busy: false,
        failed: false,
        failedStep: '',
        currentStep: '',
        rollingBack: false,
        progress: initialModel().progress,
        timing: initialModel().timing,
        announcement: 'Rollback completed.',
      });
    case 'output_history':
      return onOutputHistory(model, event);
    case 'closed':
      return only({ ...model, closed: true, admin: null, busy: false });
    case 'progress':
      return onProgress(model, event);
    case 'step_time':
      return onStepTime(model, event, now);
    case 'output_skipped': {
      const step = typeof event.step === 'string' ? event.step : '';
      if (!isStep(step) || count(event.count) === null) return only(model);
      model.output[step].skipped(count(event.count) as number);
      return only({ ...model, outputLines: model.outputLines + 1 });
    }
    case 'run_log':
      return only({ ...model, runLog: typeof event.path === 'string' && event.path !== '' ? event.path : null });
    case 'server_stopped':
      return onServerStopped(model, event);
    default:
      return only(model);
  }
}
