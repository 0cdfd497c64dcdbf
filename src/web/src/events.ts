// How the client reacts to each event of the setup session. Every reaction is a plain
// function: the model before, the event, and out come the new model and the requests
// to send (the walk through the steps is driven from here).
import { startStep } from './actions';
import { initialState, isCompleted, type Model, type Transition } from './model';
import { STEPS, isStep, type AdminCredentials, type SetupEvent, type SetupState } from './protocol';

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
  let next: Model = { ...model, state };
  const send: Transition['send'] = [];
  if (isCompleted(next, 'admin') && next.admin === null) send.push({ action: 'restore_admin_credentials' });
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
  return { model: next, send };
}

function failedStepOf(model: Model, step: string | undefined): string {
  return step || model.currentStep || 'repository';
}

function onDone(model: Model, eventStep: string, exitCode: number): Transition {
  const step = eventStep || model.currentStep;
  if (exitCode !== 0) {
    return only({ ...model, failed: true, failedStep: failedStepOf(model, step), busy: false });
  }
  const completed = step === '' || model.state.completed.includes(step) ? model.state.completed : [...model.state.completed, step];
  let next: Model = {
    ...model,
    state: { ...model.state, completed },
    panelOpen: isStep(step) ? { ...model.panelOpen, [step]: false } : model.panelOpen,
  };
  const missing = STEPS.find((s) => !completed.includes(s));
  if (missing !== undefined) return startStep(next, missing);
  next = { ...next, login: '', password: '', busy: false, currentStep: '', allDone: true };
  return only(next);
}

export function receive(model: Model, event: SetupEvent): Transition {
  switch (event.type) {
    case 'state':
      return onState(model, event);
    case 'output': {
      const step = model.currentStep;
      if (step === '') return only(model);
      const line = typeof event.line === 'string' ? event.line : '';
      return only({ ...model, output: { ...model.output, [step]: model.output[step] + line + '\n' } });
    }
    case 'error':
      return only({
        ...model,
        error: typeof event.message === 'string' ? event.message : '',
        failed: true,
        failedStep: failedStepOf(model, typeof event.step === 'string' ? event.step : ''),
        busy: false,
      });
    case 'admin_credentials': {
      const { type: _type, ...credentials } = event;
      return only({ ...model, admin: credentials as AdminCredentials });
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
        state: { ...model.state, completed: [] },
        admin: null,
        running: false,
        allDone: false,
        busy: false,
        failed: false,
        failedStep: '',
        currentStep: '',
      });
    case 'closed':
      return only({ ...model, closed: true, admin: null });
    default:
      return only(model);
  }
}
