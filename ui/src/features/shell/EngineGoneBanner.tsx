import { useApp } from '../../store/StoreContext';

/** Across the page while the engine does not answer; the page reconnects by itself when it does. */
export function EngineGoneBanner() {
  const gone = useApp((s) => s.engineGone);
  if (!gone) return null;
  return (
    <div className="engine-gone-banner" role="alert">
      <strong>The engine is not answering.</strong> Values shown are stale and controls are off until it answers
      again at {window.location.host}; the page then catches up by itself. If it does not, close this page and reopen
      Brimlet.
    </div>
  );
}
