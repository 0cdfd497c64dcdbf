// Models and events the client tests start from.
import type { StepLog } from '../../src/web/src/log';
import { initialModel, type Model } from '../../src/web/src/model';
import type { SetupState } from '../../src/web/src/protocol';

export function stateEvent(fields: Partial<SetupState> = {}) {
  return {
    type: 'state' as const,
    distro: 'debian',
    version: '12',
    package_manager: 'apt',
    pretty_name: 'Debian GNU/Linux 12 (bookworm)',
    arch: 'x86_64',
    codename: 'bookworm',
    hostname: 'backup1',
    completed: [],
    finished: false,
    setup_version: '26.0.0~pre1921.485353610',
    peer_is_loopback: true,
    dry_run: false,
    subscription_credentials_in_browser: true,
    subscription_credentials_on_terminal: false,
    platform_supported: true,
    package_manager_supported: true,
    package_manager_error: '',
    repo_os_path: 'Debian_12',
    known_repo_os_paths: ['Debian_12', 'EL_9'],
    suggested_repo_os_paths: [],
    tape_support: true,
    allow_tape_repositories: false,
    ...fields,
  };
}

export function modelWith(patch: Partial<Model> = {}, state: Partial<SetupState> = {}): Model {
  const base = initialModel();
  return { ...base, ...patch, state: { ...base.state, ...stateEvent(state) } };
}

/** What a step's log keeps, as text: "[n earlier]" for the lines before its tail, "[n skipped]" where lines were skipped. */
export function logText(log: StepLog): string {
  const earlier = log.linesBefore(log.firstKept);
  const entries = log.entriesFrom(0).map((entry) => (typeof entry === 'string' ? entry : `[${entry.skipped} skipped]`));
  return [...(earlier > 0 ? [`[${earlier} earlier]`] : []), ...entries].join('\n');
}
