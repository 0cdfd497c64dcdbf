// The output of one step as the page keeps it: every line that arrived, in chunks of
// joined text so that a million lines cost about their own bytes, and the count of earlier
// lines that the setup service no longer kept when this page asked for them.
//
// A StepLog only grows (append) and is replaced as a whole when a step's log starts over,
// so a view that remembers how many lines it has shown can append just the new ones.

// Lines joined into one string at a time: few enough that the tail stays cheap to slice,
// many enough that the chunk list stays short.
const CHUNK_LINES = 1000;

export class StepLog {
  private readonly chunks: string[] = [];
  private tail: string[] = [];
  private count = 0;

  /** `notKept`: lines of this step that came before `lines` and are not in this log. */
  constructor(
    readonly notKept = 0,
    lines: readonly string[] = [],
  ) {
    this.append(lines);
  }

  /** Lines in this log (not counting `notKept`). */
  get lineCount(): number {
    return this.count;
  }

  get empty(): boolean {
    return this.count === 0 && this.notKept === 0;
  }

  append(lines: readonly string[]): void {
    for (const line of lines) {
      this.tail.push(line);
      if (this.tail.length === CHUNK_LINES) {
        this.chunks.push(this.tail.join('\n'));
        this.tail = [];
      }
    }
    this.count += lines.length;
  }

  /** The lines from index `from` (0 = the first line of this log) to the end. */
  linesFrom(from: number): string[] {
    const start = Math.max(0, from);
    if (start >= this.count) return [];
    const chunked = this.chunks.length * CHUNK_LINES;
    if (start >= chunked) return this.tail.slice(start - chunked);
    const first = Math.floor(start / CHUNK_LINES);
    const lines = this.chunks[first].split('\n').slice(start - first * CHUNK_LINES);
    for (let i = first + 1; i < this.chunks.length; i++) lines.push(...this.chunks[i].split('\n'));
    lines.push(...this.tail);
    return lines;
  }

  /** The whole log as text, one line per line, with a note for the lines not kept. */
  text(): string {
    const parts: string[] = [];
    if (this.notKept > 0) parts.push(notKeptNote(this.notKept));
    parts.push(...this.chunks);
    if (this.tail.length > 0) parts.push(this.tail.join('\n'));
    return parts.join('\n');
  }
}

function notKeptNote(lines: number): string {
  return `[${lines} earlier ${lines === 1 ? 'line was' : 'lines were'} not kept by norvex-setup]`;
}
