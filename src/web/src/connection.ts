// The one WebSocket the page shares with the setup service. A socket is opened only
// when a request is to be sent and the previous one is gone: there is no automatic
// reconnect, the user reloads or presses a button.
import { parseEvent, type Request, type SetupEvent } from './protocol';

export const CANNOT_CONNECT =
  'Cannot connect to the setup service. Check that norvex-setup is still running, then reload this page.';
export const TOKEN_INVALID =
  'The setup token is missing or invalid. Open the complete URL printed by the currently running norvex-setup, including its ?token=... parameter.';
export const DISCONNECTED =
  'Disconnected from the setup service. Check that norvex-setup is still running, then reload this page.';
export const CONNECTING = 'Connecting to the setup service…';

const FORBIDDEN = 403;

export interface ConnectionStatus {
  connected: boolean;
  everConnected: boolean;
  message: string;
}

export interface Endpoints {
  socketUrl: string;
  probeUrl: string;
  /** The run's complete log (a path on the page's origin). */
  logUrl: string;
}

/** Percent-encodes every byte but the unreserved ones, as the printed setup URL does. */
function percentEncode(text: string): string {
  return encodeURIComponent(text).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
}

/** The session endpoints for a page loaded from `location`, carrying the page's own token. */
export function endpointsFor(location: { protocol: string; host: string; search: string }): Endpoints {
  const token = new URLSearchParams(location.search).get('token') ?? '';
  const query = `?token=${percentEncode(token)}`;
  const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
  return { socketUrl: `${scheme}://${location.host}/ws${query}`, probeUrl: `/ws${query}`, logUrl: `/log${query}` };
}

export class SetupConnection {
  private socket: WebSocket | null = null;
  private pending: string[] = [];
  private status: ConnectionStatus = { connected: false, everConnected: false, message: '' };

  constructor(
    private readonly endpoints: Endpoints,
    private readonly onEvent: (event: SetupEvent) => void,
    private readonly onStatus: (status: ConnectionStatus) => void,
  ) {}

  send(request: Request): void {
    const text = JSON.stringify(request);
    const socket = this.socket;
    if (socket === null || socket.readyState === WebSocket.CLOSING || socket.readyState === WebSocket.CLOSED) {
      this.open();
      this.pending.push(text);
    } else if (socket.readyState === WebSocket.CONNECTING) {
      this.pending.push(text);
    } else {
      socket.send(text);
    }
  }

  private setStatus(change: Partial<ConnectionStatus>): void {
    this.status = { ...this.status, ...change };
    this.onStatus(this.status);
  }

  private open(): void {
    const socket = new WebSocket(this.endpoints.socketUrl);
    this.socket = socket;
    this.pending = [];
    socket.onopen = () => {
      socket.send(JSON.stringify({ action: 'state' }));
      // What the steps printed so far, and the running step as it goes on: a page that
      // (re)loads mid-run carries on where the installation is.
      socket.send(JSON.stringify({ action: 'output_history' }));
      for (const text of this.pending) socket.send(text);
      this.pending = [];
    };
    socket.onmessage = (message) => {
      if (typeof message.data !== 'string') return;
      const event = parseEvent(message.data);
      if (event === null) return;
      if (!this.status.connected || this.status.message !== '') {
        this.setStatus({ connected: true, everConnected: true, message: '' });
      }
      this.onEvent(event);
    };
    socket.onerror = () => {
      this.setStatus({ message: CANNOT_CONNECT });
      void this.probeToken(socket);
    };
    socket.onclose = () => {
      if (this.socket === socket) this.pending = [];
      this.setStatus({ connected: false, message: this.status.message || DISCONNECTED });
    };
  }

  /** Tells a rejected token apart from a server that is gone. */
  private async probeToken(socket: WebSocket): Promise<void> {
    try {
      const response = await fetch(this.endpoints.probeUrl, { cache: 'no-store' });
      if (response.status === FORBIDDEN && this.socket === socket) {
        this.setStatus({ message: TOKEN_INVALID });
      }
    } catch {
      // The server is unreachable: the message already says so.
    }
  }
}
