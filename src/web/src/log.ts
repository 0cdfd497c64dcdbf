// The end of one step's output as the page keeps it: the last LOG_TAIL_LINES entries (a
// line, or a note that the server skipped lines for this page there), and how many lines
// came before them. Every line is in the complete log the server gives to "Download log";
// the page never holds more than this tail, however long the step prints.
//
// A StepLog only grows at its end (append, skipped) and is replaced as a whole when a step's
// log starts over. Entries have absolute indices (0 = the first entry this log was given),
// so a view that remembers how many it has handled can take just the new ones.

/** Entries of one step the page keeps. */
export const LOG_TAIL_LINES = 2000;
// Entries past the tail before the oldest are dropped at once: dropping in batches keeps an
// append cheap.
const DROP_BATCH = 500;

/** One line of output, or the count of lines the server did not send at that place. */
export type LogEntry = string | { skipped: number };

function linesOf(entry: LogEntry): number {
  return typeof entry === 'string' ? 1 : entry.skipped;
}

export class StepLog {
  private entries: LogEntry[] = [];
  private count = 0;
  private dropped = 0;

  /** `notKept`: lines of this step before `lines` that the server no longer had to send. */
  constructor(
    readonly notKept = 0,
    lines: readonly string[] = [],
  ) {
    this.append(lines);
  }

  /** Entries ever given to this log (the index the next one gets). */
  get lineCount(): number {
    return this.count;
  }

  /** Index of the oldest entry still kept. */
  get firstKept(): number {
    return this.count - this.entries.length;
  }

  get empty(): boolean {
    return this.count === 0 && this.notKept === 0;
  }

  append(lines: readonly string[]): void {
    for (const line of lines) this.entries.push(line);
    this.count += lines.length;
    this.trim();
  }

  /** The server skipped `count` lines of this step for this page here. */
  skipped(count: number): void {
    if (!(count > 0)) return;
    this.entries.push({ skipped: count });
    this.count += 1;
    this.trim();
  }

  /** The kept entries from index `from` on. */
  entriesFrom(from: number): LogEntry[] {
    return this.entries.slice(Math.max(0, from - this.firstKept));
  }

  /** Lines of the step before the entry at `index` (kept or not): those a view starting there does not show. */
  linesBefore(index: number): number {
    let lines = this.notKept + this.dropped;
    const end = Math.min(index, this.count) - this.firstKept;
    for (let i = 0; i < end; i++) lines += linesOf(this.entries[i]);
    return lines;
  }

  private trim(): void {
    if (this.entries.length <= LOG_TAIL_LINES + DROP_BATCH) return;
    const gone = this.entries.splice(0, this.entries.length - LOG_TAIL_LINES);
    for (const entry of gone) this.dropped += linesOf(entry);
  }
}

export function skippedText(count: number): string {
  return `${count} ${count === 1 ? 'line' : 'lines'} skipped here; Download log has every line.`;
}
