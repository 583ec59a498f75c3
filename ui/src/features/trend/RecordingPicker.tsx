import { useEffect, useState } from 'react';
import { useDeviceEntry } from '../devices/DeviceContext';
import { useEngine } from '../../lib/EngineContext';
import { Modal } from '../../components/Modal';
import { dateTimeMs } from '../../lib/time';
import { sizeText } from '../recording/recordingStatus';
import { listRecordings, openRecording, type RecordingFile } from './recordingFiles';

/** Lists the engine's recorded files; choosing one shows it in the trend. */
export function RecordingPicker({ onClose }: { onClose: () => void }) {
  const { invoke } = useEngine();
  const store = useDeviceEntry().store;
  const [files, setFiles] = useState<RecordingFile[] | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [opening, setOpening] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void listRecordings(invoke).then((answer) => {
      if (!live) return;
      if (typeof answer === 'string') setProblem(`Recordings not listed: ${answer}`);
      else setFiles(answer);
    });
    return () => {
      live = false;
    };
  }, []);
  const open = async (name: string) => {
    setOpening(name);
    setProblem(null);
    const why = await openRecording(store, invoke, name);
    setOpening(null);
    if (why === null) onClose();
    else setProblem(`${name} not opened: ${why}`);
  };
  return (
    <Modal label="Open recording" onClose={onClose} className="recording-picker">
      <div className="dialog-head">
        <span className="dialog-title">Open Recording</span>
      </div>
      {files === null && problem === null && <div className="caption">Listing recordings…</div>}
      {files !== null && files.length === 0 && <div className="caption">No recordings yet: Record in the master workspace makes them</div>}
      {files !== null && files.length > 0 && (
        <ul className="recording-files" aria-label="Recordings">
          {files.map((f) => (
            <li key={f.name}>
              <button type="button" className="recording-file" disabled={opening !== null} onClick={() => void open(f.name)}>
                <span className="mono">{f.name}</span>
                <span className="caption">
                  {sizeText(f.bytes)} · {dateTimeMs(f.modified).slice(0, 19)}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {problem !== null && (
        <div className="dialog-error" role="alert">
          {problem}
        </div>
      )}
      <button type="button" className="btn" onClick={onClose}>
        {opening !== null ? 'Opening…' : 'Cancel'}
      </button>
    </Modal>
  );
}
