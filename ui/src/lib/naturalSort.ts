// Digit runs compare by value, the rest by the user's locale collation.
const collator = new Intl.Collator(undefined, { numeric: true });

export function naturalCompare(a: string, b: string): number {
  return collator.compare(a, b);
}

export function sortByField<T>(items: readonly T[], field: (item: T) => string | undefined, descending: boolean): T[] {
  const keyed = items.map((item) => ({ item, key: field(item) ?? '' }));
  keyed.sort((x, y) => (descending ? -1 : 1) * naturalCompare(x.key, y.key));
  return keyed.map((k) => k.item);
}
