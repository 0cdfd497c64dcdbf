// The page's side of the session socket that lives in a worker (socket_worker.ts): the same
// requests and status as SetupConnection, and the events in batches.
import type { ConnectionStatus, Endpoints } from './connection';
import type { Request, SetupEvent } from './protocol';
import type { FromSocketWorker, ToSocketWorker } from './socket_worker';
import SocketWorker from './socket_worker?worker&inline';

export class WorkerConnection {
  private readonly worker: Worker;

  constructor(
    endpoints: Endpoints,
    onEvents: (events: SetupEvent[]) => void,
    onStatus: (status: ConnectionStatus) => void,
  ) {
    this.worker = new SocketWorker();
    this.worker.onmessage = ({ data }: MessageEvent<FromSocketWorker>) => {
      if ('events' in data) onEvents(data.events);
      else onStatus(data.status);
    };
    // The worker's own address is no base for a path: the probe gets the page's origin.
    const probeUrl = new URL(endpoints.probeUrl, window.location.href).href;
    this.post({ endpoints: { ...endpoints, probeUrl } });
  }

  send(request: Request): void {
    this.post({ request });
  }

  private post(message: ToSocketWorker): void {
    this.worker.postMessage(message);
  }
}
