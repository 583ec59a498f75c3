export const PAGE_SIZE = 50;

export interface RegisterPage {
  /** The page shown: `slavePage`, or the last page when the register count shrank below it. */
  page: number;
  pages: number;
  first: number;
  /** One past the last register shown. */
  end: number;
}

export function registerPage(length: number, slavePage: number): RegisterPage {
  const pages = Math.ceil(length / PAGE_SIZE);
  const page = Math.max(0, Math.min(slavePage, pages - 1));
  const first = page * PAGE_SIZE;
  return { page, pages, first, end: Math.min(first + PAGE_SIZE, length) };
}

/**
 * The value a "Decimal" cell's text stands for: a whole number from 0 to `max` (65535 for a register,
 * 1 for a coil or discrete input), else null.
 */
export function registerValue(text: string, max = 65535): number | null {
  const t = text.trim();
  if (!/^\d{1,5}$/.test(t)) return null;
  const n = Number(t);
  return n <= max ? n : null;
}
