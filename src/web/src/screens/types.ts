import type { Model, Transition } from '../model';

export interface ScreenProps {
  model: Model;
  connected: boolean;
  /** Applies a change that may send requests. */
  apply: (change: (model: Model) => Transition) => void;
  /** Changes fields the user edits; sends nothing. */
  set: (patch: Partial<Model>) => void;
  notify: (text: string) => void;
  /** The run's complete log on the server. */
  logUrl: string;
  /** The page's clock (ms), for the running step's elapsed time. */
  now: number;
}
