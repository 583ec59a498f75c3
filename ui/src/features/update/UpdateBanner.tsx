import { useApp } from '../../store/StoreContext';

/** Under the header while an update is on offer. */
export function UpdateBanner() {
  const offer = useApp((s) => s.updateAvailable);
  const progress = useApp((s) => s.updateProgress);
  const error = useApp((s) => s.updateError);
  const setOffer = useApp((s) => s.setUpdateAvailable);
  if (offer === null) return null;
  return (
    <div className="update-banner" role="status" aria-live="polite">
      <span className="grow">
        Update available: v{offer.version}
        {error !== null && <span className="update-error"> {error}</span>}
      </span>
      <button
        type="button"
        className="btn accent small"
        aria-label={progress ?? `Update to version ${offer.version}`}
        disabled={progress !== null}
        onClick={() => void offer.downloadAndInstall()}
      >
        {progress ?? 'Update'}
      </button>
      <button type="button" className="btn small" aria-label="Dismiss update" disabled={progress !== null} onClick={() => setOffer(null)}>
        Later
      </button>
    </div>
  );
}

/** The header's "Update v…" button. */
export function HeaderUpdateButton() {
  const offer = useApp((s) => s.updateAvailable);
  const progress = useApp((s) => s.updateProgress);
  if (offer === null) return null;
  return (
    <button
      type="button"
      className="header-update"
      aria-label={`Update available: v${offer.version}`}
      disabled={progress !== null}
      onClick={() => void offer.downloadAndInstall()}
    >
      <span className="update-dot" aria-hidden="true" />
      Update v{offer.version}
    </button>
  );
}

/** The info panel's "Updates" row. */
export function UpdateRow({ onInstall, onCheck }: { onInstall: () => void; onCheck: () => void }) {
  const offer = useApp((s) => s.updateAvailable);
  const checking = useApp((s) => s.checkingUpdate);
  return (
    <div className="info-row">
      <span className="label">Updates</span>
      {offer !== null ? (
        <button type="button" className="btn accent small" onClick={onInstall}>
          Install v{offer.version}
        </button>
      ) : (
        <button type="button" className="btn small" disabled={checking} onClick={onCheck}>
          {checking ? 'Checking…' : 'Check for Updates'}
        </button>
      )}
    </div>
  );
}
