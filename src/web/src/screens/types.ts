import type { Model, Transition } from '../model';

export interface ScreenProps {
  model: Model;
  connected: boolean;
  /** Applies a change that may send requests. */
  apply: (change: (model: Model) => Transition) => void;
  /** Changes fields the user edits; sends nothing. */
  set: (patch: Partial<Model>) => void;
  notify: (text: string) => void;
}
