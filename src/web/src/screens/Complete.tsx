import { BookOpen, Copy, Eye, EyeOff, KeyRound, LifeBuoy, Users } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { closeWizard } from '../actions';
import { copyText } from '../clipboard';
import { formatSeconds } from '../events';
import { LogActions, RunRecord } from '../components/LogActions';
import { ExternalLink } from '../components/Pictures';
import { LINKS } from '../links';
import { LogView } from '../components/LogView';
import type { Model } from '../model';
import { STEPS, STEP_LABELS } from '../protocol';
import { completeLogPlace, loginLinks } from '../summary';
import type { ScreenProps } from './types';

export const ADMIN_CONFIG_PATH = '/etc/norvex/norvex-dir.d/console/admin.conf';
const COPIED_MS = 2000;

function CopyButton({ text, what, notify }: { text: string; what: 'username' | 'password'; notify: (t: string) => void }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const copy = async () => {
    if (await copyText(text)) {
      notify(what === 'username' ? 'Username copied.' : 'Password copied.');
      setCopied(true);
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => setCopied(false), COPIED_MS);
    } else {
      notify(`Could not copy ${what} to clipboard.`);
    }
  };
  return (
    <button type="button" class="button small" onClick={copy} aria-label={copied ? undefined : `Copy ${what}`}>
      <Copy aria-hidden="true" />
      {copied ? 'Copied!' : 'Copy'}
    </button>
  );
}

// True in every tab and after every reload: the server shows the password again to a
// browser on this host for as long as the wizard runs, and never once it is closed.
export const PASSWORD_WARNING =
  'Store this password somewhere safe now. A browser on this host that opens the setup URL sees it again until the setup wizard is closed; after that it is only in the file below.';

function PasswordCard({ username, password, notify }: { username: string; password: string; notify: (t: string) => void }) {
  const [revealed, setRevealed] = useState(false);
  return (
    <section class="card credential-card" aria-labelledby="credential-title">
      <h2 id="credential-title">
        <KeyRound aria-hidden="true" /> Initial WebUI login
      </h2>
      <p class="warning">{PASSWORD_WARNING}</p>
      <table class="facts">
        <tbody>
          <tr>
            <th scope="row">Username</th>
            <td>
              <code data-field="username">{username}</code>
            </td>
            <td class="actions">
              <CopyButton text={username} what="username" notify={notify} />
            </td>
          </tr>
          <tr>
            <th scope="row">Password</th>
            <td>
              <code class="secret" data-field="password">
                {revealed ? password : '•'.repeat(password.length)}
              </code>
            </td>
            <td class="actions">
              <button
                type="button"
                class="button small"
                aria-pressed={revealed}
                onClick={() => setRevealed(!revealed)}
              >
                {revealed ? <EyeOff aria-hidden="true" /> : <Eye aria-hidden="true" />}
                {revealed ? 'Hide' : 'Reveal'}
              </button>
              <CopyButton text={password} what="password" notify={notify} />
            </td>
          </tr>
        </tbody>
      </table>
      <p class="note small">
        {' '}
        If it is lost, you can find it on this host in <code>{ADMIN_CONFIG_PATH}</code>
      </p>
    </section>
  );
}

function Credentials({ model, notify }: Pick<ScreenProps, 'model' | 'notify'>) {
  const admin = model.admin;
  if (admin && typeof admin.password === 'string') {
    return (
      <PasswordCard username={admin.username || 'admin'} password={admin.password} notify={notify} />
    );
  }
  if (admin?.password_printed_to_terminal) {
    return (
      <p class="note">
        {' '}
        The initial WebUI admin password was printed on the terminal where <code>norvex-setup</code> is running. It is
        not shown here because this browser connection is not local loopback.{' '}
      </p>
    );
  }
  if (model.state.dry_run) {
    return <p class="note"> Dry run only: no initial WebUI admin password was generated. </p>;
  }
  if (model.closed) {
    return (
      <p class="note">
        {' '}
        The setup wizard is closed: the initial WebUI admin password is no longer shown in a browser. Find it on the setup
        host in <code>{ADMIN_CONFIG_PATH}</code>.{' '}
      </p>
    );
  }
  return (
    <p class="note">
      {' '}
      The initial WebUI admin password could not be shown here. Find it on the setup host in{' '}
      <code>{ADMIN_CONFIG_PATH}</code>.{' '}
    </p>
  );
}

function InstallationLog({ model, logUrl, notify }: { model: Model; logUrl: string; notify: (t: string) => void }) {
  const [open, setOpen] = useState(false);
  const where = completeLogPlace(model);
  return (
    <details class="card log" onToggle={(event) => setOpen((event.currentTarget as HTMLDetailsElement).open)}>
      <summary>
        <span class="log-title">Installation log</span>
        <span class="log-caption">Redacted commands and output from this setup run</span>
      </summary>
      <LogActions model={model} logUrl={logUrl} notify={notify} />
      {open &&
        STEPS.filter((step) => !model.output[step].empty).map((step) => (
          <section key={step} class="log-step">
            <h3>{STEP_LABELS[step]}</h3>
            <LogView
              log={model.output[step]}
              lineTotal={model.output[step].lineCount}
              label={`${STEP_LABELS[step]} output`}
              where={where}
            />
          </section>
        ))}
    </details>
  );
}

/** How long each step took, as the server timed it. */
function StepDurations({ model }: { model: Model }) {
  const timed = STEPS.filter((step) => model.timing[step] !== null && model.timing[step]?.running === false);
  if (timed.length === 0) return null;
  return (
    <section class="card durations" aria-labelledby="durations-title">
      <h2 id="durations-title">Step durations</h2>
      <table class="facts">
        <tbody>
          {timed.map((step) => (
            <tr key={step} data-step={step}>
              <th scope="row">{STEP_LABELS[step]}</th>
              <td class="duration">{formatSeconds(model.timing[step]?.seconds ?? 0)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

export function Complete({ model, apply, notify, logUrl, browserHost }: ScreenProps & { browserHost: string }) {
  const dry = model.state.dry_run;
  const links = dry ? [] : loginLinks(model.state.hostname, browserHost);
  return (
    <div class="complete">
      <p class="lead">
        {dry
          ? ' Dry run completed. No commands were executed, no files were changed, and no credentials were generated. '
          : 'Installation and service verification completed.'}
      </p>
      <Credentials model={model} notify={notify} />
      {!dry && (
        <section class="login">
          <p>Log in to the Norvex WebUI at one of these URLs:</p>
          <table class="facts links">
            <tbody>
              {links.map((link) => (
                <tr key={link.url}>
                  <th scope="row">{link.label}</th>
                  <td>
                    <ExternalLink href={link.url}>{link.url}</ExternalLink>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <p>
            You can also manage this Norvex system locally with <code>nconsole</code>.
          </p>
        </section>
      )}
      <section class="card next-steps" aria-labelledby="next-steps-title">
        <h2 id="next-steps-title">Possible next steps</h2>
        <ul>
          <li>
            <BookOpen aria-hidden="true" />
            <ExternalLink href={LINKS.documentation}>Read the Norvex documentation</ExternalLink>
          </li>
          <li>
            <LifeBuoy aria-hidden="true" />
            <ExternalLink href={LINKS.services}>Get training, consulting and support</ExternalLink>
          </li>
          <li>
            <Users aria-hidden="true" />
            <ExternalLink href={LINKS.community}>Join the Norvex community</ExternalLink>
          </li>
        </ul>
      </section>
      <StepDurations model={model} />
      {STEPS.some((step) => !model.output[step].empty) && <InstallationLog model={model} logUrl={logUrl} notify={notify} />}
      <RunRecord model={model} />
      <button type="button" class="button primary" disabled={model.closed} onClick={() => apply(closeWizard)}>
        Close setup wizard
      </button>
    </div>
  );
}
