// What the user's buttons do, as plain functions of the model.
import { closedPanels, emptyOutput, isCompleted, repositoryPath, runRequest, SCREENS, type Model, type Transition } from './model';
import { STEPS, STEP_LABELS, isStep, type Step } from './protocol';

function only(model: Model): Transition {
  return { model, send: [] };
}

/** Runs one step. Starting "repository" begins the installation afresh. */
export function startStep(model: Model, step: Step): Transition {
  let next = model;
  if (step === 'repository') {
    next = {
      ...next,
      running: true,
      allDone: false,
      admin: isCompleted(next, 'admin') ? next.admin : null,
      output: emptyOutput(),
      panelOpen: closedPanels(),
    };
  }
  next = {
    ...next,
    busy: true,
    error: '',
    failed: false,
    currentStep: step,
    panelOpen: { ...next.panelOpen, [step]: true },
    progress: { ...next.progress, [step]: null },
    announcement: startedText(step),
  };
  return { model: next, send: [runRequest(next, step)] };
}

/** "Step k of n" of a step. */
export function stepNumber(step: Step): string {
  return `Step ${STEPS.indexOf(step) + 1} of ${STEPS.length}`;
}

export function startedText(step: Step): string {
  return `${stepNumber(step)}: ${STEP_LABELS[step]} started.`;
}

/** Where an installation goes on: its first step not completed ("repository" when none is). */
function firstMissingStep(model: Model): Step {
  return STEPS.find((step) => !isCompleted(model, step)) ?? 'repository';
}

export function rollback(model: Model): Transition {
  return {
    model: { ...model, busy: true, error: '', currentStep: '', rollingBack: true, announcement: 'Rollback started.' },
    send: [{ action: 'rollback' }],
  };
}

/** Runs the failed step again; a failed rollback is rolled back again. */
export function retry(model: Model): Transition {
  if (model.failedStep === 'rollback') return rollback(model);
  return startStep(model, isStep(model.failedStep) ? model.failedStep : 'repository');
}

export function closeWizard(model: Model): Transition {
  return { model, send: [{ action: 'close' }] };
}

/**
 * The header's bar, 0..1: the share of the installation's steps completed, with the running
 * step's own share where its percentage is known. Nothing is installed before the progress
 * screen, and everything once the summary shows.
 */
export function progressValue(model: Model): number {
  if (model.screen === 'complete') return 1;
  if (model.screen !== 'progress') return 0;
  const completed = STEPS.filter((step) => isCompleted(model, step)).length;
  const step = model.currentStep;
  const percent = step !== '' && !model.failed && !isCompleted(model, step) ? (model.progress[step]?.percent ?? 0) : 0;
  return Math.min(1, (completed + percent / 100) / STEPS.length);
}

/** What a running step is doing, for the button that waits for it. */
export const RUNNING_LABELS: Record<Step, string> = {
  repository: 'Configuring the repository…',
  packages: 'Installing packages…',
  catalog: 'Initializing the catalog…',
  admin: 'Creating the admin account…',
  proxy: 'Enabling the WebUI proxy…',
  smoke_test: 'Verifying services…',
};

export function primaryLabel(model: Model): string {
  if (model.screen !== 'progress') return 'Continue';
  if (model.stopped !== null) return model.stopped.reason === 'closed' ? 'Setup wizard closed' : 'Setup stopped';
  if (model.closed) return 'Setup wizard closed';
  if (model.allDone) return 'Show setup summary';
  if (model.busy) {
    if (model.currentStep !== '') return RUNNING_LABELS[model.currentStep];
    return model.rollingBack ? 'Rolling back…' : 'Waiting for the next step…';
  }
  if (model.failed) return 'Retry';
  return model.state.completed.length > 0 ? 'Continue installation' : 'Start installation';
}

/** Whether the state has said where subscription credentials are entered. */
export function credentialPlaceKnown(model: Model): boolean {
  const s = model.state;
  return s.dry_run || s.subscription_credentials_in_browser || s.subscription_credentials_on_terminal;
}

/** The screen's own condition for its primary button (busy and connection aside). */
export function screenReady(model: Model): boolean {
  const s = model.state;
  switch (model.screen) {
    case 'welcome':
      return typeof s.existing_setup_refusal !== 'string';
    case 'platform':
      if (s.setup_version === '' || !s.package_manager_supported) return false;
      return s.platform_supported || (model.chosenPath.trim() !== '' && model.pathAcknowledged);
    case 'repository':
      if (model.repository === 'community') return true;
      if (!credentialPlaceKnown(model)) return false;
      if (s.subscription_credentials_in_browser) return model.login !== '' && model.password !== '';
      return true;
    default:
      return true;
  }
}

export function primaryEnabled(model: Model, connected: boolean): boolean {
  return !model.busy && connected && !model.closed && model.stopped === null && screenReady(model);
}

export function primary(model: Model): Transition {
  switch (model.screen) {
    case 'welcome':
      return { model: { ...model, screen: 'platform' }, send: [{ action: 'state' }] };
    case 'platform':
      return only({ ...model, screen: 'repository' });
    case 'repository':
      return only({ ...model, screen: 'progress' });
    case 'progress':
      if (model.allDone) return only({ ...model, screen: 'complete' });
      if (model.failed) return retry(model);
      return startStep(model, firstMissingStep(model));
    case 'complete':
      return only(model);
  }
}

export function backVisible(model: Model): boolean {
  if (model.screen === 'platform' || model.screen === 'repository') return true;
  return model.screen === 'progress' && !model.running;
}

export function back(model: Model): Transition {
  const index = SCREENS.indexOf(model.screen);
  return only({ ...model, screen: SCREENS[Math.max(0, index - 1)] });
}

export function tapeLocked(model: Model): boolean {
  return model.running || isCompleted(model, 'packages');
}

export { repositoryPath };
