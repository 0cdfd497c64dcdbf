import { OctagonX, TriangleAlert } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { DistroIcon } from '../components/DistroIcon';
import { repositoryPath } from '../model';
import type { ScreenProps } from './types';

/** The repository paths to offer: the suggestions first, then the other known ones. */
export function pathOptions(suggested: string[], known: string[], typed: string[]): string[] {
  const options: string[] = [];
  for (const path of [...suggested, ...known, ...typed]) {
    if (path !== '' && !options.includes(path)) options.push(path);
  }
  return options;
}

function PlatformTable({ model }: Pick<ScreenProps, 'model'>) {
  const s = model.state;
  const rows: [string, string][] = [
    ['Distribution ID', s.distro],
    ['Version', s.version],
    ['Codename', s.codename],
    ['Architecture', s.arch],
    ['Package manager', s.package_manager],
    ['Norvex repository', repositoryPath(model)],
    ['Setup version', s.setup_version],
  ];
  return (
    <table class="facts">
      <tbody>
        <tr>
          <th scope="row">Distribution</th>
          <td>
            <span class="distro">
              <DistroIcon id={s.distro} />
              {s.pretty_name || s.distro || 'Not detected'}
            </span>
          </td>
        </tr>
        {rows
          .filter(([, value]) => value !== '')
          .map(([label, value]) => (
            <tr key={label}>
              <th scope="row">{label}</th>
              <td>{value}</td>
            </tr>
          ))}
      </tbody>
    </table>
  );
}

function UnsupportedPlatform({ model, set }: Pick<ScreenProps, 'model' | 'set'>) {
  const [typed, setTyped] = useState<string[]>([]);
  const s = model.state;
  const options = pathOptions(s.suggested_repo_os_paths, s.known_repo_os_paths, typed);
  const commit = (value: string) => {
    const path = value.trim();
    if (path !== '' && !options.includes(path)) setTyped([...typed, path]);
  };
  return (
    <div class="notice notice-warning">
      <TriangleAlert aria-hidden="true" class="notice-icon" />
      <div>
        <strong>
          {typeof s.platform_missing_version === 'string'
            ? 'The version of this distribution is not known'
            : 'This distribution was not recognized'}
        </strong>
        <p>
          {typeof s.platform_missing_version === 'string' ? `${s.platform_missing_version} ` : ' '}
          Norvex does not publish a repository for this distribution. You can select a repository built for a compatible
          distribution instead. This combination is untested and unsupported.{' '}
        </p>
        <label class="field">
          <span class="field-label">Norvex repository</span>
          <input
            type="text"
            list="repo-os-paths"
            value={model.chosenPath}
            aria-describedby="repo-os-path-hint"
            onInput={(e) => set({ chosenPath: (e.target as HTMLInputElement).value })}
            onChange={(e) => commit((e.target as HTMLInputElement).value)}
          />
          <datalist id="repo-os-paths">
            {options.map((path) => (
              <option key={path} value={path} />
            ))}
          </datalist>
          <span class="field-hint" id="repo-os-path-hint">
            Choose a listed repository or type another repository name.
          </span>
        </label>
        <label class="check">
          <input
            type="checkbox"
            checked={model.pathAcknowledged}
            onChange={(e) => set({ pathAcknowledged: (e.target as HTMLInputElement).checked })}
          />
          I understand this combination is untested and unsupported.
        </label>
      </div>
    </div>
  );
}

export function Platform({ model, set, connectionMessage }: Pick<ScreenProps, 'model' | 'set'> & { connectionMessage: string }) {
  const s = model.state;
  if (s.setup_version === '') {
    if (model.error !== '' || connectionMessage !== '') return null;
    return (
      <div class="loading" role="status">
        <span class="spinner" aria-hidden="true" />
        <span class="visually-hidden">Detecting the platform…</span>
      </div>
    );
  }
  return (
    <div>
      <PlatformTable model={model} />
      {!s.package_manager_supported ? (
        <div class="notice notice-blocking">
          <OctagonX aria-hidden="true" class="notice-icon" />
          <div>
            <strong>This system cannot be set up automatically</strong>
            <p>{s.package_manager_error}</p>
          </div>
        </div>
      ) : (
        !s.platform_supported && <UnsupportedPlatform model={model} set={set} />
      )}
    </div>
  );
}
