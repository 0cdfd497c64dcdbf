import { Database, HardDrive, Monitor, OctagonX, Server, ShieldCheck } from 'lucide-preact';
import { Mascot } from '../components/Pictures';

const COMPONENTS = [
  { label: 'Director', detail: 'Job scheduling and catalog control', Icon: Server },
  { label: 'Storage Daemon', detail: 'Writes backup data', Icon: HardDrive },
  { label: 'File Daemon', detail: "Backs up this host's files", Icon: ShieldCheck },
  { label: 'PostgreSQL', detail: 'Catalog database', Icon: Database },
  { label: 'WebUI', detail: 'Browser-based management interface', Icon: Monitor },
];

const POINTS = [
  'Installs and configures Director, Storage Daemon, File Daemon, PostgreSQL, and the WebUI — all in one guided flow.',
  "Adds the official Norvex repository and installs packages using your distribution's standard package manager.",
  'Secure by default: TLS and strong admin passwords are generated automatically.',
  'Safe to run: an existing Norvex admin configuration makes setup abort before that file is changed.',
  'Transparent privilege use: setup runs as root and executes only standard, approved commands — nothing else.',
];

/** The first screen; a host no step may run on says so here, before anything is chosen. */
export function Welcome({ refusal }: { refusal?: string }) {
  return (
    <>
      {typeof refusal === 'string' && (
        <div class="notice notice-blocking" role="alert">
          <OctagonX aria-hidden="true" class="notice-icon" />
          <div>
            <strong>Setup will not run on this host</strong>
            <p>{refusal}</p>
          </div>
        </div>
      )}
      <div class="welcome">
        <div class="welcome-mascot">
          <Mascot />
        </div>
        <div class="welcome-body">
          <ul class="components" aria-label="Components">
            {COMPONENTS.map(({ label, detail, Icon }) => (
              <li key={label}>
                <Icon aria-hidden="true" class="component-icon" />
                <span class="component-label">{label}</span>
                <span class="component-detail">{detail}</span>
              </li>
            ))}
          </ul>
          <ul class="points">
            {POINTS.map((point) => (
              <li key={point}>{point}</li>
            ))}
          </ul>
        </div>
      </div>
    </>
  );
}
