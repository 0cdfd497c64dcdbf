// The texts the summary screen derives from the run: the installation log and the
// WebUI login links.
import type { StepLog } from './log';
import { STEPS, STEP_LABELS, type Step } from './protocol';

export const LOG_FILE_NAME = 'norvex-setup-installation.log';
export const WEBUI_PATH = '/norvex-webui-new';

/**
 * Every step's output under a "## <label>" heading, in step order; empty steps are left
 * out. Built when asked for: the page never holds it as one text otherwise.
 */
export function installationLog(output: Record<Step, StepLog>): string {
  return STEPS.map((step) => ({ step, text: output[step].text().trimEnd() }))
    .filter(({ text }) => text !== '')
    .map(({ step, text }) => `## ${STEP_LABELS[step]}\n${text}`)
    .join('\n\n');
}

export function hasInstallationLog(output: Record<Step, StepLog>): boolean {
  return STEPS.some((step) => !output[step].empty);
}

export interface LoginLink {
  label: string;
  url: string;
}

function hostForUrl(host: string): string {
  if (host.includes(':') && !(host.startsWith('[') && host.endsWith(']'))) return `[${host}]`;
  return host;
}

/** The WebUI addresses to offer, each listed once however it is spelled. */
export function loginLinks(hostname: string, browserHost: string): LoginLink[] {
  const candidates: [string, string][] = [
    ['Loopback IPv4', '127.0.0.1'],
    ['Localhost', 'localhost'],
    ['Hostname', hostname],
    ['Current browser host', browserHost],
  ];
  const links: LoginLink[] = [];
  const seen = new Set<string>();
  for (const [label, raw] of candidates) {
    const host = raw.trim();
    if (host === '') continue;
    const url = `https://${hostForUrl(host)}${WEBUI_PATH}`;
    const key = url.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    links.push({ label, url });
  }
  return links;
}
