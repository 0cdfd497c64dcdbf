import { ArrowLeft, ArrowRight, RotateCw, WifiOff } from 'lucide-preact';
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { back, backVisible, primary, primaryEnabled, primaryLabel, progressValue, retry } from './actions';
import { ProgressBar } from './components/ProgressBar';
import { STEPS } from './protocol';
import { CONNECTING, endpointsFor, type ConnectionStatus } from './connection';
import { Logo, Mascot } from './components/Pictures';
import { receive } from './events';
import { initialModel, type Model, type Screen, type Transition } from './model';
import type { SetupEvent } from './protocol';
import { WorkerConnection } from './worker_connection';
import { SCREEN_TITLES, screenIntro } from './screens';
import { ScreenHistory } from './screen_history';
import { Complete } from './screens/Complete';
import { Platform } from './screens/Platform';
import { Progress } from './screens/Progress';
import { Repository } from './screens/Repository';
import { Welcome } from './screens/Welcome';
import type { ScreenProps } from './screens/types';

// How long a notification stays on screen.
const NOTICE_MS = 4000;
// Events are handled once per animation frame; a hidden tab gets no frames, so they are
// handled after this long at the latest (the walk through the steps must not wait).
const EVENT_BATCH_MAX_MS = 100;
// How often the running step's elapsed time is brought up to date.
const CLOCK_TICK_MS = 1000;
const CLOSED_TEXT = ' Setup wizard closed. You can close this browser tab now. ';

/** Whether Back or Forward of the browser may show this screen now. */
function reachable(model: Model, screen: Screen): boolean {
  if (screen === 'complete') return model.allDone;
  // Once the installation has begun, the screens before it are not shown again.
  if (model.running) return screen === 'progress';
  return true;
}

function ConnectionBanner({ status }: { status: ConnectionStatus }) {
  if (status.connected) return null;
  const text = status.message || (status.everConnected ? '' : CONNECTING);
  if (text === '') return null;
  return (
    <div class="banner banner-connection" role="status">
      <WifiOff aria-hidden="true" />
      <span>{text}</span>
    </div>
  );
}

function ErrorBanner({ model, apply }: Pick<ScreenProps, 'model' | 'apply'>) {
  if (model.error === '' || model.stopped?.reason === 'signal') return null;
  // Once the server is gone, nothing can be retried.
  const canRetry = model.stopped === null && !model.closed;
  return (
    <div class="banner banner-error" role="alert">
      <span class="banner-text">{model.error}</span>
      {canRetry && (
        <button type="button" class="button small" disabled={model.busy} onClick={() => apply(retry)}>
          <RotateCw aria-hidden="true" />
          Retry
        </button>
      )}
    </div>
  );
}

/** What the program printed on its terminal when a signal stopped it. */
function StoppedBanner({ model }: { model: Model }) {
  if (model.stopped?.reason !== 'signal') return null;
  const lines = model.stopped.lines.length > 0 ? [...model.stopped.lines] : ['norvex-setup was stopped by a signal.'];
  // The terminal's last line names the run's record, which this page learnt from run_log.
  if (typeof model.runLog === 'string') lines.push(`The complete log of this run is in ${model.runLog}.`);
  return (
    <div class="banner banner-error banner-stopped" role="alert">
      <div class="banner-text">
        {lines.map((line, i) => (
          <p key={i}>{line}</p>
        ))}
        <p>The setup service has stopped: nothing more can run from this page.</p>
      </div>
    </div>
  );
}

function ClosedNote({ closed }: { closed: boolean }) {
  const note = useRef<HTMLParagraphElement>(null);
  const wasClosed = useRef(closed);
  // The close button is disabled now: the focus goes to what happened.
  useEffect(() => {
    if (closed && !wasClosed.current) note.current?.focus();
    wasClosed.current = closed;
  }, [closed]);
  if (!closed) return null;
  return (
    <p ref={note} class="note success closed-note" tabIndex={-1}>
      {CLOSED_TEXT}
    </p>
  );
}

/** The page's clock, ticking while a step runs (for its elapsed time). */
function useClock(ticking: boolean): number {
  const [now, setNow] = useState(() => performance.now());
  useEffect(() => {
    if (!ticking) return;
    setNow(performance.now());
    const timer = window.setInterval(() => setNow(performance.now()), CLOCK_TICK_MS);
    return () => window.clearInterval(timer);
  }, [ticking]);
  return now;
}

function headerText(model: Model): string {
  const completed = STEPS.filter((step) => model.state.completed.includes(step)).length;
  if (model.screen === 'complete') return 'Setup complete';
  if (model.screen !== 'progress') return 'Installation not started';
  return `${completed} of ${STEPS.length} installation steps completed`;
}

function ScreenBody(props: ScreenProps & { connectionMessage: string }) {
  switch (props.model.screen) {
    case 'welcome':
      return <Welcome refusal={props.model.state.existing_setup_refusal} />;
    case 'platform':
      return <Platform model={props.model} set={props.set} connectionMessage={props.connectionMessage} />;
    case 'repository':
      return <Repository model={props.model} set={props.set} />;
    case 'progress':
      return <Progress {...props} />;
    case 'complete':
      return <Complete {...props} browserHost={window.location.hostname} />;
  }
}

export function App() {
  const [model, setModel] = useState<Model>(initialModel);
  const [status, setStatus] = useState<ConnectionStatus>({ connected: false, everConnected: false, message: '' });
  const [notice, setNotice] = useState('');
  // Events arrive faster than the view renders: every change starts from the latest model.
  const latest = useRef(model);
  const connection = useRef<WorkerConnection | null>(null);
  const noticeTimer = useRef<number | undefined>(undefined);
  const titleRef = useRef<HTMLHeadingElement>(null);
  const [screenHistory] = useState(() => new ScreenHistory());

  const commit = useCallback(({ model: next, send }: Transition) => {
    latest.current = next;
    setModel(next);
    screenHistory.record(next.screen);
    for (const request of send) connection.current?.send(request);
  }, []);

  const apply = useCallback((change: (m: Model) => Transition) => commit(change(latest.current)), [commit]);
  const set = useCallback((patch: Partial<Model>) => commit({ model: { ...latest.current, ...patch }, send: [] }), [commit]);
  const notify = useCallback((text: string) => {
    setNotice(text);
    window.clearTimeout(noticeTimer.current);
    noticeTimer.current = window.setTimeout(() => setNotice(''), NOTICE_MS);
  }, []);

  const queued = useRef<SetupEvent[]>([]);
  const handleQueued = useCallback(() => {
    const events = queued.current;
    if (events.length === 0) return;
    queued.current = [];
    let model = latest.current;
    const send: Transition['send'] = [];
    const now = performance.now();
    for (const event of events) {
      const next = receive(model, event, now);
      model = next.model;
      send.push(...next.send);
    }
    commit({ model, send });
  }, [commit]);
  const enqueue = useCallback(
    (events: SetupEvent[]) => {
      const first = queued.current.length === 0;
      for (const event of events) queued.current.push(event);
      if (!first || events.length === 0) return;
      const frame = window.requestAnimationFrame(() => {
        window.clearTimeout(timer);
        handleQueued();
      });
      const timer = window.setTimeout(() => {
        window.cancelAnimationFrame(frame);
        handleQueued();
      }, EVENT_BATCH_MAX_MS);
    },
    [handleQueued],
  );
  // A status change comes after the events received before it: those are handled first,
  // or the end of a closed session would show as a disconnection for a frame.
  const onStatus = useCallback(
    (next: ConnectionStatus) => {
      handleQueued();
      setStatus(next);
    },
    [handleQueued],
  );

  // The wizard's own Back is the browser's Back when the screen before is the previous
  // entry: the history moves and its popstate shows the screen.
  const goBack = useCallback(() => {
    if (screenHistory.previousIs(back(latest.current).model.screen)) {
      window.history.back();
    } else {
      apply(back);
    }
  }, [apply]);
  useEffect(() => {
    screenHistory.record(latest.current.screen);
    const onPopState = (event: PopStateEvent) => {
      const screen = screenHistory.moved(event.state);
      const current = latest.current;
      if (screen !== null && reachable(current, screen)) {
        commit({ model: { ...current, screen }, send: screen === 'platform' ? [{ action: 'state' }] : [] });
      } else {
        // Stay where the wizard is: the screen goes back on top of the history.
        screenHistory.record(current.screen);
      }
    };
    window.addEventListener('popstate', onPopState);
    return () => window.removeEventListener('popstate', onPopState);
  }, [commit]);

  const endpoints = useMemo(() => endpointsFor(window.location), []);
  useEffect(() => {
    const setup = new WorkerConnection(endpoints, enqueue, onStatus);
    connection.current = setup;
    setup.send({ action: 'state' });
  }, [enqueue, onStatus]);

  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    titleRef.current?.focus();
  }, [model.screen]);

  const ticking = model.busy && model.currentStep !== '' && model.stopped === null;
  const now = useClock(ticking);
  const props: ScreenProps = useMemo(
    () => ({ model, connected: status.connected, apply, set, notify, logUrl: endpoints.logUrl, now }),
    [model, status.connected, apply, set, notify, endpoints, now],
  );
  const intro = screenIntro(model);
  const showPrimary = model.screen !== 'complete';

  return (
    <div class="page">
      <header class="top">
        <Logo />
        <span class="product">
          Norvex Setup
          {model.state.setup_version !== '' && <span class="version">{` v${model.state.setup_version}`}</span>}
        </span>
        <ProgressBar
          className="overall"
          value={progressValue(model) * 100}
          label="Setup progress"
          valueText={headerText(model)}
        />
      </header>
      {!model.closed && model.stopped === null && <ConnectionBanner status={status} />}
      <main class="card screen" data-screen={model.screen}>
        <div class="screen-head">
          <div>
            <h1 ref={titleRef} tabIndex={-1}>
              {SCREEN_TITLES[model.screen]}
            </h1>
            {intro !== '' && <p class="intro">{intro}</p>}
          </div>
          {model.screen !== 'welcome' && <Mascot small />}
        </div>
        <StoppedBanner model={model} />
        <ErrorBanner model={model} apply={apply} />
        <ClosedNote closed={model.closed} />
        <ScreenBody {...props} connectionMessage={status.message} />
        {(backVisible(model) || showPrimary) && (
          <nav class="screen-nav" aria-label="Wizard navigation">
            {backVisible(model) && (
              <button type="button" class="button secondary" onClick={goBack}>
                <ArrowLeft aria-hidden="true" />
                Back
              </button>
            )}
            {showPrimary && (
              <button
                type="button"
                class="button primary"
                disabled={!primaryEnabled(model, status.connected)}
                onClick={() => apply(primary)}
              >
                {primaryLabel(model)}
                <ArrowRight aria-hidden="true" />
              </button>
            )}
          </nav>
        )}
      </main>
      <div class="toast" role="status" aria-live="polite">
        {notice}
      </div>
    </div>
  );
}
