import { describe, expect, it } from 'vitest';
import { LOG_TAIL_LINES, StepLog } from '../../src/web/src/log';
import { logText } from './fixtures';

const numbered = (count: number, from = 0) => Array.from({ length: count }, (_, i) => `line ${from + i}`);

describe('step log', () => {
  // The tail is dropped in batches past LOG_TAIL_LINES: the cases sit on both sides.
  it.each([0, 5, LOG_TAIL_LINES, LOG_TAIL_LINES + 1, LOG_TAIL_LINES + 500, LOG_TAIL_LINES + 501, 15_000])(
    'of %d lines keeps at least the last %d and counts the lines before them',
    (count) => {
      const log = new StepLog();
      // In uneven parts, as batches of events bring them.
      for (let i = 0; i < count; i += 333) log.append(numbered(Math.min(333, count - i), i));
      expect(log.lineCount).toBe(count);
      const kept = log.entriesFrom(0);
      expect(kept.length).toBeGreaterThanOrEqual(Math.min(count, LOG_TAIL_LINES));
      expect(kept.length).toBeLessThanOrEqual(LOG_TAIL_LINES + 500);
      expect(kept).toEqual(numbered(kept.length, count - kept.length));
      expect(log.firstKept).toBe(count - kept.length);
      expect(log.linesBefore(log.firstKept)).toBe(count - kept.length);
      expect(log.entriesFrom(count - 3)).toEqual(numbered(Math.min(3, count), Math.max(0, count - 3)));
    },
  );

  it('keeps a million lines in a bounded tail', () => {
    const log = new StepLog();
    const batch = numbered(1000);
    for (let i = 0; i < 1000; i++) log.append(batch);
    expect(log.lineCount).toBe(1_000_000);
    expect(log.entriesFrom(0).length).toBeLessThanOrEqual(LOG_TAIL_LINES + 500);
  });

  it('counts the lines the server did not keep and the skipped ones among the lines before a place', () => {
    const log = new StepLog(3, ['', 'a']);
    log.skipped(40);
    log.append(['b']);
    log.skipped(0);
    expect(logText(log)).toBe('[3 earlier]\n\na\n[40 skipped]\nb');
    expect([log.linesBefore(0), log.linesBefore(2), log.linesBefore(3), log.linesBefore(4)]).toEqual([3, 5, 45, 46]);
    // Skipped lines that left the tail count as earlier lines too.
    log.append(numbered(LOG_TAIL_LINES + 500));
    expect(log.linesBefore(log.firstKept)).toBe(log.firstKept - 4 + 3 + 2 + 40 + 1);
    expect([new StepLog().empty, new StepLog(1).empty, new StepLog(0, ['']).empty]).toEqual([true, false, false]);
  });
});
