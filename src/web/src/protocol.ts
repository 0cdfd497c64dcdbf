// Requests and events of the setup session, as the server speaks them.

export const STEPS = ['repository', 'packages', 'catalog', 'admin', 'proxy', 'smoke_test'] as const;
export type Step = (typeof STEPS)[number];

export const STEP_LABELS: Record<Step, string> = {
  repository: 'Configure repository',
  packages: 'Install packages',
  catalog: 'Initialize catalog when needed',
  admin: 'Create initial admin account',
  proxy: 'Enable loopback WebUI proxy',
  smoke_test: 'Verify required services',
};

export function isStep(name: string): name is Step {
  return (STEPS as readonly string[]).includes(name);
}

export type RepositoryChoice = 'subscription' | 'community';

/** The fields of the last "state" event. */
export interface SetupState {
  distro: string;
  version: string;
  package_manager: string;
  pretty_name: string;
  arch: string;
  codename: string;
  hostname: string;
  completed: string[];
  finished: boolean;
  setup_version: string;
  peer_is_loopback: boolean;
  dry_run: boolean;
  subscription_credentials_in_browser: boolean;
  subscription_credentials_on_terminal: boolean;
  platform_supported: boolean;
  package_manager_supported: boolean;
  package_manager_error: string;
  repo_os_path: string;
  known_repo_os_paths: string[];
  suggested_repo_os_paths: string[];
  tape_support?: boolean;
  allow_tape_repositories?: boolean;
  /** Why no step may run on this host (set up already, or its admin configuration exists). */
  existing_setup_refusal?: string;
  /** Why a distribution the server recognised has no repository of its own (no VERSION_ID). */
  platform_missing_version?: string;
}

export interface RunRequest {
  action: 'run';
  step: Step;
  repository: RepositoryChoice;
  repository_login: string;
  repository_password: string;
  distro: string;
  version: string;
  repo_os_path: string;
  tape_support: boolean;
  allow_tape_repositories: boolean;
}

export type Request =
  | { action: 'state' }
  | RunRequest
  | { action: 'rollback' }
  | { action: 'restore_admin_credentials' }
  | { action: 'output_history' }
  | { action: 'close' };

export interface AdminCredentials {
  username: string;
  password?: string;
  password_printed_to_terminal?: boolean;
  dry_run?: boolean;
}

export type SetupEvent =
  | ({ type: 'state' } & Partial<SetupState>)
  | { type: 'output'; line: string }
  | { type: 'error'; step?: string; message?: string }
  | ({ type: 'admin_credentials' } & AdminCredentials)
  | { type: 'done'; step?: string; exit_code?: number }
  | OutputHistoryEvent
  | { type: 'rollback_complete' }
  | { type: 'closed' }
  | ProgressEvent
  | StepTimeEvent
  | { type: 'output_skipped'; step?: string; count?: number }
  | { type: 'run_log'; path?: string | null }
  | ServerStoppedEvent;

/** How far the running step is, as its package manager tells it. */
export interface ProgressEvent {
  type: 'progress';
  step?: string;
  phase?: string;
  done?: number | null;
  total?: number | null;
  /** 0..100, or null when it cannot be read: then the step's progress is indeterminate. */
  percent?: number | null;
  item?: string | null;
}

/** A step started (running, 0 s, or the seconds so far after a reload) or ended (its duration). */
export interface StepTimeEvent {
  type: 'step_time';
  step?: string;
  running?: boolean;
  seconds?: number;
}

/** The server is stopping: another page closed the wizard, or a signal ended it. */
export interface ServerStoppedEvent {
  type: 'server_stopped';
  reason?: string;
  signal?: string;
  /** What the program wrote on its terminal about it, one line each. */
  lines?: unknown;
}

/** A step's kept output, sent to a page that asks after it loaded. */
export interface OutputHistoryEvent {
  type: 'output_history';
  step?: string;
  lines?: unknown;
  dropped_lines?: number;
  running?: boolean;
  /** How the step's latest run ended: its "done" or "error" event; absent while it runs. */
  result?: { type?: string; step?: string; exit_code?: number; message?: string };
}

/** Parses one WebSocket message; anything that is not a JSON object with a text type is null. */
export function parseEvent(text: string): SetupEvent | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  if (typeof (value as { type?: unknown }).type !== 'string') return null;
  return value as SetupEvent;
}
