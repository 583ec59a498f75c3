import { useDevice, useDeviceEntry } from '../devices/DeviceContext';
import { Segmented } from '../../components/Segmented';
import { ProfileSection } from './ProfileSection';
import { TcpForm } from './TcpForm';
import { RtuForm } from './RtuForm';
import { DisplaySection } from '../values/DisplaySection';
import { NetworkScanSection } from '../scanner/NetworkScanSection';
import { BusScanner } from '../scanner/BusScanner';
import type { Transport } from './connectionTypes';

const TRANSPORTS: { value: Transport; label: string }[] = [
  { value: 'tcp', label: 'TCP' },
  { value: 'rtu', label: 'RTU' },
];

export function MasterSidebar() {
  const transport = useDevice((d) => d.transport);
  const setTransport = useDeviceEntry().store.setTransport;
  const formKey = useDevice((d) => d.formKey);
  return (
    <>
      <DisplaySection />
      <NetworkScanSection />
      <ProfileSection />
      <Segmented options={TRANSPORTS} value={transport} onChange={setTransport} ariaLabel="Transport" />
      {transport === 'tcp' ? (
        <section className="section">
          <h2 className="section-title">Connection</h2>
          <TcpForm key={formKey} />
        </section>
      ) : (
        <section className="section">
          <h2 className="section-title">Serial Port</h2>
          <RtuForm />
          <BusScanner />
        </section>
      )}
    </>
  );
}
