// Hands events on in batches, at most one batch every `intervalMs`: an event after a quiet
// spell goes at once, the ones that follow within the interval wait for its end. A status
// change first hands on the events received before it, so that the two stay in order.
import type { ConnectionStatus } from './connection';
import type { SetupEvent } from './protocol';

export type Batch = { events: SetupEvent[] } | { status: ConnectionStatus };

export class EventBatcher {
  private batch: SetupEvent[] = [];
  private timer: ReturnType<typeof setTimeout> | undefined;
  private lastFlush = -Infinity;

  constructor(
    private readonly intervalMs: number,
    private readonly post: (batch: Batch) => void,
    private readonly now: () => number = () => performance.now(),
  ) {}

  event(event: SetupEvent): void {
    this.batch.push(event);
    if (this.timer !== undefined) return;
    const wait = this.lastFlush + this.intervalMs - this.now();
    if (wait <= 0) this.flush();
    else this.timer = setTimeout(() => this.flush(), wait);
  }

  status(status: ConnectionStatus): void {
    this.flush();
    this.post({ status });
  }

  private flush(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
    this.lastFlush = this.now();
    if (this.batch.length === 0) return;
    const events = this.batch;
    this.batch = [];
    this.post({ events });
  }
}
