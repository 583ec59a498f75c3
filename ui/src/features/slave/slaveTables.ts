import type { SimDeviceProfile } from '../templates/templateTypes';

/** The slave's four data tables, as the engine names them. */
export type TableArea = 'holding' | 'input' | 'coil' | 'discrete';

export const TABLE_LABELS: Record<TableArea, string> = {
  holding: 'Holding registers',
  input: 'Input registers',
  coil: 'Coils',
  discrete: 'Discrete inputs',
};

/** One served block of a table: its first address and values (bits as 0 and 1). */
export interface TableBlock {
  start: number;
  values: number[];
}

/** The tables the slave serves: the holding registers always, the others where the template declares them. */
export function declaredTables(profile: SimDeviceProfile | null): TableArea[] {
  const tables: TableArea[] = ['holding'];
  for (const area of ['input', 'coil', 'discrete'] as const)
    if (profile?.registers.some((q) => q.area === area)) tables.push(area);
  return tables;
}

/** The rows of the served blocks, address by address, in address order. */
export function tableRows(blocks: readonly TableBlock[]): { address: number; value: number }[] {
  return blocks.flatMap((b) => b.values.map((value, i) => ({ address: b.start + i, value })));
}

/** What one cell of each table holds. */
export const CELL_LABELS: Record<TableArea, string> = { holding: 'Holding register', input: 'Input register', coil: 'Coil', discrete: 'Discrete input' };
