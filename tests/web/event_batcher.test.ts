import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EventBatcher, type Batch } from '../../src/web/src/event_batcher';
import type { SetupEvent } from '../../src/web/src/protocol';

const line = (text: string) => ({ type: 'output', line: text }) as SetupEvent;
const connected = { connected: true, everConnected: true, message: '' };

describe('EventBatcher', () => {
  let posted: Batch[];
  let batcher: EventBatcher;
  beforeEach(() => {
    vi.useFakeTimers();
    posted = [];
    batcher = new EventBatcher(16, (batch) => posted.push(batch), () => Date.now());
  });
  afterEach(() => vi.useRealTimers());

  it('hands on an event after a quiet spell at once and gathers the ones that follow', () => {
    batcher.event(line('a'));
    expect(posted).toEqual([{ events: [line('a')] }]);
    batcher.event(line('b'));
    batcher.event(line('c'));
    expect(posted).toHaveLength(1);
    vi.advanceTimersByTime(16);
    expect(posted).toEqual([{ events: [line('a')] }, { events: [line('b'), line('c')] }]);
    // Quiet again: the next one goes at once.
    vi.advanceTimersByTime(100);
    batcher.event(line('d'));
    expect(posted.at(-1)).toEqual({ events: [line('d')] });
    expect(vi.getTimerCount()).toBe(0);
  });

  it('hands on the events before a status change first', () => {
    batcher.event(line('a'));
    batcher.event(line('b'));
    batcher.status(connected);
    batcher.event(line('c'));
    vi.advanceTimersByTime(16);
    expect(posted).toEqual([
      { events: [line('a')] }, { events: [line('b')] }, { status: connected }, { events: [line('c')] },
    ]);
  });
});
