// The session's WebSocket, off the page's main thread. A step can print thousands of lines
// a second, each its own message: here every message is parsed, and the page gets the
// events in batches, at most one every BATCH_MS, so that its main thread runs one task per
// batch instead of one per line and stays free to answer the user. A message after a quiet
// spell is passed on at once.
import { SetupConnection, type ConnectionStatus, type Endpoints } from './connection';
import type { Request, SetupEvent } from './protocol';

/** What the page sends to the worker. */
export type ToSocketWorker = { endpoints: Endpoints } | { request: Request };
/** What the worker sends to the page, in the order it happened. */
export type FromSocketWorker = { events: SetupEvent[] } | { status: ConnectionStatus };

const BATCH_MS = 16;

const scope = self as unknown as {
  postMessage(message: FromSocketWorker): void;
  onmessage: ((message: MessageEvent<ToSocketWorker>) => void) | null;
};

let connection: SetupConnection | null = null;
let batch: SetupEvent[] = [];
let timer: ReturnType<typeof setTimeout> | undefined;
let lastFlush = 0;

function flush(): void {
  clearTimeout(timer);
  timer = undefined;
  lastFlush = performance.now();
  if (batch.length === 0) return;
  scope.postMessage({ events: batch });
  batch = [];
}

function onEvent(event: SetupEvent): void {
  batch.push(event);
  if (timer !== undefined) return;
  const wait = lastFlush + BATCH_MS - performance.now();
  if (wait <= 0) flush();
  else timer = setTimeout(flush, wait);
}

function onStatus(status: ConnectionStatus): void {
  flush();
  scope.postMessage({ status });
}

scope.onmessage = ({ data }) => {
  if ('endpoints' in data) {
    connection ??= new SetupConnection(data.endpoints, onEvent, onStatus);
  } else {
    connection?.send(data.request);
  }
};
