import { describe, expect, it } from 'vitest';
import { ScreenHistory } from '../../src/web/src/screen_history';

// A browser history of one page: pushState drops the entries after the current one.
class FakeBrowserHistory {
  states: unknown[] = [null];
  at = 0;
  pushState(state: unknown) {
    this.states = [...this.states.slice(0, this.at + 1), state];
    this.at += 1;
  }
  replaceState(state: unknown) {
    this.states[this.at] = state;
  }
  go(delta: number): unknown {
    this.at += delta;
    return this.states[this.at];
  }
  screens() {
    return this.states.map((s) => (s as { screen: string }).screen);
  }
}

describe('ScreenHistory', () => {
  it('replaces the first entry, then pushes one per new screen and none for the same', () => {
    const browser = new FakeBrowserHistory();
    const history = new ScreenHistory(browser);
    for (const screen of ['welcome', 'welcome', 'platform', 'platform', 'repository'] as const) history.record(screen);
    expect(browser.screens()).toEqual(['welcome', 'platform', 'repository']);
    expect(history.previousIs('platform')).toBe(true);
  });

  it('records a screen shown by Back without a new entry, and keeps the entries ahead', () => {
    const browser = new FakeBrowserHistory();
    const history = new ScreenHistory(browser);
    for (const screen of ['welcome', 'platform', 'repository'] as const) history.record(screen);
    // Two quick Backs, each shown once its popstate arrives, as the page does.
    for (const delta of [-1, -1]) history.record(history.moved(browser.go(delta))!);
    expect(browser.screens()).toEqual(['welcome', 'platform', 'repository']);
    expect(browser.at).toBe(0);
    expect(history.moved(browser.go(+1))).toBe('platform');
    expect(history.previousIs('welcome')).toBe(true);
  });

  it('drops the entries ahead when the wizard moves on from an earlier screen', () => {
    const browser = new FakeBrowserHistory();
    const history = new ScreenHistory(browser);
    for (const screen of ['welcome', 'platform', 'repository'] as const) history.record(screen);
    history.moved(browser.go(-2));
    history.record('platform');
    expect(browser.screens()).toEqual(['welcome', 'platform']);
  });

  it('takes an entry made before a reload as it finds it', () => {
    const browser = new FakeBrowserHistory();
    browser.states = ['welcome', 'platform', 'repository'].map((screen, index) => ({ screen, index }));
    browser.at = 2;
    // The reloaded page starts over on the last entry, then the browser goes back one.
    const history = new ScreenHistory(browser);
    history.record('repository');
    history.record(history.moved(browser.go(-1))!);
    expect(browser.screens()).toEqual(['welcome', 'platform', 'repository']);
    expect(browser.at).toBe(1);
  });

  it('knows no screen for an entry that is not one of its own', () => {
    const history = new ScreenHistory(new FakeBrowserHistory());
    expect(history.moved(null)).toBeNull();
    expect(history.moved({ screen: 'elsewhere', index: 1 })).toBeNull();
    expect(history.moved({ screen: 'platform' })).toBeNull();
  });
});
