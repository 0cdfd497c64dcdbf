// "Copy log" and "Download log": both take the run's complete log from the server, so every
// tab, before and after a reload, gets the same bytes; the page itself keeps only each
// step's tail. Once the server has stopped there is nothing to fetch: the buttons are off
// and a note says where the run's record is.
import { Copy, Download } from 'lucide-preact';
import { copyText, downloadUrl, fetchText } from '../clipboard';
import type { Model } from '../model';
import { logAvailable } from '../summary';

export function LogActions({ model, logUrl, notify }: { model: Model; logUrl: string; notify: (t: string) => void }) {
  const available = logAvailable(model);
  const copy = async () => {
    const text = await fetchText(logUrl);
    notify(text !== null && (await copyText(text)) ? 'Installation log copied.' : 'Could not copy installation log.');
  };
  return (
    <div class="log-actions">
      <button type="button" class="button small" disabled={!available} onClick={copy}>
        <Copy aria-hidden="true" />
        Copy log
      </button>
      <button type="button" class="button small" disabled={!available} onClick={() => downloadUrl(logUrl)}>
        <Download aria-hidden="true" />
        Download log
      </button>
      {!available && typeof model.runLog === 'string' && (
        <p class="note small log-record">
          The record of this run is on the setup host in <code>{model.runLog}</code>.
        </p>
      )}
    </div>
  );
}

/** Where the run's record file is, on the summary and after a failure. */
export function RunRecord({ model }: { model: Model }) {
  if (typeof model.runLog !== 'string') return null;
  return (
    <p class="note small run-record">
      Every command and line of this run is recorded on the setup host in <code>{model.runLog}</code>.
    </p>
  );
}
