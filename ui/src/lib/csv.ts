/** A CSV field in double quotes, inner quotes doubled. */
export function quoted(text: string): string {
  return `"${text.replace(/"/g, '""')}"`;
}

export function csvLines(header: string, rows: readonly string[]): string {
  return [header, ...rows].join('\n');
}
