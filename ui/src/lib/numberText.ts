/** True when the trimmed text is a finite number (decimal, exponent or 0x forms). */
export function readsAsNumber(text: string): boolean {
  return text.trim() !== '' && Number.isFinite(Number(text));
}

/** The number a form field's text reads as; empty or unreadable text reads as 0. */
export function fieldNumber(text: string): number {
  const n = Number(text);
  return Number.isFinite(n) ? n : 0;
}
