import { ChevronDown, ChevronRight, CircleCheck, Circle, CircleX } from 'lucide-preact';
import { LogView } from '../components/LogView';
import { rollback } from '../actions';
import { isCompleted } from '../model';
import { STEPS, STEP_LABELS, type Step } from '../protocol';
import type { ScreenProps } from './types';

function StepPanel({ step, model, set }: { step: Step } & Pick<ScreenProps, 'model' | 'set'>) {
  const done = isCompleted(model, step);
  // A step that failed stays current (Retry runs it) but no longer shows as running.
  const current = model.currentStep === step && !done;
  const running = current && !model.failed;
  const failed = current && model.failed;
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
        {running && <span class="spinner" role="img" aria-label="Running" />}
        {failed && <CircleX class="step-failed" role="img" aria-label="Failed" />}
        {done && <CircleCheck class="step-mark" role="img" aria-label="Completed" />}
        {!done && !current && <Circle class="step-pending" aria-hidden="true" />}
      </button>
      <div id={regionId} hidden={!open}>
        <LogView log={model.output[step]} lineTotal={model.outputLines} label={`${STEP_LABELS[step]} output`} />
      </div>
    </li>
  );
}

export function Progress({ model, connected, apply, set }: ScreenProps) {
  return (
    <div class="progress-screen">
      <ol class="steps">
        {STEPS.map((step) => (
          <StepPanel key={step} step={step} model={model} set={set} />
        ))}
      </ol>
      {model.allDone && (
        <div class="notice notice-success">
          <p>
            {' '}
            Installation steps completed. Review the setup summary for login options and next steps.{' '}
          </p>
          <button type="button" class="button secondary" onClick={() => set({ screen: 'complete' })}>
            Show setup summary
          </button>
        </div>
      )}
      {model.failed && (
        <div class="notice notice-warning">
          <p>
            {' '}
            Rollback removes the wizard-created admin configuration and clears setup progress. Installed packages and
            repository changes remain.{' '}
          </p>
          <button type="button" class="button secondary" disabled={model.busy || !connected} onClick={() => apply(rollback)}>
            Rollback
          </button>
        </div>
      )}
    </div>
  );
}
