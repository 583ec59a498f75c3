import { useCallback, useEffect, useRef, useState } from 'react';

/** A short-lived status text; a newer one replaces the older one and its timer. */
export function useStatusText(): [string, (text: string, ms: number) => void] {
  const [text, setText] = useState('');
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const show = useCallback((t: string, ms: number) => {
    if (timer.current) clearTimeout(timer.current);
    setText(t);
    timer.current = setTimeout(() => setText(''), ms);
  }, []);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  return [text, show];
}
