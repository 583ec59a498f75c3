import { forwardRef, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type HTMLAttributes, type ReactNode } from 'react';

export interface VirtualListHandle {
  scrollToEnd: (smooth?: boolean) => void;
  /** Scrolls just enough to bring row `index` fully into view below the header. */
  scrollToIndex: (index: number) => void;
  /** Rows that fit in the view at once. */
  pageRows: () => number;
  element: () => HTMLDivElement | null;
}

interface Props {
  count: number;
  /** Fixed row height, or the height of row i. */
  rowHeight: number | ((index: number) => number);
  renderRow: (index: number, style: React.CSSProperties) => ReactNode;
  /** Drawn above the rows, kept in view while scrolling (a table header). */
  header?: ReactNode;
  /** Drawn instead of the rows when count is 0. */
  empty?: ReactNode;
  className?: string;
  innerMinWidth?: number | string;
  overscan?: number;
  ariaLabel?: string;
  /** More attributes of the scrolling element (a role, keyboard handling). */
  containerProps?: HTMLAttributes<HTMLDivElement>;
}

// Only rows inside the viewport (plus a few) exist in the DOM, so a list of thousands of rows that
// changes ten times a second costs about as much as one screenful.
export const VirtualList = forwardRef<VirtualListHandle, Props>(function VirtualList(
  { count, rowHeight, renderRow, header, empty, className, innerMinWidth, overscan = 6, ariaLabel, containerProps },
  ref,
) {
  const outer = useRef<HTMLDivElement>(null);
  const headerRef = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 600, headerHeight: 0 });

  const offsets = useMemo(() => {
    if (typeof rowHeight === 'number') return null;
    const o = new Float64Array(count + 1);
    for (let i = 0; i < count; i++) o[i + 1] = o[i] + rowHeight(i);
    return o;
  }, [count, rowHeight]);

  const topOf = useCallback((i: number) => (offsets ? offsets[i] : i * (rowHeight as number)), [offsets, rowHeight]);
  const total = topOf(count);

  const indexAt = useCallback(
    (y: number) => {
      if (!offsets) return Math.floor(y / (rowHeight as number));
      let lo = 0;
      let hi = count;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (offsets[mid + 1] <= y) lo = mid + 1;
        else hi = mid;
      }
      return lo;
    },
    [offsets, rowHeight, count],
  );

  const measure = useCallback(() => {
    const el = outer.current;
    if (!el) return;
    setView((v) => {
      const next = { top: el.scrollTop, height: el.clientHeight, headerHeight: headerRef.current?.offsetHeight ?? 0 };
      return next.top === v.top && next.height === v.height && next.headerHeight === v.headerHeight ? v : next;
    });
  }, []);

  useLayoutEffect(() => {
    measure();
    const el = outer.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [measure]);

  const frame = useRef(0);
  const onScroll = useCallback(() => {
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      measure();
    });
  }, [measure]);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);

  useImperativeHandle(
    ref,
    () => ({
      scrollToEnd: (smooth = false) => {
        const el = outer.current;
        if (!el) return;
        // The body height is known without asking the layout engine for scrollHeight.
        const top = total + view.headerHeight - el.clientHeight;
        if (Math.abs(el.scrollTop - top) < 1) return;
        el.scrollTo({ top, behavior: smooth ? 'smooth' : 'auto' });
      },
      scrollToIndex: (index) => {
        const el = outer.current;
        if (!el || index < 0 || index >= count) return;
        const head = view.headerHeight;
        const top = head + topOf(index);
        const bottom = head + topOf(index + 1);
        if (top < el.scrollTop + head) el.scrollTop = top - head;
        else if (bottom > el.scrollTop + el.clientHeight) el.scrollTop = bottom - el.clientHeight;
      },
      pageRows: () => {
        const el = outer.current;
        const typical = count > 0 ? topOf(1) : 1;
        return el ? Math.max(1, Math.floor((el.clientHeight - view.headerHeight) / typical)) : 1;
      },
      element: () => outer.current,
    }),
    [total, view.headerHeight, count, topOf],
  );

  const bodyTop = Math.max(0, view.top - view.headerHeight);
  const first = Math.max(0, indexAt(bodyTop) - overscan);
  const last = Math.min(count, indexAt(bodyTop + view.height) + 1 + overscan);
  const rows: ReactNode[] = [];
  for (let i = first; i < last; i++) {
    const top = topOf(i);
    rows.push(renderRow(i, { position: 'absolute', top, left: 0, right: 0, height: topOf(i + 1) - top }));
  }

  return (
    <div {...containerProps} ref={outer} className={`vlist ${className ?? ''}`} onScroll={onScroll} aria-label={ariaLabel}>
      {header !== undefined && (
        <div ref={headerRef} className="vlist-header" style={{ minWidth: innerMinWidth }}>
          {header}
        </div>
      )}
      {count === 0 && empty !== undefined ? (
        empty
      ) : (
        <div className="vlist-body" style={{ height: total, minWidth: innerMinWidth }}>
          {rows}
        </div>
      )}
    </div>
  );
});
