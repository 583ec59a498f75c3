import type { AppStore } from '../../store/store';
import type { Invoke } from '../master/masterConnection';
import type { Listen } from '../slave/slaveMonitor';
import { CONNECTION_LOST, errorText } from '../../lib/wire';

/** What the updater service's check answers when a newer version exists. */
interface UpdateDescriptor {
  handle: string;
  version: string;
  body?: string | null;
}

function descriptorOf(v: unknown): UpdateDescriptor | null {
  if (typeof v !== 'object' || v === null) return null;
  const d = v as Record<string, unknown>;
  if (typeof d.handle !== 'string' || typeof d.version !== 'string') return null;
  return { handle: d.handle, version: d.version, body: typeof d.body === 'string' ? d.body : '' };
}

export const DOWNLOADING = 'Downloading...';
export const INSTALLING = 'Installing…';
export const RESTARTING = 'Restarting…';

/**
 * Follows the download's progress events; `next` answers the text to show after an event, or null
 * when the text stays as it is.
 */
export function downloadProgress() {
  let total = 0;
  let downloaded = 0;
  return {
    next(ev: unknown): string | null {
      const { event, data } = (ev ?? {}) as { event?: unknown; data?: Record<string, unknown> };
      if (event === 'Started') {
        const length = data?.contentLength;
        total = typeof length === 'number' && length > 0 ? length : 0;
        return null;
      }
      if (event === 'Progress') {
        const chunk = data?.chunkLength;
        downloaded += typeof chunk === 'number' ? chunk : 0;
        return total > 0 ? `Downloading... ${Math.round((downloaded / total) * 100)}%` : null;
      }
      if (event === 'Finished') return INSTALLING;
      return null;
    },
  };
}

export class Updater {
  constructor(
    private readonly store: AppStore,
    private readonly call: Invoke,
    private readonly listen: Listen,
    /** Called once the engine went away for its restart (the page then loads the new version). */
    private readonly restarted: () => void = () => {},
  ) {}

  /** At start: the version for the info panel, and a silent check for an update. */
  async start(): Promise<void> {
    void this.call('app_version').then(
      (v) => this.store.setState({ appVersion: String(v ?? '') }),
      (e) => console.warn('app_version failed:', errorText(e)),
    );
    try {
      this.offer(await this.call('updater_check'));
    } catch {
      // A failed check at start shows nothing.
    }
  }

  /** "Check for Updates" in the info panel. */
  async check(): Promise<void> {
    const s = this.store.getState();
    if (s.updateAvailable !== null || s.checkingUpdate) return;
    this.store.setState({ checkingUpdate: true });
    try {
      const answer = await this.call('updater_check');
      if (!this.offer(answer)) this.store.getState().addLog('info', "You're up to date!");
    } catch {
      this.store.getState().addLog('error', 'Update check failed');
    } finally {
      this.store.setState({ checkingUpdate: false });
    }
  }

  private offer(answer: unknown): boolean {
    const d = descriptorOf(answer);
    if (d === null) return false;
    this.store.setState({
      updateAvailable: { version: d.version, body: d.body ?? '', downloadAndInstall: () => this.install(d.handle) },
      updateError: null,
    });
    return true;
  }

  /** Downloads and installs the offered update, then restarts; a failure shows its text and restarts nothing. */
  async install(handle: string): Promise<void> {
    if (this.store.getState().updateProgress !== null) return;
    this.store.setState({ updateProgress: DOWNLOADING, updateError: null });
    const progress = downloadProgress();
    const unlisten = this.listen('update-progress', (ev) => {
      const text = progress.next(ev);
      if (text !== null && text !== this.store.getState().updateProgress) this.store.setState({ updateProgress: text });
    });
    try {
      await this.call('updater_download_and_install', { handle });
    } catch (e) {
      this.store.setState({ updateProgress: null, updateError: `Update failed: ${errorText(e)}` });
      return;
    } finally {
      unlisten();
    }
    this.store.setState({ updateProgress: RESTARTING });
    try {
      await this.call('process_restart');
    } catch (e) {
      // The engine goes away while restarting, which the wire reports as a lost connection.
      const text = errorText(e);
      if (text === CONNECTION_LOST) this.restarted();
      else this.store.setState({ updateProgress: null, updateError: `Restart failed: ${text}` });
    }
  }
}
