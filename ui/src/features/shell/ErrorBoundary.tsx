import { Component, type ErrorInfo, type ReactNode } from 'react';
import { FailureView } from './FailureView';

interface State {
  error: Error | null;
  trace: string;
}

/** Shows what broke instead of a blank window; "Try again" rebuilds from the unchanged store. */
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, trace: '' };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const e = error instanceof Error ? error : new Error(String(error));
    const trace = `${e.stack ?? ''}${info.componentStack ?? ''}`;
    console.error('[render error]', e, trace);
    this.setState({ trace });
  }

  render() {
    const { error, trace } = this.state;
    if (!error) return this.props.children;
    return (
      <FailureView title="Render error" onRetry={() => this.setState({ error: null, trace: '' })}>
        {error.message}
        {'\n\n'}
        {trace || error.stack}
      </FailureView>
    );
  }
}
