const two = (n: number) => String(n).padStart(2, '0');

/** Local 24-hour HH:MM:SS. */
export function clockTime(ms: number): string {
  const d = new Date(ms);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

/** Local 24-hour HH:MM:SS.mmm. */
export function clockTimeMs(ms: number): string {
  return `${clockTime(ms)}.${String(new Date(ms).getMilliseconds()).padStart(3, '0')}`;
}

/** Local YYYY-MM-DD HH:MM:SS.mmm: an exported line keeps its day. */
export function dateTimeMs(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${clockTimeMs(ms)}`;
}

/** UTC date and time as YYYY-MM-DDTHH-MM-SS, safe in a file name. */
export function fileStamp(ms: number): string {
  return new Date(ms).toISOString().slice(0, 19).replace(/:/g, '-');
}
