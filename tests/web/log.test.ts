import { describe, expect, it } from 'vitest';
import { StepLog } from '../../src/web/src/log';

const numbered = (count: number) => Array.from({ length: count }, (_, i) => `line ${i}`);

describe('step log', () => {
  // Chunks hold 1000 lines: the cases sit on both sides of their edges.
  it.each([
    { count: 0, from: 0 },
    { count: 5, from: 2 },
    { count: 999, from: 0 },
    { count: 1000, from: 999 },
    { count: 1001, from: 1000 },
    { count: 2500, from: 0 },
    { count: 2500, from: 999 },
    { count: 2500, from: 1500 },
    { count: 2500, from: 2499 },
    { count: 2500, from: 2600 },
  ])('of $count lines gives the lines from $from on', ({ count, from }) => {
    const lines = numbered(count);
    const log = new StepLog();
    // In uneven parts, as batches of events bring them.
    for (let i = 0; i < count; i += 333) log.append(lines.slice(i, i + 333));
    expect(log.lineCount).toBe(count);
    expect(log.linesFrom(from)).toEqual(lines.slice(from));
    expect(log.text()).toBe(lines.join('\n'));
  });

  it('keeps empty lines and says how many lines were not kept', () => {
    const log = new StepLog(3, ['', 'a', '']);
    expect(log.text()).toBe('[3 earlier lines were not kept by norvex-setup]\n\na\n');
    expect(new StepLog(1).text()).toBe('[1 earlier line was not kept by norvex-setup]');
    expect([new StepLog().empty, new StepLog(1).empty, new StepLog(0, ['']).empty]).toEqual([true, false, false]);
  });
});
