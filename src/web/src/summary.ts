// What the summary and the logs derive from the run: where its complete log is, and the
// WebUI login links.
import type { Model } from './model';

export const WEBUI_PATH = '/norvex-webui-new';

/**
 * Where every line of the run can be had, as the end of a note about lines not shown: the
 * server's complete log while it runs, the run record on the host once it has stopped, or
 * nowhere (empty) after a dry run has stopped.
 */
export function completeLogPlace(model: Model): string {
  if (!model.closed && model.stopped === null) return 'Download log has every line.';
  if (typeof model.runLog === 'string') return `the run record ${model.runLog} on the setup host has every line.`;
  return '';
}

/** Whether the server can still give the complete log. */
export function logAvailable(model: Model): boolean {
  return !model.closed && model.stopped === null;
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
