import { useState } from 'react';
import { getAppStore, useApp } from '../../store/store';
import { invoke } from '../../lib/wire';
import { stopRecording } from './recordingActions';

/**
 * Record (which asks how, in a dialog) or Stop Recording. Recording needs the connection; stopping
 * is always possible while a recording runs.
 */
export function RecordButton({ className }: { className?: string }) {
  const connected = useApp((s) => s.connected);
  const recording = useApp((s) => s.recording?.state === 'recording');
  const [stopping, setStopping] = useState(false);
  const extra = className ? ` ${className}` : '';
  if (recording) {
    return (
      <button
        type="button"
        className={`btn danger-outline${extra}`}
        disabled={stopping}
        onClick={async () => {
          setStopping(true);
          await stopRecording(getAppStore(), invoke);
          setStopping(false);
        }}
      >
        Stop Recording
      </button>
    );
  }
  return (
    <button
      type="button"
      className={`btn${extra}`}
      disabled={!connected}
      title={connected ? 'Record every polled tag to a file' : 'Connect to record'}
      onClick={() => getAppStore().getState().setShowRecordDialog(true)}
    >
      Record
    </button>
  );
}
