// The client's whole state for one page load: what the server last reported, what the
// user chose, and where the wizard stands. Changed only by the functions in events.ts
// and actions.ts, each of which returns a new model and the requests to send.
import { StepLog } from './log';
import { STEPS, type AdminCredentials, type Request, type RepositoryChoice, type RunRequest, type SetupState, type Step } from './protocol';

/** The latest progress a running step's package manager reported. */
export interface StepProgress {
  phase: 'download' | 'install' | '';
  done: number | null;
  total: number | null;
  /** 0..100, or null: indeterminate. */
  percent: number | null;
  item: string;
}

/** A step's time as the server last reported it, and when that report came (ms, page clock). */
export interface StepTiming {
  running: boolean;
  seconds: number;
  at: number;
}

/** Why the server stopped, as it told the open pages before it closed their sockets. */
export type Stopped = { reason: 'closed' } | { reason: 'signal'; lines: string[] };

export type Screen = 'welcome' | 'platform' | 'repository' | 'progress' | 'complete';
export const SCREENS: readonly Screen[] = ['welcome', 'platform', 'repository', 'progress', 'complete'];

export interface Model {
  state: SetupState;
  repository: RepositoryChoice;
  login: string;
  password: string;
  chosenPath: string;
  pathAcknowledged: boolean;
  admin: AdminCredentials | null;
  tapeSupport: boolean;
  allowTapeRepositories: boolean;

  screen: Screen;
  busy: boolean;
  error: string;
  failed: boolean;
  failedStep: string;
  running: boolean;
  allDone: boolean;
  currentStep: Step | '';
  closed: boolean;
  /** Each step's log; a log only grows, and is replaced when the step's log starts over. */
  output: Record<Step, StepLog>;
  /** Lines appended to any log since the page loaded: changes whenever a log grew. */
  outputLines: number;
  panelOpen: Record<Step, boolean>;
  /** Whether the first "state" of this page load has chosen the screen to land on. */
  landed: boolean;
  /** A restore of the admin credentials was asked for (after a reload). */
  restoringAdmin: boolean;
  /** The admin credentials shown came from such a restore, not from the admin step. */
  adminRestored: boolean;
  /**
   * The running step was started by another page (or before this page loaded): its end
   * starts nothing here, since the page that started it goes on with the next step.
   */
  following: boolean;
  /**
   * Steps this page saw succeed, or found done when it landed or in the kept logs: the
   * installation goes on here with the first step not among them.
   */
  ended: Step[];
  progress: Record<Step, StepProgress | null>;
  timing: Record<Step, StepTiming | null>;
  /** The run record file on the host; null when the run writes none (a dry run); undefined until told. */
  runLog: string | null | undefined;
  stopped: Stopped | null;
  rollingBack: boolean;
  /** The last step start, end or failure, for the status region. */
  announcement: string;
}

export interface Transition {
  model: Model;
  send: Request[];
}

export function initialState(): SetupState {
  return {
    distro: '',
    version: '',
    package_manager: '',
    pretty_name: '',
    arch: '',
    codename: '',
    hostname: '',
    completed: [],
    finished: false,
    setup_version: '',
    peer_is_loopback: true,
    dry_run: false,
    subscription_credentials_in_browser: false,
    subscription_credentials_on_terminal: false,
    platform_supported: true,
    package_manager_supported: true,
    package_manager_error: '',
    repo_os_path: '',
    known_repo_os_paths: [],
    suggested_repo_os_paths: [],
  };
}

function perStep<T>(value: T): Record<Step, T> {
  return Object.fromEntries(STEPS.map((step) => [step, value])) as Record<Step, T>;
}

export function emptyOutput(): Record<Step, StepLog> {
  return Object.fromEntries(STEPS.map((step) => [step, new StepLog()])) as Record<Step, StepLog>;
}

export function closedPanels(): Record<Step, boolean> {
  return perStep(false);
}

export function initialModel(): Model {
  return {
    state: initialState(),
    repository: 'subscription',
    login: '',
    password: '',
    chosenPath: '',
    pathAcknowledged: false,
    admin: null,
    tapeSupport: true,
    allowTapeRepositories: false,
    screen: 'welcome',
    busy: false,
    error: '',
    failed: false,
    failedStep: '',
    running: false,
    allDone: false,
    currentStep: '',
    closed: false,
    output: emptyOutput(),
    outputLines: 0,
    panelOpen: closedPanels(),
    landed: false,
    restoringAdmin: false,
    adminRestored: false,
    following: false,
    ended: [],
    progress: perStep<StepProgress | null>(null),
    timing: perStep<StepTiming | null>(null),
    runLog: undefined,
    stopped: null,
    rollingBack: false,
    announcement: '',
  };
}

export function isCompleted(model: Model, step: string): boolean {
  return model.state.completed.includes(step);
}

/** The repository OS path the installation will use, or empty when none is known yet. */
export function repositoryPath(model: Model): string {
  return model.state.platform_supported ? model.state.repo_os_path : model.chosenPath;
}

export function runRequest(model: Model, step: Step): RunRequest {
  const inBrowser = model.state.subscription_credentials_in_browser;
  return {
    action: 'run',
    step,
    repository: model.repository,
    repository_login: inBrowser ? model.login : '',
    repository_password: inBrowser ? model.password : '',
    distro: model.state.distro,
    version: model.state.version,
    repo_os_path: model.state.platform_supported ? '' : model.chosenPath,
    tape_support: model.tapeSupport,
    allow_tape_repositories: model.tapeSupport && model.allowTapeRepositories,
  };
}
