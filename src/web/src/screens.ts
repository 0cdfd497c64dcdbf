// The fixed texts of each screen's header.
import type { Model, Screen } from './model';

export const SCREEN_TITLES: Record<Screen, string> = {
  welcome: 'Welcome',
  platform: 'Platform',
  repository: 'Repository',
  progress: 'Installation progress',
  complete: 'Setup complete',
};

export function screenIntro(model: Model): string {
  switch (model.screen) {
    case 'welcome':
      return 'Norvex Setup will guide you through the installation and setup of Norvex and required services on this computer.';
    case 'platform':
      return 'Detecting your Linux distribution and package manager to select compatible packages.';
    case 'repository':
      return model.state.peer_is_loopback
        ? 'Choose which Norvex package repository to install from.'
        : 'Choose the repository. Subscription credentials, if needed, stay on the norvex-setup terminal and are never sent by this browser.';
    case 'progress':
      return 'Installation stops on failure. Retry the failed step or roll back wizard-owned changes.';
    case 'complete':
      return '';
  }
}
