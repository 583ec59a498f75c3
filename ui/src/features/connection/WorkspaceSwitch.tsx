import { useApp } from '../../store/StoreContext';
import { Segmented } from '../../components/Segmented';
import type { Mode } from '../shell/shellSlice';

export function WorkspaceSwitch() {
  const mode = useApp((s) => s.mode);
  const setMode = useApp((s) => s.setMode);
  const slaveRunning = useApp((s) => s.slaveRunning);
  const options: { value: Mode; label: string }[] = [
    { value: 'master', label: 'Master' },
    { value: 'slave', label: slaveRunning ? 'Slave ●' : 'Slave' },
  ];
  return <Segmented options={options} value={mode} onChange={setMode} ariaLabel="Workspace" />;
}
