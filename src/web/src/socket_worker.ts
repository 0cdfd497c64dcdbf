// The session's WebSocket, off the page's main thread. A step can print thousands of lines
// a second, each its own message: here every message is parsed, and the page gets the
// events in batches (EventBatcher), so that its main thread runs one task per batch instead
// of one per line and stays free to answer the user.
import { SetupConnection, type Endpoints } from './connection';
import { EventBatcher, type Batch } from './event_batcher';
import type { Request } from './protocol';

/** What the page sends to the worker. */
export type ToSocketWorker = { endpoints: Endpoints } | { request: Request };
/** What the worker sends to the page, in the order it happened. */
export type FromSocketWorker = Batch;

// At most one batch a frame of a 60 Hz display.
const BATCH_MS = 16;

const scope = self as unknown as {
  postMessage(message: FromSocketWorker): void;
  onmessage: ((message: MessageEvent<ToSocketWorker>) => void) | null;
};

const batcher = new EventBatcher(BATCH_MS, (batch) => scope.postMessage(batch));
let connection: SetupConnection | null = null;

scope.onmessage = ({ data }) => {
  if ('endpoints' in data) {
    connection ??= new SetupConnection(data.endpoints, (event) => batcher.event(event), (status) => batcher.status(status));
  } else {
    connection?.send(data.request);
  }
};
