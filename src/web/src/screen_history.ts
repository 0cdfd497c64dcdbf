import { SCREENS, type Screen } from './model';

type Entry = { screen: Screen; index: number };

function entryOf(state: unknown): Entry | null {
  const { screen, index } = (state ?? {}) as { screen?: unknown; index?: unknown };
  if (!SCREENS.includes(screen as Screen) || typeof index !== 'number') return null;
  return { screen: screen as Screen, index };
}

/**
 * This page's entries in the browser's history, one per screen shown, so that Back and
 * Forward move between screens. Every new model is recorded at once (not in an effect
 * after the render, which could run after the browser had already moved on).
 */
export class ScreenHistory {
  private entries: Screen[] = [];
  private index = -1;

  constructor(private readonly browser: Pick<History, 'pushState' | 'replaceState'> = window.history) {}

  /** Gives a screen the wizard moved to an entry of its own; the first one replaces the
   *  page's entry, so a reload starts over from it. */
  record(screen: Screen): void {
    if (this.index < 0) {
      this.entries = [screen];
      this.index = 0;
      this.browser.replaceState({ screen, index: 0 }, '');
      return;
    }
    if (this.entries[this.index] === screen) return;
    this.entries = [...this.entries.slice(0, this.index + 1), screen];
    this.index += 1;
    this.browser.pushState({ screen, index: this.index }, '');
  }

  /** Whether the entry before this one shows the screen. */
  previousIs(screen: Screen): boolean {
    return this.index > 0 && this.entries[this.index - 1] === screen;
  }

  /** Where the browser's Back or Forward moved to: the screen of that entry, or null for
   *  an entry that is none of ours. The entry's screen is learnt too, since an entry made
   *  before a reload is not among those this page recorded. */
  moved(state: unknown): Screen | null {
    const entry = entryOf(state);
    if (entry === null) return null;
    this.index = entry.index;
    this.entries[entry.index] = entry.screen;
    return entry.screen;
  }
}
