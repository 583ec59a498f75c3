import { useEffect } from 'react';
import { useApp, useAppStore } from '../../store/StoreContext';
import type { DragSide } from './shellSlice';
import { clampSplit } from './layout';

type Side = Exclude<DragSide, null>;

let dragStart = { x: 0, y: 0, value: 0 };

const FIELD: Record<Side, 'leftWidth' | 'rightWidth' | 'tableHeight'> = { left: 'leftWidth', right: 'rightWidth', table: 'tableHeight' };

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
        const s = store.getState();
        dragStart = { x: e.clientX, y: e.clientY, value: s[FIELD[side]] };
        s.setDragSide(side);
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
    const move = (e: MouseEvent) => {
      const value = clampSplit(dragSide, dragStart.value, e.clientX - dragStart.x, e.clientY - dragStart.y);
      store.setState({ [FIELD[dragSide]]: value });
    };
    const up = () => store.getState().setDragSide(null);
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    return () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
  }, [store, dragSide]);
}
