import { downloadHex } from '../../lib/download';
import { errorText, type Invoke } from '../../lib/wire';
import type { CommandName } from '../../lib/commands';
import { fileStamp } from '../../lib/time';

/** The commands that answer {pcapng: hex}. */
type PcapngExport = Extract<CommandName, 'monitor_export_pcapng' | 'traffic_export_pcapng'>;

/**
 * Saves the traffic the engine holds for a view (`command` answers {pcapng: hex}) as
 * `<prefix>-<date>.pcapng`, a file Wireshark opens; returns the line to show.
 */
export async function exportPcapng(call: Invoke, command: PcapngExport, prefix: string): Promise<string> {
  try {
    const { pcapng } = await call(command);
    const name = `${prefix}-${fileStamp(Date.now())}.pcapng`;
    downloadHex(name, pcapng, 'application/vnd.tcpdump.pcap');
    return `Saved: ${name}`;
  } catch (e) {
    return `Export failed: ${errorText(e)}`;
  }
}
