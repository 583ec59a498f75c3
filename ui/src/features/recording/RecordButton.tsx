import { useState } from 'react';
import { useDevice, useDeviceEntry } from '../devices/DeviceContext';
import { stopRecording } from './recordingActions';

/**
 * Record (which asks how, in a dialog) or Stop Recording. Recording needs the connection; stopping
 * is always possible while a recording runs.
 */
export function RecordButton({ className }: { className?: string }) {
  const connected = useDevice((d) => d.connected);
  const recording = useDevice((d) => d.recording?.state === 'recording');
  const { store, call } = useDeviceEntry();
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
          await stopRecording(store, call);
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
      onClick={() => store.setShowRecordDialog(true)}
    >
      Record
    </button>
  );
}
