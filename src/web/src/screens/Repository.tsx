import { Award, Users } from 'lucide-preact';
import { credentialPlaceKnown, tapeLocked } from '../actions';
import { ExternalLink } from '../components/Pictures';
import { LINKS } from '../links';
import { repositoryPath } from '../model';
import type { RepositoryChoice } from '../protocol';
import type { ScreenProps } from './types';

function SubscriptionNote({ model, set }: Pick<ScreenProps, 'model' | 'set'>) {
  const s = model.state;
  if (s.dry_run) {
    return (
      <p class="note">
        {' '}
        Dry run only: no subscription credentials are requested because no repository download is performed.{' '}
      </p>
    );
  }
  if (s.subscription_credentials_on_terminal) {
    return (
      <p class="note">
        {' '}
        Remote browser session: subscription credentials are requested securely on the terminal running{' '}
        <code>norvex-setup</code> when installation starts. They are not shown or sent in this browser. To enter them
        here instead, reach the wizard through an SSH tunnel: <code>ssh -L 19101:127.0.0.1:19101 root@host</code>.{' '}
      </p>
    );
  }
  if (!credentialPlaceKnown(model)) {
    return (
      <p class="note">
        {' '}
        Waiting for the setup service to report whether credentials may be entered in this browser.{' '}
      </p>
    );
  }
  return (
    <div class="credentials">
      <label class="field">
        <span class="field-label">Subscription login</span>
        <input
          type="text"
          name="repository_login"
          autocomplete="off"
          autocapitalize="off"
          spellcheck={false}
          value={model.login}
          onInput={(e) => set({ login: (e.target as HTMLInputElement).value })}
        />
      </label>
      <label class="field">
        <span class="field-label">Subscription password</span>
        <input
          type="password"
          name="repository_password"
          autocomplete="new-password"
          value={model.password}
          onInput={(e) => set({ password: (e.target as HTMLInputElement).value })}
        />
      </label>
    </div>
  );
}

function RepositoryCard(props: {
  choice: RepositoryChoice;
  model: ScreenProps['model'];
  set: ScreenProps['set'];
  children: preact.ComponentChildren;
}) {
  const selected = props.model.repository === props.choice;
  return (
    <div class={selected ? 'card choice selected' : 'card choice'}>
      <label class="choice-head">
        <input
          type="radio"
          name="repository"
          value={props.choice}
          checked={selected}
          onChange={() => props.set({ repository: props.choice })}
        />
        {props.children}
      </label>
      {selected && props.choice === 'subscription' && <SubscriptionNote model={props.model} set={props.set} />}
    </div>
  );
}

export function Repository({ model, set }: Pick<ScreenProps, 'model' | 'set'>) {
  const path = repositoryPath(model);
  const locked = tapeLocked(model);
  return (
    <div class="repository">
      <div role="radiogroup" aria-label="Norvex package repository" class="choices">
        <RepositoryCard choice="subscription" model={model} set={set}>
          <Award aria-hidden="true" class="choice-icon" />
          <span class="choice-text">
            <span class="choice-title">
              Norvex Subscription <span class="badge">Recommended</span>
            </span>
            <span class="choice-detail">Vendor-supported packages with priority updates and support.</span>
          </span>
        </RepositoryCard>
        <RepositoryCard choice="community" model={model} set={set}>
          <Users aria-hidden="true" class="choice-icon" />
          <span class="choice-text">
            <span class="choice-title">Norvex Community (unsupported, community-maintained packages)</span>
          </span>
        </RepositoryCard>
      </div>
      {path !== '' && (
        <p class="note">
          {' '}
          Packages will be installed from the <code>{path}</code> repository.{' '}
        </p>
      )}
      <fieldset class="tape">
        <legend>Tape support</legend>
        <label class="check">
          <input
            type="checkbox"
            checked={model.tapeSupport}
            disabled={locked}
            onChange={(e) => set({ tapeSupport: (e.target as HTMLInputElement).checked })}
          />
          Install tape support
        </label>
        <label class="check">
          <input
            type="checkbox"
            checked={model.allowTapeRepositories}
            disabled={locked || !model.tapeSupport}
            onChange={(e) => set({ allowTapeRepositories: (e.target as HTMLInputElement).checked })}
          />
          Allow enabling vendor repositories for tape dependencies
        </label>
        <p class="note small">
          {' '}
          Separate permission is required to enable entitled RHEL BaseOS/AppStream or registered SUSE PackageHub
          repositories if tape dependencies are missing. Unregistered UBI systems must use existing approved repositories
          or omit tape support.{' '}
        </p>
      </fieldset>
      <aside class="card promo">
        <strong>Evaluate the Norvex Subscription</strong>
        <p>Try vendor-supported packages, updates and support before you decide.</p>
        <ExternalLink href={LINKS.evaluation}>Request evaluation access</ExternalLink>
      </aside>
    </div>
  );
}
