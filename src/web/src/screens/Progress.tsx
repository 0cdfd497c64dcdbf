import { ChevronDown, ChevronRight, CircleCheck, Circle, CircleX } from 'lucide-preact';
import { useEffect, useRef } from 'preact/hooks';
import { LogActions, RunRecord } from '../components/LogActions';
import { LogView } from '../components/LogView';
import { ProgressBar } from '../components/ProgressBar';
import { rollback, stepNumber } from '../actions';
import { formatSeconds } from '../events';
import { isCompleted, type Model, type StepProgress } from '../model';
import { STEPS, STEP_LABELS, type Step } from '../protocol';
import { completeLogPlace } from '../summary';
import type { ScreenProps } from './types';

/** Seconds a step has run: its reported time, and for a running one the time since the report. */
export function stepSeconds(model: Model, step: Step, now: number): number | null {
  const timing = model.timing[step];
  if (timing === null) return null;
  return timing.running ? timing.seconds + Math.max(0, now - timing.at) / 1000 : timing.seconds;
}

/** The running step, or the one that failed; none when nothing runs. */
function activeStep(model: Model): Step | null {
  const step = model.currentStep;
  if (step === '' || isCompleted(model, step)) return null;
  return step;
}

function StepTime({ model, step, now }: { model: Model; step: Step; now: number }) {
  const seconds = stepSeconds(model, step, now);
  if (seconds === null) return null;
  const running = model.timing[step]?.running === true && model.stopped === null;
  return (
    <span class="step-time">
      {running ? `running for ${formatSeconds(seconds, false)}` : formatSeconds(seconds)}
    </span>
  );
}

function StepPanel({ step, model, set, now, where }: { step: Step; now: number; where: string } & Pick<ScreenProps, 'model' | 'set'>) {
  const done = isCompleted(model, step);
  // A step that failed stays current (Retry runs it) but no longer shows as running.
  const current = model.currentStep === step && !done;
  const running = current && !model.failed && model.stopped === null;
  const failed = current && (model.failed || model.stopped !== null);
  const open = model.panelOpen[step];
  const regionId = `step-${step}-output`;
  return (
    <li class={`step${done ? ' step-done' : ''}${current ? ' step-current' : ''}`} data-step={step}>
      <button
        type="button"
        class="step-head"
        aria-expanded={open}
        aria-controls={regionId}
        onClick={() => set({ panelOpen: { ...model.panelOpen, [step]: !open } })}
      >
        {open ? <ChevronDown aria-hidden="true" /> : <ChevronRight aria-hidden="true" />}
        <span class="step-label">{STEP_LABELS[step]}</span>
        <StepTime model={model} step={step} now={now} />
        {running && <span class="spinner" role="img" aria-label="Running" />}
        {failed && <CircleX class="step-failed" role="img" aria-label="Failed" />}
        {done && <CircleCheck class="step-mark" role="img" aria-label="Completed" />}
        {!done && !current && <Circle class="step-pending" aria-hidden="true" />}
      </button>
      <div id={regionId} hidden={!open}>
        <LogView log={model.output[step]} lineTotal={model.outputLines} label={`${STEP_LABELS[step]} output`} where={where} />
      </div>
    </li>
  );
}

/** What the package manager is at: "Installing postgresql-15", "12 of 30 packages". */
function workText(progress: StepProgress | null): { doing: string; count: string } {
  if (progress === null) return { doing: '', count: '' };
  const verb = progress.phase === 'download' ? 'Downloading' : progress.phase === 'install' ? 'Installing' : '';
  const doing = progress.item !== '' ? (verb === '' ? progress.item : `${verb} ${progress.item}`) : verb === '' ? '' : `${verb} packages`;
  const count = progress.done !== null && progress.total !== null ? `${progress.done} of ${progress.total} packages` : '';
  return { doing, count };
}

function headline(model: Model, step: Step | null): string {
  if (model.allDone) return `All ${STEPS.length} steps completed`;
  if (step === null) {
    const completed = STEPS.filter((s) => isCompleted(model, s)).length;
    return completed === 0 ? `${STEPS.length} steps to run` : `${completed} of ${STEPS.length} steps completed`;
  }
  if (model.stopped !== null) return `${stepNumber(step)} stopped: ${STEP_LABELS[step]}`;
  if (model.failed) return `${stepNumber(step)} failed: ${STEP_LABELS[step]}`;
  return `${stepNumber(step)}: ${STEP_LABELS[step]}`;
}

/** The step that runs now: step k of n, its bar, what it is at and for how long. */
function Work({ model, now }: { model: Model; now: number }) {
  const step = activeStep(model);
  const running = step !== null && model.busy && !model.failed && model.stopped === null;
  const progress = step === null ? null : model.progress[step];
  const { doing, count } = workText(running ? progress : null);
  const seconds = step === null ? null : stepSeconds(model, step, now);
  const percent = progress?.percent ?? null;
  return (
    <>
      <h2 id="work-title">{headline(model, step)}</h2>
      {running && (
        <div class="work-detail">
          <ProgressBar
            value={percent}
            label={`${STEP_LABELS[step]} progress`}
            valueText={percent === null ? undefined : `${percent} %${doing === '' ? '' : `, ${doing}`}`}
            className="step-bar"
          />
          <p class="work-facts">
            {doing !== '' && <span class="work-item">{doing}</span>}
            {count !== '' && <span class="work-count">{count}</span>}
            {percent !== null && <span class="work-percent">{percent} %</span>}
            {seconds !== null && <span class="work-elapsed">Elapsed {formatSeconds(seconds, false)}</span>}
          </p>
        </div>
      )}
    </>
  );
}

export function Progress({ model, connected, apply, set, notify, logUrl, now }: ScreenProps) {
  const work = useRef<HTMLElement>(null);
  const wasRunning = useRef(model.running);
  // "Start installation" leaves a disabled button behind: the focus goes to the work.
  useEffect(() => {
    if (model.running && !wasRunning.current) work.current?.focus();
    wasRunning.current = model.running;
  }, [model.running]);
  const where = completeLogPlace(model);
  const hasLog = STEPS.some((step) => !model.output[step].empty);
  return (
    <div class="progress-screen">
      <section class="work" ref={work} tabIndex={-1} aria-labelledby="work-title">
        <Work model={model} now={now} />
      </section>
      <ol class="steps">
        {STEPS.map((step) => (
          <StepPanel key={step} step={step} model={model} set={set} now={now} where={where} />
        ))}
      </ol>
      {hasLog && <LogActions model={model} logUrl={logUrl} notify={notify} />}
      {model.allDone && (
        <div class="notice notice-success">
          <p> Installation steps completed. Review the setup summary for login options and next steps. </p>
        </div>
      )}
      {model.failed && model.stopped === null && !model.closed && (
        <div class="notice notice-warning">
          <div>
            <p>
              {' '}
              Rollback removes the wizard-created admin configuration and clears setup progress. Installed packages and
              repository changes remain.{' '}
            </p>
            <RunRecord model={model} />
          </div>
          <button type="button" class="button secondary" disabled={model.busy || !connected} onClick={() => apply(rollback)}>
            Rollback
          </button>
        </div>
      )}
      <div class="visually-hidden" role="status">
        {model.announcement}
      </div>
    </div>
  );
}
