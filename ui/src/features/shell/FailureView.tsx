import { useState, type ReactNode } from 'react';

interface Props {
  title: string;
  children: ReactNode;
  /** "Try again"; the button stays disabled until the returned promise settles. */
  onRetry: () => void | Promise<void>;
}

/** What the window shows instead of the interface when it cannot be built. */
export function FailureView({ title, children, onRetry }: Props) {
  const [retrying, setRetrying] = useState(false);
  const retry = async () => {
    setRetrying(true);
    try {
      await onRetry();
    } finally {
      setRetrying(false);
    }
  };
  return (
    <div className="failure-view" role="alert">
      <h1>{title}</h1>
      <pre>{children}</pre>
      <button type="button" disabled={retrying} onClick={() => void retry()}>
        Try again
      </button>
    </div>
  );
}
