// The end of one step's log in a scrolling <pre>: no live region (a status region of the
// progress screen announces each step's start, end and failure instead of every line), and
// focusable, so that it scrolls from the keyboard. New lines are appended as one text node
// per render (renders come at most once per animation frame), never re-rendered; the
// document keeps the last LOG_VIEW_LINES lines and a line says how many earlier ones are
// only in the full log. The view follows the end while the reader is at the end; scrolling
// up stops that, and a button brings it back.
import { ArrowDownToLine } from 'lucide-preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { StepLog } from '../log';

/** Lines of one log kept in the document. */
const LOG_VIEW_LINES = 2000;
// How close to the bottom, in CSS pixels, still counts as reading the end.
const AT_END_SLACK_PX = 8;

interface Shown {
  log: StepLog | null;
  /** Lines of the log handled so far (shown or skipped). */
  handled: number;
  /** The text nodes in the <pre>, oldest first, with their line counts. */
  nodes: { node: Text; lines: number }[];
  inDocument: number;
}

function earlierText(lines: number): string {
  return `${lines} earlier ${lines === 1 ? 'line is' : 'lines are'} only in the full log (Copy log or Download log on the summary).`;
}

/** Removes `count` lines from the start of the oldest text nodes. */
function dropOldest(shown: Shown, count: number): void {
  let left = count;
  while (left > 0 && shown.nodes.length > 0) {
    const first = shown.nodes[0];
    if (first.lines <= left) {
      first.node.remove();
      shown.nodes.shift();
      shown.inDocument -= first.lines;
      left -= first.lines;
      continue;
    }
    let cut = 0;
    for (let i = 0; i < left; i++) cut = first.node.data.indexOf('\n', cut) + 1;
    first.node.data = first.node.data.slice(cut);
    first.lines -= left;
    shown.inDocument -= left;
    left = 0;
  }
}

function appendNew(pre: HTMLPreElement, shown: Shown, log: StepLog): void {
  const from = Math.max(shown.handled, log.lineCount - LOG_VIEW_LINES);
  const lines = log.linesFrom(from);
  shown.handled = log.lineCount;
  if (lines.length === 0) return;
  const node = document.createTextNode(`${lines.join('\n')}\n`);
  pre.appendChild(node);
  shown.nodes.push({ node, lines: lines.length });
  shown.inDocument += lines.length;
}

export function LogView({ log, lineTotal, label }: { log: StepLog; lineTotal: number; label: string }) {
  const pre = useRef<HTMLPreElement>(null);
  const earlier = useRef<HTMLParagraphElement>(null);
  const shown = useRef<Shown>({ log: null, handled: 0, nodes: [], inDocument: 0 });
  const following = useRef(true);
  const [paused, setPaused] = useState(false);

  // lineTotal changes whenever any log grew: this effect then appends what is new here.
  useLayoutEffect(() => {
    const element = pre.current;
    if (!element) return;
    const s = shown.current;
    if (s.log !== log) {
      element.textContent = '';
      shown.current = { log, handled: 0, nodes: [], inDocument: 0 };
    }
    if (shown.current.handled === log.lineCount) return;
    appendNew(element, shown.current, log);
    const excess = shown.current.inDocument - LOG_VIEW_LINES;
    if (excess > 0) {
      // Lines dropped at the top would move what a reader who scrolled up is looking at.
      const heightBefore = following.current ? 0 : element.scrollHeight;
      dropOldest(shown.current, excess);
      if (!following.current) element.scrollTop -= heightBefore - element.scrollHeight;
    }
    const hidden = log.notKept + log.lineCount - shown.current.inDocument;
    if (earlier.current) {
      earlier.current.hidden = hidden === 0;
      earlier.current.textContent = hidden === 0 ? '' : earlierText(hidden);
    }
    if (following.current) element.scrollTop = element.scrollHeight;
  }, [log, lineTotal]);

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
