/** The "unit" argument of a slave command for the unit the workspace shows; none for the slave's own. */
export function unitArgs(unit: number | null): { unit?: number } {
  return unit === null ? {} : { unit };
}
