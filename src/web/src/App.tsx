import { ArrowLeft, ArrowRight, RotateCw, WifiOff } from 'lucide-preact';
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { back, backVisible, primary, primaryEnabled, primaryLabel, progressValue, retry } from './actions';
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
  if (model.error === '') return null;
  return (
    <div class="banner banner-error" role="alert">
      <span class="banner-text">{model.error}</span>
      <button type="button" class="button small" disabled={model.busy} onClick={() => apply(retry)}>
        <RotateCw aria-hidden="true" />
        Retry
      </button>
    </div>
  );
}

function ScreenBody(props: ScreenProps & { connectionMessage: string }) {
  switch (props.model.screen) {
    case 'welcome':
      return <Welcome />;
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
    for (const event of events) {
      const next = receive(model, event);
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

  useEffect(() => {
    const setup = new WorkerConnection(endpointsFor(window.location), enqueue, onStatus);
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

  const props: ScreenProps = useMemo(
    () => ({ model, connected: status.connected, apply, set, notify }),
    [model, status.connected, apply, set, notify],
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
        <progress class="overall" max={1} value={progressValue(model)} aria-label="Setup progress" />
      </header>
      {!model.closed && <ConnectionBanner status={status} />}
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
        <ErrorBanner model={model} apply={apply} />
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
