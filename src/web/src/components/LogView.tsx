// The end of one step's log in a scrolling <pre>. New entries are appended as one text node
// per render (renders come at most once per animation frame), never re-rendered; the
// document keeps at most the log's own tail (LOG_TAIL_LINES entries), and a line above says
// how many earlier lines are not shown and where every line is. Where the server skipped
// lines for this page, a line says so in place. The view follows the end while the reader
// is at the end; scrolling up stops that, and a button brings it back.
//
// The log is no live region: a status region of the progress screen announces each step's
// start, end and failure instead of every line. It is focusable, so that it scrolls from the
// keyboard.
import { ArrowDownToLine } from 'lucide-preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { LOG_TAIL_LINES, skippedText, type LogEntry, type StepLog } from '../log';

// How close to the bottom, in CSS pixels, still counts as reading the end.
const AT_END_SLACK_PX = 8;

interface Shown {
  log: StepLog | null;
  /** Entries of the log handled so far (shown or passed over). */
  handled: number;
  /** The nodes in the <pre>, oldest first, with their entry counts. */
  nodes: { node: Text | HTMLElement; entries: number }[];
  inDocument: number;
}

function earlierText(lines: number, where: string): string {
  const what = `${lines} earlier ${lines === 1 ? 'line is' : 'lines are'} not shown here`;
  return where === '' ? `${what}.` : `${what}; ${where}`;
}

/** Removes `count` entries from the start of the oldest nodes. */
function dropOldest(shown: Shown, count: number): void {
  let left = count;
  while (left > 0 && shown.nodes.length > 0) {
    const first = shown.nodes[0];
    if (first.entries <= left || !(first.node instanceof Text)) {
      first.node.remove();
      shown.nodes.shift();
      shown.inDocument -= first.entries;
      left -= first.entries;
      continue;
    }
    let cut = 0;
    for (let i = 0; i < left; i++) cut = first.node.data.indexOf('\n', cut) + 1;
    first.node.data = first.node.data.slice(cut);
    first.entries -= left;
    shown.inDocument -= left;
    left = 0;
  }
}

function appendNew(pre: HTMLPreElement, shown: Shown, log: StepLog): void {
  const entries: LogEntry[] = log.entriesFrom(Math.max(shown.handled, log.lineCount - LOG_TAIL_LINES));
  shown.handled = log.lineCount;
  let lines: string[] = [];
  const flush = () => {
    if (lines.length === 0) return;
    const node = document.createTextNode(`${lines.join('\n')}\n`);
    pre.appendChild(node);
    shown.nodes.push({ node, entries: lines.length });
    lines = [];
  };
  for (const entry of entries) {
    if (typeof entry === 'string') {
      lines.push(entry);
      continue;
    }
    flush();
    const note = document.createElement('span');
    note.className = 'log-skipped';
    note.textContent = `${skippedText(entry.skipped)}\n`;
    pre.appendChild(note);
    shown.nodes.push({ node: note, entries: 1 });
  }
  flush();
  shown.inDocument += entries.length;
}

/**
 * `where`: where every line of the step can be had (the end of the note about earlier
 * lines), or empty when nowhere any more.
 */
export function LogView({ log, lineTotal, label, where }: { log: StepLog; lineTotal: number; label: string; where: string }) {
  const pre = useRef<HTMLPreElement>(null);
  const earlier = useRef<HTMLParagraphElement>(null);
  const shown = useRef<Shown>({ log: null, handled: 0, nodes: [], inDocument: 0 });
  const following = useRef(true);
  const [paused, setPaused] = useState(false);

  // lineTotal changes whenever any log grew: this effect then appends what is new here.
  useLayoutEffect(() => {
    const element = pre.current;
    if (!element) return;
    if (shown.current.log !== log) {
      element.textContent = '';
      shown.current = { log, handled: 0, nodes: [], inDocument: 0 };
    }
    const s = shown.current;
    if (s.handled !== log.lineCount) {
      appendNew(element, s, log);
      const excess = s.inDocument - LOG_TAIL_LINES;
      if (excess > 0) {
        // Lines dropped at the top would move what a reader who scrolled up is looking at.
        const heightBefore = following.current ? 0 : element.scrollHeight;
        dropOldest(s, excess);
        if (!following.current) element.scrollTop -= heightBefore - element.scrollHeight;
      }
      if (following.current) element.scrollTop = element.scrollHeight;
    }
    const hidden = log.linesBefore(log.lineCount - s.inDocument);
    if (earlier.current) {
      earlier.current.hidden = hidden === 0;
      earlier.current.textContent = hidden === 0 ? '' : earlierText(hidden, where);
    }
  }, [log, lineTotal, where]);

  // A view that was hidden (a folded panel) cannot scroll: once it shows, it goes to the end
  // it follows.
  useEffect(() => {
    const element = pre.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      if (following.current) element.scrollTop = element.scrollHeight;
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const onScroll = () => {
    const element = pre.current;
    if (!element) return;
    const atEnd = element.scrollHeight - element.scrollTop - element.clientHeight <= AT_END_SLACK_PX;
    following.current = atEnd;
    setPaused(!atEnd);
  };
  const follow = () => {
    following.current = true;
    setPaused(false);
    const element = pre.current;
    if (element) element.scrollTop = element.scrollHeight;
  };

  return (
    <div class="log-view">
      <p ref={earlier} class="log-earlier" hidden />
      {log.empty && <p class="log-empty">No output yet.</p>}
      <pre
        ref={pre}
        class="output"
        role="region"
        tabIndex={0}
        aria-label={label}
        hidden={log.empty}
        onScroll={onScroll}
      />
      {paused && (
        <button type="button" class="button small log-follow" onClick={follow}>
          <ArrowDownToLine aria-hidden="true" />
          Follow the end of the log
        </button>
      )}
    </div>
  );
}
