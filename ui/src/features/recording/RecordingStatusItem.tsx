
import { useDevice, useDeviceEntry } from '../devices/DeviceContext';
import { recordingLine } from './recordingActions';

/** Whether the engine records, to which file, how many rows and bytes; or why recording failed. */
export function RecordingStatusItem() {
  const recording = useDevice((d) => d.recording);
  const store = useDeviceEntry().store;
  if (recording === null || recording.state === 'stopped') return null;
  if (recording.state === 'failed') {
    return (
      <span className="status-item status-error" role="alert">
        Recording failed: {recording.lastError ?? 'the file cannot be written'}
        <button type="button" className="status-dismiss" aria-label="Dismiss recording failure" onClick={() => store.setRecording(null)}>
          ×
        </button>
      </span>
    );
  }
  const where = recording.file || recording.folder;
  return (
    <span className="status-item" role="status" aria-label="Recording" title={recording.lastError ? `${where}\nLast error: ${recording.lastError}` : where}>
      <span className={recording.lastError ? 'status-dot warn' : 'status-dot recording'} />
      {recordingLine(recording)}
    </span>
  );
}
