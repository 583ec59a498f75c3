// What the engine's commands take and answer and what its events carry: the one description of the
// wire. `commands` holds each command's argument names (required or optional) at run time, so a test
// can hold them against the engine's own list (`list_commands`); the types are computed from it.

import type { Tag, TagBlock } from '../features/blocks/readBlock';
import type { ReadBlock } from '../features/blocks/readBlock';
import type { RequestSettings } from '../features/connection/requestSettings';
import type { Identification, RawAnswer, ServerId } from '../features/device/deviceActions';
import type { TcpEvent, TrafficLogEntry } from '../features/log/traffic';
import type { MonitorFrame, MonitorSummary } from '../features/monitor/monitorFrames';
import type { RecordingStatus, RecordFormat } from '../features/recording/recordingStatus';
import type { EngineState } from '../features/shell/engineSync';
import type { FaultCounters, FaultRule } from '../features/slave/faultRules';
import type { TableBlock } from '../features/slave/slaveTables';
import type { SlaveUnitEntry } from '../features/slave/UnitList';
import type { BusScanResult, ScanResult } from '../features/scanner/scanFields';
import type { Parity } from '../features/connection/connectionTypes';
import type { SimDeviceProfile } from '../features/templates/templateTypes';

/** An argument's value type, carried only in the type; at run time it says whether it is required. */
export interface Arg<T, Required extends boolean> {
  readonly required: Required;
  /** Never set: names the value type. */
  readonly value?: T;
}
const required = <T>(): Arg<T, true> => ({ required: true });
const optional = <T>(): Arg<T, false> => ({ required: false });

/** A command's result type, carried only in the type. */
interface Answers<R> {
  readonly answers?: R;
}
const answers = <R>(): Answers<R> => ({});

function command<A extends Record<string, Arg<unknown, boolean>>, R>(args: A, _result: Answers<R>) {
  return { args, result: _result };
}

/** Every master command may name its connection; without one it uses the default connection. */
const connection = optional<string>();

/** The slave's commands that address one unit of a unit list may name it; without one, the slave's own. */
const unit = optional<number>();

/** A value the engine read: a number, a 64-bit integer beyond a double's precision as text, or null. */
export type WireValue = number | string | null;

/** The connection settings of `connect` (TCP), as the engine keeps them. */
export interface TcpConfig {
  host: string;
  port: number;
  unit_id: number;
  timeout_ms: number;
  retries: number;
  request_delay_ms: number;
  max_registers: number;
  poll_interval_ms: number;
  endianness: string;
}

export interface SerialConfig {
  port_name: string;
  baud_rate: number;
  data_bits: number;
  stop_bits: number;
  parity: Parity;
}

export interface SlaveConfig {
  bind_addr: string;
  port: number;
  register_count: number;
  unit_id?: number;
}

export interface ConnectionListing {
  name: string;
  transport: string | null;
  address: string | null;
  state: 'connected' | 'connecting' | 'lost' | 'disconnected';
}

export interface RecordStartAnswer {
  connection: string;
  folder: string;
  name: string;
  format: RecordFormat;
  everyMs: number;
}

export interface RecordedFile {
  name: string;
  bytes: number;
  modified: number;
}

export interface UpdateOfferAnswer {
  handle: string;
  currentVersion: string;
  version: string;
  date: string;
  body: string;
}

export interface DetectedSerialLine {
  baud_rate: number;
  parity: Parity;
  data_bits: number;
  stop_bits: number;
}

/** What the slave answers Read Device Identification with (null when it does not serve it). */
export interface SlaveIdentification {
  conformity: number;
  objects: { id: number; value: string }[];
}

export interface CaptureStatus {
  file: string | null;
  error: string | null;
}

export interface CommandListing {
  name: string;
  arguments: { name: string; required: boolean }[];
}

export const commands = {
  // The master's connections.
  connect: command({ config: required<TcpConfig>(), connection }, answers<null>()),
  connect_rtu: command(
    {
      serialConfig: required<SerialConfig>(),
      unitId: required<number>(),
      timeoutMs: optional<RequestSettings['timeoutMs']>(),
      retries: optional<RequestSettings['retries']>(),
      requestDelayMs: optional<RequestSettings['requestDelayMs']>(),
      maxRegisters: optional<RequestSettings['maxRegisters']>(),
      endianness: optional<string>(),
      traffic: optional<boolean>(),
      connection,
    },
    answers<null>(),
  ),
  connect_rtu_virtual: command({ unitId: required<number>(), connection }, answers<null>()),
  disconnect: command({ connection }, answers<null>()),
  list_connections: command({}, answers<ConnectionListing[]>()),
  read_tags: command(
    { tags: required<Tag[]>(), detail: optional<boolean>(), connection },
    answers<WireValue[] | { values: WireValue[]; errors: (string | null)[] }>(),
  ),
  read_blocks: command(
    { blocks: required<TagBlock[]>(), detail: optional<boolean>(), connection },
    answers<WireValue[] | { values: WireValue[]; errors: (string | null)[] }>(),
  ),
  write_tag: command({ tag: required<Tag>(), value: required<number | string>(), connection }, answers<null>()),
  scan_bus: command(
    {
      registerAddress: required<number>(),
      registerArea: required<string>(),
      startId: required<number>(),
      endId: required<number>(),
      connection,
    },
    answers<BusScanResult[]>(),
  ),
  stop_scan_bus: command({ connection }, answers<null>()),
  // Requests beyond reads and writes.
  mask_write: command(
    { address: required<number>(), andMask: required<number>(), orMask: required<number>(), connection },
    answers<null>(),
  ),
  read_write_registers: command(
    {
      readAddress: required<number>(),
      readCount: required<number>(),
      writeAddress: required<number>(),
      values: required<number[]>(),
      connection,
    },
    answers<number[]>(),
  ),
  read_device_identification: command(
    { category: optional<string>(), objectId: optional<number>(), connection },
    answers<Identification>(),
  ),
  diagnostics_echo: command({ data: required<string>(), connection }, answers<string>()),
  report_server_id: command({ connection }, answers<ServerId>()),
  raw_request: command({ functionCode: required<number>(), data: required<string>(), connection }, answers<RawAnswer>()),
  // Discovery.
  scan_network: command({ subnet: required<string>(), port: required<number>() }, answers<ScanResult[]>()),
  auto_detect_rtu: command(
    { portName: required<string>(), unitId: required<number>() },
    answers<DetectedSerialLine | null>(),
  ),
  // The slave workspace.
  slave_start: command({ config: required<SlaveConfig>(), unitId: optional<number | null>() }, answers<null>()),
  slave_start_rtu: command(
    { serialConfig: required<SerialConfig>(), registerCount: required<number>(), unitId: optional<number | null>() },
    answers<null>(),
  ),
  /** Answers the path of the pseudo-terminal a master opens. */
  slave_start_rtu_virtual: command(
    { registerCount: required<number>(), unitId: optional<number | null>() },
    answers<string>(),
  ),
  slave_stop: command({}, answers<null>()),
  slave_read_registers: command({ start: required<number>(), count: required<number>(), unit }, answers<number[]>()),
  slave_write_register: command({ address: required<number>(), value: required<number>(), unit }, answers<null>()),
  slave_read_table: command({ area: required<string>(), unit }, answers<{ blocks: TableBlock[] }>()),
  slave_write_table: command(
    { area: required<string>(), address: required<number>(), value: required<number>(), unit },
    answers<null>(),
  ),
  slave_identification: command({ unit }, answers<SlaveIdentification | null>()),
  slave_set_faults: command({ faults: required<FaultRule[]>(), unit }, answers<null>()),
  slave_faults: command({ unit }, answers<{ faults: FaultRule[]; counters: FaultCounters }>()),
  /** Adds a unit behind the slave's port with its own template; the simulation runs when given a period. */
  slave_add_unit: command(
    { unit: required<number>(), profile: required<SimDeviceProfile>(), intervalMs: optional<number>(), seed: optional<number>() },
    answers<null>(),
  ),
  slave_remove_unit: command({ unit: required<number>() }, answers<null>()),
  slave_units: command({}, answers<{ units: SlaveUnitEntry[] }>()),
  // The simulation on the slave.
  sim_load_profile: command({ profile: required<SimDeviceProfile>(), unit }, answers<null>()),
  sim_start: command(
    { profile: required<SimDeviceProfile>(), intervalMs: required<number>(), seed: optional<number>(), unit },
    answers<null>(),
  ),
  sim_stop: command({ unit }, answers<null>()),
  /** The simulated values, one per register of the profile (null where one is not a number). */
  sim_read_values: command({ unit }, answers<(number | null)[]>()),
  sim_lock_register: command({ registerIndex: required<number>(), locked: required<boolean>(), unit }, answers<null>()),
  template_read_blocks: command({ profile: required<SimDeviceProfile>() }, answers<ReadBlock[]>()),
  // The bus monitor and traffic captures.
  monitor_start: command(
    {
      port: required<string>(),
      tap: optional<string>(),
      baudRate: optional<number>(),
      parity: optional<Parity>(),
      dataBits: optional<number>(),
      stopBits: optional<number>(),
      pcapng: optional<string>(),
      pcapngRotate: optional<string>(),
    },
    answers<{ warning: string | null }>(),
  ),
  monitor_stop: command({}, answers<null>()),
  monitor_summary: command({}, answers<MonitorSummary>()),
  monitor_export_pcapng: command({}, answers<{ pcapng: string }>()),
  capture_start: command({ file: required<string>(), rotate: optional<string>() }, answers<CaptureStatus>()),
  capture_stop: command({}, answers<CaptureStatus>()),
  capture_status: command({}, answers<CaptureStatus>()),
  traffic_export_pcapng: command({ connection }, answers<{ pcapng: string }>()),
  // Recordings.
  record_start: command(
    {
      tags: required<Tag[]>(),
      columns: optional<{ name: string; unit?: string }[]>(),
      everyMs: optional<number>(),
      format: optional<RecordFormat>(),
      rotate: optional<string>(),
      keep: optional<number>(),
      name: optional<string>(),
      connection,
    },
    answers<RecordStartAnswer>(),
  ),
  record_stop: command({ connection }, answers<{ connection: string; rows: number; file: string }>()),
  record_status: command({}, answers<RecordingStatus[]>()),
  record_files: command({}, answers<RecordedFile[]>()),
  /** A recorded file thinned to about `points` rows per column. */
  record_read: command({ name: required<string>(), points: optional<number>() }, answers<Record<string, unknown>>()),
  // The engine and the machine it runs on.
  engine_state: command({}, answers<EngineState>()),
  list_commands: command({}, answers<CommandListing[]>()),
  list_serial_ports: command({}, answers<string[]>()),
  open_url: command({ url: required<string>() }, answers<null>()),
  app_version: command({}, answers<string>()),
  storage_get_all: command({}, answers<Record<string, unknown>>()),
  storage_set: command({ key: required<string>(), value: required<unknown>() }, answers<null>()),
  storage_remove: command({ key: required<string>() }, answers<null>()),
  updater_check: command({}, answers<UpdateOfferAnswer | null>()),
  updater_download_and_install: command({ handle: required<string>() }, answers<null>()),
  process_restart: command({}, answers<null>()),
};

type Table = typeof commands;
export type CommandName = keyof Table;

type Spec<C extends CommandName> = Table[C]['args'];
type Value<A> = A extends Arg<infer T, boolean> ? T : never;
type RequiredNames<S> = { [K in keyof S]: S[K] extends Arg<unknown, true> ? K : never }[keyof S];
type Flat<T> = { [K in keyof T]: T[K] };
type ArgsOf<S> = Flat<{ [K in RequiredNames<S>]: Value<S[K]> } & { [K in Exclude<keyof S, RequiredNames<S>>]?: Value<S[K]> }>;
type ResultOf<R> = R extends Answers<infer T> ? T : never;

/** Every command: the arguments it takes and what it answers. */
export type Commands = { [C in CommandName]: { args: ArgsOf<Spec<C>>; result: ResultOf<Table[C]['result']> } };
export type CommandArgs<C extends CommandName> = Commands[C]['args'];
export type CommandResult<C extends CommandName> = Commands[C]['result'];

/** The arguments after the name: none for a command that takes none, optional when none is required. */
export type ArgsParam<C extends CommandName> = C extends CommandName
  ? keyof CommandArgs<C> extends never
    ? []
    : RequiredNames<Spec<C>> extends never
      ? [args?: CommandArgs<C>]
      : [args: CommandArgs<C>]
  : never;

/** Invokes one engine command; a wrong command or argument name does not compile. */
export type Invoke = <C extends CommandName>(cmd: C, ...args: ArgsParam<C>) => Promise<CommandResult<C>>;

/** Every event the engine sends and its payload. */
export interface Events {
  /** One request or answer of a master connection (named unless the default one). */
  'traffic-log': TrafficLogEntry & { connection?: string };
  /** A master connection's link opened, closed, failed or was lost. */
  'tcp-event': TcpEvent & { connection: string };
  /** One request the slave answered. */
  'slave-log': {
    timestamp: number;
    function_code: number;
    address: number;
    quantity: number;
    message: string;
    unit: number;
    values: number[];
    [key: string]: unknown;
  };
  /** The masters connected to the TCP slave. */
  'slave-clients': { count: number };
  'monitor-frame': MonitorFrame;
  'monitor-ended': { reason: string };
  /** A recording's rows so far, or its end. */
  recording: RecordingStatus;
  /** The engine left out `count` events because this interface fell behind. */
  'events-dropped': { count: number };
  /** A step of an update's download. */
  'update-progress':
    | { event: 'Started'; data: { contentLength?: number } }
    | { event: 'Progress'; data: { chunkLength: number } }
    | { event: 'Finished'; data: Record<string, never> };
}
export type EventName = keyof Events;
