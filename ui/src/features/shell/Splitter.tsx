import { useEffect } from 'react';
import { useApp, useAppStore } from '../../store/StoreContext';
import type { DragSide } from './shellSlice';

type Side = Exclude<DragSide, null>;

export function Splitter({ side }: { side: Side }) {
  const store = useAppStore();
  const dragging = useApp((s) => s.dragSide === side);
  return (
    <div
      className={`splitter splitter-${side === 'table' ? 'h' : 'v'}${dragging ? ' dragging' : ''}`}
      role="separator"
      aria-orientation={side === 'table' ? 'horizontal' : 'vertical'}
      data-side={side}
      onMouseDown={(e) => {
        e.preventDefault();
        store.getState().startDrag(side, e.clientX, e.clientY);
      }}
    />
  );
}

/** While a splitter is held, pointer movement anywhere in the window resizes its panel. */
export function useSplitterDrag(): void {
  const store = useAppStore();
  const dragSide = useApp((s) => s.dragSide);
  useEffect(() => {
    if (dragSide === null) return;
    const move = (e: MouseEvent) => store.getState().dragTo(e.clientX, e.clientY);
    const up = () => store.getState().endDrag();
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    return () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
  }, [store, dragSide]);
}
